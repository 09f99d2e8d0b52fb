#!/usr/bin/env bash
# End-to-end: the real alert-monitor in a real terminal (tmux, on its own
# socket) against the scripted WebSocket test server. Checks the legend and
# table, live alerts and news, every way to stop (q, Escape, Ctrl+C, SIGINT,
# SIGTERM, SIGHUP) with exit status 0 and the terminal settings restored,
# that a narrow pane keeps the table in place, and that a server which stops
# answering is given up and replaced. Hostile peers: escapes in frames never
# reach the log live, bad frames are counted on screen and grow the log by one
# line and a count, and fat frames
# keep the peak memory bounded. A good terminal citizen: resizes leave one
# table, the shipped recording stays in place at 102 columns, NO_COLOR and a
# C locale are honoured, pipes get lines (jsonl, | head), standard input that
# is no terminal is named, Ctrl+Z / fg suspend and restore the table, and
# theme = "auto" follows the background colour the terminal answers; without
# job control Ctrl+Z does not stop it, and in the background it draws
# nothing. At the edges: q ends it at once while the DNS server is silent and
# during a flood (whose server gets our Close), and a flood of pings grows the
# log by a few lines.
# The keys that steer the table: the symbol filter, the help, mute
# against the bell (BEL bytes counted), and r / SIGUSR1 reading the settings again.
# A notify command for a burst of alerts runs at its bounded rate, and
# nothing it writes reaches the terminal.
#
# Usage: terminal_e2e.sh ALERT_MONITOR WS_TEST_SERVER [SCENARIO...]
set -uo pipefail

monitor="$(realpath "$1")"
server="$(realpath "$2")"
shift 2
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(quit_q quit_escape quit_ctrl_c sigint sigterm sighup live_rows closed_port narrow
    resize replay_102 no_color c_locale jsonl head stdin_not_terminal suspend hostile_log fat_rows flood dead_server
    filter_and_help mute_bell server_stopped server_feed_down notify_burst reload theme_auto bells_burst
    legend_under_load unreadable_feed flapping_server silent_server refused_upgrade time_and_heat
    suspend_no_job_control background quit_unanswered_dns quit_flood log_flood)
source "$(dirname "$0")/lib.sh"
# The table's normal look needs a UTF-8 locale; the C-locale test asks for its own.
export LANG=C.UTF-8
unset LC_ALL LC_CTYPE

sock="am-e2e-$$"
sessions=0
monitor_env=""  # VAR=value words put before the monitor's command

cleanup() { exec 7>&- 2>/dev/null; }
on_failure() { show_pane; }

cat > "$work/alert-monitor.toml" <<'TOML'
[agent]
[display]
display_lines = 3
display_mode = "standard"
update_interval_ms = 200
audio_alerts = false
TOML

news_json() { # SYMBOL
    printf '{"type":"NewsContext","data":{"symbol":"%s","timestamp":"2026-01-05T14:31:00Z","has_breaking_news":true,"articles":[{"provider":"wire","article_id":"1","headline":"Acme wins big contract","article_time":"2026-01-05T14:30:30Z","matched_keywords":["contract"]}],"lookback_minutes":60,"keywords":["contract","fda"],"news_sentiment":0.8}}' "$1"
}

# start_server SCRIPT_LINES...: runs the test server, sets $port; on the
# port $server_port when that is set.
start_server() {
    printf '%s\n' "$@" > "$work/server.script"
    start_ws_server "$server" --script "$work/server.script" || { echo "test server did not start"; exit 1; }
}

# start_feed_server: a server whose client gets each line written to fd 7
# as a text frame, when the test writes it; sets $port.
start_feed_server() {
    rm -f "$work/feed"
    mkfifo "$work/feed"
    # Read and write: the open does not wait for the server's end.
    exec 7<> "$work/feed"
    server_input="$work/feed" start_ws_server "$server" || { echo "test server did not start"; exit 1; }
}

feed() { printf '%s\n' "$1" >&7; }

stop_server() {
    exec 7>&- 2>/dev/null
    stop_ws_server
}

# start_monitor URL [COLUMNS]: the monitor in a fresh tmux session; the shell
# around it records stty before and after, the exit status and the pid.
start_monitor() { launch "${2:-120}" 45 --websocket-url "$1"; }

# launch COLUMNS ROWS ARGS...: the same with any arguments (words as given;
# a redirection such as "</dev/null" is passed to the shell as it is).
launch() {
    local columns="$1" rows="$2"
    shift 2
    local args="$*"
    rm -f "$work"/{stty.before,stty.after,status,pid}
    next_session "$columns" "$rows" \
        "cd '$work'; stty -a > stty.before; sh -c 'echo \$\$ > pid; exec env $monitor_env \"$monitor\" $args'; echo \$? > status; stty -a > stty.after; sleep 600"
    wait_for_file "$work/pid" 10 || fail "monitor did not start"
}

# next_session COLUMNS ROWS COMMAND: a session per run, and the old one goes
# only once the new one exists: killing the last session ends the tmux
# server, and starting a new one while it is still exiting races.
next_session() {
    local previous="$session"
    session="s$((++sessions))"
    new_session "$session" "$@"
    [ -n "$previous" ] && tmux -L "$sock" kill-session -t "$previous" 2>/dev/null
}

# expect_clean_stop: exit status 0, the stop message, the terminal restored.
expect_clean_stop() {
    wait_for_file "$work/status" 10 || { fail "monitor did not stop"; return; }
    [ "$(cat "$work/status")" = 0 ] || fail "exit status $(cat "$work/status")"
    wait_for_file "$work/stty.after" 5
    # The pane size may differ (a resize test); every setting must not.
    local before after
    before="$(sed 's/rows [0-9]*; columns [0-9]*;//' "$work/stty.before")"
    after="$(sed 's/rows [0-9]*; columns [0-9]*;//' "$work/stty.after")"
    [ "$before" = "$after" ] || fail "terminal settings changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
    pane | grep -qF "Alert Monitor stopped" || fail "no stop message"
    pane | grep -qF "ALERTS" && fail "table region not cleared"
}

expect_table() {
    wait_for "Alert Types:" || fail "no legend"
    wait_for "ALERTS" || fail "no table"
    wait_for "alerts (standard) - q" || fail "no footer"
}

