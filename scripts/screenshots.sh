#!/usr/bin/env bash
# Pictures of the window for the documentation: Ready, and halfway through a
# write into the simulated radio (which runs in real time, about 20 s); then
# the COM port dialog for COM 3, whose line names the device behind it; then
# the gang form halfway through four radios on pseudo-terminals, the third
# falling silent at block 10 (another 20 s).
#
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]
#
# Runs on the offscreen platform, so it needs no display; under Xvfb when
# xvfb-run is installed and KT_SCREENSHOTS_XVFB=1 is set.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
out=${2:-docs}
exe="$build/bin/kt6143r"
[ -x "$exe" ] || { echo "no $exe: build first (cmake --build --preset default)" >&2; exit 1; }
mkdir -p "$out"

# Private settings and a single-instance scope of its own, so the user's
# chosen port and a running copy of the tool do not matter.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/bin"
cp "$exe" "$work/bin/kt6143r"

run=(env XDG_CONFIG_HOME="$work/config" KT6143R_INSTANCE_SCOPE="screenshots-$$")
if [ "${KT_SCREENSHOTS_XVFB:-0}" = 1 ] && command -v xvfb-run >/dev/null; then
  run+=(xvfb-run -a)
else
  run+=(QT_QPA_PLATFORM=offscreen)
fi

"${run[@]}" "$work/bin/kt6143r" --simulate \
  --shot 7:"$work/ready.png" --auto-start --shot p128:"$work/writing.png" --quit-when p132

[ -f "$work/ready.png" ] || { echo "no picture of the window" >&2; exit 1; }

# The real ports this time: the dialog's line says what COM 3 is here.
"${run[@]}" "$work/bin/kt6143r" --port 3 --shot-dialog 7:"$work/dialog.png" --quit-when 7
[ -f "$work/dialog.png" ] || { echo "no picture of the dialog" >&2; exit 1; }

# The gang form: four kt6143r-radio at the wire's pace behind COM 1..4.
radio="$build/bin/kt6143r-radio"
[ -x "$radio" ] || { echo "no $radio" >&2; exit 1; }
printf '[Global]\nComPort=1\n[Ports]\n' >"$work/bin/kt6143r.INI"
pids=()
for i in 1 2 3 4; do
  faults=()
  [ $i = 3 ] && faults=(--faults silent@block:10)
  "$radio" --link "$work/radio$i" --baud-emulation --units 1 "${faults[@]}" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$work/radio$i" ] && break; sleep 0.05; done
  echo "COM$i=$work/radio$i" >>"$work/bin/kt6143r.INI"
done
"${run[@]}" "$work/bin/kt6143r" --port 1-4 --auto-start --shot p128:"$work/gang.png" --quit-when p132
kill "${pids[@]}" 2>/dev/null || true
[ -f "$work/gang.png" ] || { echo "no picture of the gang form" >&2; exit 1; }

cp "$work/ready.png" "$out/window-ready.png"
cp "$work/gang.png" "$out/window-gang.png"
cp "$work/writing.png" "$out/window-writing.png"
cp "$work/dialog.png" "$out/port-dialog.png"
echo "wrote $out/window-ready.png, $out/window-writing.png, $out/port-dialog.png and $out/window-gang.png"
