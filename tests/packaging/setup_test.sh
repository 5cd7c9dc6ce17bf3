#!/usr/bin/env bash
# scripts/setup.sh against stand-ins for id, dpkg-query, sudo and apt-get:
# every package missing, as root, through sudo (which, as Debian's does,
# passes on no variable), and as a user with no sudo at all.
#
#   setup_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail

src=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/bin"
for tool in bash cat grep env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
stub() { printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$work/bin/$1" && chmod +x "$work/bin/$1"; }
stub id 'echo "$KT_TEST_UID"'
stub dpkg-query 'exit 1'
stub apt-get 'echo "apt-get $1 DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} via=${KT_TEST_VIA:-}" >>"$KT_TEST_LOG"'
stub sudo 'exec env -i PATH="$PATH" KT_TEST_LOG="$KT_TEST_LOG" KT_TEST_VIA=sudo "$@"'

run() {  # run UID: setup.sh as that user; its output and status in $out, $rc
  : >"$work/log"
  rc=0
  out=$(KT_TEST_UID=$1 KT_TEST_LOG=$work/log PATH=$work/bin "$(command -v bash)" "$src/scripts/setup.sh" 2>&1) || rc=$?
}

run 0
[ $rc -eq 0 ] || fail "as root: status $rc: $out"
grep -qx 'apt-get install DEBIAN_FRONTEND=noninteractive via=' "$work/log" || fail "as root: $(cat "$work/log")"

run 1000
[ $rc -eq 0 ] || fail "through sudo: status $rc: $out"
grep -qx 'apt-get install DEBIAN_FRONTEND=noninteractive via=sudo' "$work/log" ||
  fail "through sudo, apt-get ran as: $(cat "$work/log")"

rm "$work/bin/sudo"
run 1000
[ $rc -eq 1 ] || fail "without sudo: status $rc: $out"
[[ $out == *"this system has no sudo. Run this script as"*"root instead"* ]] || fail "without sudo: $out"
[ ! -s "$work/log" ] || fail "without sudo, apt-get ran: $(cat "$work/log")"
rm -rf "$work"
echo "setup.sh: as root, through sudo and without sudo as expected"