run_quit_key() { # tmux key name
    start_server accept hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    keys "$1"
    expect_clean_stop
    stop_server
}

scenario_quit_q() { run_quit_key q; }
scenario_quit_escape() { run_quit_key Escape; }
scenario_quit_ctrl_c() { run_quit_key C-c; }

run_signal() { # SIGNAL
    start_server accept hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    local logged
    logged="$(grep -c "Shutdown signal received" "$ALERT_MONITOR_LOG" 2>/dev/null)"
    kill -s "$1" "$(cat "$work/pid")"
    expect_clean_stop
    [ "$(grep -c "Shutdown signal received" "$ALERT_MONITOR_LOG" 2>/dev/null)" -gt "${logged:-0}" ] ||
        fail "no \"Shutdown signal received\" in the log"
    stop_server
}

scenario_sigint() { run_signal INT; }
scenario_sigterm() { run_signal TERM; }
scenario_sighup() { run_signal HUP; }

scenario_live_rows() {
    start_server accept "sleep 800" "text $(row_json ABC A)" "text $(row_json XYZ B)" "sleep 300" "text $(news_json ABC)" hold
    local announced
    announced="$(grep -c "Using WebSocket consumer" "$ALERT_MONITOR_LOG" 2>/dev/null)"
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    [ "$(grep -c "Using WebSocket consumer" "$ALERT_MONITOR_LOG" 2>/dev/null)" -gt "${announced:-0}" ] ||
        fail "no \"Using WebSocket consumer\" in the log"
    wait_for "XYZ" || fail "alert row not shown"
    wait_for "ABC" || fail "second alert row not shown"
    wait_for "2 alerts (standard)" || fail "footer count"
    wait_for "Acme Corp | Technology/Software | test" || fail "company line not shown"
    wait_for ">> Acme wins big contract" || fail "news headline not shown"
    wait_for "contract,fda" || fail "news keywords not shown"
    keys q
    expect_clean_stop
    stop_server
}

# Nobody listens: the source keeps retrying, the program still runs and quits.
scenario_closed_port() {
    start_server accept hold
    local dead_port="$port"
    stop_server
    start_monitor "ws://127.0.0.1:$dead_port/ws"
    expect_table
    wait_for "0 alerts (standard)" || fail "footer"
    keys q
    expect_clean_stop
}

# In a pane narrower than the table, redraws stay in place: one table, one
# legend, nothing wrapped, however many frames went by, also after the pane
# grew. (Shrinking makes the terminal itself re-wrap what is already on screen,
# which no inline redraw can take back.)
scenario_narrow() {
    start_server accept "text $(row_json ABC A)" hold
    start_monitor "ws://127.0.0.1:$port/ws" 70
    expect_table
    wait_for "ABC" || fail "row not shown"
    sleep 1.5  # several timer frames
    tmux -L "$sock" resize-window -t "$session" -x 90
    sleep 1.5
    local screen
    screen="$(pane)"
    [ "$(grep -c "ALERTS" <<<"$screen")" = 1 ] || fail "table drawn more than once (drift)"
    [ "$(grep -c "Alert Types:" <<<"$screen")" = 1 ] || fail "legend scrolled or repeated"
    [ "$(grep -c "alerts (standard)" <<<"$screen")" -le 1 ] || fail "footer repeated"
    keys q
    expect_clean_stop
    stop_server
}

# expect_one_table WHEN: exactly one box, at most one legend, one footer on screen.
expect_one_table() {
    local screen
    screen="$(pane)"
    [ "$(grep -c "ALERTS" <<<"$screen")" = 1 ] || fail "not exactly one table $1"
    [ "$(grep -c "Alert Types:" <<<"$screen")" -le 1 ] || fail "legend repeated $1"
    [ "$(grep -cE "alerts \((standard|compact)\)" <<<"$screen")" = 1 ] || fail "not exactly one footer $1"
}

# wait_one_legend_and_table WHEN: until the screen holds exactly one legend
# and one table (a resize clears it and draws both again).
wait_one_legend_and_table() {
    local deadline=$((SECONDS + 10)) screen
    while [ $SECONDS -lt $deadline ]; do
        screen="$(pane)"
        [ "$(grep -c "Alert Types:" <<<"$screen")" = 1 ] && [ "$(grep -c "ALERTS" <<<"$screen")" = 1 ] &&
            [ "$(grep -cE "alerts \((standard|compact)\)" <<<"$screen")" = 1 ] && return 0
        sleep 0.2
    done
    fail "not one legend and one table $1"
}

# A resize sequence: after each step the legend is back above exactly one
# table, and no row is shown twice.
scenario_resize() {
    start_server accept "text $(row_json ABC A)" "text $(row_json OVERFLOWING B)" "sleep 500" \
        "text $(row_json XYZ B)" hold
    launch 102 45 --websocket-url "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for XYZ || fail "rows not shown"
    local size
    for size in 150x45 80x45 90x25 120x50 102x45; do
        tmux -L "$sock" resize-window -t "$session" -x "${size%x*}" -y "${size#*x}"
        wait_one_legend_and_table "after resizing to $size"
        [ "$(pane | grep -c "OVERF…")" = 1 ] || fail "a row shown twice after resizing to $size"
    done
    keys q
    expect_clean_stop
    stop_server
}

# The shipped recording played to its end in a pane of the documented 102
# columns: every line of the table is exactly 102 cells, its right border in
# column 102.
scenario_replay_102() {
    launch 102 45 --replay "$repo/examples/session.jsonl" --replay-speed 4
    expect_table
    wait_for "replay finished" 120 || fail "replay did not finish"
    expect_one_table "after the replay"
    [ "$(pane | grep -c "Alert Types:")" = 1 ] || fail "the legend left the screen"
    pane | python3 -c '
import sys
box = [l.rstrip("\n") for l in sys.stdin if l[:1] in "┌│└"]
bad = [l for l in box if len(l) != 102 or l[101] not in "┐│┘"]
print(len(box), "box lines")
for l in bad: print("BAD", len(l), l)
sys.exit(1 if bad or len(box) < 9 else 0)' > "$work/widths" || fail "box lines of the wrong width: $(cat "$work/widths")"
    keys q
    expect_clean_stop
}

