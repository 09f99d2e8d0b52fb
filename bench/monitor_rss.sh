#!/usr/bin/env bash
# Peak resident memory of the running alert-monitor (standard mode) with an
# empty buffer and after N alert rows were admitted, read from /proc (VmHWM).
# With FILL, every alert's company name is FILL bytes long (fat frames).
# Usage: bench/monitor_rss.sh ALERT_MONITOR WS_TEST_SERVER [N [FILL]]
set -euo pipefail
monitor="$(realpath "$1")"; server="$(realpath "$2")"; rows="${3:-1000}"; fill="${4:-0}"
if [ "$fill" -gt 0 ]; then send="text-fill $fill"; name="{fill}"; else send="text"; name="Acme Widgets International"; fi
sock="am-rss-$$"; work="$(mktemp -d)"
trap 'tmux -L "$sock" kill-server 2>/dev/null; kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
printf '[agent]\n[display]\nmax_alerts = %s\ndisplay_mode = "standard"\naudio_alerts = false\n' "$rows" > "$work/alert-monitor.toml"

measure() { # COUNT
    local count="$1"
    {
        echo accept
        for ((i = 0; i < count; i++)); do
            printf '%s {"type":"Alert","data":{"timestamp":"2026-01-05T14:30:00Z","symbol":"S%04d","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.5,"move_percent":4.17,"volume":1500000,"volume_display":"1.5M","volume_ratio":3.2,"tier":"B","tier_display":"B","details":"Lvl: $12.00","country":"US","float_display":"12.3M(4.5%%)","company_name":"%s","sector":"Technology","industry":"Software","data_source":"polygon","recommendation":"TAKE","confidence_score":0.8,"reasoning":["a","b"],"breaking_news_keywords":["contract"],"has_breaking_news":true,"news_headline":"Acme wins a large contract"}}\n' "$send" "$i" "$name"
        done
        echo hold
    } > "$work/script"
    rm -f "$work/port"
    "$server" --port 0 --script "$work/script" > "$work/port" 2>&1 &
    local server_pid=$!
    while [ ! -s "$work/port" ]; do sleep 0.1; done
    tmux -L "$sock" -f /dev/null new-session -d -s rss -x 120 -y 40 \
        "cd '$work'; sh -c 'echo \$\$ > pid; exec \"$monitor\" --websocket-url ws://127.0.0.1:$(head -n1 "$work/port")/ws'"
    while [ ! -s "$work/pid" ]; do sleep 0.1; done
    local pid; pid="$(cat "$work/pid")"
    until tmux -L "$sock" capture-pane -p -t rss | grep -q " $count alerts (standard)"; do sleep 0.2; done
    sleep 1
    echo "rows=$count $(grep -E 'VmHWM|VmRSS' /proc/"$pid"/status | tr -s ' \t' ' ' | tr '\n' ' ')"
    tmux -L "$sock" send-keys -t rss q
    sleep 1
    tmux -L "$sock" kill-server 2>/dev/null || true
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    rm -f "$work/pid"
}

measure 0
measure "$rows"
