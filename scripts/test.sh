#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
# Exits non-zero on any failure. Usage: scripts/test.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"

"$here/scripts/install-deps.sh"
"$here/scripts/start-broker.sh"

# Benchmarks are built and run on their own (see README); the tests do not need them.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DALERT_MONITOR_BENCHMARKS=OFF
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j2