# NO_COLOR: no colour SGR on screen; bold and dim stay.
scenario_no_color() {
    start_server accept "text $(row_json ABC A)" "text $(row_json XYZ B)" "text $(news_json ABC)" hold
    monitor_env="NO_COLOR=1" start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ">> Acme wins big contract" || fail "rows not shown"
    local styled
    styled="$(styled_pane)"
    grep -qP '\e\[(3[0-8]|4[0-8]|9[0-7]|10[0-7])[;m]' <<<"$styled" && fail "colour on screen with NO_COLOR"
    grep -qF $'\e[2m' <<<"$styled" || fail "dim is gone too"
    keys q
    expect_clean_stop
    stop_server
}

# A locale whose character set is not UTF-8: an ASCII box, "?" for the rest.
scenario_c_locale() {
    start_server accept "text $(row_json 日本 A)" hold
    monitor_env="LC_ALL=C" start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for "+- ALERTS ---" || fail "no ASCII box"
    wait_for "H ??     " || fail "the wide symbol is not shown as ??"
    pane | grep -qP '[^\x00-\x7f]' && fail "non-ASCII on screen"
    keys q
    expect_clean_stop
    stop_server
}

# --output jsonl: every line is one JSON object; SIGINT stops it with status 0.
scenario_jsonl() {
    start_server accept "text $(row_json ABC A)" "text $(news_json ABC)" "text $(row_json XYZ B)" hold
    (cd "$work" && exec "$monitor" --websocket-url "ws://127.0.0.1:$port/ws" --output jsonl > out.jsonl 2> err.txt) &
    local pid=$!
    local deadline=$((SECONDS + 15))
    while [ $SECONDS -lt $deadline ] && [ "$(wc -l < "$work/out.jsonl")" -lt 3 ]; do sleep 0.2; done
    kill -INT "$pid"
    wait "$pid"
    local status=$?
    [ "$status" = 0 ] || fail "exit status $status after SIGINT"
    python3 -c '
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 3, lines
rows = [json.loads(l) for l in lines]
assert [r.get("symbol") for r in rows] == ["ABC", None, "XYZ"], rows
assert rows[1]["news"]["symbol"] == "ABC" and all("received_at" in r for r in rows), rows
' "$work/out.jsonl" || fail "jsonl lines do not parse as expected"
    grep -q $'\e' "$work/out.jsonl" && fail "escape sequences in the lines"
    grep -qF "Starting Alert Monitor" "$work/err.txt" || fail "no banner on standard error"
    stop_server
}

# | head -3: the reader goes after three lines; the monitor ends quietly, 0.
scenario_head() {
    start_server accept "text $(row_json R1 A)" "text $(row_json R2 A)" "text $(row_json R3 A)" \
        "text $(row_json R4 A)" "text $(row_json R5 A)" hold
    timeout 20 bash -c 'cd "$3" && "$1" --websocket-url "$2" 2> head.err | head -3 > head.out; echo "${PIPESTATUS[0]}" > head.status' \
        _ "$monitor" "ws://127.0.0.1:$port/ws" "$work"
    [ "$(cat "$work/head.status" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/head.status" 2>/dev/null) after | head -3"
    [ "$(grep -c 'H R[123] ' "$work/head.out")" = 3 ] || fail "head did not get three text lines: $(cat "$work/head.out")"
    grep -q "Error" "$work/head.err" && fail "an error after the pipe closed: $(cat "$work/head.err")"
    stop_server
}

scenario_stdin_not_terminal() {
    launch 120 45 --websocket-url "ws://127.0.0.1:1/ws" "</dev/null"
    wait_for_file "$work/status" 10 || fail "monitor did not stop"
    [ "$(cat "$work/status")" = 1 ] || fail "exit status $(cat "$work/status")"
    wait_for "standard input is not a terminal: keys need one; use --output text to run without" ||
        fail "no plain message"
}

# Ctrl+Z in an interactive shell: the table goes, the terminal is the
# shell's again, the job is stopped; fg brings raw mode and the table back.
# interactive_monitor URL: the monitor as a job of an interactive bash (job
# control on) in a fresh session; its pid in $work/pid.
interactive_monitor() {
    next_session 120 45 "cd '$work'; PS1='$ ' bash --norc --noprofile -i"
    rm -f "$work"/{stty.before,stty.after,stty.stopped,status,pid}
    keys "stty -a > stty.before" Enter
    wait_for_file "$work/stty.before" 5
    # Alone on its line: a stopped job would let the rest of a list run.
    keys "sh -c 'echo \$\$ > pid; exec $monitor --websocket-url $1'" Enter
    wait_for_file "$work/pid" 10 || fail "monitor did not start"
}

# quit_interactive_monitor: q, then the shell records the status and stty.
quit_interactive_monitor() {
    keys q
    wait_for "Alert Monitor stopped" 10 || fail "no stop after fg"
    keys "echo \$? > status; stty -a > stty.after" Enter
    expect_clean_stop
}

scenario_suspend() {
    start_server accept "text $(row_json ABC A)" hold
    interactive_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ABC || fail "row not shown"
    keys C-z
    wait_for "Stopped" 10 || fail "the job did not stop"
    pane | grep -qF "ALERTS" && fail "the table stayed on screen while stopped"
    keys "stty -a > stty.stopped" Enter
    wait_for_file "$work/stty.stopped" 5 || fail "no stty while stopped"
    [ "$(sed 's/rows [0-9]*; columns [0-9]*;//' "$work/stty.before")" = "$(sed 's/rows [0-9]*; columns [0-9]*;//' "$work/stty.stopped")" ] ||
        fail "terminal not restored while stopped"
    local legends
    legends="$(pane | grep -c "Alert Types:")"
    keys "fg" Enter
    wait_for "ALERTS" 10 || fail "no table after fg"
    wait_for "ABC" || fail "row not back after fg"
    [ "$(pane | grep -c "Alert Types:")" -gt "$legends" ] || fail "legend not reprinted"
    quit_interactive_monitor
    stop_server
}

