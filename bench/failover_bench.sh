#!/usr/bin/env bash
# What a broker node failure costs the trader: two monitors side by side (a
# baseline build and the build under test) on one local cluster, a publisher
# sending 20 alerts/s through a node no failure touches, and the node the
# monitors consume from failed again and again. Per failover, from the
# recordings: alerts lost and the longest gap between alerts received (the
# screen's blind time). Then the blind time when that node freezes (SIGSTOP)
# with default settings.
#
# Usage: failover_bench.sh BASELINE_MONITOR NEW_MONITOR ALERT_PUBLISH [FAILOVERS]
#   FAILOVERS per queue type and way of failing (default 5).
# FAILOVER_BENCH_PORT and FAILOVER_BENCH_PREFIX set the first of four AMQP
# ports (distribution ports 20000 higher) and the node names.
# FAILOVER_BENCH_TYPES lists the queue types to run (default "classic quorum").
# The baseline does not know rabbitmq.queue_type: it always runs a classic queue.
set -uo pipefail

baseline="$(realpath "$1")"
candidate="$(realpath "$2")"
publisher="$(realpath "$3")"
failovers="${4:-5}"
source "$(dirname "$0")/../tools/alert-monitor-tui/tests/e2e/lib.sh"
sock="am-failover-bench-$$"
port="${FAILOVER_BENCH_PORT:-$(port_block 39000 5 200)}"
prefix="${FAILOVER_BENCH_PREFIX:-am-fb-$$-}"
queue="brenvalta.alerts.evaluated.alert-monitor-terminal"

say() { echo "[$(date +%T)] $*" >&2; }

# The monitors consume from the first three nodes; the fourth carries the publisher.
monitor_urls() { echo "$(amqp_url "${ports[0]}"), $(amqp_url "${ports[1]}"), $(amqp_url "${ports[2]}")"; }

# start_pair TAG QUEUE_TYPE: the build under test takes the base queue, the
# baseline the next name.
start_pair() {
    start_recording_monitor "new-$1" "$candidate" "$(monitor_urls)" "$2"
    wait_consumer "$queue" 30 3 >/dev/null || say "new monitor not consuming"
    start_recording_monitor "base-$1" "$baseline" "$(monitor_urls)" classic
    wait_consumer "$queue-1" 30 3 >/dev/null || say "baseline monitor not consuming"
}

quit_pair() {
    local s
    for s in "new-$1" "base-$1"; do keys_to "$s" q; done
    sleep 2
}

restore() { # WAY INDEX
    if [ "$1" = stop_app ]; then
        node_ctl "${nodes[$2]}" start_app >/dev/null 2>&1
    else
        "$node_script" restart "${nodes[$2]}" >/dev/null 2>&1
    fi
    wait_running 4 90 3 || say "cluster not whole again"
}

# One failover: the node the build under test consumes from fails at a time
# that goes to the events file; the baseline is on it too or the round says so.
failover() { # TAG WAY
    local on base_on i t
    on="$(consumer_node "$queue" 3)"
    base_on="$(consumer_node "$queue-1" 3)"
    i="$(node_index "$on")" || { say "no consumer on the base queue"; return 1; }
    [ "$on" = "$base_on" ] || say "baseline on $base_on, not $on: its window does not count"
    t="$(now)"
    echo "$t $2 $([ "$on" = "$base_on" ] && echo both || echo new-only)" >> "$work/events-$1"
    if [ "$2" = stop_app ]; then
        node_ctl "${nodes[i]}" stop_app >/dev/null 2>&1
    else
        kill -KILL "$("$node_script" pid "${nodes[i]}")"
    fi
    sleep 1
    wait_consumer "$queue" 60 3 >/dev/null || say "new monitor not back within 60 s"
    wait_consumer "$queue-1" 60 3 >/dev/null || say "baseline monitor not back within 60 s"
    sleep 3
    restore "$2" "$i"
    sleep 3
}

# freeze TAG: SIGSTOP the node consumed from until both monitors consume
# again (at most 180 s), then thaw it and restart it (its cluster has
# partitioned meanwhile).
freeze() {
    local on i pid
    on="$(consumer_node "$queue" 3)"
    i="$(node_index "$on")" || { say "no consumer to freeze"; return 1; }
    pid="$("$node_script" pid "${nodes[i]}")"
    echo "$(now) frozen both" >> "$work/events-$1"
    kill -STOP "$pid"
    sleep 5
    wait_consumer "$queue" 180 3 >/dev/null || say "new monitor not back within 180 s"
    wait_consumer "$queue-1" 180 3 >/dev/null || say "baseline monitor not back within 180 s"
    sleep 5
    kill -CONT "$pid"
    kill -KILL "$pid"
    restore kill "$i"
}

# summarize TAG: one line per failover and monitor.
summarize() {
    local m events
    events="$(awk '{ print $1 }' "$work/events-$1" | tr '\n' ' ')"
    for m in new base; do
        python3 "$e2e_dir/recording_diff.py" "$work/published-$1.jsonl" \
            "$work/$m-$1/received.jsonl" $events |
            awk -v m="$m" -v tag="$1" -v ev="$work/events-$1" '
                BEGIN { n = 0; while ((getline line < ev) > 0) { split(line, f, " "); way[++n] = f[2]; who[n] = f[3] } }
                /^window [1-9]/ { i = $2 + 0; printf "%-8s %-8s %-9s %-9s lost %4d  gap %6s s%s\n", tag, m, way[i], "#" i, $6, $10,
                                  (m == "base" && who[i] == "new-only") ? "  (baseline not on the failed node)" : "" }'
    done
}

run_type() { # QUEUE_TYPE
    local tag="$1" k
    say "$tag: starting monitors"
    start_pair "$tag" "$1"
    start_publisher "$(amqp_url "${ports[3]}")" 20 "$work/published-$tag.jsonl"
    sleep 3
    for way in stop_app kill; do
        for ((k = 1; k <= failovers; k++)); do
            say "$tag: $way $k"
            failover "$tag" "$way"
        done
    done
    say "$tag: frozen node"
    freeze "$tag"
    sleep 3
    stop_publisher
    quit_pair "$tag"
    summarize "$tag" | tee "$work/summary-$tag"
}

say "starting four nodes on ports $port-$((port + 3))"
start_cluster "$prefix" "$port" 4 || { say "cluster did not start"; exit 1; }
for type in ${FAILOVER_BENCH_TYPES:-classic quorum}; do run_type "$type"; done
echo
echo "queue    monitor  failure   failover  lost, gap (longest time without an alert from 1 s before the failure to the next)"
cat "$work"/summary-*
