#!/usr/bin/env bash
# Builds the Debian package alert-monitor_<version>_<arch>.deb from a Release
# build: the two programs, their man pages and the documentation, with the
# runtime dependencies worked out by dpkg-shlibdeps.
# Usage: scripts/package.sh [build-dir, default build]; the package lands there.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target alert-monitor alert-publish docs
cd "$build"
cpack -G DEB
