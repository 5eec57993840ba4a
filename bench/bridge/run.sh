#!/usr/bin/env bash
# The bridge relaying an 8 MB base64 capture_viewport answer against the
# floor of moving and decoding the same bytes.
#   bench/bridge/run.sh            # Release build in build-bench/
#   BUILD_DIR=... REPS=15 bench/bridge/run.sh
# The built program (Linux, or Windows under Wine) is timed by relay_program.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
reps=${REPS:-15}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target bench_bridge
"$build/bench/bridge/bench_bridge" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.5
