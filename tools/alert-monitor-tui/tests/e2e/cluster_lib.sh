# Shell helpers for runs against a RabbitMQ cluster of the run's own nodes
# (sourced by cluster_e2e.sh and bench/failover_bench.sh): nodes started
# together and clustered, monitors in tmux that record what they receive, a
# publisher that records what it sends, and the broker's word on who consumes.
#
# The sourcing script sets: work (a directory of its own), sock (its tmux
# socket), publisher (alert-publish).

node_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../.." && pwd)/scripts/rabbitmq-node.sh"
nodes=()   # node names, in the order started
ports=()   # their AMQP ports

node_ctl() { "$node_script" ctl "$@"; }

# The virtual host of the URLs made and the consumers asked about from now on
# ("" for "/"); a plain name, the same in a URL. Set by use_vhost.
cluster_vhost=""

# amqp_url PORT [HOST]
amqp_url() { echo "amqp://guest:guest@${2:-localhost}:$1/${cluster_vhost:-%2f}"; }

# use_vhost NAME: a fresh virtual host for what follows, its queues apart
# from those earlier scenarios left (or deleted) on the cluster.
use_vhost() {
    node_ctl "${nodes[0]}" add_vhost "$1" >/dev/null &&
        node_ctl "${nodes[0]}" set_permissions -p "$1" guest '.*' '.*' '.*' >/dev/null &&
        cluster_vhost="$1"
}

# start_cluster PREFIX PORT COUNT [CONF]: nodes PREFIXa, PREFIXb, … on PORT,
# PORT+1, …, the first with the extra rabbitmq.conf lines of CONF; all start
# together, then the others join the first together.
start_cluster() {
    local prefix="$1" port="$2" count="$3" conf="${4:-}" i pids=() ok=0 letters=(a b c d e f)
    for ((i = 0; i < count; i++)); do
        nodes+=("$prefix${letters[i]}")
        ports+=($((port + i)))
        if [ "$i" = 0 ]; then
            "$node_script" start "${nodes[i]}" "${ports[i]}" "$conf" & pids+=($!)
        else
            "$node_script" start "${nodes[i]}" "${ports[i]}" & pids+=($!)
        fi
    done
    for p in "${pids[@]}"; do wait "$p" || ok=1; done
    [ $ok = 0 ] || return 1
    pids=()
    for ((i = 1; i < count; i++)); do
        { node_ctl "${nodes[i]}" stop_app && node_ctl "${nodes[i]}" join_cluster "${nodes[0]}@localhost" &&
            node_ctl "${nodes[i]}" start_app; } >/dev/null 2>&1 & pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || ok=1; done
    return $ok
}

stop_cluster() {
    local n pids=()
    for n in "${nodes[@]}"; do "$node_script" stop "$n" & pids+=($!); done
    for p in "${pids[@]}"; do wait "$p"; done
    nodes=()
    ports=()
}

# The running cluster members as node 0 sees them, e.g. "a@localhost b@localhost".
running_nodes() {
    node_ctl "${nodes[0]}" cluster_status --formatter json 2>/dev/null |
        python3 -c 'import json,sys; print(" ".join(sorted(json.load(sys.stdin)["running_nodes"])))' 2>/dev/null
}

# wait_running COUNT [SECONDS] [NODE_INDEX]: until COUNT members run, as seen from a node.
wait_running() {
    local deadline=$((SECONDS + ${2:-60})) via="${3:-0}"
    while [ $SECONDS -lt $deadline ]; do
        [ "$(node_ctl "${nodes[via]}" cluster_status --formatter json 2>/dev/null |
            python3 -c 'import json,sys; print(len(json.load(sys.stdin)["running_nodes"]))' 2>/dev/null)" = "$1" ] &&
            return 0
        sleep 0.5
    done
    return 1
}

# The node whose channel consumes QUEUE ("" when none), asked of node VIA.
consumer_node() { # QUEUE [VIA_INDEX]
    node_ctl "${nodes[${2:-0}]}" list_consumers -p "${cluster_vhost:-/}" -q --no-table-headers queue_name channel_pid 2>/dev/null |
        awk -v q="$1" '$1 == q { sub(/^</, "", $2); sub(/\..*/, "", $2); print $2; exit }'
}

# The index of a node name (with or without @localhost) in nodes.
node_index() {
    local i
    for i in "${!nodes[@]}"; do [ "${nodes[i]}@localhost" = "$1" ] || [ "${nodes[i]}" = "$1" ] && { echo "$i"; return; }; done
    return 1
}

# wait_consumer QUEUE [SECONDS] [VIA_INDEX]: until QUEUE has a consumer; prints its node.
wait_consumer() {
    local deadline=$((SECONDS + ${2:-30})) n
    while [ $SECONDS -lt $deadline ]; do
        n="$(consumer_node "$1" "${3:-0}")"
        [ -n "$n" ] && { echo "$n"; return 0; }
        sleep 0.1
    done
    return 1
}

# start_recording_monitor SESSION BINARY URL [QUEUE_TYPE] [ENV...]: the monitor
# in its own directory and tmux session, recording to $work/SESSION/received.jsonl.
start_recording_monitor() {
    local session="$1" binary="$2" url="$3" queue_type="${4:-classic}"
    shift 4 2>/dev/null || shift $#
    mkdir -p "$work/$session"
    cat > "$work/$session/alert-monitor.toml" <<TOML
[agent]
[rabbitmq]
url = "$url"
queue_type = "$queue_type"
[display]
display_mode = "compact"
update_interval_ms = 200
audio_alerts = false
TOML
    rm -f "$work/$session/received.jsonl" "$work/$session/status"
    tmux -L "$sock" -f /dev/null new-session -d -s "$session" -x 200 -y 30 \
        "cd '$work/$session'; NO_COLOR=1 $* '$binary' --record received.jsonl; echo \$? > status; sleep 600"
}

# session_pane SESSION
session_pane() { tmux -L "$sock" capture-pane -p -J -t "$1" 2>/dev/null; }

# wait_pane SESSION TEXT [SECONDS]
wait_pane() {
    local deadline=$((SECONDS + ${3:-15}))
    while [ $SECONDS -lt $deadline ]; do
        session_pane "$1" | grep -qF -- "$2" && return 0
        sleep 0.2
    done
    return 1
}

# start_publisher URL RATE FILE: generated alerts at RATE per second, recorded
# to FILE, in the background; its pid in publisher_pid.
start_publisher() {
    rm -f "$3"
    "$publisher" --url "$1" --rate "$2" --record "$3" > "$work/publisher.out" 2>&1 &
    publisher_pid=$!
}

stop_publisher() {
    kill -TERM "$publisher_pid" 2>/dev/null
    wait "$publisher_pid" 2>/dev/null
}

now() { date +%s.%N; }
