#!/usr/bin/env python3
"""End-to-end: alert-monitor on a terminal that stops reading.

The monitor runs on a pseudo-terminal whose reader never reads, fed by the
scripted WebSocket test server until its output is stuck. Every way out (q,
Escape, Ctrl+C, SIGINT, SIGTERM, SIGHUP) must still end it promptly with
status 0 and the terminal settings restored, and its memory must stay small.

Usage: stalled_terminal_e2e.py ALERT_MONITOR WS_TEST_SERVER
"""
import os
import pty
import signal
import subprocess
import sys
import tempfile
import termios
import time

monitor, server = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
# Generous against a loaded machine; the program's own bound is well under a second.
EXIT_LIMIT_S = 3.0
RSS_LIMIT_KB = 96 * 1024
ALERTS = 3000

ROW = ('{"type":"Alert","data":{"timestamp":"2026-01-05T14:30:00Z","symbol":"S%d","alert_type":"hod_break",'
       '"alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.5,"move_percent":4.17,'
       '"volume":1500000,"volume_display":"1.5M","volume_ratio":3.2,"tier":"B","tier_display":"B",'
       '"details":"Lvl: $12.00","company_name":"Acme Corp","sector":"Technology","industry":"Software",'
       '"data_source":"test","recommendation":"TAKE","confidence_score":0.8,"reasoning":[]}}')

failures = 0


def fail(scenario, why):
    global failures
    failures += 1
    print(f"FAIL [{scenario}] {why}", flush=True)


def vm_hwm_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run(scenario, work, quit_action):
    script = os.path.join(work, "server.script")
    with open(script, "w") as f:
        f.write("accept\n")
        for i in range(ALERTS):
            f.write("text " + ROW % i + "\n")
        f.write("echo sent\nhold\n")
    srv = subprocess.Popen([server, "--port", "0", "--script", script], stdout=subprocess.PIPE, text=True)
    port = srv.stdout.readline().strip()

    master, slave = pty.openpty()
    termios_before = termios.tcgetattr(slave)
    env = dict(os.environ, HOME=work, TERM="xterm", NO_COLOR="1")
    env.pop("XDG_CONFIG_HOME", None)
    proc = subprocess.Popen([monitor, "--websocket-url", f"ws://127.0.0.1:{port}/ws"], cwd=work, env=env,
                            stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
    try:
        # The reader of the terminal never reads: once every alert was sent and
        # the monitor had a moment, its output is stuck in the full terminal.
        for line in srv.stdout:
            if line.strip() == "sent":
                break
        else:
            fail(scenario, "the test server did not send its alerts")
        time.sleep(1.0)
        if proc.poll() is not None:
            fail(scenario, f"the monitor ended early with {proc.returncode}")
            return
        rss = vm_hwm_kb(proc.pid)
        if rss > RSS_LIMIT_KB:
            fail(scenario, f"peak RSS {rss} kB above {RSS_LIMIT_KB} kB")

        started = time.monotonic()
        quit_action(master, proc)
        try:
            status = proc.wait(timeout=EXIT_LIMIT_S)
        except subprocess.TimeoutExpired:
            fail(scenario, f"still running {EXIT_LIMIT_S} s after the quit")
            return
        took = time.monotonic() - started
        print(f"[{scenario}] exited with {status} after {took:.3f} s, peak RSS {rss} kB", flush=True)
        if status != 0:
            fail(scenario, f"exit status {status}")
        if termios.tcgetattr(slave) != termios_before:
            fail(scenario, "terminal settings not restored")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        srv.kill()
        srv.wait()
        os.close(master)
        os.close(slave)


def key(data):
    return lambda master, proc: os.write(master, data)


def sig(number):
    return lambda master, proc: proc.send_signal(number)


scenarios = {
    "q": key(b"q"),
    "escape": key(b"\x1b"),
    "ctrl_c": key(b"\x03"),
    "sigint": sig(signal.SIGINT),
    "sigterm": sig(signal.SIGTERM),
    "sighup": sig(signal.SIGHUP),
}

with tempfile.TemporaryDirectory() as work:
    with open(os.path.join(work, "alert-monitor.toml"), "w") as f:
        f.write('[agent]\n[display]\ndisplay_lines = 20\ndisplay_mode = "standard"\naudio_alerts = false\n')
    for name, action in scenarios.items():
        run(name, work, action)

print(f"{len(scenarios) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
