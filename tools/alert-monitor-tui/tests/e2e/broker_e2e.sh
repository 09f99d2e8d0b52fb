#!/usr/bin/env bash
# End-to-end in broker mode: the real alert-monitor in a real terminal (tmux,
# on its own socket) against the local RabbitMQ broker, fed by alert-publish.
# Everything happens in a virtual host of this run's own, except the broker
# restart, which stops and starts the whole broker application. Faults the
# shared broker must not suffer (a frozen broker, a lost cluster node) and
# amqps run on nodes this run starts on ports of its own and stops again.
#
# Usage: broker_e2e.sh ALERT_MONITOR ALERT_PUBLISH [SCENARIO...]
set -uo pipefail

monitor="$(realpath "$1")"
publisher="$(realpath "$2")"
shift 2
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(live_alerts second_monitor taken_queue quit_q sigint connections_closed broker_restart unreachable_broker whitelist_refusal cluster_failover frozen_tls_node record_replay shipped_replay)
source "$(dirname "$0")/lib.sh"
shipped_recording="$repo/examples/session.jsonl"

sock="am-broker-e2e-$$"
session=mon
vhost="alert-monitor-e2e-$$"
url="amqp://guest:guest@localhost:5672/$vhost"
queue="brenvalta.alerts.evaluated.alert-monitor-terminal"
# AMQP ports of this run's own nodes; distribution ports are 20000 higher.
# E2E_NODE_PORT and E2E_NODE_PREFIX choose them and their names instead.
node_port=${E2E_NODE_PORT:-$(port_block 30000 4)}
node_prefix=${E2E_NODE_PREFIX:-am-e2e}

cleanup() { rabbitmqctl delete_vhost "$vhost" >/dev/null 2>&1; }

if ! (exec 3<>/dev/tcp/127.0.0.1/5672) 2>/dev/null; then
    echo "no broker on localhost:5672 (scripts/start-broker.sh starts one)"
    exit 1
fi
rabbitmqctl add_vhost "$vhost" >/dev/null || exit 1
rabbitmqctl set_permissions -p "$vhost" guest '.*' '.*' '.*' >/dev/null || exit 1

# fail MESSAGE [SESSION]: with the pane and the scenario's part of the log.
on_failure() {
    show_pane "${2:-}"
    echo "---- log since the scenario started ----"
    log_since_start | tail -n 20 | sed 's/^/| /'
}

