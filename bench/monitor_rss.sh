#!/usr/bin/env bash
# Peak resident memory of the running alert-monitor (standard mode) with an
# empty buffer and after N alert rows were admitted, read from /proc (VmHWM).
# With FILL, every alert's company name is FILL bytes long (fat frames).
# Usage: bench/monitor_rss.sh ALERT_MONITOR WS_TEST_SERVER [N [FILL]]
set -euo pipefail
monitor="$(realpath "$1")"; server="$(realpath "$2")"; rows="${3:-1000}"; fill="${4:-0}"
if [ "$fill" -gt 0 ]; then send="text-fill $fill"; name="{fill}"; else send="text"; name="Acme Widgets International"; fi
source "$(dirname "$0")/../tools/alert-monitor-tui/tests/e2e/lib.sh"
sock="am-rss-$$"; session=rss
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
    start_ws_server "$server" --script "$work/script"
    new_session rss 120 40 "cd '$work'; sh -c 'echo \$\$ > pid; exec \"$monitor\" --websocket-url ws://127.0.0.1:$port/ws'"
    wait_for_file "$work/pid" 10
    local pid; pid="$(cat "$work/pid")"
    wait_for " $count alerts (standard)" 300
    sleep 1
    echo "rows=$count $(grep -E 'VmHWM|VmRSS' /proc/"$pid"/status | tr -s ' \t' ' ' | tr '\n' ' ')"
    keys q
    sleep 1
    tmux -L "$sock" kill-server 2>/dev/null || true
    stop_ws_server
    rm -f "$work/pid"
}

measure 0
measure "$rows"
