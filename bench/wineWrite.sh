#!/bin/sh
# The Windows writer's real-time figure under wine, against the floor in the
# same run: whole writes into the Linux build's kt6143r-radio, paced at the
# wire time of 38400 baud (about 40 s each), by three hosts in turn, PAIRS
# times: the floor host (build/bench/floorHost: the Linux writer's run over
# a heartbeat that never sleeps, answering each acknowledgement at once),
# the Linux writer, and the exe over COM1. For each write: its time over the
# wire time plus the sequence's fixed pauses (as bench/cli_bench.cpp counts
# them), the radio's measure of the host's reaction to each acknowledgement
# (median, p99) and the host's own ack_latency_ms; then the ratios of the
# same round, their medians judged: the machine's load costs all three.
#
# With OTHER_EXE, each round also writes with that exe (another build's
# kt6143r-flash.exe, to compare two builds in one run) after this build's.
#
#   bench/wineWrite.sh [BUILD_DIR [HOST_BUILD_DIR [PAIRS [OTHER_EXE]]]]   (build-windows, build, 2)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
hostBuild="${2:-build}"
pairs="${3:-2}"
other="${4:-}"
run="cmake/wineRun.sh --prefix $build/wine"
work="$(mktemp -d)"
radio=""
# Whatever was started ends with the script, however it ends.
cleanup() {
    if [ -n "$radio" ]; then kill "$radio" 2>/dev/null || true; wait "$radio" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
limit=300  # seconds for one write; a host that takes longer is ended
$run --init

# write NAME HOW: HOW is floor, linux or exe. Prints one line of figures and
# leaves the write's ratio in $work/NAME.ratio.
write() {
    name=$1 how=$2
    if [ "$how" = exe ] || [ "$how" = other ]; then
        link="$($run --port-link 1)"
        mkdir -p "$(dirname "$link")"
    else
        link="$work/radio-$name"
    fi
    rm -f "$link"
    "$hostBuild/bin/kt6143r-radio" --link "$link" --units 1 --baud-emulation --report "$work/$name.radio.json" \
        >/dev/null 2>&1 &
    radio=$!
    for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.05; done
    [ -e "$link" ] || { echo "$name: the radio did not publish $link" >&2; exit 1; }
    report="$work/$name.jsonl"
    status=0
    case "$how" in
        floor) timeout "$limit" "$hostBuild/bench/floorHost" --device "$link" -q --report "$report" </dev/null || status=$? ;;
        linux) timeout "$limit" "$hostBuild/bin/kt6143r-flash" --device "$link" -q --report "$report" </dev/null || status=$? ;;
        exe) timeout "$limit" $run "$build/bin/kt6143r-flash.exe" --port 1 -q --report "Z:$(echo "$report" | tr / '\\')" \
                 </dev/null || status=$? ;;
        other) timeout "$limit" $run "$other" --port 1 -q --report "Z:$(echo "$report" | tr / '\\')" \
                   </dev/null || status=$? ;;
    esac
    # The radio ends with its one unit; one that does not is ended.
    for _ in $(seq 100); do kill -0 "$radio" 2>/dev/null || break; sleep 0.1; done
    kill "$radio" 2>/dev/null || true
    wait "$radio" 2>/dev/null || true
    radio=""
    [ "$status" = 0 ] || { echo "$name: the host ended with status $status (124: did not end within $limit s)" >&2; exit 1; }
    field() { sed -n "s/.*\"$1\": *\([0-9.]*\).*/\1/p" "$2" | head -1; }
    awk -v name="$name" -v write_ms="$(field duration_ms "$report")" -v bytes="$(field bytes_sent "$report")" \
        -v blocks="$(field blocks "$report")" -v ack="$(field ack_latency_ms "$report")" \
        -v med="$(field median "$work/$name.radio.json")" -v p99="$(field p99 "$work/$name.radio.json")" \
        -v load="$(cut -d' ' -f1 /proc/loadavg)" -v ratio_file="$work/$name.ratio" '
    BEGIN {
        baud = 38400; bits = 10; pauses_ms = 100 + 100 + 100 + 1000
        # Host to radio, one reply byte per block and a handful of handshake replies.
        wire_ms = (bytes + blocks + 10) * bits / baud * 1000
        ratio = write_ms / (wire_ms + pauses_ms)
        printf "%-8s write %.3f s, ratio %.4f, reaction median %.3f ms, p99 %.3f ms, ack_latency_ms %s (load %s)\n",
               name, write_ms / 1000, ratio, med / 1000, p99 / 1000, ack, load
        print ratio > ratio_file
    }'
}

for pair in $(seq "$pairs"); do
    write "floor$pair" floor
    write "linux$pair" linux
    write "exe$pair" exe
    if [ -n "$other" ]; then
        write "other$pair" other
        awk -v e="$(cat "$work/exe$pair.ratio")" -v o="$(cat "$work/other$pair.ratio")" -v pair="$pair" \
            'BEGIN { printf "round %d: this exe / other exe %.4f\n", pair, e / o }'
    fi
    awk -v f="$(cat "$work/floor$pair.ratio")" -v l="$(cat "$work/linux$pair.ratio")" -v e="$(cat "$work/exe$pair.ratio")" \
        -v pair="$pair" -v rounds="$work/rounds" 'BEGIN {
        printf "round %d: exe / Linux %.4f, exe / floor %.4f, Linux / floor %.4f\n", pair, e / l, e / f, l / f
        print e / l, e / f, l / f >> rounds
    }'
done
# The medians over the rounds.
awk 'function med(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{ el[NR] = $1; ef[NR] = $2; lf[NR] = $3 }
END {
    e = med(el, NR); f = med(ef, NR); l = med(lf, NR)
    printf "median of %d rounds: exe / Linux %.4f (target <= 1.002: %s), exe / floor %.4f, Linux / floor %.4f\n",
           NR, e, e <= 1.002 ? "meets" : "MISSES", f, l
}' "$work/rounds"
