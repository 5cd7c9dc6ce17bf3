#!/usr/bin/env bash
# Builds the packages a user installs and prints their paths and sizes: the
# .deb from the default preset, and the zip and the installer (.msi) for
# Windows from the windows preset (which needs scripts/setup.sh --windows). A package that cannot be
# built here is named as skipped; the exit status is 0 when the .deb was built.
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# The files in the packages carry the time of the newest changelog entry,
# so the same sources give the same .deb and zip, byte for byte.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/changelog -STimestamp)}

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
  if [ "$1" = windows ]; then
    if ! cmake --build --preset windows --target kt6143r_msi >"$log" 2>&1; then
      cat "$log" >&2
      rm -f "$log"
      echo "package.sh: the Windows installer failed" >&2
      exit 1
    fi
    cp build-windows/packaging/msi/*.msi "$dir/"
  fi
  rm -f "$log"
  for f in "$dir"/*; do [ -f "$f" ] && made+=("$f"); done
}

skipped=""
package default
if ! cmake --list-presets 2>/dev/null | grep -q '"windows"'; then
  skipped="the Windows zip and installer: no windows preset"
elif ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null || ! command -v wixl >/dev/null; then
  skipped="the Windows zip and installer: the cross build needs mingw-w64, wine and wixl (scripts/setup.sh --windows)"
else
  package windows
fi

for f in "${made[@]}"; do
  size=$(stat -c %s "$f")
  printf '%s  %d bytes (%d KiB)\n' "$(realpath "$f")" "$size" $(((size + 1023) / 1024))
done
if [ -n "$skipped" ]; then
  echo "package.sh: skipped $skipped" >&2
fi