# Run by a shell without job control (tmux's sh -c), nothing could continue
# a stopped monitor: Ctrl+Z leaves it running and drawing, and the footer
# says why for a moment.
scenario_suspend_no_job_control() {
    start_feed_server
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    keys C-z
    wait_for "NO JOB CONTROL: Ctrl+Z cannot suspend" 10 || fail "no word that Ctrl+Z cannot suspend"
    [ "$(ps -o stat= -p "$(cat "$work/pid")" | cut -c1)" = T ] && fail "stopped with nobody to continue it"
    feed "$(row_json AFTERZ A)"
    wait_for AFTERZ || fail "no row drawn after Ctrl+Z"
    expect_one_table "after Ctrl+Z"
    keys q
    expect_clean_stop
    stop_server
}

# Stopped from outside (kill -STOP) and continued in the background (kill
# -CONT): nothing is drawn over the shell, what is typed there is left to the
# shell; fg brings the legend and the table back, rows that came meanwhile
# included.
scenario_background() {
    start_feed_server
    interactive_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    local pid
    pid="$(cat "$work/pid")"
    kill -STOP "$pid"
    wait_for "Stopped" 10 || fail "the shell did not see the job stop"
    keys "clear" Enter
    local deadline=$((SECONDS + 10))
    while pane | grep -qF "ALERTS" && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
    kill -CONT "$pid"
    wait_for_log "In the background: nothing is drawn" 10 || fail "drawing did not stop in the background"
    feed "$(row_json INBG A)"
    sleep 1  # five redraw ticks, none of which may draw
    pane | grep -qE "ALERTS|INBG|Alert Types" && fail "drawn from the background"
    # What is typed now is the shell's: a read of it would stop the monitor.
    keys "echo typed > typed" Enter
    wait_for_file "$work/typed" 5 || fail "the shell did not take the typed line"
    [ "$(ps -o stat= -p "$pid" | cut -c1)" = T ] && fail "stopped for reading the terminal from the background"
    keys "fg" Enter
    wait_for "Alert Types:" 10 || fail "no legend after fg"
    wait_for INBG || fail "no table with the new row after fg"
    quit_interactive_monitor
    stop_server
}

