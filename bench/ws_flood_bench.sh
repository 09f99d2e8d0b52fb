#!/usr/bin/env bash
# WebSocket flood: N alert rows (default 50,000) sent as fast as TCP takes
# them by the scripted test server. alert-monitor runs in a 120x50 tmux pane
# (standard layout, 20 rows); a bare client that only receives and parses the
# same frames runs against a server of its own. Reported: the time from the
# server's first frame until the last alert is on the pane, and until the bare
# client has parsed it, their ratio, and the monitor's peak RSS.
#
# Usage: bench/ws_flood_bench.sh BUILD_DIR [N]
set -euo pipefail
build="$(realpath "$1")"
alerts="${2:-50000}"
sock="am-flood-$$"
work="$(mktemp -d)"
server_pid=""
cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

row() { # SYMBOL
    printf '{"type":"Alert","data":{"timestamp":"2026-01-05T14:30:00Z","symbol":"%s","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.5,"move_percent":4.17,"volume":1500000,"volume_display":"1.5M","volume_ratio":3.2,"tier":"B","tier_display":"B","details":"Lvl: $12.00","company_name":"Acme Corp","sector":"Technology","industry":"Software","data_source":"test","recommendation":"TAKE","confidence_score":0.8,"reasoning":[]}}' "$1"
}
{
    echo accept
    echo "echo start"
    template="$(row SYMBOL)"
    for ((i = 1; i < alerts; i++)); do echo "text ${template/SYMBOL/F$i}"; done
    echo "text $(row ZLAST)"
    echo hold
} > "$work/flood.script"

now_ns() { date +%s%N; }

# start_server: runs the flood server, sets $port.
start_server() {
    rm -f "$work/server.out"
    "$build/ws-test-server" --port 0 --script "$work/flood.script" > "$work/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$work/server.out" ] && break; sleep 0.05; done
    port="$(head -n 1 "$work/server.out")"
}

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

start_server
tmux -L "$sock" new-session -d -s flood -x 120 -y 50 \
    "cd '$work' && HOME='$work' '$build/alert-monitor' --websocket-url ws://127.0.0.1:$port/ws; sleep 30"
start="$(wait_started)"
until tmux -L "$sock" capture-pane -p -t flood | grep -q ZLAST; do sleep 0.005; done
monitor_done="$(now_ns)"
pid="$(pgrep -n -f "alert-monitor --websocket-url ws://127.0.0.1:$port/ws")"
rss="$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")"
tmux -L "$sock" send-keys -t flood q
sleep 0.5
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true

start_server
"$build/bare-ws-client" "$port" ZLAST > "$work/bare.out" &
bare_start="$(wait_started)"
wait $!
bare_done="$(awk '/^last/ {print $2}' "$work/bare.out")"

python3 -c "
m=($monitor_done-$start)/1e9; b=($bare_done-$bare_start)/1e9
print('alerts %d: monitor %.2f s, bare client %.2f s, ratio %.2f, monitor peak RSS %d kB' % ($alerts, m, b, m/b, $rss))"
