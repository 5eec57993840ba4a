#!/usr/bin/env bash
# Start-up to the initialize answer and 1,000 sequential pings, for both
# programs, a server built from platform::mcp, a minimal server on the
# official TypeScript SDK and a trivial responder (the floor of the pipe and
# the client).
#   bench/mcp/run.sh            # Release build in build-bench/
#   BUILD_DIR=... ROUNDS=21 bench/mcp/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
rounds=${ROUNDS:-15}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target mcp_bench mcp_bench_server mcp_trivial_responder velmor-render oskel-sketchup-mcp
if [ ! -d "$root/tests/node/node_modules" ]; then
  (cd "$root/tests/node" && npm ci --no-audit --no-fund --loglevel=error)
fi

# velmor-render stops at start-up without a provider; the key is never used
# (no call is made); an empty environment file keeps the user's settings out.
export GEMINI_API_KEY=${GEMINI_API_KEY:-bench-key}
export VELMOR_ENV_FILE=${VELMOR_ENV_FILE:-/dev/null}
"$build/bench/mcp/mcp_bench" --rounds "$rounds" \
  "velmor-render=$build/render/cmd/velmor-render/velmor-render" \
  "oskel-sketchup-mcp=$build/bridge/cmd/oskel-sketchup-mcp/oskel-sketchup-mcp" \
  "platform::mcp=$build/bench/mcp/mcp_bench_server" \
  "typescript-sdk=node $root/bench/mcp/ts_server.mjs" \
  "floor=$build/bench/mcp/mcp_trivial_responder"
