#!/bin/sh
# The Windows writer's real-time figure under wine: one whole write over
# COM1 into the Linux build's kt6143r-radio, paced at the wire time of the
# host's baud rate (about 40 s), and the ratio of the write's time to the
# wire time plus the sequence's fixed pauses, counted as bench/cli_bench.cpp
# counts them for the Linux writer.
#
#   bench/wineWrite.sh [BUILD_DIR [HOST_BIN_DIR]]   (build-windows, build/bin)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
host="${2:-build/bin}"
run="cmake/wineRun.sh --prefix $build/wine"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

link="$($run --port-link 1)"
mkdir -p "$(dirname "$link")"
rm -f "$link"
"$host/kt6143r-radio" --link "$link" --units 1 --baud-emulation --report "$work/radio.txt" >/dev/null 2>&1 &
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
report="Z:$(echo "$work/flash.jsonl" | tr / '\\')"
start=$(date +%s%N)
$run "$build/bin/kt6143r-flash.exe" --port 1 -q --report "$report" </dev/null
run_ms=$(( ($(date +%s%N) - start) / 1000000 ))
wait

# duration_ms, bytes_sent and blocks from the report's one line.
field() { sed -n "s/.*\"$1\":\([0-9]*\).*/\1/p" "$work/flash.jsonl"; }
awk -v write_ms="$(field duration_ms)" -v bytes="$(field bytes_sent)" -v blocks="$(field blocks)" -v run_ms="$run_ms" '
BEGIN {
    baud = 38400; bits = 10; pauses_ms = 100 + 100 + 100 + 1000
    # Host to radio, one reply byte per block and a handful of handshake replies.
    wire_ms = (bytes + blocks + 10) * bits / baud * 1000
    printf "write %.3f s (process %.3f s), wire + pauses %.3f s, ratio %.4f, %.2f ms per block beyond them\n",
           write_ms / 1000, run_ms / 1000, (wire_ms + pauses_ms) / 1000, write_ms / (wire_ms + pauses_ms),
           (write_ms - wire_ms - pauses_ms) / blocks
}'
