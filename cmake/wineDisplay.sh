#!/bin/sh
# Runs a Windows program that opens windows: under wine (wineRun.sh) on the
# display in $DISPLAY, or, when there is none, on a private Xvfb display.
#
#   wineDisplay.sh [--prefix DIR] PROGRAM.exe [ARGS...]
#
# DIR is the wine prefix, as for wineRun.sh. Headless runs use DIR-headless
# (or $KT_WINEPREFIX_HEADLESS), a prefix in which wine manages its windows
# itself: with no window manager on Xvfb, wine would otherwise wait two
# seconds for one at every hide and destroy. That setting is made on the
# private display too, since the first wine program in a prefix picks the
# display driver for the ones after it.
here=$(cd "$(dirname "$0")" && pwd)
prefix="${KT_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kt6143r/wine}"
if [ "${1:-}" = "--prefix" ]; then
  prefix="$2"
  shift 2
fi
if [ -z "$DISPLAY" ]; then
  export KT_WINEPREFIX_HEADLESS="${KT_WINEPREFIX_HEADLESS:-$prefix-headless}"
  export KT_WINE_HEADLESS=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$here/wineDisplay.sh" "$@"
fi
if [ -n "$KT_WINE_HEADLESS" ]; then
  prefix="$KT_WINEPREFIX_HEADLESS"
  if [ ! -f "$prefix/.kt-unmanaged" ]; then
    "$here/wineRun.sh" --prefix "$prefix" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f \
      </dev/null >/dev/null 2>&1 && touch "$prefix/.kt-unmanaged"
  fi
fi
exec "$here/wineRun.sh" --prefix "$prefix" "$@"
