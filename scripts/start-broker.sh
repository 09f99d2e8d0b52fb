#!/usr/bin/env bash
# Starts a local RabbitMQ broker unless one already answers on localhost:5672.
set -euo pipefail

if (exec 3<>/dev/tcp/127.0.0.1/5672) 2>/dev/null; then
  exit 0
fi
echo "Starting a local RabbitMQ broker..."
rabbitmq-server -detached
rabbitmqctl await_startup --timeout 120 >/dev/null
