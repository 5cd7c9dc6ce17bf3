#!/usr/bin/env bash
# Builds the packages a user installs and prints their paths and sizes:
# the .deb from the default preset and, where the windows preset exists, the
# zip for Windows.
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

made=()
package() {  # package PRESET: configure, build and pack with that preset
  local dir=build/packages log
  [ "$1" = default ] || dir=build-$1/packages
  log=$(mktemp)
  if ! { cmake --preset "$1" && cmake --build --preset "$1" && rm -rf "$dir" && cpack --preset "$1"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "package.sh: the $1 package failed" >&2
    exit 1
  fi
  rm -f "$log"
  for f in "$dir"/*; do [ -f "$f" ] && made+=("$f"); done
}

package default
if cmake --list-presets 2>/dev/null | grep -q '"windows"'; then
  package windows
else
  echo "package.sh: no windows preset yet, so no zip" >&2
fi

for f in "${made[@]}"; do
  size=$(stat -c %s "$f")
  printf '%s  %d bytes (%d KiB)\n' "$(realpath "$f")" "$size" $(((size + 1023) / 1024))
done
