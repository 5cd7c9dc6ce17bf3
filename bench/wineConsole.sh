#!/bin/sh
# The Windows writer under wine, the way a technician runs it: whole writes
# over COM1 into the Linux build's kt6143r-radio (at the wire time of 38400
# baud, about 40 s each), once with its output to a file, once in a terminal
# (script(1)) with its progress bar, and the Linux writer against the same
# radio for comparison. For each: the write's time and its ratio to the
# wire time plus the fixed pauses, the median acknowledgement latency from
# the report, and the CPU of the writer (and of the wineserver during it).
# Targets: the terminal within 1 % of the file; the exe within 1 % of the
# Linux writer; the exe's CPU at most 5 % of a core.
#
#   bench/wineConsole.sh [BUILD_DIR [HOST_BIN_DIR]]   (build-windows, build/bin)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
host="${2:-build/bin}"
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
limit=300  # seconds for one write; a writer that takes longer is ended
$run --init

# The wineserver of this prefix: the one whose directory is named after the
# prefix's device and inode (other prefixes have servers of their own).
prefix_server() {
    dir=$(printf 'server-%x-%x' $(stat -c '%d %i' "$build/wine"))
    for p in $(pgrep -u "$(id -u)" wineserver); do
        case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in */"$dir") echo "$p"; return ;; esac
    done
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)

# write NAME HOW: HOW is file, terminal or linux. Prints one line of figures.
write() {
    name=$1
    how=$2
    if [ "$how" = linux ]; then
        link="$work/radio-$name"
    else
        link="$($run --port-link 1)"
        mkdir -p "$(dirname "$link")"
        rm -f "$link"
    fi
    "$host/kt6143r-radio" --link "$link" --units 1 --baud-emulation >/dev/null 2>&1 &
    radio=$!
    for _ in $(seq 200); do [ -e "$link" ] && break; sleep 0.05; done
    [ -e "$link" ] || { echo "$name: the radio did not publish $link" >&2; exit 1; }
    report="$work/$name.jsonl"
    winreport="Z:$(echo "$report" | tr / '\\')"
    server=$(prefix_server)
    s0=$([ -n "$server" ] && ticks "$server" || echo 0)
    case "$how" in
        file) timeout "$limit" /usr/bin/time -f "%U %S" -o "$work/$name.cpu" \
                  $run "$build/bin/kt6143r-flash.exe" --port 1 --report "$winreport" </dev/null >"$work/$name.out" 2>&1 ;;
        terminal) timeout "$limit" script -qfec "/usr/bin/time -f '%U %S' -o $work/$name.cpu $run $build/bin/kt6143r-flash.exe --port 1 --report '$winreport'" \
                      /dev/null </dev/null >"$work/$name.out" 2>&1 ;;
        linux) timeout "$limit" /usr/bin/time -f "%U %S" -o "$work/$name.cpu" \
                   "$host/kt6143r-flash" --device "$link" --report "$report" </dev/null >"$work/$name.out" 2>&1 ;;
    esac
    s1=$([ -n "$server" ] && ticks "$server" || echo 0)
    # The radio ends with its one unit; one that does not is ended.
    for _ in $(seq 100); do kill -0 "$radio" 2>/dev/null || break; sleep 0.1; done
    kill "$radio" 2>/dev/null || true
    wait "$radio" || true
    radio=""
    [ -s "$report" ] || { echo "$name: the writer wrote no report (see $work/$name.out)" >&2; cat "$work/$name.out" >&2; exit 1; }
    field() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p" "$report" | head -1; }
    awk -v name="$name" -v write_ms="$(field duration_ms)" -v bytes="$(field bytes_sent)" -v blocks="$(field blocks)" \
        -v ack="$(field ack_latency_ms)" -v cpu="$(cat "$work/$name.cpu" | tail -1)" -v server=$(( s1 - s0 )) -v hz="$hz" '
    BEGIN {
        split(cpu, c, " ")
        baud = 38400; bits = 10; pauses_ms = 100 + 100 + 100 + 1000
        wire_ms = (bytes + blocks + 10) * bits / baud * 1000
        ratio = write_ms / (wire_ms + pauses_ms)
        printf "%-9s write %.3f s, ratio %.4f, ack median %s ms, writer CPU %.2f s (%.1f %% of a core), wineserver %.2f s\n",
               name, write_ms / 1000, ratio, ack, c[1] + c[2], (c[1] + c[2]) * 100000 / write_ms, server / hz
        print ratio > "/dev/stderr"
    }' 2>"$work/$name.ratio"
}

write file file
write terminal terminal
write linux linux
awk -v f="$(cat "$work/file.ratio")" -v t="$(cat "$work/terminal.ratio")" -v l="$(cat "$work/linux.ratio")" 'BEGIN {
    printf "terminal / file %.4f (target <= 1.01), exe / Linux writer %.4f (target <= 1.01)\n", t / f, f / l }'
