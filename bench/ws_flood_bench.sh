#!/usr/bin/env bash
# WebSocket flood: N alert rows (default 50,000) sent as fast as TCP takes
# them by the scripted test server. alert-monitor runs in a 120x50 tmux pane
# (standard layout, 20 rows); a bare client that only receives and parses the
# same frames runs against a server of its own. Each is run RUNS times
# (default 3), taking turns; reported: the median time from the server's first
# frame until the last alert is on the pane, and until the bare client has
# parsed it, the same per alert in microseconds, their ratio, the CPU time
# (user and system) each spent per alert by then, and the monitor's largest
# peak RSS. The CPU figures hold on a busy machine, where the times do not.
#
# With --baseline OTHER_BUILD_DIR the monitor of that build runs too, in turn
# with this one, against the same bare client: two builds side by side under
# the same load.
#
# Usage: bench/ws_flood_bench.sh [--baseline OTHER_BUILD_DIR] BUILD_DIR [N [RUNS]]
set -euo pipefail
baseline=""
if [ "${1:-}" = "--baseline" ]; then
    baseline="$(realpath "$2")"
    shift 2
fi
build="$(realpath "$1")"
alerts="${2:-50000}"
runs="${3:-3}"
# The bare client is built with the benchmarks only; without it the bare run
# would wait for the server's first frame forever.
for program in "$build/alert-monitor" "$build/ws-test-server" "$build/bare-ws-client" \
    ${baseline:+"$baseline/alert-monitor"}; do
    if [ ! -x "$program" ]; then
        echo "ws_flood_bench: $program is missing (configure with -DALERT_MONITOR_BENCHMARKS=ON and build)" >&2
        exit 2
    fi
done
source "$(dirname "$0")/../tools/alert-monitor-tui/tests/e2e/lib.sh"
sock="am-flood-$$"
session=flood
{
    echo accept
    echo "echo start"
    template="$(row_json SYMBOL)"
    for ((i = 1; i < alerts; i++)); do echo "text ${template/SYMBOL/F$i}"; done
    echo "text $(row_json ZLAST)"
    echo hold
} > "$work/flood.script"

# start_server BUILD: runs that build's flood server, sets $port.
start_server() { start_ws_server "$1/ws-test-server" --script "$work/flood.script"; }

# wait_started: the time the server began to send.
wait_started() {
    until grep -q '^start' "$work/server.out"; do sleep 0.002; done
    now_ns
}

cat > "$work/alert-monitor.toml" <<'TOML'
[agent]
[display]
display_lines = 20
display_mode = "standard"
audio_alerts = false
TOML

# monitor_run BUILD: prints "<seconds> <peak RSS kB> <CPU seconds>".
monitor_run() {
    local start done pid rss cpu
    start_server "$1"
    new_session flood 120 50 "cd '$work' && HOME='$work' '$1/alert-monitor' --websocket-url ws://127.0.0.1:$port/ws; sleep 30"
    start="$(wait_started)"
    until pane | grep -q ZLAST; do sleep 0.005; done
    done="$(now_ns)"
    pid="$(pgrep -n -f "alert-monitor --websocket-url ws://127.0.0.1:$port/ws")"
    rss="$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")"
    cpu="$(awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$pid/stat")"
    keys q
    sleep 0.5
    tmux -L "$sock" kill-server 2>/dev/null || true
    stop_ws_server
    python3 -c "print(($done - $start) / 1e9, $rss, $cpu)"
}

# bare_run: prints "<seconds> <CPU seconds>".
bare_run() {
    local start done
    start_server "$build"
    /usr/bin/time -f "cpu %U %S" -o "$work/bare.cpu" "$build/bare-ws-client" "$port" ZLAST > "$work/bare.out" &
    start="$(wait_started)"
    wait $!
    done="$(awk '/^last/ {print $2}' "$work/bare.out")"
    stop_ws_server
    python3 -c "print(($done - $start) / 1e9, $(awk '/^cpu/ {print $2 + $3}' "$work/bare.cpu"))"
}

for ((r = 0; r < runs; r++)); do
    monitor_run "$build" >> "$work/monitor.times"
    [ -n "$baseline" ] && monitor_run "$baseline" >> "$work/baseline.times"
    bare_run >> "$work/bare.times"
done

python3 - "$alerts" "$work" "$build" "$baseline" <<'PY'
import statistics, sys, os
alerts, work, build, baseline = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def rows(name):
    return [list(map(float, l.split())) for l in open(os.path.join(work, name)) if l.strip()]
bare = statistics.median(r[0] for r in rows("bare.times"))
bare_cpu = statistics.median(r[1] for r in rows("bare.times"))
print("alerts %d, median of %d runs; bare client %.2f s (%.1f us/alert), CPU %.1f us/alert" % (
    alerts, len(rows("bare.times")), bare, bare / alerts * 1e6, bare_cpu / alerts * 1e6))
def report(label, name):
    rs = rows(name)
    m = statistics.median(r[0] for r in rs)
    cpu = statistics.median(r[2] for r in rs)
    print("%-9s %.2f s (%.1f us/alert), ratio %.2f, runs %s; CPU %.1f us/alert, ratio %.2f; peak RSS %d kB  [%s]" % (
        label, m, m / alerts * 1e6, m / bare, " ".join("%.2f" % r[0] for r in rs), cpu / alerts * 1e6,
        cpu / bare_cpu, max(r[1] for r in rs), build if label == "monitor" else baseline))
report("monitor", "monitor.times")
if baseline:
    report("baseline", "baseline.times")
PY
