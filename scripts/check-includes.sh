#!/usr/bin/env bash
# Every source includes the standard headers it uses: each source of the
# configured builds compiled (syntax only) by clang against libc++ without
# its transitive includes, where a header that GCC's library happens to
# bring in on the side is missing, as it may be on the next Debian. Needs
# `./scripts/setup.sh --ci` (clang and libc++) and a configured default
# build; the windows build is checked too when it is configured.
#
#   scripts/check-includes.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=()
[ $# -eq 0 ] || jobs=("$@")

# The newest clang whose own libc++ headers are installed.
cxx="" libcxx=""
for v in $(ls -d /usr/lib/llvm-*/include/c++/v1 2>/dev/null | sed 's|^/usr/lib/llvm-\([0-9]*\)/.*|\1|' | sort -rn); do
  if command -v "clang++-$v" >/dev/null; then
    cxx=clang++-$v libcxx=/usr/lib/llvm-$v/include/c++/v1
    break
  fi
done
[ -n "$cxx" ] || { echo "check-includes.sh: no clang with libc++ headers; run ./scripts/setup.sh --ci" >&2; exit 1; }
[ -f build/compile_commands.json ] || { echo "check-includes.sh: configure the default build first" >&2; exit 1; }

builds="$PWD/build"
[ -f build-windows/compile_commands.json ] && builds+=";$PWD/build-windows"
# Every source again on each run: a header's change concerns all its users.
rm -rf build-includes
cmake "-DBUILDS=$builds" -DOUT="$PWD/build-includes" -DCXX="$cxx" -DLIBCXX="$libcxx" -P cmake/includeCheck.cmake
ninja -C build-includes -k 0 --quiet "${jobs[@]}" ||
  { echo "check-includes.sh: a source above lacks an include (compiled by $cxx against libc++)" >&2; exit 1; }
echo "check-includes.sh: every source includes what it uses ($cxx, libc++)"
