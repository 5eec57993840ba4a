#!/usr/bin/env bash
# Start-up to the initialize answer and 1,000 sequential pings, for a server
# built from platform::mcp, a minimal server on the official TypeScript SDK
# and a trivial responder (the floor of the pipe and the client).
#   bench/mcp/run.sh            # Release build in build-bench/
#   BUILD_DIR=... ROUNDS=21 bench/mcp/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
rounds=${ROUNDS:-15}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target mcp_bench mcp_bench_server mcp_trivial_responder
if [ ! -d "$root/tests/node/node_modules" ]; then
  (cd "$root/tests/node" && npm ci --no-audit --no-fund --loglevel=error)
fi

"$build/bench/mcp/mcp_bench" --rounds "$rounds" \
  "platform::mcp=$build/bench/mcp/mcp_bench_server" \
  "typescript-sdk=node $root/bench/mcp/ts_server.mjs" \
  "floor=$build/bench/mcp/mcp_trivial_responder"
