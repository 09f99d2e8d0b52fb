#!/usr/bin/env bash
# An extra local RabbitMQ node beside the shared broker, for tests that need a
# broker to misbehave (frozen, stopped, clustered, TLS) without touching the
# broker other tests use. Each node has its own name, ports and files; it
# shares the Erlang cookie of the shared broker's user, so rabbitmqctl and
# join_cluster work between such nodes.
#
#   rabbitmq-node.sh start NAME PORT [CONF_FILE]   start NAME@localhost with AMQP on PORT
#                                                  (distribution on PORT + 20000); lines of
#                                                  CONF_FILE go into its rabbitmq.conf
#   rabbitmq-node.sh restart NAME                  start it again from its files (after kill -9:
#                                                  it rejoins its cluster)
#   rabbitmq-node.sh stop NAME                     stop it and remove its files
#   rabbitmq-node.sh pid NAME                      the node's Erlang VM process (to SIGSTOP)
#   rabbitmq-node.sh ctl NAME ARGS...              rabbitmqctl -n NAME@localhost ARGS...
#
# The node's files live in ${TMPDIR:-/tmp}/am-rabbitmq-node-NAME.
set -euo pipefail

command="${1:?usage: rabbitmq-node.sh start|restart|stop|pid|ctl NAME ...}"
name="${2:?node name missing}"
node="$name@localhost"
dir="${TMPDIR:-/tmp}/am-rabbitmq-node-$name"

ctl() { rabbitmqctl -n "$node" "$@"; }

# Starts the node from the files in $dir with AMQP on $port and waits until it runs.
launch() {
    # As root the server scripts run the node as the rabbitmq user.
    if [ "$(id -u)" = 0 ] && id rabbitmq >/dev/null 2>&1; then chown -R rabbitmq: "$dir"; fi
    RABBITMQ_NODENAME="$node" RABBITMQ_NODE_PORT="$port" RABBITMQ_DIST_PORT="$((port + 20000))" \
        RABBITMQ_MNESIA_BASE="$dir/mnesia" RABBITMQ_LOG_BASE="$dir/log" RABBITMQ_PID_FILE="$dir/pid" \
        RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins" RABBITMQ_CONFIG_FILE="$dir/rabbitmq.conf" \
        rabbitmq-server -detached >/dev/null 2>&1
    # The node registers a moment after -detached returns.
    for _ in $(seq 1 60); do
        ctl await_startup --timeout 60 >/dev/null 2>&1 && return 0
        sleep 1
    done
    echo "rabbitmq-node.sh: $node did not start (logs in $dir/log)" >&2
    exit 1
}

case "$command" in
start)
    port="${3:?AMQP port missing}"
    conf="${4:-}"
    rm -rf "$dir"
    mkdir -p "$dir/mnesia" "$dir/log"
    : >"$dir/enabled_plugins"
    {
        echo "listeners.tcp.default = $port"
        [ -n "$conf" ] && cat "$conf"
    } >"$dir/rabbitmq.conf"
    launch
    ;;
restart)
    [ -s "$dir/rabbitmq.conf" ] || { echo "rabbitmq-node.sh: $node has no files to start from" >&2; exit 1; }
    port="$(sed -n 's/^listeners\.tcp\.default = //p' "$dir/rabbitmq.conf")"
    launch
    ;;
stop)
    # A frozen node cannot stop.
    if [ -s "$dir/pid" ]; then kill -CONT "$(cat "$dir/pid")" 2>/dev/null || true; fi
    ctl stop >/dev/null 2>&1 || true
    if [ -s "$dir/pid" ]; then
        pid="$(cat "$dir/pid")"
        for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
    ;;
pid)
    cat "$dir/pid"
    ;;
ctl)
    shift 2
    ctl "$@"
    ;;
*)
    echo "rabbitmq-node.sh: unknown command $command" >&2
    exit 2
    ;;
esac
