#!/usr/bin/env bash
# check_stdio.sh EMULATOR PROGRAM.exe WORK: standard input and output of the
# Windows program carry bytes unchanged: a Ctrl+Z byte does not end the input
# and no "\r" is added before "\n".
set -euo pipefail
emulator=$1 program=$2 work=$3
mkdir -p "$work"
{
  printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}}'
  printf '%s\n' '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  printf '\032\n'
  printf '%s\n' '{"jsonrpc":"2.0","id":3,"method":"ping"}'
} >"$work/stdin.jsonl"
rc=0
timeout 120 "$emulator" "$program" <"$work/stdin.jsonl" >"$work/stdout.jsonl" || rc=$?
output=$(cat "$work/stdout.jsonl")
[ "$rc" -eq 0 ] || { echo "exit status $rc; output: $output"; exit 1; }
if grep -q $'\r' "$work/stdout.jsonl"; then
  echo "output has carriage returns: $output"; exit 1
fi
grep -qF '"id":3' "$work/stdout.jsonl" || { echo "the request after the Ctrl+Z byte got no answer: $output"; exit 1; }
