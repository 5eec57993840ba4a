#!/usr/bin/env bash
# 10,000 concurrent tools/call against the bridge with an extension that
# accepts each call and never answers.
#   bench/flood/run.sh              # Release build in build-bench/
#   BUILD_DIR=... CALLS=3000 bench/flood/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
calls=${CALLS:-10000}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target bench_flood
"$build/bench/flood/bench_flood" "$calls"
