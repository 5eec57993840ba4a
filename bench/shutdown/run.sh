#!/usr/bin/env bash
# How long velmor-render takes to end after SIGTERM while it is busy with
# pixels rather than waiting on the network:
#   prepare  three large inputs (input and two references) are being decoded
#            and scaled when the signal comes;
#   output   the model answered a 12000x9000 image that is being shrunk to the
#            requested resolution when the signal comes.
# The one-shot command gives a running job the same 5 s grace as an MCP
# session, so the bound is 6 s. Prints the median and worst of N runs of each.
#   bench/shutdown/run.sh [runs]   (BUILD_DIR picks the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${1:-5}"
cmake --build "$build" --target velmor-render render_fake_gemini >/dev/null
render="$build/render/cmd/velmor-render/velmor-render"
fake="$build/tests/render_e2e/render_fake_gemini"

work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
for name in a b c; do "$fake" png "$work/$name.png" 12000 9000; done

# The fake answers until its standard input closes.
coproc FAKE { "$fake" serve; }
exec 3>&"${FAKE[1]}"
read -r url <&"${FAKE[0]}"

now_ms() { date +%s%3N; }

# One run: start the command, send SIGTERM after $1 ms, print the ms from the
# signal to the exit and whether the job left its record.
one_run() {
  local delay_ms=$1
  shift
  local out="$work/out.$RANDOM"
  mkdir -p "$out"
  HOME="$work/home" GEMINI_API_KEY=bench VELMOR_GEMINI_API_BASE="$url" VELMOR_OUTPUT_DIR="$out" \
    "$render" render -out "$out" "$@" >"$out/stdout" 2>"$out/stderr" &
  local pid=$!
  sleep "$(awk -v ms="$delay_ms" 'BEGIN { print ms / 1000 }')"
  local sent
  sent=$(now_ms)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  local took=$(($(now_ms) - sent))
  local record=no
  grep -q '"status"' "$out/stdout" 2>/dev/null && record=yes
  echo "$took $record"
}

report() {
  local label=$1
  shift
  local times=() records=""
  for ((i = 0; i < runs; i++)); do
    read -r took record < <(one_run "$@")
    times+=("$took")
    records+="$record "
  done
  local sorted
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  local median worst
  median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
  worst=$(echo "$sorted" | tail -1)
  printf '%-10s median %5d ms  worst %5d ms  (runs: %s; JSON record: %s)\n' \
    "$label" "$median" "$worst" "$(echo "${times[@]}")" "$records"
}

report prepare 300 -task sketch_to_render -prompt "bench" -input "$work/a.png" -ref "$work/b.png" -ref "$work/c.png"
# The whole job takes about 12 s here (the fake's 108-megapixel answer, then
# the shrink): signals at 3, 6 and 9 s catch it waiting, decoding and scaling.
for at in 3000 6000 9000; do
  report "output@$((at / 1000))s" "$at" -task text_to_image -prompt "bench [huge]" -resolution std
done
