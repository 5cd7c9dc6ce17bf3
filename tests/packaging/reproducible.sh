#!/usr/bin/env bash
# Two builds of the same sources in two build directories give the same
# program, byte for byte: no build path in the debug info or the code.
# Cheap by choice: one small program (the simulated radio, over the
# platform layer), not the whole suite, built with this build's compiler,
# build type and flags.
#
#   reproducible.sh SOURCE_DIR WORK_DIR BUILD_TYPE CXX_COMPILER
set -euo pipefail

src=$1 work=$2 type=$3 cxx=$4
rm -rf "$work/a" "$work/build-at-another-place"
mkdir -p "$work"
built=()
for dir in "$work/a" "$work/build-at-another-place"; do
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$cxx" \
        -DKT_BUILD_APP=OFF -DKT_BUILD_BENCH=OFF -DKT_BUILD_FUZZ=OFF >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; echo "FAIL: configuring in $dir" >&2; exit 1; }
  cmake --build "$dir" --target kt6143r-radio --parallel 4 >>"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; echo "FAIL: building in $dir" >&2; exit 1; }
  built+=("$dir/bin/kt6143r-radio")
done
if ! cmp "${built[0]}" "${built[1]}"; then
  echo "FAIL: the two builds differ; build paths found in them:" >&2
  grep -c -a -F -e "$work/a" -e "$work/build-at-another-place" "${built[@]}" >&2 || true
  exit 1
fi
echo "identical: $(stat -c %s "${built[0]}") bytes, sha256 $(sha256sum "${built[0]}" | cut -c1-16)"
rm -rf "$work/a" "$work/build-at-another-place" "$work"/*.log
