#!/usr/bin/env bash
# End-to-end on a three-node RabbitMQ cluster of this run's own (started once,
# the nodes together): the real alert-monitor in tmux, recording what it
# receives, against alert-publish recording what it sends.
#   - broker failures at start-up name their cause, on the terminal and in the log;
#   - amqps to an IP address is checked against the certificate's IP addresses;
#   - a quorum queue loses no alert across kill -9 of its leader and stop_app
#     of the node consumed from;
#   - a classic queue, its node killed, loses only what the detection takes;
#   - two monitors on one quorum queue family keep to a queue each;
#   - a frozen node is left within seconds, a frozen node at start-up passed
#     over, every node frozen ends the start-up with status 1;
#   - no alert is recorded twice across five kills.
#
# Usage: cluster_e2e.sh ALERT_MONITOR ALERT_PUBLISH [SCENARIO...]
# CLUSTER_E2E_PORT and CLUSTER_E2E_PREFIX override the first AMQP port (the
# run uses five from there, distribution ports 20000 higher) and the node names.
set -uo pipefail

monitor="$(realpath "$1")"
publisher="$(realpath "$2")"
shift 2
# CLUSTER_E2E_BASELINE: a former build measured beside this one where a
# scenario compares (the frozen node).
baseline="${CLUSTER_E2E_BASELINE:+$(realpath "$CLUSTER_E2E_BASELINE")}"
scenarios=("$@")
[ ${#scenarios[@]} -eq 0 ] && scenarios=(error_texts tls_ip_address quorum_no_loss classic_kill quorum_two_monitors
    frozen_quorum startup_frozen no_duplicates)

source "$(dirname "$0")/lib.sh"
sock="am-cluster-e2e-$$"
pane_joined=1
port="${CLUSTER_E2E_PORT:-$(port_block 34000 5)}"
prefix="${CLUSTER_E2E_PREFIX:-am-cl-$$-}"
tls_port=$((port + 3))
free_port=$((port + 4))  # nothing listens here
queue="brenvalta.alerts.evaluated.alert-monitor-terminal"

# Every scenario starts in the default virtual host.
before_scenario() { cluster_vhost=""; }

# Each URL at start-up, all at once: the error the terminal shows, also
# written to the log at ERROR. The frozen node answers nothing for 10 s.
scenario_error_texts() {
    local frozen
    frozen="$("$node_script" pid "${nodes[2]}")"
    local -a cases=(
        "wrong port|$(amqp_url "$free_port" 127.0.0.1)|cannot connect to 127.0.0.1:$free_port: Connection refused"
        "TLS port with amqp|$(amqp_url "$tls_port")|cannot connect to localhost:$tls_port: "
        "unknown CA|amqps://guest:guest@localhost:$tls_port/%2f|cannot connect to localhost:$tls_port: self-signed certificate in certificate chain (set SSL_CERT_FILE to trust another CA)"
        "bad credentials|amqp://guest:wrong@localhost:${ports[0]}/%2f|login failed at localhost:${ports[0]}: 403 ACCESS_REFUSED"
        "frozen node|$(amqp_url "${ports[2]}")|no answer from localhost:${ports[2]} within 10 s"
        "plain port with amqps|amqps://guest:guest@localhost:${ports[0]}/%2f|(is this a TLS port?)"
    )
    kill -STOP "$frozen"
    local i
    for i in "${!cases[@]}"; do
        IFS='|' read -r _ url _ <<<"${cases[i]}"
        start_recording_monitor "err$i" "$monitor" "$url"
    done
    for i in "${!cases[@]}"; do
        IFS='|' read -r what url text <<<"${cases[i]}"
        wait_for "$text" 25 "err$i" || { fail "$what: pane shows: $(pane "err$i" | grep -F 'RabbitMQ error')"; continue; }
        # Not `| grep -q`: under pipefail the first grep's SIGPIPE on a long
        # shared log would count as a failure.
        grep -F " ERROR " "$log" | grep -F "$text" >/dev/null || fail "$what: not logged at ERROR"
        pane "err$i" | grep -F "RabbitMQ error: Failed to connect: " | grep -qF "$text" || fail "$what: not the pool's error"
    done
    kill -CONT "$frozen"
    # The TLS port named the plain AMQP client's mistake.
    pane err1 | grep -qF "(a TLS port needs amqps://)" || fail "TLS port hint missing: $(pane err1 | grep -F 'RabbitMQ error')"
    pane err3 | grep -qF "login failed" || fail "credentials"
    for i in "${!cases[@]}"; do pane "err$i" | grep -qF "login failed" && [ "$i" != 3 ] && fail "case $i claims a login failure"; done
}

# The certificate names 127.0.0.1: accepted there, refused at 127.0.0.2.
scenario_tls_ip_address() {
    local trust="SSL_CERT_FILE=$work/tls/ca.pem"
    start_recording_monitor tlsok "$monitor" "amqps://guest:guest@127.0.0.1:$tls_port/%2f" classic "$trust"
    start_recording_monitor tlsbad "$monitor" "amqps://guest:guest@127.0.0.2:$tls_port/%2f" classic "$trust"
    wait_for "cannot connect to 127.0.0.2:$tls_port: IP address mismatch" 20 tlsbad ||
        fail "wrong address not refused: $(pane tlsbad | grep -F 'RabbitMQ error')"
    wait_consumer "$queue" 20 >/dev/null || fail "no consumer over amqps to 127.0.0.1: $(pane tlsok | tail -5)"
    quit_monitor tlsok
}

# caught_up RECORDING: the monitor's recording holds the last alert published.
caught_up() { python3 "$(dirname "$0")/recording_diff.py" --holds-last "$work/published.jsonl" "$1"; }

# report WHAT WINDOW_LINES: prints the comparison; echoes the lost total.
compare() { # PUBLISHED RECEIVED EVENTS...
    python3 "$(dirname "$0")/recording_diff.py" "$@" | tee "$work/diff.out" | sed "s/^/  [$current] /" >&2
    awk '/^total:/ { print $5 }' "$work/diff.out"
}

# Quorum queue on three nodes: publisher on the third; kill -9 of the queue's
# leader (the node consumed from), then, with it back, stop_app of the node
# the monitor moved to. Nothing published may be missing.
scenario_quorum_no_loss() {
    local all="$(amqp_url "${ports[0]}"), $(amqp_url "${ports[1]}"), $(amqp_url "${ports[2]}")"
    start_recording_monitor quorum "$monitor" "$all" quorum
    local on
    on="$(wait_consumer "$queue" 30)" || { fail "monitor not consuming"; return; }
    local leader
    leader="$(node_ctl "${nodes[2]}" list_queues -q --no-table-headers name type leader 2>/dev/null | awk -v q="$queue" '$1 == q { print $3 }')"
    node_ctl "${nodes[2]}" list_queues -q --no-table-headers name type | grep -qP "^\Q$queue\E\tquorum" || fail "queue is not a quorum queue"
    [ "$leader" = "$on" ] || echo "  note: consumer on $on, leader on $leader"
    local i_on i_leader
    i_leader="$(node_index "$leader")" || { fail "leader $leader unknown"; return; }
    [ "$i_leader" = 2 ] && { fail "leader on the publisher's node"; return; }
    start_publisher "$(amqp_url "${ports[2]}")" 20 "$work/published.jsonl"
    sleep 3
    local t1 t2
    t1="$(now)"
    kill -KILL "$("$node_script" pid "${nodes[i_leader]}")"
    on="$(sleep 1; wait_consumer "$queue" 60 2)" || { fail "no consumer after the leader was killed"; return; }
    "$node_script" restart "${nodes[i_leader]}" || fail "killed node did not come back"
    wait_running 3 60 2 || fail "cluster not whole again"
    sleep 3
    i_on="$(node_index "$on")"
    [ "$i_on" = 2 ] && { echo "  note: monitor on the publisher's node; stopping the other"; i_on=$(( (i_leader + 1) % 2 )); }
    t2="$(now)"
    node_ctl "${nodes[i_on]}" stop_app >/dev/null
    sleep 1
    wait_consumer "$queue" 60 2 >/dev/null || fail "no consumer after stop_app"
    sleep 3
    node_ctl "${nodes[i_on]}" start_app >/dev/null
    stop_publisher
    wait_until 30 caught_up "$work/quorum/received.jsonl"
    local lost
    lost="$(compare "$work/published.jsonl" "$work/quorum/received.jsonl" "$t1" "$t2")"
    [ "$lost" = 0 ] || fail "quorum queue lost $lost alerts"
    grep -q "window 0: published [1-9]" "$work/diff.out" || fail "nothing published before the first failure"
    quit_monitor quorum
}

# Classic queue on the first two nodes: kill -9 of the node consumed from while
# the publisher sends through the other at 20/s. The queue goes with its node;
# the monitor must be back on the other at once, not after a 5 s back-off (100
# alerts at this rate).
scenario_classic_kill() {
    start_recording_monitor classic "$monitor" "$(amqp_url "${ports[0]}"), $(amqp_url "${ports[1]}")"
    local on
    on="$(wait_consumer "$queue" 30)" || { fail "monitor not consuming"; return; }
    [ "$on" = "${nodes[0]}@localhost" ] || { fail "monitor consumes on $on, not the first node"; return; }
    start_publisher "$(amqp_url "${ports[1]}")" 20 "$work/published.jsonl"
    sleep 3
    local t
    t="$(now)"
    kill -KILL "$("$node_script" pid "${nodes[0]}")"
    wait_consumer "$queue" 30 1 >/dev/null || fail "no consumer after the kill"
    sleep 3
    stop_publisher
    wait_until 30 caught_up "$work/classic/received.jsonl"
    local lost
    lost="$(compare "$work/published.jsonl" "$work/classic/received.jsonl" "$t")"
    echo "  [$current] lost across kill -9 of the classic queue's node: $lost"
    [ "${lost:-999}" -lt 100 ] || fail "lost $lost alerts: as many as a 5 s back-off costs"
    quit_monitor classic
}

# alert_count FILE: the alerts a recording holds.
alert_count() { [ -s "$1" ] && wc -l < "$1" || echo 0; }

# Restarts the nodes an earlier scenario killed and waits for all three.
ensure_whole() {
    local i
    for i in 0 1 2; do
        kill -0 "$("$node_script" pid "${nodes[i]}")" 2>/dev/null || "$node_script" restart "${nodes[i]}" >/dev/null
    done
    wait_running 3 90 2 || fail "cluster not whole before the scenario"
}

# both_consume QUEUE QUEUE: each has a consumer, as the third node sees it.
both_consume() { consumed "$1" 2 && consumed "$2" 2; }

# Two monitors on one quorum queue family: the first's node is killed and the
# second starts at once. A quorum queue takes a second exclusive consumer, so
# only the lock keeps them apart: each must end on a queue of its own and
# record every alert published once both consume.
scenario_quorum_two_monitors() {
    ensure_whole
    local all="$(amqp_url "${ports[0]}"), $(amqp_url "${ports[1]}"), $(amqp_url "${ports[2]}")"
    start_recording_monitor twoa "$monitor" "$all" quorum "ALERT_MONITOR_LOG=$work/twoa/alert-monitor.log"
    local on
    on="$(wait_consumer "$queue" 30 2)" || { fail "first monitor not consuming"; return; }
    local i_on
    i_on="$(node_index "$on")"
    [ "$i_on" = 2 ] && { fail "first monitor on the third node"; return; }
    kill -KILL "$("$node_script" pid "${nodes[i_on]}")"
    start_recording_monitor twob "$monitor" "$all" quorum "ALERT_MONITOR_LOG=$work/twob/alert-monitor.log"
    wait_until 60 both_consume "$queue" "$queue-1" ||
        fail "not both consuming: $(node_ctl "${nodes[2]}" list_consumers -q queue_name 2>/dev/null | tr '\n' ' ')"
    # (The killed node's consumer stays listed on the quorum queue a while:
    # sharing shows as alerts missing below, not in the broker's list.)
    local t
    t="$(now)"
    start_publisher "$(amqp_url "${ports[2]}")" 20 "$work/published.jsonl"
    sleep 5
    stop_publisher
    local m lost
    for m in twoa twob; do
        wait_until 30 caught_up "$work/$m/received.jsonl"
        lost="$(compare "$work/published.jsonl" "$work/$m/received.jsonl" "$t")"
        [ "$lost" = 0 ] || fail "$m lost $lost of the alerts published once both consumed; its log:
$(tail -15 "$work/$m/alert-monitor.log")"
    done
    "$node_script" restart "${nodes[i_on]}" >/dev/null || fail "killed node did not come back"
    wait_running 3 60 2 || fail "cluster not whole again"
    quit_monitor twoa
    quit_monitor twob
    # The second queue is the search's own: it goes once unused.
    node_ctl "${nodes[2]}" list_queues -q --no-table-headers name arguments 2>/dev/null |
        grep -F "$queue-1" | grep -qF "x-expires" || fail "the fallback queue does not expire"
    node_ctl "${nodes[2]}" list_queues -q --no-table-headers name arguments 2>/dev/null |
        grep -P "^\Q$queue\E\t" | grep -qF "x-expires" && fail "the base queue expires"
    node_ctl "${nodes[2]}" delete_queue "$queue-1" >/dev/null 2>&1
    node_ctl "${nodes[2]}" delete_queue "$queue-1.dlq" >/dev/null 2>&1
}

# Both monitors of the frozen node's scenario consume on the first node.
on_first_node() {
    [ "$(consumer_node "$queue" 2)" = "${nodes[0]}@localhost" ] &&
        { [ -z "${baseline:-}" ] || [ "$(consumer_node "$queue-1" 2)" = "${nodes[0]}@localhost" ]; }
}

# received_over FILE COUNT: the recording holds more than COUNT alerts.
received_over() { [ "$(alert_count "$1")" -gt "$2" ]; }

# The node consumed from freezes (SIGSTOP) while the quorum queue's leader
# lives on: the build under test and the baseline side by side, each on its
# own queue, both moved off the leader's node first. Gap and loss per monitor.
scenario_frozen_quorum() {
    ensure_whole
    local order="$(amqp_url "${ports[1]}"), $(amqp_url "${ports[0]}"), $(amqp_url "${ports[2]}")"
    start_recording_monitor frozen "$monitor" "$order" quorum
    wait_consumer "$queue" 30 2 >/dev/null || { fail "monitor not consuming"; return; }
    local base_queue="$queue-1"
    if [ -n "${baseline:-}" ]; then
        start_recording_monitor frozenbase "$baseline" "$order" quorum
        wait_consumer "$base_queue" 30 2 >/dev/null || { fail "baseline not consuming"; return; }
    fi
    # Both declared their queues on the second node (the leader); the monitors
    # now move to the first.
    node_ctl "${nodes[1]}" close_all_connections "test: move on" >/dev/null 2>&1
    wait_until 60 on_first_node || { fail "monitors not on the first node: $(consumer_node "$queue" 2) $(consumer_node "$base_queue" 2)"; return; }
    start_publisher "$(amqp_url "${ports[2]}")" 20 "$work/published.jsonl"
    sleep 3
    local t pid
    t="$(now)"
    pid="$("$node_script" pid "${nodes[0]}")"
    kill -STOP "$pid"
    # The broker's list of consumers may wait on the frozen node: the
    # recording tells instead.
    local before
    before="$(alert_count "$work/frozen/received.jsonl")"
    wait_every 0.5 60 received_over "$work/frozen/received.jsonl" $((before + 100)) || fail "no alerts after the freeze"
    if [ -n "${baseline:-}" ]; then
        before="$(alert_count "$work/frozenbase/received.jsonl")"
        wait_every 0.5 120 received_over "$work/frozenbase/received.jsonl" $((before + 100))
    fi
    sleep 5
    stop_publisher
    kill -CONT "$pid"
    kill -KILL "$pid"
    local lost gap
    lost="$(compare "$work/published.jsonl" "$work/frozen/received.jsonl" "$t")"
    gap="$(awk '/^window 1:/ { print $10 }' "$work/diff.out")"
    echo "  [$current] build under test: lost $lost, gap $gap s"
    awk -v g="$gap" 'BEGIN { exit !(g <= 20) }' || fail "gap $gap s"
    if [ -n "${baseline:-}" ]; then
        lost="$(compare "$work/published.jsonl" "$work/frozenbase/received.jsonl" "$t")"
        gap="$(awk '/^window 1:/ { print $10 }' "$work/diff.out")"
        echo "  [$current] baseline: lost $lost, gap $gap s"
        quit_monitor frozenbase
    fi
    "$node_script" restart "${nodes[0]}" >/dev/null || fail "frozen node did not come back"
    wait_running 3 90 2 || fail "cluster not whole again"
    quit_monitor frozen
}

# Start-up with the first of three nodes frozen: live on another. With every
# node silent (listeners that never answer, as a frozen node's port does; the
# cluster's own nodes all frozen would partition it): exit status 1 and the
# chain on the terminal.
scenario_startup_frozen() {
    ensure_whole
    local all="$(amqp_url "${ports[0]}"), $(amqp_url "${ports[1]}"), $(amqp_url "${ports[2]}")"
    local pid
    pid="$("$node_script" pid "${nodes[0]}")"
    kill -STOP "$pid"
    start_recording_monitor onefrozen "$monitor" "$all"
    wait_for "localhost:${ports[1]}" 60 onefrozen || fail "the next node is not named: $(pane onefrozen | tail -3)"
    wait_consumer "$queue" 180 2 >/dev/null || fail "not live on another node: $(pane onefrozen | tail -3)"
    kill -CONT "$pid"
    quit_monitor onefrozen
    grep -qx 0 "$work/onefrozen/status" || fail "exit status $(cat "$work/onefrozen/status") after quitting"
    kill -KILL "$pid"
    "$node_script" restart "${nodes[0]}" >/dev/null || fail "frozen node did not come back"
    wait_running 3 90 2 || fail "cluster not whole again"

    python3 -c '
import socket, sys, time
socks = []
for _ in range(3):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks), flush=True)
time.sleep(600)' > "$work/silent_ports" & local silent=$!
    wait_for_file "$work/silent_ports" 10
    local silent_ports=($(cat "$work/silent_ports"))
    start_recording_monitor allfrozen "$monitor" \
        "$(amqp_url "${silent_ports[0]}" 127.0.0.1), $(amqp_url "${silent_ports[1]}" 127.0.0.1), $(amqp_url "${silent_ports[2]}" 127.0.0.1)"
    wait_every 0.5 120 test -s "$work/allfrozen/status"
    kill "$silent"
    grep -qx 1 "$work/allfrozen/status" || fail "exit status $(cat "$work/allfrozen/status" 2>/dev/null) with every node silent"
    pane allfrozen | grep -qF "no answer from 127.0.0.1:${silent_ports[2]}" || fail "the chain is not printed: $(pane allfrozen | tail -5)"
}

