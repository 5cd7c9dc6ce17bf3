#!/bin/sh
# A held terminal against the write. kt6143r-flash runs in a
# pseudo-terminal (script(1)) with its progress bar, writing into
# kt6143r-radio at the wire time of 38400 baud (about 40 s): once as it is,
# once with the terminal stopped by Ctrl+S (XON/XOFF) from the fifth second
# for HOLD seconds. Prints both writes' times (from the writer's report)
# and their ratio; the target is within 1 %.
#
#   bench/consoleHold.sh [BIN_DIR [HOLD_SECONDS]]   (build/bin, 8)
set -eu
cd "$(dirname "$0")/.."
bin="${1:-build/bin}"
hold="${2:-8}"
work="$(mktemp -d)"
# Whatever was started ends with the script, however it ends. Each write
# runs in a command substitution, so the processes it starts are listed in a
# file the script's own trap reads.
cleanup() {
    for p in $(cat "$work/pids" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
limit=300  # seconds for one write

# One write in a terminal, named $1; $2 is "hold" or "free". Prints the
# write's duration in ms.
write() {
    "$bin/kt6143r-radio" --link "$work/radio-$1" --units 1 --baud-emulation >/dev/null 2>&1 &
    radio=$!
    echo "$radio" >>"$work/pids"
    for _ in $(seq 200); do [ -e "$work/radio-$1" ] && break; sleep 0.05; done
    [ -e "$work/radio-$1" ] || { echo "the radio did not start" >&2; exit 1; }
    mkfifo "$work/keys-$1"
    timeout "$limit" script -qfec "$bin/kt6143r-flash --device $work/radio-$1 --report $work/$1.jsonl" /dev/null \
        <"$work/keys-$1" >"$work/$1.screen" 2>&1 &
    flash=$!
    echo "$flash" >>"$work/pids"
    exec 3>"$work/keys-$1"  # the terminal's keyboard
    if [ "$2" = hold ]; then
        sleep 5
        printf '\023' >&3  # Ctrl+S: the terminal stops taking output
        sleep "$hold"
        printf '\021' >&3  # Ctrl+Q
    fi
    wait "$flash" || true
    exec 3>&-
    for _ in $(seq 100); do kill -0 "$radio" 2>/dev/null || break; sleep 0.1; done
    kill "$radio" 2>/dev/null || true
    wait "$radio" || true
    sed -n 's/.*"duration_ms":\([0-9]*\).*/\1/p' "$work/$1.jsonl"
}

free_ms=$(write free free)
held_ms=$(write held hold)
[ -n "$free_ms" ] && [ -n "$held_ms" ] || { echo "a write did not complete (no report)" >&2; exit 1; }
grep -q "Completed (No.1)" "$work/held.screen" || echo "the held write did not complete" >&2
awk -v free="$free_ms" -v held="$held_ms" -v hold="$hold" 'BEGIN {
    printf "write in a terminal %.3f s; held by Ctrl+S for %d s %.3f s; ratio %.4f (target <= 1.01: %s)\n",
           free / 1000, hold, held / 1000, held / free, held / free <= 1.01 ? "meets" : "MISSES" }'
