#!/bin/sh
# The Win32 window's idle figures under wine: kt6143r.exe --simulate on
# $DISPLAY, or on a private Xvfb display when there is none
# (cmake/wineDisplay.sh), resting in Ready. Prints the time from the start
# to Ready (the moment its --shot of state 7 is written), then the CPU and
# the wake-ups a second, over the sample, of the program and of the
# wineserver of its prefix, which carries every message between the
# program's threads. CPU is the time all threads spent on a CPU
# (/proc/PID/task/*/schedstat); a wake-up is a voluntary context switch of
# any thread. Last the program's peak resident set (wine's own libraries
# included). The program is ended by a signal afterwards; it runs from a
# copy in a folder of its own, so nothing is written beside the build's exe.
#
# A window that does not reach Ready within $KT_READY_SECONDS (120) ends the
# script with a message.
#
#   bench/wineIdle.sh [BUILD_DIR [SECONDS [EXE]]]   (build-windows, 20, BUILD_DIR/bin/kt6143r.exe)
set -eu
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
seconds="${2:-20}"
exe="${3:-$build/bin/kt6143r.exe}"
work="$(mktemp -d)"
ready_limit="${KT_READY_SECONDS:-120}"  # a new prefix takes a while to make
pid=""
job=""
# The window and everything its start put up (the display, wine's server)
# are one process group, ended as one, however the script ends: a window
# that never showed leaves nothing behind to wait for.
cleanup() {
    if [ -n "$job" ]; then
        kill -TERM -"$job" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$job" 2>/dev/null || break; sleep 0.1; done
        kill -KILL -"$job" 2>/dev/null || true
        wait "$job" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
cp "$exe" "$work/kt6143r.exe"
shot="Z:$(echo "$work/ready.bmp" | tr / '\\')"

start=$(date +%s%N)
setsid cmake/wineDisplay.sh --prefix "$build/wine" "$work/kt6143r.exe" --simulate --shot "7:$shot" >/dev/null 2>&1 &
job=$!
for _ in $(seq $((ready_limit * 20))); do
    [ -s "$work/ready.bmp" ] && break
    kill -0 "$job" 2>/dev/null || break  # it ended without reaching Ready
    sleep 0.05
done
[ -s "$work/ready.bmp" ] || { echo "the window did not reach Ready within $ready_limit s" >&2; exit 1; }
ready_ms=$(( ($(date +%s%N) - start) / 1000000 ))
# The program itself: the wine process among the commands that name it.
for p in $(pgrep -f "$work/kt6143r.exe"); do
    case "$(readlink "/proc/$p/exe" 2>/dev/null || true)" in *wine*) pid="$p" ;; esac
done
[ -n "$pid" ] || { echo "no process of the window found" >&2; exit 1; }

# The wineserver of the prefix works in /tmp/.wine-UID/server-DEV-INODE of it.
prefix="$build/wine"
[ -n "${DISPLAY:-}" ] || prefix="$build/wine-headless"
key="server-$(printf '%x-%x' $(stat -c '%d %i' "$prefix"))"
server=""
for p in $(pgrep -x wineserver64; pgrep -x wineserver); do
    case "$(readlink "/proc/$p/cwd" 2>/dev/null || true)" in */"$key") server="$p" ;; esac
done

# CPU nanoseconds and voluntary context switches of all threads of a process.
sample() {
    cpu=0 sw=0
    for t in /proc/"$1"/task/*; do
        c=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null || echo 0)
        s=$(sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "$t/status" 2>/dev/null || echo 0)
        cpu=$((cpu + c)) sw=$((sw + ${s:-0}))
    done
    echo "$cpu $sw"
}
sleep 1  # past the first ticks in Ready
a="$(sample "$pid")"
sa="$( [ -n "$server" ] && sample "$server" || echo "0 0")"
t0=$(date +%s%N)
sleep "$seconds"
b="$(sample "$pid")"
sb="$( [ -n "$server" ] && sample "$server" || echo "0 0")"
t1=$(date +%s%N)
peak_kb=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status")

awk -v peak_kb="$peak_kb" -v ready_ms="$ready_ms" -v ns=$((t1 - t0)) -v a="$a" -v b="$b" -v sa="$sa" -v sb="$sb" -v server="$server" '
function figure(what, x, y,   p, q) {
    split(x, p, " "); split(y, q, " ")
    printf "%-10s %.3f %% of one core, %.1f wake-ups/s\n", what, (q[1] - p[1]) * 100 / ns, (q[2] - p[2]) * 1e9 / ns
}
BEGIN {
    printf "start to Ready %d ms; idle in Ready over %.1f s:\n", ready_ms, ns / 1e9
    figure("program", a, b)
    if (server != "") figure("wineserver", sa, sb)
    else print "wineserver not found"
    printf "peak resident set of the program %.1f MB\n", peak_kb / 1024
}'
