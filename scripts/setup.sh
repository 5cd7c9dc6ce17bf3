#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the window need,
# on Debian 13 and Debian 12 alike, down to a minimal system. With --windows,
# also the mingw-w64 cross compiler, wine (to run the Windows build's tests),
# xvfb with the xauth that xvfb-run calls, msitools for the installer, and
# the GoogleTest sources the cross build compiles. With --fuzz, Clang and its
# libFuzzer, which scripts/fuzz.sh builds with. With --ci, also what CI's
# include check needs (clang and libc++, scripts/check-includes.sh).
# Idempotent and quiet when everything is present; uses apt-get only.
# Run it as root, or as a user who may use sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libgl-dev fonts-liberation
  dpkg-dev file desktop-file-utils appstream groff-base lintian
)

for arg in "$@"; do
  case "$arg" in
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth googletest wixl msitools) ;;
    --fuzz) packages+=(clang libclang-rt-dev) ;;
    --ci)
      # Debian 12's default clang (14) is older than the libc++ that can
      # leave out its transitive includes; later releases' default has it.
      if grep -qx 'VERSION_ID="12"' /etc/os-release 2>/dev/null; then
        packages+=(clang-16 libc++-16-dev)
      else
        packages+=(clang libc++-dev)
      fi
      ;;
    *) echo "usage: $0 [--windows] [--fuzz] [--ci]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    cat >&2 <<EOT
$0: these packages are missing: ${missing[*]}
Installing them needs root, and this system has no sudo. Run this script as
root instead, for example:  su -c '$0 $*'
(or install them yourself: apt-get install ${missing[*]})
EOT
    exit 1
  fi
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
# Through env: sudo passes no variable of the caller's on.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
