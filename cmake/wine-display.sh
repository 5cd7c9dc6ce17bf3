#!/bin/sh
# Runs a Windows program that opens windows: under wine (wine-run.sh) on the
# display in $DISPLAY, or, when there is none, on a private Xvfb display.
#
# Headless runs use a wine prefix of their own in which wine manages its
# windows itself: with no window manager on Xvfb, wine would otherwise wait
# two seconds for one at every hide and destroy. That setting is made on the
# private display too, since the first wine program in a prefix picks the
# display driver for the ones after it.
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "$DISPLAY" ]; then
  export KT_WINEPREFIX="${KT_WINEPREFIX_HEADLESS:-${XDG_CACHE_HOME:-$HOME/.cache}/kt6143r/wine-headless}"
  export KT_WINE_HEADLESS=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$here/wine-display.sh" "$@"
fi
if [ -n "$KT_WINE_HEADLESS" ] && [ ! -f "$KT_WINEPREFIX/.kt-unmanaged" ]; then
  "$here/wine-run.sh" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 &&
    touch "$KT_WINEPREFIX/.kt-unmanaged"
fi
exec "$here/wine-run.sh" "$@"
