#!/bin/sh
# Runs a Windows program of the cross build under wine: quiet (WINEDEBUG=-all),
# in a wine prefix of its own, with one wineserver that stays up between
# programs, so each start costs some tens of milliseconds instead of seconds.
#
#   wineRun.sh [--prefix DIR] PROGRAM.exe [ARGS...]
#   wineRun.sh [--prefix DIR] --port-link N    the path that COM N leads to
#   wineRun.sh [--prefix DIR] --init           make the prefix, start the server
#
# The prefix is DIR, else $KT_WINEPREFIX, else
# ${XDG_CACHE_HOME:-$HOME/.cache}/kt6143r/wine; the first run creates it.
# In a new prefix COM1..COM4 are mapped, in the registry where wine keeps
# the mapping, to links PREFIX/ports/com1..com4 that do not exist yet: a test
# points one of them at a pseudo-terminal (kt6143r-radio --link does just
# that) and the Windows program opens \\.\COM<N>.
set -e
prefix="${KT_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kt6143r/wine}"
if [ "${1:-}" = "--prefix" ]; then
  prefix="$2"
  shift 2
fi
case "$prefix" in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac
if [ "${1:-}" = "--port-link" ]; then
  echo "$prefix/ports/com$2"
  exit 0
fi

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$(dirname "$WINEPREFIX")"
# Programs start in parallel (the build's test discovery, ctest -j): one of
# them makes the prefix and starts the server while the others wait.
exec 9>"$WINEPREFIX.lock"
flock 9
if [ ! -f "$WINEPREFIX/.kt6143r-ready" ]; then
  wineboot --init </dev/null >/dev/null 2>&1
  mkdir -p "$WINEPREFIX/ports"
  for n in 1 2 3 4; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$WINEPREFIX/ports/com$n" /f </dev/null >/dev/null 2>&1
  done
  # Wine reads the port mapping when its server starts.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  touch "$WINEPREFIX/.kt6143r-ready"
fi
# A server that lingers ten minutes after its last client (exit status 2:
# one runs already). A new one starts wine's own services with the first
# program; they live as long as the server and keep that program's output
# open, which would hold a build or a test run until they end, so the first
# program is a silent one.
if wineserver -p600 </dev/null >/dev/null 2>&1; then
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-
[ "${1:-}" = "--init" ] && exit 0
exec wine "$@"