# Five kills of the node consumed from, quorum queue: no alert recorded twice,
# none lost. The monitor knows the first two nodes only, the publisher uses
# the third. A virtual host of its own: a quorum queue of the same name that
# an earlier scenario deleted while a member was frozen leaves that member's
# state behind, and once its node restarts a new queue of that name drops its
# consumer without a word (RabbitMQ 3.10).
scenario_no_duplicates() {
    ensure_whole
    use_vhost no-duplicates || { fail "no virtual host"; return; }
    start_recording_monitor dups "$monitor" "$(amqp_url "${ports[0]}"), $(amqp_url "${ports[1]}")" quorum
    wait_consumer "$queue" 30 2 >/dev/null || { fail "monitor not consuming"; return; }
    start_publisher "$(amqp_url "${ports[2]}")" 20 "$work/published.jsonl"
    sleep 2
    local k on i
    for k in 1 2 3 4 5; do
        on="$(consumer_node "$queue" 2)"
        i="$(node_index "$on")" || { fail "no consumer before kill $k"; break; }
        kill -KILL "$("$node_script" pid "${nodes[i]}")"
        sleep 1
        wait_consumer "$queue" 60 2 >/dev/null || fail "no consumer after kill $k"
        "$node_script" restart "${nodes[i]}" >/dev/null || fail "node did not come back"
        wait_running 3 60 2 || fail "cluster not whole again"
        sleep 2
    done
    stop_publisher
    wait_until 30 caught_up "$work/dups/received.jsonl"
    local lost
    lost="$(compare "$work/published.jsonl" "$work/dups/received.jsonl")"
    grep -q "^total: .* duplicated 0$" "$work/diff.out" || fail "duplicates: $(tail -1 "$work/diff.out")"
    [ "$lost" = 0 ] || fail "lost $lost alerts across the kills"
    quit_monitor dups
}

# The broker's certificate names localhost and 127.0.0.1.
make_certificates "$tls_port" DNS:localhost,IP:127.0.0.1 || { echo "test certificates could not be made"; exit 1; }
# A node can fail to come up while the nodes of a run just before are still
# going away; the cluster is then started once more, and only a second
# failure ends the run.
if ! start_cluster "$prefix" "$port" 3 "$work/tls/rabbitmq.conf"; then
    echo "cluster did not start; starting it once more"
    stop_cluster
    start_cluster "$prefix" "$port" 3 "$work/tls/rabbitmq.conf" || { echo "cluster did not start"; exit 1; }
fi
run_scenarios "${scenarios[@]}"
