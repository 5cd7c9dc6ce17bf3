#!/usr/bin/env bash
# The main job: the command-line writer writes the built-in firmware image
# into the simulated radio, step for step as into a real one, at the real
# line rate (about 40 s). Extra arguments go to kt6143r-flash, e.g.
#   ./scripts/demo.sh --count 3 --no-wait
#   ./scripts/demo.sh --simulate=silent@block:10     (a radio that stops answering)
set -euo pipefail
cd "$(dirname "$0")/.."
flash=./build/bin/kt6143r-flash
if [ ! -x "$flash" ]; then
  echo "demo.sh: $flash is missing; build first: cmake --preset default && cmake --build --preset default" >&2
  exit 1
fi
case " $* " in
  *" --simulate"*) exec "$flash" "$@" ;;
  *) exec "$flash" --simulate "$@" ;;
esac
