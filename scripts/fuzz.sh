#!/usr/bin/env bash
# Builds the fuzz target of the JSON readers with clang 19 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: scripts/fuzz.sh [seconds, default 60] [work-dir, default build-fuzz]
# New inputs it finds are kept in <work-dir>/corpus; a crash leaves its input in
# <work-dir> and makes the script fail.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
work="${2:-$here/build-fuzz}"
mkdir -p "$work/corpus"

sources=(
  "$here"/types/src/*.cpp
  "$here"/tools/alert-monitor-core/src/rows/alert_row.cpp
  "$here"/tools/alert-monitor-core/src/rows/alert_row_json.cpp
  "$here"/tools/alert-monitor-core/src/rows/formatter.cpp
  "$here"/tools/alert-monitor-core/src/roads/websocket/server_message.cpp
  "$here"/fuzz/json_readers_fuzz.cpp
)
clang++-19 -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$here/types/include" -I"$here/types/src" -I"$here/tools/alert-monitor-core/include" -I"$here/tools/alert-monitor-core/src" \
  "${sources[@]}" -lfmt -o "$work/json_readers_fuzz"

cd "$work"
./json_readers_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus "$here/fuzz/corpus"
