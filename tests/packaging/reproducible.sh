#!/usr/bin/env bash
# Two build directories give the same program, byte for byte: no build path
# in the debug info or the code. Cheap by choice: this build's own simulated
# radio (one small program, over the platform layer) against the same
# program built once more at another place, with this build's compiler,
# build type and flags; one extra build, not two.
#
#   reproducible.sh SOURCE_DIR WORK_DIR BUILD_TYPE CXX_COMPILER PROGRAM [CXX_FLAGS]
set -euo pipefail

src=$1 work=$2 type=$3 cxx=$4 program=$5 flags=${6:-}
dir="$work/build-at-another-place"
rm -rf "$dir"
mkdir -p "$work"
cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
      -DKT_BUILD_APP=OFF -DKT_BUILD_BENCH=OFF -DKT_BUILD_FUZZ=OFF >"$dir.log" 2>&1 ||
  { cat "$dir.log" >&2; echo "FAIL: configuring in $dir" >&2; exit 1; }
# Two jobs, as the test is counted: two free cores are all CI has.
cmake --build "$dir" --target kt6143r-radio --parallel 2 >>"$dir.log" 2>&1 ||
  { cat "$dir.log" >&2; echo "FAIL: building in $dir" >&2; exit 1; }
other="$dir/bin/kt6143r-radio"
if ! cmp "$program" "$other"; then
  echo "FAIL: the two builds differ; build paths found in them:" >&2
  grep -c -a -F -e "$(dirname "$(dirname "$program")")" -e "$dir" "$program" "$other" >&2 || true
  exit 1
fi
echo "identical: $(stat -c %s "$program") bytes, sha256 $(sha256sum "$program" | cut -c1-16)"
rm -rf "$dir" "$dir.log"
