#!/usr/bin/env bash
# Starts a local RabbitMQ broker unless one already answers on localhost:5672.
set -euo pipefail

if (exec 3<>/dev/tcp/127.0.0.1/5672) 2>/dev/null; then
  exit 0
fi
echo "Starting a local RabbitMQ broker..."
rabbitmq-server -detached
# The node registers a moment after -detached returns; until then
# await_startup fails at once instead of waiting, so ask again.
for _ in $(seq 1 60); do
  rabbitmqctl await_startup --timeout 120 >/dev/null 2>&1 && exit 0
  sleep 1
done
echo "RabbitMQ did not start" >&2
exit 1
