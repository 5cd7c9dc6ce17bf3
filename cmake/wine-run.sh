#!/bin/sh
# Runs a Windows program of the cross build under wine: quiet (WINEDEBUG=-all),
# in the project's own wine prefix, with one wineserver that stays up between
# programs so each start costs a fraction of a second instead of seconds.
#
# KT_WINEPREFIX (or WINEPREFIX) chooses the prefix; the default is
# ${XDG_CACHE_HOME:-$HOME/.cache}/kt6143r/wine. The first run creates it.
set -e
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${KT_WINEPREFIX:-${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/kt6143r/wine}}"
if [ ! -d "$WINEPREFIX" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
fi
# A wineserver that lingers for ten minutes after its last client.
wineserver -p600 2>/dev/null || true
exec wine "$@"