# The only DNS server takes the question and never answers (a private mount
# and network namespace): q still ends the program at once, not when the
# resolver gives up (5 attempts of 30 s).
scenario_quit_unanswered_dns() {
    printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:5\n' > "$work/resolv.conf"
    cat > "$work/silent_dns.sh" <<'SH'
# silent_dns.sh RESOLV_CONF COMMAND...: COMMAND with a DNS server that never answers.
conf="$1"
shift
exec unshare -rmn sh -c '
ip link set lo up
# An address besides 127.0.0.1: without one getaddrinfo (AI_ADDRCONFIG) asks nobody.
ip addr add 10.99.0.1/32 dev lo
timeout 300 python3 -c "
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((\"127.0.0.1\", 53))
open(\"dns.ready\", \"w\").close()
while True:
    s.recvfrom(512)
    open(\"dns.asked\", \"w\").write(\"asked\")
" &
while [ ! -e dns.ready ]; do sleep 0.1; done
mount --bind "$0" /etc/resolv.conf && exec "$@"' "$conf" "$@"
SH
    rm -f "$work"/dns.{ready,asked}
    monitor_env="sh $work/silent_dns.sh $work/resolv.conf" start_monitor "ws://alerts.example.com:8080/ws"
    expect_table
    wait_for_file "$work/dns.asked" 10 || { fail "the name was never asked for"; return; }
    wait_for "CONNECTING" 5 || fail "not connecting"
    keys q
    expect_clean_stop
}

# q in the middle of a flood: the server gets our Close (1001, going away)
# before the connection ends.
scenario_quit_flood() {
    start_server accept "text-repeat 300000 $(row_json 'F{n}' B)" hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for "1000 alerts (standard)" 60 || fail "the flood did not come"
    keys q
    expect_clean_stop
    local deadline=$((SECONDS + 10))
    until grep -qF "recv close 1001" "$work/server.out" || [ $SECONDS -ge $deadline ]; do sleep 0.2; done
    grep -qF "recv close 1001" "$work/server.out" ||
        fail "no Close 1001 at the server: $(grep -E "recv close|ended" "$work/server.out" | head -3)"
    stop_server
}

# 100,000 protocol pings and 20,000 application pings: all answered, and the
# log grows by a few lines and their counts, not by megabytes.
scenario_log_flood() {
    start_server accept "ping-repeat 100000 p" 'text-repeat 20000 {"type":"Ping"}' "text $(row_json ZLAST A)" hold
    local before
    before="$(stat -c %s "$ALERT_MONITOR_LOG" 2>/dev/null || echo 0)"
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ZLAST 120 || fail "the row after the pings not shown"
    keys q
    expect_clean_stop
    local grown=$(($(stat -c %s "$ALERT_MONITOR_LOG") - before))
    echo "the log grew by $grown bytes"
    [ "$grown" -lt 102400 ] || fail "the pings grew the log by $grown bytes"
    local logged
    logged="$(tail -c +"$((before + 1))" "$ALERT_MONITOR_LOG")"
    grep -qF "Received WS ping, sending WS pong … (" <<<"$logged" || fail "pings not counted"
    grep -qF "Received app-level ping, sending text pong … (" <<<"$logged" || fail "app-level pings not counted"
    [ "$(grep -c 'recv text {"type":"Pong"}' "$work/server.out")" = 20000 ] || fail "not every app-level ping answered"
    stop_server
}

# 100 unreadable frames of about 1 MiB, with terminal controls in them: the
# first ten are logged by a bounded line, with the controls escaped, and the
# rest are counted.
# 101 unreadable frames, 100 of about 1 MiB, with terminal controls in them:
# the footer counts them, the log holds the first in full (bounded, the
# controls escaped) and a count of the rest.
scenario_hostile_log() {
    local lines=(accept "text {\"type\":\"\\u001b]0;pwned\\u0007\"}")
    for ((i = 0; i < 100; i++)); do lines+=($'text-fill 1000000 \e]52;c;cHduZWQ=\a{fill}'); done
    lines+=("text $(row_json SAFE A)" hold)
    start_server "${lines[@]}"
    local log="$ALERT_MONITOR_LOG" before
    before="$(stat -c %s "$log" 2>/dev/null || echo 0)"
    monitor_env="NO_COLOR=1" start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for "SAFE" 60 || fail "the row after the bad frames not shown"
    wait_for "UNREADABLE 101 of last 102" 10 || fail "the unreadable frames not counted in the footer"
    local ours
    ours="$(tail -c +$((before + 1)) "$log" | grep -a "Failed to parse WebSocket message")"
    # The first of the minute in full, the rest counted.
    [ "$(grep -c . <<<"$ours")" = 1 ] || fail "not exactly the first bad frame logged in full"
    grep -q $'[\x1b\x07]' <<<"$ours" && fail "a control character reached the log"
    grep -qF 'unknown variant `\x1b]0;pwned\x07`' <<<"$ours" || fail "escaped variant not in the log"
    [ "$(wc -c <<<"$ours")" -lt 2097152 ] || fail "bad frames grew the log by $(wc -c <<<"$ours") bytes"
    [ $(($(stat -c %s "$log") - before)) -lt 4194304 ] || fail "the log grew by more than 4 MiB"
    keys q
    expect_clean_stop
    tail -c +$((before + 1)) "$log" | grep -aqF "100 more unreadable messages in the last minute" ||
        fail "the rest not counted in the log"
    stop_server
}

# expect_peak_below_128mib WHEN: the running monitor's peak memory, then a clean stop.
expect_peak_below_128mib() {
    local peak
    peak="$(awk '/VmHWM/ {print $2}' "/proc/$(cat "$work/pid")/status")"
    echo "peak memory $1: ${peak} kB"
    [ "${peak:-999999}" -lt 131072 ] || fail "peak memory ${peak} kB $1"
    keys q
    expect_clean_stop
    stop_server
}

# 1000 rows whose company names are almost 1 MiB each, with the default
# max_alerts of 1000: the peak memory stays under 128 MiB.
scenario_fat_rows() {
    local lines=(accept) row fill='{fill}'
    row="$(row_json FAT A)"
    row="${row/Acme Corp/$fill}"
    for ((i = 0; i < 1000; i++)); do lines+=("text-fill 1000000 $row"); done
    lines+=(hold)
    start_server "${lines[@]}"
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for "1000 alerts (standard)" 120 || fail "not every fat row admitted"
    expect_peak_below_128mib "with 1000 fat rows"
}

# 300,000 small alerts as fast as TCP takes them: they all reach the screen,
# and the queue in front of it keeps the peak memory small.
scenario_flood() {
    local row
    row="$(row_json 'F{n}' B)"
    start_server accept "text-repeat 300000 $row" "text $(row_json ZLAST B)" hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ZLAST 120 || fail "the last alert of the flood not shown"
    expect_peak_below_128mib "after a flood of 300000 alerts"
}

# A server that takes the connection but never answers the upgrade, then one
# that hangs after the upgrade (a stopped process: its kernel keeps the link):
# each is given up, after 10 s and after 30 s of silence, and the alerts of
# the next connection show.
scenario_dead_server() {
    start_server accept-tcp accept "text $(row_json FIRST A)" "freeze 36000" accept "text $(row_json SECOND A)" hold
    local since
    since="$(stat -c %s "$ALERT_MONITOR_LOG" 2>/dev/null || echo 0)"
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for FIRST 20 || fail "no alert after the unanswered upgrade"
    wait_for SECOND 50 || fail "no alert after the server hung"
    local logged
    logged="$(tail -c +"$((since + 1))" "$ALERT_MONITOR_LOG")"
    grep -qF "WebSocket error: WebSocket handshake timed out after 10 s" <<<"$logged" || fail "handshake timeout not logged"
    grep -qF "WebSocket error: WebSocket server silent for 30 s" <<<"$logged" || fail "silent server not logged"
    keys q
    expect_clean_stop
    stop_server
}

# The table from its top border to its footer.
table_rows() { pane | sed -n '/ALERTS/,/alerts (/p'; }

# "/AAPL" Enter narrows the table to AAPL rows; "?" shows the keys in the
# table's place until a key is pressed.
scenario_filter_and_help() {
    start_feed_server
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    for row in "AAPL A" "MSFT B" "AAPL B" "NVDA C"; do feed "$(row_json $row)"; done
    wait_for "4 alerts (standard) - q" || fail "rows not admitted"
    keys / A A P L
    wait_for "filter: AAPL" || fail "no filter prompt"
    keys Enter
    wait_for "FILTER AAPL - 2 of 4 alerts (standard) - q" || fail "no filter in the footer"
    local rows
    rows="$(table_rows)"
    [ "$(grep -c " H AAPL " <<<"$rows")" = 2 ] || fail "not both AAPL rows shown"
    grep -qE "MSFT|NVDA" <<<"$rows" && fail "a row the filter leaves out is shown"
    feed "$(row_json MSFT A)"
    wait_for "FILTER AAPL - 2 of 5 alerts (standard) - q" || fail "an arrival the filter leaves out not counted"
    table_rows | grep -q MSFT && fail "an arrival the filter leaves out is shown"
    keys /
    wait_for "filter: AAPL  - Enter applies" || fail "the prompt did not open with the filter in force"
    keys BSpace BSpace BSpace BSpace Enter
    wait_for "5 alerts (standard) - q" || fail "the filter was not cleared"
    table_rows | grep -q FILTER && fail "the footer still shows the filter"
    table_rows | grep -q MSFT || fail "rows not shown again after clearing"

    keys "?"
    wait_for "Keys (any key closes this help)" || fail "no help"
    local screen
    screen="$(pane)"
    grep -qF "mute or unmute the bell" <<<"$screen" || fail "help without the mute key"
    grep -qF "MSFT" <<<"$screen" && fail "rows shown under the help"
    [ "$(grep -c "Alert Types:" <<<"$screen")" = 1 ] || fail "legend scrolled or repeated"
    grep -qF "5 alerts (standard) - q" <<<"$screen" || fail "the live footer went away"
    keys x
    wait_for "MSFT" || fail "rows not back after the help"
    pane | grep -qF "any key closes" && fail "help still shown"
    keys q
    expect_clean_stop
    stop_server
}

# The second of the day the footer's clock shows.
clock_seconds() {
    local t
    t="$(pane | grep -oE '─ [0-9]{2}:[0-9]{2}:[0-9]{2} - ' | head -n1 | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}')"
    [ -n "$t" ] && echo $((10#${t:0:2} * 3600 + 10#${t:3:2} * 60 + 10#${t:6:2}))
}

clock_beyond() { # SECOND COUNT
    local now
    now="$(clock_seconds)" && [ $(((now - $1 + 86400) % 86400)) -ge "$2" ]
}

# wait_for_bell_gap: until a frame drawn more than a bell's gap (1 s) after
# everything drawn so far is on the pane: its clock two seconds on.
wait_for_bell_gap() {
    local shown
    shown="$(clock_seconds)" || { fail "no clock in the footer"; return; }
    wait_until 5 clock_beyond "$shown" 2 || fail "the footer's clock stood still"
}

# BEL bytes the monitor wrote to the pane so far.
bells() { tr -cd '\a' < "$work/$session.drawn" | wc -c; }

# The shipped recording at full speed rings once for its burst of tier-A
# alerts, not once per alert or frame.
scenario_bells_burst() {
    printf '[agent]\n[display]\ndisplay_lines = 3\naudio_alerts = true\n' > "$work/bell.toml"
    launch 120 45 --replay "$repo/examples/session.jsonl" --replay-speed 0 -c bell.toml
    watch_drawn
    wait_for "replay finished" 30 || fail "replay did not finish"
    wait_for_bells 1
    wait_for_bell_gap  # a bell still due would ring with the next frame after its gap
    [ "$(bells)" -le 2 ] || fail "the burst rang $(bells) bells"
    keys q
    expect_clean_stop
}

# The legend reaches the terminal before raw mode, with CPU hogs running: no
# staircase, every legend line starts in the first column.
scenario_legend_under_load() {
    local hogs=() i
    for i in 1 2; do
        sh -c 'while :; do :; done' &
        hogs+=($!)
    done
    for i in 1 2 3 4 5; do
        launch 120 45 --replay "$repo/examples/session.jsonl" --replay-speed 0
        wait_for "replay finished" 60 || fail "replay did not finish (start $i)"
        pane | grep -qE '^Quality Tiers:$' || fail "legend staircased (start $i)"
        pane | grep -qE '^  RS = Reverse Split Date' || fail "legend staircased (start $i)"
        keys q
        expect_clean_stop
    done
    kill "${hogs[@]}" 2>/dev/null
    wait "${hogs[@]}" 2>/dev/null
}

# A server that sends only messages that cannot be read: the footer says so
# in red, the log holds one of them in full and no more.
scenario_unreadable_feed() {
    local logged
    logged="$(grep -c "Failed to parse WebSocket message" "$log" 2>/dev/null)"
    start_server accept 'text-repeat 12 {"type":"Alert","data":{"symbol":"BAD{n}"}}' hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for "UNREADABLE 12 of last 12 - " 10 || fail "unreadable feed not shown"
    styled_pane | grep -F "UNREADABLE" | grep -qF $'\e[91m' ||
        fail "not red"
    keys i
    wait_for "12 unreadable, last: missing field" 5 || fail "information line without the count and reason"
    [ "$(grep -c "Failed to parse WebSocket message" "$log")" -le "$((${logged:-0} + 1))" ] ||
        fail "more than one unreadable message logged in full"
    keys q
    expect_clean_stop
    stop_server
}

# A server that accepts and drops every connection at once: the outage clock
# keeps counting from the first loss.
scenario_flapping_server() {
    local script=(accept "text $(row_json ABC A)" "sleep 1500" drop) i
    for i in 1 2 3 4 5; do script+=(accept "sleep 300" drop); done
    start_server "${script[@]}" hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ABC || fail "row not shown"
    wait_for "DISCONNECTED 0:1" 25 || fail "the outage clock restarted on short connections"
    keys q
    expect_clean_stop
    stop_server
}

# A server that stops answering: SILENT within the probe's time, long before
# the idle timeout drops the connection.
scenario_silent_server() {
    start_server accept "text $(row_json ABC A)" "freeze 15000" hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ABC || fail "row not shown"
    wait_for "SILENT 0:0" 12 || fail "silent server not shown"
    keys q
    expect_clean_stop
    stop_server
}

# An upgrade refused with HTTP 401: the footer names it.
scenario_refused_upgrade() {
    python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    c.recv(65536)
    c.sendall(b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    c.close()' > "$work/refuser.out" &
    server_pid=$!
    wait_for_file "$work/refuser.out" 10 || fail "refusing server did not start"
    start_monitor "ws://127.0.0.1:$(head -n1 "$work/refuser.out")/ws"
    wait_for "DISCONNECTED 0:0" 10 || fail "no loss shown"
    wait_for " - HTTP 401 - retry in " 10 || fail "the refusal is not named"
    keys q
    expect_clean_stop
    stop_server
}

# wait_for_bells N: until exactly N BEL bytes were written.
wait_for_bells() {
    local deadline=$((SECONDS + 5))
    while [ $SECONDS -lt $deadline ]; do
        [ "$(bells)" -ge "$1" ] && break
        sleep 0.2
    done
    [ "$(bells)" = "$1" ]
}

# m silences the bell of tier-A alerts and m again brings it back.
scenario_mute_bell() {
    printf '[agent]\n[display]\ndisplay_lines = 3\nupdate_interval_ms = 200\naudio_alerts = true\n' > "$work/bell.toml"
    start_feed_server
    launch 120 45 --websocket-url "ws://127.0.0.1:$port/ws" -c bell.toml
    watch_drawn
    expect_table
    feed "$(row_json BELLA A)"
    wait_for BELLA || fail "first row not shown"
    wait_for_bells 1 || fail "a tier-A alert rang $(bells) bells, not 1"
    keys m
    wait_for "MUTED - 1 alerts (standard) - q" || fail "no MUTED in the footer"
    feed "$(row_json BELLB A)"
    wait_for BELLB || fail "second row not shown"
    # Also lets the second pass in which the first bell stands for later ones.
    wait_for_bell_gap
    [ "$(bells)" = 1 ] || fail "a muted tier-A alert rang ($(bells) bells)"
    keys m
    wait_for " - 2 alerts (standard) - q" || fail "footer not plain again"
    pane | grep -qF "MUTED" && fail "still MUTED"
    feed "$(row_json BELLC A)"
    wait_for BELLC || fail "third row not shown"
    wait_for_bells 2 || fail "unmuted, a tier-A alert rang $(($(bells) - 1)) bells, not 1"
    keys q
    expect_clean_stop
    stop_server
}

# The server goes away and comes back: the screen says so within 2 s each
# time, and the footer is the plain one again once alerts flow.
scenario_server_stopped() {
    start_server accept "text $(row_json ABC A)" hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ABC || fail "row not shown"
    wait_for_live 5 || fail "footer not live"
    stop_server
    wait_for "DISCONNECTED 0:0" 2 || fail "loss not shown within 2 s"
    wait_for "retry in" 2 || fail "no retry countdown"
    pane | grep -qF "1 alerts (standard) - q" || fail "the rows' count left the footer"
    server_port="$port" start_server accept "text $(row_json XYZ B)" hold
    local deadline=$((SECONDS + 10))
    until grep -qF "connected /ws" "$work/server.out" 2>/dev/null || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
    grep -qF "connected /ws" "$work/server.out" || fail "monitor did not come back"
    wait_for_live 2 || fail "plain footer not back within 2 s of the reconnect"
    wait_for XYZ || fail "row after the reconnect not shown"
    keys i
    wait_for "websocket 127.0.0.1:$port - live since" 2 || fail "information line not shown"
    keys i
    sleep 0.5
    pane | grep -qF "live since" && fail "information line not hidden"
    keys q
    expect_clean_stop
    stop_server
}

# The server reports its own feed down, then up again, over one connection.
scenario_server_feed_down() {
    start_server accept "text $(row_json ABC A)" "sleep 1500" 'text {"type":"Status","data":{"connected":false}}' \
        "sleep 3000" 'text {"type":"Status","data":{"connected":true}}' hold
    start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for ABC || fail "row not shown"
    wait_for "SERVER FEED DOWN 0:0" 5 || fail "server's feed down not shown"
    wait_for_live 5 || fail "plain footer not back when the server's feed is up"
    keys q
    expect_clean_stop
    stop_server
}

# A [notify] command and a burst of 50 tier-A alerts: at most max_per_minute
# runs (the summary waits for the minute's end), each with its arguments as
# given and the alert on standard input; a symbol is never run as a command;
# what the command writes reaches the log, never the pane; no child is left.
scenario_notify_burst() {
    cat > "$work/notify.sh" <<'SH'
#!/bin/sh
# One write per run: up to four runs append at once.
record="$(printf 'args:'; printf ' <%s>' "$@"; printf '\n'; cat)"
printf '%s\n' "$record" >> notify.runs
echo CHILD-SAYS-OUT; echo CHILD-SAYS-ERR >&2
SH
    chmod +x "$work/notify.sh"
    cat "$work/alert-monitor.toml" - > "$work/notify.toml" <<TOML
[notify]
command = ["$work/notify.sh", "{symbol}", "{tier} {type}"]
max_per_minute = 6
TOML
    rm -f "$work/notify.runs" "$work/pwned"
    start_server accept "text $(row_json 'X;touch pwned' A)" "text-repeat 49 $(row_json 'N{n}' A)" hold
    local since
    since="$(stat -c %s "$ALERT_MONITOR_LOG" 2>/dev/null || echo 0)"
    monitor_env="BRENVALTA_CONFIG=$work/notify.toml" start_monitor "ws://127.0.0.1:$port/ws"
    expect_table
    wait_for "50 alerts (standard)" 30 || fail "the burst not admitted"
    local pid runs deadline=$((SECONDS + 20))
    pid="$(cat "$work/pid")"
    while [ $SECONDS -lt $deadline ]; do
        runs="$(grep -c '^args:' "$work/notify.runs" 2>/dev/null)"
        [ "${runs:-0}" -ge 6 ] && [ -z "$(ps --ppid "$pid" -o pid=)" ] && break
        sleep 0.2
    done
    sleep 1  # a seventh run before the minute ends would show now
    runs="$(grep -c '^args:' "$work/notify.runs" 2>/dev/null)"
    [ "${runs:-0}" = 6 ] || fail "$runs runs for a burst of 50 with max_per_minute = 6"
    grep -qF 'args: <X;touch pwned> <A HOD Break>' "$work/notify.runs" || fail "arguments not as given"
    grep -qF '"symbol":"X;touch pwned"' "$work/notify.runs" || fail "no alert on standard input"
    [ -e "$work/pwned" ] && fail "a symbol ran as a command"
    [ -n "$(ps --ppid "$pid" -o pid=,stat=)" ] && fail "children left: $(ps --ppid "$pid" -o pid=,stat=,cmd=)"
    pane | grep -qF CHILD-SAYS && fail "the command's output reached the terminal"
    local logged
    logged="$(tail -c +"$((since + 1))" "$ALERT_MONITOR_LOG")"
    grep -qF "wrote: CHILD-SAYS-OUT" <<<"$logged" || fail "the command's output not in the log"
    keys q
    expect_clean_stop
    stop_server
}

# theme = "auto" asks the terminal (tmux answers OSC 11 from window-style):
# a white background gives the light theme's frame colour, tmux's default the
# dark one; the replies never act as keys (the footer stays the plain one).
scenario_theme_auto() {
    tmux -L "$sock" -f /dev/null new-session -d -s holder 2>/dev/null
    local background frame_colour styled
    for background in white default; do
        if [ "$background" = white ]; then
            tmux -L "$sock" set-option -g window-style 'bg=#ffffff'
            frame_colour=$'\e[38;5;30m'
        else
            tmux -L "$sock" set-option -gu window-style
            frame_colour=$'\e[36m'
        fi
        start_server accept hold
        launch 120 45 --websocket-url "ws://127.0.0.1:$port/ws" --theme auto
        expect_table
        wait_for_live || fail "$background: the footer is not the plain one"
        styled="$(styled_pane)"
        grep -F "ALERTS" <<<"$styled" | grep -qF "$frame_colour" || fail "$background: the frame is not in $(cat -v <<<"$frame_colour")"
        keys q
        expect_clean_stop
        stop_server
    done
    tmux -L "$sock" kill-session -t holder 2>/dev/null
}

# r and SIGUSR1 read the settings again: the new tier, watchlist and layout
# apply with the rows kept; a broken file changes nothing and says where.
scenario_reload() {
    printf '[agent]\n[display]\ndisplay_lines = 4\nupdate_interval_ms = 200\naudio_alerts = false\n' > "$work/reload.toml"
    start_feed_server
    launch 120 45 --websocket-url "ws://127.0.0.1:$port/ws" -c reload.toml
    expect_table
    feed "$(row_json AAPL B)"
    feed "$(row_json MSFT C)"
    wait_for "2 alerts (standard) - q" || fail "rows not admitted"
    cat > "$work/reload.toml" <<'TOML'
[agent]
[connection]
websocket_url = "ws://127.0.0.1:1/elsewhere"
[display]
display_lines = 4
update_interval_ms = 200
audio_alerts = false
min_tier = "A"
watchlist = ["msft"]
display_mode = "compact"
TOML
    keys r
    wait_for "settings reloaded; connection settings take effect after a restart" ||
        fail "no reload notice naming the connection"
    wait_for "2 alerts (compact)" || fail "the layout did not change"
    local rows
    rows="$(table_rows)"
    grep -q " H AAPL " <<<"$rows" && grep -q " H MSFT " <<<"$rows" || fail "the rows kept are not shown"
    # Reverse video (SGR 7) on the line of the newly watched symbol, none on the other.
    local styled
    styled="$(styled_pane)"
    grep -F "MSFT" <<<"$styled" | grep -qE $'\e\\[([0-9]+;)*7(;[0-9]+)*m' || fail "the watched symbol is not reversed"
    grep -F "AAPL" <<<"$styled" | grep -qE $'\e\\[([0-9]+;)*7(;[0-9]+)*m' && fail "an unwatched symbol is reversed"
    feed "$(row_json NVDA B)"
    feed "$(row_json TSLA A)"
    wait_for " H TSLA " || fail "a tier-A row after the reload not shown"
    table_rows | grep -q NVDA && fail "a tier-B row passed the new minimum tier"
    wait_for "3 alerts (compact)" || fail "not 3 alerts"

    printf '[agent]\n[display]\nmin_tier = 1\n' > "$work/reload.toml"
    kill -USR1 "$(cat "$work/pid")"
    wait_for "settings not reloaded, line 3, column 12" || fail "no notice of the broken file"
    feed "$(row_json GOOG B)"
    feed "$(row_json AMZN A)"
    wait_for " H AMZN " || fail "a tier-A row after the failed reload not shown"
    table_rows | grep -q GOOG && fail "a failed reload changed the minimum tier"
    wait_for "4 alerts (compact)" || fail "a failed reload changed the layout"
    grep -qF "Settings not reloaded" "$ALERT_MONITOR_LOG" || fail "the failed reload is not logged"
    keys q
    expect_clean_stop
    stop_server
}

# The region from its top border to its footer.
region() { pane | sed -n '/┌─ /,/┘$/p'; }

# expect_boxed WHEN: every line between the borders ends with the box, so
# nothing was wider than the pane.
expect_boxed() {
    local inner
    inner="$(region | sed '1d;$d')"
    [ -n "$inner" ] || { fail "no region $1"; return; }
    grep -vqE '^│.*│$' <<<"$inner" && fail "a line does not fit the box $1: $(grep -vE '^│.*│$' <<<"$inner" | head -n1)"
}

# heat_symbols: the symbols of the heat view's lines, top down.
heat_symbols() { region | sed -n '4,$p' | grep -E '^│ \S+ +[0-9]' | awk '{print $2}'; }

# a, h and i on a replay at speed 10 in the documented 102 columns: ages in
# the time column, the heat view with its sparklines, the rate's sparkline on
# the information line, all within the box; the tier view and the filter
# narrow the heat view; Escape returns to the table.
scenario_time_and_heat() {
    launch 102 45 --replay "$repo/examples/session.jsonl" --replay-speed 10
    expect_table
    keys a
    wait_for "     AGE NEWS" || fail "no AGE heading"
    wait_for "replay finished" 30 || fail "the replay did not finish"
    region | grep -qE ' [ABC] +([0-9]+s|[0-9]+m[0-9]{2}s) ' || fail "no age in the rows"

    keys h
    wait_for "┌─ HEAT ─" || fail "no heat view"
    wait_for "SYMBOL     1M   5M  15M    A   B   C  T" || fail "no heat titles"
    region | grep -qE '^│ Last hour [▁▂▃▄▅▆▇█]{60} [0-9]+/min now, peak [1-9][0-9]* +│$' || fail "no rate sparkline"
    [ "$(heat_symbols | head -n1)" = AMD ] || fail "AMD (21 alerts) is not the hottest: $(heat_symbols | head -n3 | tr '\n' ' ')"
    [ "$(region | grep -cE '  [▁▂▃▄▅▆▇█]{15} +│$')" = 5 ] || fail "symbols without their sparkline"
    expect_boxed "in the heat view"

    keys t t
    wait_for "TIER A -" || fail "no tier view"
    local line
    while read -r line; do
        grep -qE '^│ \S+ +[0-9]+ +[0-9]+ +[0-9]+ +[1-9][0-9]* +0 +0 ' <<<"$line" || fail "B or C counted in tier A: $line"
    done < <(region | sed -n '4,$p' | grep -E '^│ \S+ +[0-9]')
    keys t / N V D A Enter
    wait_for "FILTER NVDA" || fail "no filter"
    [ "$(heat_symbols | tr '\n' ' ')" = "NVDA " ] || fail "the filter is not applied: $(heat_symbols | tr '\n' ' ')"

    keys i
    wait_for "│ replay - " || fail "no information line"
    region | grep -qE '^│ Last 30 min [▁▂▃▄▅▆▇█]{30} [0-9]+/min now, peak [1-9][0-9]* +│$' ||
        fail "no rate sparkline on the information line"
    expect_boxed "with the information line"

    keys Escape
    wait_for "┌─ ALERTS ─" || fail "Escape did not return to the table"
    pane | grep -qF "HEAT" && fail "the heat view is still shown"
    keys q
    expect_clean_stop
}

run_scenarios "${scenarios[@]}"
