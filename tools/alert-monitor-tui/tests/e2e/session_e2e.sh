#!/usr/bin/env bash
# End-to-end look back: the real alert-monitor in a real terminal (tmux, on its
# own socket) records a broker session (a virtual host of this run's own, fed
# by alert-publish), replays it without any broker, shows the same rows, and is
# paused and scrolled back to the oldest alert. The shipped recording plays too.
#
# Usage: session_e2e.sh ALERT_MONITOR ALERT_PUBLISH SHIPPED_RECORDING
set -uo pipefail

monitor="$(realpath "$1")"
publisher="$(realpath "$2")"
shipped="$(realpath "$3")"

sock="am-session-e2e-$$"
vhost="alert-monitor-session-e2e-$$"
url="amqp://guest:guest@localhost:5672/$vhost"
work="$(mktemp -d)"
failures=0
current=setup

cleanup() {
    tmux -L "$sock" kill-server 2>/dev/null
    rabbitmqctl delete_vhost "$vhost" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

if ! (exec 3<>/dev/tcp/127.0.0.1/5672) 2>/dev/null; then
    echo "no broker on localhost:5672 (scripts/start-broker.sh starts one)"
    exit 1
fi
rabbitmqctl add_vhost "$vhost" >/dev/null || exit 1
rabbitmqctl set_permissions -p "$vhost" guest '.*' '.*' '.*' >/dev/null || exit 1

pane() { tmux -L "$sock" capture-pane -p -t mon; }

fail() {
    echo "FAIL [$current] $*"
    echo "---- pane ----"
    pane 2>/dev/null | sed 's/^/| /'
    failures=$((failures + 1))
}

# wait_for TEXT [SECONDS]: until the pane shows TEXT.
wait_for() {
    local deadline=$((SECONDS + ${2:-15}))
    while [ $SECONDS -lt $deadline ]; do
        pane | grep -qF -- "$1" && return 0
        sleep 0.2
    done
    return 1
}

wait_for_file() {
    local deadline=$((SECONDS + ${2:-15}))
    while [ $SECONDS -lt $deadline ]; do
        [ -s "$1" ] && return 0
        sleep 0.2
    done
    return 1
}

# The table's row lines, footer left out.
rows() { pane | grep -E '^│ ' | grep -vF '(ALRT)'; }

# start_monitor DIR OPTIONS...: the monitor in a fresh tmux session in DIR.
start_monitor() {
    local dir="$1"
    shift
    tmux -L "$sock" kill-server 2>/dev/null
    rm -f "$work"/mon.{status,pid}
    tmux -L "$sock" -f /dev/null new-session -d -s mon -x 120 -y 45 \
        "cd '$dir'; sh -c 'echo \$\$ > $work/mon.pid; NO_COLOR=1 exec \"$monitor\" $*'; echo \$? > $work/mon.status; sleep 600"
    wait_for_file "$work/mon.pid" 10 || fail "monitor did not start"
}

quit() {
    tmux -L "$sock" send-keys -t mon q
    wait_for_file "$work/mon.status" 15 || { fail "monitor did not stop"; return; }
    [ "$(cat "$work/mon.status")" = 0 ] || fail "exit status $(cat "$work/mon.status")"
    pane | grep -qF "Alert Monitor stopped" || fail "no stop message"
}

keys() { tmux -L "$sock" send-keys -t mon "$@"; }

cat > "$work/alert-monitor.toml" <<TOML
[agent]
[rabbitmq]
url = "$url"
[display]
display_mode = "standard"
display_lines = 3
update_interval_ms = 200
audio_alerts = false
TOML

symbols=(SESA SESB SESC SESD SESE SESF SESG SESH)
for s in "${symbols[@]}"; do
    printf '{"symbol":"%s","timestamp":"2026-01-05T14:30:00Z","alert_type":"hod_break","price":12.5,"volume":1500000,"volume_ratio":3.2,"session":"regular","details":{"type":"hod_break","previous_hod":12.0,"percent_above_hod":4.17,"break_count":2},"quality_tier":"A","company_name":"Acme Corp","sector":"Technology","industry":"Software","recommendation":"TAKE","confidence_score":0.8,"reasoning":["e2e"],"evaluation_latency_us":500}\n' "$s"
done > "$work/alerts.jsonl"
echo 'not an alert' >> "$work/alerts.jsonl"

current=record
start_monitor "$work" --record session.jsonl
wait_for "0 alerts (standard)" || fail "no table"
sleep 2  # the consumer's queue is bound before anything is published
"$publisher" --url "$url" --file "$work/alerts.jsonl" --rate 0 > "$work/publish.out" 2>&1 || fail "alert-publish failed"
wait_for "8 alerts (standard)" || fail "alerts not shown"
live_rows="$(rows)"
quit
[ "$(wc -l < "$work/session.jsonl")" = 9 ] || fail "recording has $(wc -l < "$work/session.jsonl") lines, wanted 9"
[ "$(stat -c %a "$work/session.jsonl")" = 600 ] || fail "recording mode $(stat -c %a "$work/session.jsonl")"
grep -qF '"road":"broker","document":"not an alert"}' "$work/session.jsonl" || fail "unreadable body not recorded as text"

current=replay
# No configuration file and no broker: the replay runs with the defaults
# (standard layout, three rows), like the live run above.
mkdir "$work/elsewhere"
start_monitor "$work/elsewhere" --replay ../session.jsonl --replay-speed 0
wait_for "8 alerts (standard) - replay finished - q" || fail "replay did not finish"
[ "$(rows)" = "$live_rows" ] || fail "replayed rows differ from the live ones: $live_rows"

current=scroll
keys Home
wait_for "PAUSED rows 6-8 of 8 - 0 new - replay finished - space resumes" || fail "home did not go to the oldest"
pane | grep -qF "SESA" || fail "oldest alert not shown"
pane | grep -qF "SESH" && fail "newest alert still shown"
keys Up
wait_for "PAUSED rows 5-7 of 8" || fail "up did not move one row newer"
keys PageUp
wait_for "PAUSED rows 2-4 of 8" || fail "page up did not move a page"
keys End
wait_for "8 alerts (standard) - replay finished - q" || fail "end did not return to live"
[ "$(rows)" = "$live_rows" ] || fail "live rows not back"
keys Space
wait_for "PAUSED rows 1-3 of 8" || fail "space did not pause"
keys Escape
wait_for_file "$work/mon.status" 15 || fail "escape did not quit"

current=shipped
start_monitor "$work/elsewhere" --replay "$shipped" --replay-speed 0
wait_for "replay finished" || fail "shipped recording did not play"
pane | grep -qE " [0-9]+ alerts \(standard\) - replay finished" || fail "no alerts from the shipped recording"
quit

echo "$failures failure(s)"
[ "$failures" = 0 ]
