#!/bin/sh
# The Win32 window's gang form under wine, in real time: two radios of the
# Linux build on pseudo-terminals behind COM1 and COM2, both written from
# one window at once, unattended (--auto-start, --quit-when 39).
#
#   gangWindow_test.sh RADIO WINDOW_EXE WORK_DIR WINE_DISPLAY PREFIX
#
# Exit 77 (skipped) when the radio program is not built.
set -u
radio="$1" window="$2" work="$3" display="$4" prefix="$5"
here=$(cd "$(dirname "$display")" && pwd)

if [ ! -x "$radio" ]; then
  echo "no $radio: build the default preset first (cmake --build --preset default)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
# A copy of its own: the settings file lies beside the exe.
cp "$window" "$work/kt6143r.exe"

# Without a display the program runs in the headless prefix, whose COM
# ports lead elsewhere.
linkprefix="$prefix"
[ -z "${DISPLAY:-}" ] && linkprefix="${KT_WINEPREFIX_HEADLESS:-$prefix-headless}"
pids=
for com in 1 2; do
  link="$("$here/wineRun.sh" --prefix "$linkprefix" --port-link $com)"
  mkdir -p "$(dirname "$link")"
  rm -f "$link"
  "$radio" --link "$link" --units 1 --report "$work/radio$com.txt" >"$work/radio$com.out" 2>&1 &
  pids="$pids $!"
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
  [ -e "$link" ] || { echo "the radio did not publish $link"; exit 1; }
done
trap 'kill $pids 2>/dev/null' EXIT

start=$(date +%s%N)
KT6143R_INSTANCE_SCOPE=gang-window-test "$display" --prefix "$prefix" "$work/kt6143r.exe" --port 1,2 --auto-start \
  --quit-when 39 </dev/null >"$work/window.out" 2>"$work/window.err"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
for pid in $pids; do wait $pid 2>/dev/null; done
trap - EXIT

fail() {
  echo "FAIL: $*"
  for f in window.out window.err radio1.out radio1.txt radio2.out radio2.txt kt6143r.INI; do
    echo "--- $f"; tail -n 30 "$work/$f" 2>/dev/null
  done
  exit 1
}
echo "gang window: exit status $status after $elapsed_ms ms"
[ "$status" -eq 0 ] || fail "exit status $status"
for com in 1 2; do
  grep -q 'unit 1: completed' "$work/radio$com.txt" || fail "the radio on COM$com did not complete the unit"
  grep -q 'violations 0' "$work/radio$com.txt" || fail "the radio on COM$com saw violations"
done
grep -q 'GangPorts=1,2' "$work/kt6143r.INI" || fail "the settings do not keep the port list"
echo ok
