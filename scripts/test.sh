#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
# Exits non-zero on any failure. Usage: scripts/test.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"

"$here/scripts/install-deps.sh"
# Paths under the tree are hashed relative to it, so a fresh clone elsewhere
# still finds the objects an earlier build left in the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
"$here/scripts/start-broker.sh"

# Everything the default build builds, benchmarks included, so none of it
# can rot unseen; they are run on their own (see README).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DALERT_MONITOR_BENCHMARKS=ON
cmake --build "$build"
cd "$build"
ctest --output-on-failure -j2
