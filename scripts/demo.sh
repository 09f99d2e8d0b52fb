#!/usr/bin/env bash
# The demo: installs what is needed, builds, starts a local RabbitMQ broker when
# none answers on localhost:5672, feeds it a lively stream of generated alerts
# with alert-publish and runs alert-monitor in the foreground. Press q to stop;
# the publisher stops with it, and a broker this script started is stopped too.
# Extra arguments go to alert-monitor (e.g. --tier B, -n 6).
# Usage: scripts/demo.sh [alert-monitor options]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${DEMO_BUILD_DIR:-$here/build}"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target alert-monitor alert-publish

work="$(mktemp -d)"
started_broker=0
epmd_was_running=0
publisher_pid=""

cleanup() {
    if [ -n "$publisher_pid" ]; then
        kill "$publisher_pid" 2>/dev/null || true
        wait "$publisher_pid" 2>/dev/null || true
    fi
    if [ "$started_broker" = 1 ]; then
        echo "Stopping the local RabbitMQ broker..."
        rabbitmqctl stop >/dev/null 2>&1 || true
        # The Erlang port mapper came up with the broker; it goes with it.
        [ "$epmd_was_running" = 1 ] || epmd -kill >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

if ! (exec 3<>/dev/tcp/127.0.0.1/5672) 2>/dev/null; then
    epmd -names >/dev/null 2>&1 && epmd_was_running=1
    started_broker=1
    "$here/scripts/start-broker.sh"
fi

cat > "$work/alert-monitor.toml" <<'TOML'
[agent]
id = "alert-monitor-demo"

[rabbitmq]
url = "amqp://guest:guest@localhost:5672/%2f"
alerts_exchange = "brenvalta.alerts.evaluated"
prefetch_count = 10

[display]
max_alerts = 200
min_tier = "C"
audio_alerts = false
update_interval_ms = 500
display_lines = 8
display_mode = "standard"
TOML

# The publisher writes to its own log: the terminal belongs to the monitor.
"$build/alert-publish" --rate 3 > "$work/alert-publish.log" 2>&1 &
publisher_pid=$!

status=0
"$build/alert-monitor" --config "$work/alert-monitor.toml" "$@" || status=$?
exit "$status"
