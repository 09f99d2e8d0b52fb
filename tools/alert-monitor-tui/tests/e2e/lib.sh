# Shell helpers of the end-to-end scripts and the benchmarks that drive the
# real programs: a work directory of the run's own and a clean exit, failures
# counted per scenario, waits for a state (never for a time), tmux on a
# socket of the run's own, the scripted WebSocket test server, and RabbitMQ
# nodes of the run's own (alone or clustered) with monitors that record what
# they receive and a publisher that records what it sends.
#
# Sourcing makes $work and sends every monitor's log to $log in it. The
# sourcing script sets what it uses: sock (its tmux socket), session (the
# tmux session looked at unless one is named), publisher (alert-publish);
# and, when it needs them, cleanup (more to undo at exit), on_failure (what
# to show with a failure) and before_scenario.

e2e_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$e2e_dir/../../../.." && pwd)"
node_script="$repo/scripts/rabbitmq-node.sh"

work="$(mktemp -d)"
# Every monitor of this run logs here (tmux hands the variable on), apart
# from other runs.
log="$work/alert-monitor.log"
export ALERT_MONITOR_LOG="$log"
log_start=0  # where the current scenario's part of the log begins
failures=0
current=""   # the scenario under way
session=""
server_pid=""
publisher_pid=""
nodes=()     # this run's RabbitMQ nodes, in the order started
ports=()     # their AMQP ports