# Each scenario starts with no monitor and no node of an earlier one.
before_scenario() {
    tmux -L "$sock" kill-server 2>/dev/null
    [ ${#nodes[@]} -eq 0 ] || stop_cluster
    mark_log
}

# alert_json SYMBOL TIER: one evaluated alert.
alert_json() {
    printf '{"symbol":"%s","timestamp":"2026-01-05T14:30:00Z","alert_type":"hod_break","price":12.5,"volume":1500000,"volume_ratio":3.2,"session":"regular","details":{"type":"hod_break","previous_hod":12.0,"percent_above_hod":4.17,"break_count":2},"quality_tier":"%s","company_name":"Acme Corp","sector":"Technology","industry":"Software","recommendation":"TAKE","confidence_score":0.8,"reasoning":["e2e"],"evaluation_latency_us":500}\n' "$1" "$2"
}

# publish SYMBOL...: one alert per symbol, through the exchange.
publish() {
    : > "$work/alerts.jsonl"
    for s in "$@"; do alert_json "$s" A >> "$work/alerts.jsonl"; done
    "$publisher" --url "${publish_url:-$url}" --file "$work/alerts.jsonl" --rate 0 > "$work/publish.out" 2>&1 ||
        fail "alert-publish failed: $(cat "$work/publish.out")"
}

write_config() { # [EXCHANGE]
    cat > "$work/alert-monitor.toml" <<TOML
[agent]
[rabbitmq]
url = "$url"
alerts_exchange = "${1:-brenvalta.alerts.evaluated}"
[display]
display_mode = "standard"
update_interval_ms = 200
audio_alerts = false
TOML
}

# start_monitor [SESSION] [OPTIONS...]: the monitor in a fresh tmux session;
# the shell around it records the exit status, the pid and stderr's last words.
start_monitor() {
    local session="${1:-mon}"
    shift || true
    rm -f "$work/$session".{status,pid}
    new_session "$session" 120 45 \
        "cd '$work'; sh -c 'echo \$\$ > $session.pid; NO_COLOR=1 ${monitor_env:-} exec \"$monitor\" $*'; echo \$? > $session.status; sleep 600"
    wait_for_file "$work/$session.pid" 10 || fail "monitor did not start"
}

expect_stop() { # STATUS [SESSION]
    local session="${2:-mon}"
    wait_for_file "$work/$session.status" 15 || { fail "monitor did not stop" "$session"; return; }
    [ "$(cat "$work/$session.status")" = "$1" ] || fail "exit status $(cat "$work/$session.status"), wanted $1" "$session"
}

expect_clean_stop() { # [SESSION]
    expect_stop 0 "${1:-mon}"
    pane "${1:-mon}" | grep -qF "Alert Monitor stopped" || fail "no stop message" "${1:-mon}"
}

quit() { keys_to "${1:-mon}" q; expect_clean_stop "${1:-mon}"; }

# A running monitor that consumes: the table is up and the consumer connected.
expect_consuming() { # [COUNT]
    wait_for "alerts (standard)" || fail "no table"
    wait_for_log "Connected to RabbitMQ, consuming from $queue" 15 "${1:-1}" || fail "consumer not connected"
}

# expect_queue_declared FILE: `list_queues name arguments` shows the monitor's
# queue with its dead-letter arguments and TTL.
expect_queue_declared() {
    grep -qF "$(printf '%s\t[{"x-dead-letter-exchange",[]},{"x-dead-letter-routing-key","%s.dlq"},{"x-message-ttl",5000}]' "$queue" "$queue")" "$1" ||
        fail "queue arguments: $(cat "$1")"
}

scenario_live_alerts() {
    write_config
    start_monitor
    expect_consuming
    wait_for_log "Consumer created for queue: alert-monitor-terminal" 1 || fail "no creation line"
    wait_for_log "Consuming from queue: $queue" 1 || fail "queue not named in the log"
    publish E2EA E2EB E2EC
    for s in E2EA E2EB E2EC; do wait_for "$s" || fail "alert $s not shown"; done
    wait_for "3 alerts (standard)" || fail "footer count"
    wait_for "Acme Corp | Technology/Software" || fail "company line not shown"
    # A generated stream is read as well, unreadable bodies and all.
    "$publisher" --url "$url" --count 20 --rate 0 --invalid-every 5 > "$work/publish.out" 2>&1 || fail "generated stream"
    wait_for "19 alerts (standard)" || fail "generated alerts not all shown"
    wait_for_log "Failed to parse evaluated alert" 5 4 || fail "unreadable bodies not logged"
    quit
}

scenario_second_monitor() {
    write_config
    start_monitor
    expect_consuming
    start_monitor second
    wait_for_log "Consuming from queue: $queue-1" || fail "second monitor did not take the -1 queue" second
    wait_for_log "Connected to RabbitMQ, consuming from $queue-1" || fail "second monitor not connected" second
    publish TWIN
    wait_for TWIN 15 mon || fail "first monitor missed the alert"
    wait_for TWIN 15 second || fail "second monitor missed the alert" second
    quit second
    quit
}

# The first monitor's connection is closed and a second one, started during
# its back-off, takes the queue. The first, back, is refused the queue (its
# consumer is exclusive) and moves on to a free one: each records every alert
# published afterwards instead of half of them.
scenario_taken_queue() {
    write_config
    start_monitor mon --record first.jsonl
    expect_consuming
    rabbitmqctl close_all_connections --vhost "$vhost" "e2e fault" >/dev/null
    start_monitor second --record second.jsonl
    wait_for_log "Connected to RabbitMQ, consuming from $queue" 15 2 || fail "second monitor did not take the queue" second
    wait_for_log "Queue $queue is locked by another consumer" 15 || fail "first monitor not refused"
    wait_for_log "Connected to RabbitMQ, consuming from $queue-1" 15 || fail "first monitor did not move on"
    publish GAP01 GAP02 GAP03 GAP04 GAP05 GAP06 GAP07 GAP08 GAP09 GAP10
    wait_for "10 alerts" 15 mon || fail "first monitor did not show all ten"
    wait_for "10 alerts" 15 second || fail "second monitor did not show all ten" second
    quit second
    quit
    for f in first second; do
        [ "$(grep -c '"symbol":"GAP' "$work/$f.jsonl")" = 10 ] || fail "$f monitor recorded $(grep -c '"symbol":"GAP' "$work/$f.jsonl") of 10"
    done
}

scenario_quit_q() {
    write_config
    start_monitor
    expect_consuming
    quit
    wait_for_log "Shutdown signal received" 5 || fail "consumer did not see the shutdown"
}

scenario_sigint() {
    write_config
    start_monitor
    expect_consuming
    kill -INT "$(cat "$work/mon.pid")"
    expect_clean_stop
    wait_for_log "Shutdown signal received" 5 2 || fail "signal or consumer shutdown not logged"
}

scenario_connections_closed() {
    write_config
    start_monitor
    expect_consuming
    # close_all_connections --vhost is close_connection for each of them.
    rabbitmqctl close_all_connections --vhost "$vhost" "e2e fault" >/dev/null
    wait_for "DISCONNECTED 0:0" 2 || fail "loss not shown within 2 s"
    wait_for_log "Reconnecting to RabbitMQ..." 20 || fail "no reconnection"
    expect_consuming 2
    # The log is shared with every monitor on the machine: the footer itself
    # tells when this one is back (after the 5 s back-off).
    # A reconnected feed counts as live again with its first alert.
    publish ACLOSE
    wait_for ACLOSE || fail "alert after reconnection not shown"
    wait_for_live 8 || fail "plain footer not back after the reconnect"
    quit
}

# The broker drops the monitor's non-durable queue with a restart; the monitor
# declares it again and alerts flow as before.
scenario_broker_restart() {
    write_config
    start_monitor
    expect_consuming
    publish BEFORE
    wait_for BEFORE || fail "alert before the restart not shown"
    rabbitmqctl stop_app >/dev/null
    rabbitmqctl start_app >/dev/null
    rabbitmqctl await_startup >/dev/null
    local back=$SECONDS
    wait_for_log "Queue $queue no longer exists on the broker, declaring it again" 15 ||
        fail "queue not declared again"
    expect_consuming 2
    [ $((SECONDS - back)) -le 12 ] || echo "note: consuming again took $((SECONDS - back)) s after the broker was back"
    rabbitmqctl list_queues -q -p "$vhost" name arguments > "$work/queues"
    expect_queue_declared "$work/queues"
    grep -qF "$(printf '%s.dlq\t[{"x-message-ttl",60000}]' "$queue")" "$work/queues" || fail "dead-letter queue: $(cat "$work/queues")"
    rabbitmqctl list_bindings -q -p "$vhost" source_name destination_name > "$work/bindings"
    grep -qF "$(printf 'brenvalta.alerts.evaluated\t%s' "$queue")" "$work/bindings" || fail "binding: $(cat "$work/bindings")"
    publish ARSTRT
    wait_for ARSTRT || fail "alert after the restart not shown"
    quit
}

scenario_unreachable_broker() {
    write_config
    start_monitor mon --rabbitmq-url amqp://guest:guest@127.0.0.1:1/%2f
    expect_stop 1
    local screen
    screen="$(pane)"
    grep -qF "Error: Failed to create alert consumer" <<<"$screen" || fail "no error chain"
    grep -qF "0: Failed to create RabbitMQ pool" <<<"$screen" || fail "no pool context"
    grep -qF "1: RabbitMQ error: " <<<"$screen" || fail "no broker error"
    grep -qF "ALERTS" <<<"$screen" && fail "table left on screen although the consumer failed"
}

# A queue set-up refused by the whitelist ends the source: the program stops
# with exit status 1 and the error chain, which the log keeps too.
scenario_whitelist_refusal() {
    write_config brenvalta.not-whitelisted
    start_monitor
    expect_stop 1
    pane | grep -qF "Error: Failed to setup fanout consumer queue" || fail "no error chain on screen"
    pane | grep -qF "Alert Monitor stopped" && fail "a failure reported as a normal stop"
    wait_for_log "Alert consumer stopped: Failed to setup fanout consumer queue: RabbitMQ error: Unknown exchange 'brenvalta.not-whitelisted'" 5 ||
        fail "refusal not logged"
    log_since_start | grep -F "Alert consumer stopped" | grep -qF " ERROR " || fail "refusal not logged as ERROR"
    # The program's own text, longer than a quote of a peer's: whole, to its last name.
    log_since_start | grep -F "Alert consumer stopped" | grep -qE "Known exchanges: .*brenvalta\.[a-z.]+$" ||
        fail "refusal cut short in the log"
}

# Two nodes of one cluster; the monitor lands on the first, which then stops:
# it must move to the second, declare its queue there and show its alerts.
scenario_cluster_failover() {
    start_cluster "$node_prefix-$$-" "$node_port" 2 || { fail "cluster not formed"; return; }
    local a="${nodes[0]}" b="${nodes[1]}" pa=$node_port pb=$((node_port + 1))
    local node_a="amqp://guest:guest@localhost:$pa/%2f" node_b="amqp://guest:guest@localhost:$pb/%2f"
    local url="$node_a, $node_b"  # this scenario's nodes only
    write_config
    start_monitor
    wait_for "Connection: RabbitMQ (amqp://guest:****@localhost:$pa/%2f, amqp://guest:****@localhost:$pb/%2f)" 10 ||
        fail "banner does not show both nodes masked"
    expect_consuming
    wait_for_log "Connecting to RabbitMQ: amqp://guest:****@localhost:$pa/%2f" 1 || fail "first node not named"
    publish_url="$node_a" publish NODEA
    wait_for NODEA || fail "alert through the first node not shown"

    keys i
    wait_for "broker localhost:$pa - live since" 5 || fail "first node not shown"
    watch_drawn
    node_ctl "$a" stop_app >/dev/null
    # The failover may be over before the pane is looked at: what was drawn counts.
    wait_for_drawn "DISCONNECTED" 15 || fail "loss of the first node not shown"
    wait_for_log "Connecting to RabbitMQ: amqp://guest:****@localhost:$pb/%2f" 15 || fail "second node not tried"
    expect_consuming 2
    wait_for "broker localhost:$pb - live since" 5 || fail "second node not shown"
    keys i
    publish_url="$node_b" publish NODEB
    wait_for NODEB || fail "alert through the second node not shown"
    node_ctl "$b" list_queues -q name arguments > "$work/queues"
    expect_queue_declared "$work/queues"
    quit
    stop_cluster
}

# amqps trusts the CA named by SSL_CERT_FILE; a broker that freezes (SIGSTOP)
# is found dead by the heartbeat and the monitor is back after SIGCONT.
scenario_frozen_tls_node() {
    local plain=$((node_port + 2)) tls=$((node_port + 3)) d="$work/tls"
    make_certificates "$tls" DNS:localhost || { fail "test certificates"; return; }
    start_cluster "$node_prefix-tls-$$-" "$plain" 1 "$d/rabbitmq.conf" || { fail "node did not start"; return; }
    local n="${nodes[0]}"
    local url="amqps://guest:guest@localhost:$tls/%2f"
    local publish_url="amqp://guest:guest@localhost:$plain/%2f"
    write_config

    # Without the test CA the broker's certificate is refused.
    start_monitor
    expect_stop 1
    pane | grep -qF "cannot connect to localhost:$tls: " || fail "certificate refusal not explained"
    tmux -L "$sock" kill-server 2>/dev/null

    monitor_env="SSL_CERT_FILE=$d/ca.pem" start_monitor
    expect_consuming
    publish OVRTLS
    wait_for OVRTLS || fail "alert over amqps not shown"

    local pid
    pid="$("$node_script" pid "$n")"
    kill -STOP "$pid"
    wait_for_log "Consumer error: " 45 || fail "frozen broker not noticed within 45 s"
    kill -CONT "$pid"
    # An attempt that began while the node was frozen may run into its own timeouts first.
    wait_for_log "Connected to RabbitMQ, consuming from $queue" 60 2 || fail "not consuming again after the thaw"
    publish ATHAW
    wait_for ATHAW 30 || fail "alert after the thaw not shown"
    quit
    stop_cluster
}

# The table's row lines, footer left out.
table_rows() { pane "${1:-mon}" | grep -E '^│ ' | grep -vF '(ALRT)'; }

# Record a live session, replay it with no configuration and no broker, see
# the same rows, and look back through them.
scenario_record_replay() {
    write_config
    start_monitor mon --record session.jsonl
    expect_consuming
    publish SESA SESB SESC SESD SESE SESF SESG SESH
    "$publisher" --url "$url" --count 1 --rate 0 --invalid-every 1 > "$work/publish.out" 2>&1 || fail "unreadable body"
    wait_for "8 alerts (standard)" || fail "alerts not shown"
    wait_for_log "Failed to parse evaluated alert" 5 || fail "unreadable body not rejected"
    local live_rows
    live_rows="$(table_rows)"
    quit
    [ "$(wc -l < "$work/session.jsonl")" = 9 ] || fail "recording has $(wc -l < "$work/session.jsonl") lines, wanted 9"
    [ "$(stat -c %a "$work/session.jsonl")" = 600 ] || fail "recording mode $(stat -c %a "$work/session.jsonl")"

    # The defaults (standard layout, three rows) match the live run's settings.
    mv "$work/alert-monitor.toml" "$work/live.toml"
    tmux -L "$sock" kill-session -t mon
    mark_log
    start_monitor mon --replay session.jsonl --replay-speed 0
    wait_for "8 alerts (standard) - replay finished - q" || fail "replay did not finish"
    [ "$(table_rows)" = "$live_rows" ] || fail "replayed rows differ from the live ones: $live_rows"
    wait_for_log "Failed to parse evaluated alert" 5 || fail "unreadable body not rejected again"
    log_since_start | grep -qF "Consumer created" && fail "the replay connected to the broker"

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
    [ "$(table_rows)" = "$live_rows" ] || fail "live rows not back"
    keys Space
    wait_for "PAUSED rows 1-3 of 8" || fail "space did not pause"
    keys Escape
    expect_clean_stop
    mv "$work/live.toml" "$work/alert-monitor.toml"
}

# The recording shipped in the repository plays on its own.
scenario_shipped_replay() {
    rm -f "$work/alert-monitor.toml"
    start_monitor mon --replay "$shipped_recording" --replay-speed 0
    wait_for "300 alerts (standard) - replay finished - q" || fail "shipped recording did not play"
    quit
}

run_scenarios "${scenarios[@]}"
