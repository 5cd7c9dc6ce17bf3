#!/usr/bin/env bash
# Builds every fuzz target as a libFuzzer program (Clang, in build-fuzz/) and
# runs each for a short while from its committed corpus. New inputs go to a
# scratch directory, never into the source tree; a crash leaves its input
# there, is named at the end, and makes the script fail.
#   ./scripts/fuzz.sh                 every target, 20 s each
#   ./scripts/fuzz.sh 60 settings     one target for a minute
#   ./scripts/fuzz.sh 0               build only: every target links
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=${KT_FUZZ_BUILD:-build-fuzz}
jobs=${KT_FUZZ_JOBS:-8}

command -v clang++ >/dev/null || { echo "fuzz.sh: needs Clang: ./scripts/setup.sh --fuzz" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DKT_FUZZ=ON \
      -DKT_BUILD_APP=OFF -DKT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kt_fuzzers -j "$jobs"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
for t in "${targets[@]}"; do
  [ -x "$build/fuzz/${t}_fuzzer" ] || { echo "fuzz.sh: no fuzzer for corpus '$t'" >&2; exit 1; }
done
[ "$seconds" -gt 0 ] || { echo "fuzz.sh: ${#targets[@]} fuzzers built"; exit 0; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kt-fuzz.XXXXXX")
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t/new" "$scratch/$t/crash"
  if "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$scratch/$t/crash/" "$scratch/$t/new" "fuzz/corpus/$t" >"$scratch/$t/log" 2>&1; then
    echo "$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$t/log" | grep -o '[0-9]*$') runs, no crash"
  else
    echo "$t: CRASH, input and log in $scratch/$t/"
    tail -n 30 "$scratch/$t/log"
    failed+=("$t")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz.sh: crashes in ${failed[*]}; see $scratch" >&2
  exit 1
fi
rm -rf "$scratch"
