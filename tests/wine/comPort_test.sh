#!/bin/sh
# The Windows writer under wine, on a COM port that leads to the Linux
# build's simulated radio on a pseudo-terminal: real ports calls, real
# time, the whole path from CreateFile to the radio's loader.
#
#   comPort_test.sh SCENARIO RADIO FLASH_EXE WORK_DIR EMULATOR...
#
#   whole      the whole image over COM1; exit 0, the radio counts the unit
#   vanish     the radio's terminal vanishes at block 10 (COM2); the write
#              fails as "COM port failed a write" within a second or two
#   interrupt  Ctrl+C (SIGINT) during the blocks, the radio paced at the
#              wire rate (COM3); the write is cancelled, exit 130
#   waitport   --wait-for-port on COM4 while the registry's port list lacks
#              it: the writer says it waits; 2 s later the radio starts and
#              the port is registered again, and the whole image goes over
#   twice      a second copy started on COM1 while the first writes through
#              it: it stops at the tool's own port lock with exit 13, names
#              the copy that holds the port, and the radio, paced at the
#              wire rate, sees no violation; the first is then interrupted
#
# Exit 77 (skipped) when the radio program is not built.
set -u
scenario="$1" radio="$2" flash="$3" work="$4"
shift 4
emulator="$*"

if [ ! -x "$radio" ]; then
  echo "no $radio: build the default preset first (cmake --build --preset default)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"

case "$scenario" in
  whole) com=1 faults= pace= expect=0 ;;
  vanish) com=2 faults=vanish@block:10 pace= expect=21 ;;
  interrupt) com=3 faults= pace=--baud-emulation expect=130 ;;
  waitport) com=4 faults= pace= expect=0 ;;
  twice) com=1 faults= pace=--baud-emulation expect=130 ;;
  *) echo "unknown scenario $scenario"; exit 2 ;;
esac

link="$($emulator --port-link $com)"
mkdir -p "$(dirname "$link")"
rm -f "$link"
# Windows paths for the Windows program: the unix root is drive Z:.
report="Z:$(echo "$work/flash.jsonl" | tr / '\\')"
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
if [ "$scenario" = waitport ]; then
  # Wine lists COM1..COM4 whether or not they lead anywhere: COM4 leaves
  # the list, as a pulled adapter's port does, and comes back below.
  $emulator reg delete "$serialcomm" /v '\Device\Serial3' /f </dev/null >/dev/null 2>&1
  trap '$emulator reg add "$serialcomm" /v "\\Device\\Serial3" /d COM4 /f </dev/null >/dev/null 2>&1' EXIT
  start=$(date +%s%N)
  $emulator "$flash" --port $com --wait-for-port --report "$report" </dev/null >"$work/flash.out" 2>"$work/flash.err" &
  flash_pid=$!
  for _ in $(seq 200); do grep -q 'waiting for' "$work/flash.err" 2>/dev/null && break; sleep 0.05; done
  grep -q 'waiting for \\\\.\\COM4 (COM4) to be plugged in' "$work/flash.err" || { cat "$work/flash.err"; echo "FAIL: not said"; exit 1; }
  sleep 2
  "$radio" --link "$link" --units 1 --report "$work/radio.txt" >"$work/radio.out" 2>&1 &
  radio_pid=$!
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
  $emulator reg add "$serialcomm" /v '\Device\Serial3' /d COM4 /f </dev/null >/dev/null 2>&1
  wait $flash_pid
  status=$?
  elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  wait $radio_pid 2>/dev/null
  trap - EXIT
  [ "$elapsed_ms" -ge 2000 ] || { echo "FAIL: done after $elapsed_ms ms, before the port came"; exit 1; }
else
"$radio" --link "$link" --units 1 --report "$work/radio.txt" ${faults:+--faults "$faults"} $pace \
  >"$work/radio.out" 2>&1 &
radio_pid=$!
trap 'kill $radio_pid 2>/dev/null' EXIT
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
[ -e "$link" ] || { echo "the radio did not publish $link"; cat "$work/radio.out"; exit 1; }

start=$(date +%s%N)
$emulator "$flash" --port $com --report "$report" </dev/null >"$work/flash.out" 2>"$work/flash.err" &
flash_pid=$!
if [ "$scenario" = interrupt ]; then
  # Into the blocks, then the interrupt a technician's Ctrl+C sends.
  for _ in $(seq 400); do grep -q 'Writing ROM Data' "$work/flash.out" 2>/dev/null && break; sleep 0.05; done
  sleep 1
  kill -INT $flash_pid
fi
if [ "$scenario" = twice ]; then
  # The first is switching the lines: the second comes now.
  for _ in $(seq 400); do grep -q 'Connecting' "$work/flash.out" 2>/dev/null && break; sleep 0.05; done
  $emulator "$flash" --port $com -v </dev/null >"$work/second.out" 2>"$work/second.err"
  second_status=$?
  kill -INT $flash_pid
fi
wait $flash_pid
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
# The cancelled unit leaves the radio waiting for the next: it reports on
# its stop.
[ "$scenario" = twice ] && kill -TERM $radio_pid
wait $radio_pid 2>/dev/null
radio_status=$?
trap - EXIT
fi

fail() {
  echo "FAIL: $*"
  for f in flash.out flash.err radio.out radio.txt; do echo "--- $f"; tail -n 30 "$work/$f" 2>/dev/null; done
  exit 1
}
echo "$scenario: exit status $status after $elapsed_ms ms"
[ "$status" -eq "$expect" ] || fail "exit status $status, expected $expect"
case "$scenario" in
  whole|waitport)
    grep -q 'Completed (No.1).' "$work/flash.out" || fail "no completion line"
    grep -q 'unit 1: completed' "$work/radio.txt" || fail "the radio did not complete the unit"
    grep -q 'violations 0' "$work/radio.txt" || fail "the radio saw violations"
    grep -q '"result":"written"' "$work/flash.jsonl" || fail "the report does not say ok"
    ;;
  vanish)
    grep -q '"error_code":11' "$work/flash.jsonl" || fail "the report does not give error 11"
    ;;
  interrupt)
    grep -q '\* Cancel \*' "$work/flash.out" || fail "no cancel line"
    grep -q '"result":"cancelled"' "$work/flash.jsonl" || fail "the report does not say cancelled"
    ;;
  twice)
    cat "$work/second.out" "$work/second.err"
    [ "$second_status" -eq 13 ] || fail "the second copy ended with $second_status, not 13"
    grep -q 'held by kt6143r-flash.exe (process [0-9]*), another copy of this tool' "$work/second.out" ||
      fail "the second copy was not told who holds the port"
    grep -q 'busy; held by kt6143r-flash.exe (process [0-9]*): close it' "$work/second.err" ||
      fail "the summary line does not name the copy that holds the port"
    grep -q 'violations 0' "$work/radio.txt" && [ "$radio_status" -eq 0 ] || fail "the radio saw violations"
    ;;
esac
exit 0