# Whatever the run leaves behind goes, however it ends.
e2e_exit() {
    if declare -F cleanup >/dev/null; then cleanup || true; fi
    if [ -n "${sock:-}" ]; then tmux -L "$sock" kill-server 2>/dev/null || true; fi
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    if [ -n "$publisher_pid" ]; then kill "$publisher_pid" 2>/dev/null || true; fi
    if [ ${#nodes[@]} -gt 0 ]; then stop_cluster || true; fi
    # E2E_KEEP=1 keeps a failed run's logs and recordings to look into.
    if [ "${E2E_KEEP:-}" = 1 ] && [ "$failures" != 0 ]; then
        echo "kept: $work"
    else
        rm -rf "$work"
    fi
}
trap e2e_exit EXIT

# ---------------------------------------------------------------- scenarios

# fail MESSAGE...: one more failure, named after the scenario under way.
fail() {
    if [ -n "$current" ]; then echo "FAIL [$current] $*"; else echo "FAIL: $*"; fi
    if declare -F on_failure >/dev/null; then on_failure "$@"; fi
    failures=$((failures + 1))
}

# The run's verdict: the count, and success only without a failure.
report_failures() {
    echo "$failures failure(s)"
    [ "$failures" = 0 ]
}

# run_scenarios NAME...: scenario_NAME for each in turn, then the verdict.
run_scenarios() {
    for current in "$@"; do
        echo "== $current"
        if declare -F before_scenario >/dev/null; then before_scenario; fi
        "scenario_$current"
    done
    current=""
    report_failures
}

# port_block BASE WIDTH [SLOTS]: the first of WIDTH ports of this run's own
# from BASE on, so that runs at once stay apart.
port_block() { echo $((${1} + ($$ % ${3:-1000}) * ${2})); }

# ---------------------------------------------------------------- waits

# wait_every INTERVAL SECONDS COMMAND...: until COMMAND succeeds, tried every
# INTERVAL seconds; false once SECONDS have gone by without.
wait_every() {
    local interval="$1" deadline=$((SECONDS + $2))
    shift 2
    while [ $SECONDS -lt $deadline ]; do
        "$@" && return 0
        sleep "$interval"
    done
    return 1
}

# wait_until SECONDS COMMAND...: the same, five times a second.
wait_until() { wait_every 0.2 "$@"; }

# wait_for_file FILE [SECONDS]: until FILE has something in it.
wait_for_file() { wait_until "${2:-15}" test -s "$1"; }

now() { date +%s.%N; }
now_ns() { date +%s%N; }

# The log from where the current scenario started.
log_since_start() { tail -c +"$((log_start + 1))" "$log" 2>/dev/null; }

# Marks the log's end: log_since_start begins there.
mark_log() { log_start="$(stat -c %s "$log" 2>/dev/null || echo 0)"; }

log_count() { log_since_start | grep -cF -- "$1"; }
log_has() { [ "$(log_count "$1")" -ge "$2" ]; }

# wait_for_log TEXT [SECONDS] [COUNT]: until the log has COUNT lines with TEXT
# since the scenario started.
wait_for_log() { wait_until "${2:-15}" log_has "$1" "${3:-1}"; }

# ---------------------------------------------------------------- tmux

# new_session NAME COLUMNS ROWS COMMAND: a detached session on this run's socket.
new_session() { tmux -L "$sock" -f /dev/null new-session -d -s "$1" -x "$2" -y "$3" "$4"; }

# pane [SESSION]: what the session shows now; wrapped lines are joined when
# pane_joined is set.
pane() { tmux -L "$sock" capture-pane -p ${pane_joined:+-J} -t "${1:-$session}" 2>/dev/null; }

# The same with its colours and other styles, as escape sequences.
styled_pane() { tmux -L "$sock" capture-pane -e -p -t "${1:-$session}" 2>/dev/null; }

pane_shows() { pane "${2:-}" | grep -qF -- "$1"; }

# wait_for TEXT [SECONDS] [SESSION]: until the pane shows TEXT.
wait_for() { wait_until "${2:-15}" pane_shows "$1" "${3:-}"; }

# keys KEY...: tmux key names typed into the session; keys_to SESSION KEY...
keys() { tmux -L "$sock" send-keys -t "$session" "$@"; }
keys_to() { tmux -L "$sock" send-keys -t "$@"; }

# show_pane [SESSION]: the pane, for a failure's report.
show_pane() {
    echo "---- pane ----"
    pane "${1:-}" | sed 's/^/| /'
}

# watch_drawn [SESSION]: from now on, what the monitor draws is kept in
# $work/SESSION.drawn, so a state shown only for a moment is still seen.
watch_drawn() {
    local s="${1:-$session}"
    : > "$work/$s.drawn"
    tmux -L "$sock" pipe-pane -o -t "$s" "cat >> '$work/$s.drawn'"
}

drawn() { grep -qaF -- "$1" "$work/${2:-$session}.drawn"; }

# wait_for_drawn TEXT [SECONDS] [SESSION]: until TEXT was drawn since watch_drawn.
wait_for_drawn() { wait_until "${2:-15}" drawn "$1" "${3:-}"; }

live_footer() { pane | grep -qE '─ [0-9]{2}:[0-9]{2}:[0-9]{2} - [0-9]+ alerts \((standard|compact)\) - q ─'; }

# wait_for_live [SECONDS]: until the footer is the plain one, clock first.
wait_for_live() { wait_until "${1:-15}" live_footer; }

# ---------------------------------------------------------------- WebSocket test server

# row_json SYMBOL [TIER]: one alert row as the WebSocket server sends it.
row_json() {
    printf '{"type":"Alert","data":{"timestamp":"2026-01-05T14:30:00Z","symbol":"%s","alert_type":"hod_break","alert_type_code":"H","alert_type_display":"HOD Break","price":12.5,"move_amount":0.5,"move_percent":4.17,"volume":1500000,"volume_display":"1.5M","volume_ratio":3.2,"tier":"%s","tier_display":"%s","details":"Lvl: $12.00","company_name":"Acme Corp","sector":"Technology","industry":"Software","data_source":"test","recommendation":"TAKE","confidence_score":0.8,"reasoning":[]}}' "$1" "${2:-B}" "${2:-B}"
}

# start_ws_server SERVER [ARGS...]: the test server in the background on
# $server_port (any free port without), its standard input $server_input
# (none without); sets server_pid and port, or fails when it never says its port.
start_ws_server() {
    local program="$1"
    shift
    rm -f "$work/server.out"  # never read the port of the previous server
    "$program" --port "${server_port:-0}" "$@" < "${server_input:-/dev/null}" > "$work/server.out" 2>&1 &
    server_pid=$!
    wait_for_file "$work/server.out" 10 || return 1
    port="$(head -n1 "$work/server.out")"
}

stop_ws_server() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true; fi
    server_pid=""
}

# ---------------------------------------------------------------- RabbitMQ nodes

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
    local prefix="$1" port="$2" count="$3" conf="${4:-}" i p pids=() ok=0 letters=(a b c d e f) first=${#nodes[@]}
    for ((i = 0; i < count; i++)); do
        nodes+=("$prefix${letters[i]}")
        ports+=($((port + i)))
        if [ "$i" = 0 ]; then
            "$node_script" start "${nodes[first]}" "$port" "$conf" & pids+=($!)
        else
            "$node_script" start "${nodes[first + i]}" "$((port + i))" & pids+=($!)
        fi
    done
    for p in "${pids[@]}"; do wait "$p" || ok=1; done
    [ $ok = 0 ] || return 1
    pids=()
    for ((i = 1; i < count; i++)); do
        { node_ctl "${nodes[first + i]}" stop_app && node_ctl "${nodes[first + i]}" join_cluster "${nodes[first]}@localhost" &&
            node_ctl "${nodes[first + i]}" start_app; } >/dev/null 2>&1 & pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || ok=1; done
    return $ok
}

# Stops every node this run started, together.
stop_cluster() {
    local n p pids=()
    for n in "${nodes[@]}"; do "$node_script" stop "$n" & pids+=($!); done
    for p in "${pids[@]}"; do wait "$p"; done
    nodes=()
    ports=()
}

running_count() {
    node_ctl "${nodes[$1]}" cluster_status --formatter json 2>/dev/null |
        python3 -c 'import json,sys; print(len(json.load(sys.stdin)["running_nodes"]))' 2>/dev/null
}
running_count_is() { [ "$(running_count "$2")" = "$1" ]; }

# wait_running COUNT [SECONDS] [NODE_INDEX]: until COUNT members run, as seen from a node.
wait_running() { wait_every 0.5 "${2:-60}" running_count_is "$1" "${3:-0}"; }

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

consumed() {
    consumer="$(consumer_node "$@")"
    [ -n "$consumer" ]
}

# wait_consumer QUEUE [SECONDS] [VIA_INDEX]: until QUEUE has a consumer; prints its node.
wait_consumer() { wait_every 0.1 "${2:-30}" consumed "$1" "${3:-0}" && echo "$consumer"; }

# make_certificates TLS_PORT NAMES: a test CA and a broker certificate for
# NAMES (subjectAltName, e.g. DNS:localhost) in $work/tls, with the
# rabbitmq.conf lines of a TLS listener on TLS_PORT (ca.pem is the CA to trust).
make_certificates() {
    local d="$work/tls" ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    mkdir -p "$d"
    chmod 711 "$work"
    printf 'subjectAltName=%s\n' "$2" > "$d/leaf.ext"
    (cd "$d" && openssl req -x509 $ec -keyout ca.key -out ca.pem -days 2 -subj /CN=am-e2e-ca &&
        openssl req $ec -keyout server.key -out server.csr -subj /CN=localhost &&
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile leaf.ext \
            -out server.pem) >/dev/null 2>&1 || return 1
    chmod 755 "$d" && chmod 644 "$d"/*
    cat > "$d/rabbitmq.conf" <<CONF
listeners.ssl.default = $1
ssl_options.cacertfile = $d/ca.pem
ssl_options.certfile = $d/server.pem
ssl_options.keyfile = $d/server.key
ssl_options.verify = verify_none
ssl_options.fail_if_no_peer_cert = false
CONF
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
    new_session "$session" 200 30 \
        "cd '$work/$session'; NO_COLOR=1 $* '$binary' --record received.jsonl; echo \$? > status; sleep 600"
}

# quit_monitor SESSION: q, and the monitor says it stopped.
quit_monitor() {
    keys_to "$1" q
    wait_for "Alert Monitor stopped" 10 "$1" || fail "$1 did not stop"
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
    wait "$publisher_pid" 2>/dev/null || true
    publisher_pid=""
}
