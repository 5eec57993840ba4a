#!/usr/bin/env bash
# check_install.sh BUILD_DIR STAGE: `cmake --install` with DESTDIR=STAGE puts
# the three programs, executable, under STAGE/opt/velmor/bin and nothing
# outside the prefix.
set -euo pipefail
build=$1 stage=$2 cmake=${3:-cmake}
rm -rf "$stage"
trap 'rm -rf "$stage"' EXIT
if ! out=$(DESTDIR=$stage "$cmake" --install "$build" --prefix /opt/velmor 2>&1); then
  echo "install failed: $out"; exit 1
fi
for program in velmor-render oskel-sketchup-mcp oskel-release; do
  path=$stage/opt/velmor/bin/$program
  [ -e "$path" ] || { echo "$program not installed at $path"; exit 1; }
  [ -x "$path" ] || { echo "$path is not executable"; exit 1; }
done
outside=$(cd "$stage" && find . -mindepth 1 -not -type d | grep -v '^\./opt/velmor/' || true)
if [ -n "$outside" ]; then
  echo "installed outside the prefix: $outside"; exit 1
fi
