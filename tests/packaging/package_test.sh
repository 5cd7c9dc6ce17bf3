#!/usr/bin/env bash
# Checks of what a user installs: the tree `cmake --install` makes, the .deb
# that CPack makes of it, and the programs run from that .deb.
#
#   package_test.sh STEP BUILD_DIR WORK_DIR WINDOW(0|1) [EMULATOR]
#
# STEP install, deb and zip make what the other steps look at (CTest
# fixtures); EMULATOR runs the Windows programs. Exit 77 means skipped.
set -euo pipefail

step=$1 build=$2 work=$3 window=$4 emulator=${5:-}
root=$work/root
deb_dir=$work/deb
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is missing; scripts/setup.sh installs it"; }

# The pages of docs/ that are shipped, on both systems.
user_docs() {
  printf '%s\n' cli.md report.md station.md window.md serial-ports.md troubleshooting.md ARCHITECTURE.md window-ready.png \
    window-writing.png port-dialog.png window-gang.png window-win32-ready.png window-win32-writing.png
}

# Every relative link of the Markdown files below DIR leads to a file there.
check_links() {
  local dir=$1 status=0 md link target
  while IFS= read -r md; do
    while IFS= read -r link; do
      target=${link%%#*}
      [ -n "$target" ] || continue
      [ -e "$(dirname "$md")/$target" ] ||
        { echo "FAIL: ${md#"$dir"/} links $link, which is not shipped" >&2; status=1; }
    done < <(grep -o '](\([^)]*\))' "$md" | sed 's/^](\(.*\))$/\1/' | grep -vE '^(https?:|mailto:|#)' || true)
  done < <(find "$dir" -name '*.md' -o -name README.txt)
  return $status
}

# The files a user gets, below the prefix.
expected_files() {
  local programs=(kt6143r-flash kt6143r-radio)
  [ "$window" = 1 ] && programs+=(kt6143r)
  for p in "${programs[@]}"; do echo "bin/$p"; done
  local pages=(kt6143r-flash kt6143r-radio)
  [ "$window" = 1 ] && pages+=(kt6143r)
  for p in "${pages[@]}"; do echo "share/man/man1/$p.1.gz"; done
  echo share/bash-completion/completions/kt6143r-flash
  echo lib/systemd/system/kt6143r-station@.service
  echo lib/sysusers.d/kt6143r.conf
  echo share/zsh/vendor-completions/_kt6143r-flash
  for f in README.md copyright changelog.gz $(user_docs | sed 's|^|docs/|') \
           examples/60-kt6143r-modemmanager.rules examples/70-kt6143r-uaccess.rules; do
    echo "share/doc/kt6143r/$f"
  done
  if [ "$window" = 1 ]; then
    echo share/applications/kt6143r.desktop
    echo share/metainfo/io.github.kt6143r.kt6143r.metainfo.xml
    for s in 16 22 24 32 48 64 128 256; do echo "share/icons/hicolor/${s}x${s}/apps/kt6143r.png"; done
    echo share/icons/hicolor/scalable/apps/kt6143r.svg
  fi
}

# The files of the Windows zip, below its top folder.
expected_zip_files() {
  echo README.txt
  echo LICENSE.txt
  echo kt6143r-flash.exe
  [ "$window" = 1 ] && echo kt6143r.exe
  for f in $(user_docs) kt6143r-flash.txt kt6143r-radio.txt; do
    echo "docs/$f"
  done
  [ "$window" = 1 ] && echo docs/kt6143r.txt
  return 0
}

the_zip() {
  local zips=("$work"/zip/kt6143r-*-windows.zip)
  [ -f "${zips[0]}" ] || fail "no zip in $work/zip (the package step did not run or failed)"
  echo "${zips[0]}"
}

the_msi() {
  local msis=("$work"/msi/kt6143r-*-windows.msi)
  [ -f "${msis[0]}" ] || fail "no installer in $work/msi (the msi step did not run or failed)"
  echo "${msis[0]}"
}

the_deb() {
  local debs=("$deb_dir"/kt6143r_*.deb)
  [ -f "${debs[0]}" ] || fail "no .deb in $deb_dir (the package step did not run or failed)"
  echo "${debs[0]}"
}

# A manual page as plain text: no hyphenation and long lines, so that an
# option is never split across lines.
man_text() {
  zcat "$1" | groff -man -Tascii -rHY=0 -rLL=250n -P-cbou 2>/dev/null
}

# The option names that start option lines, one a line: "  -q, --quiet   ...",
# "--port N", "--simulate[=FAULTS]". The tag ends where two blanks do.
option_names() {
  sed -n 's/^[[:space:]]*\(-.*\)$/\1/p' | sed 's/  .*//' | while IFS= read -r tag; do
    while [[ $tag =~ ^(-[A-Za-z]|--[a-z][a-z0-9-]*)[^,]*(,[[:space:]]*(.*))?$ ]]; do
      echo "${BASH_REMATCH[1]}"
      tag=${BASH_REMATCH[3]}
    done
  done | sort -u
}

# Exit statuses: the numbers that start the lines of a table.
status_numbers() {
  sed -n 's/^[[:space:]]*\([0-9]\{1,3\}\)[[:space:]].*/\1/p' | sort -n -u
}

# same_list WHAT HELP_NAME HELP_LIST DOC_NAME DOC_LIST: each item of either
# list is in the other; a line for each one missing, status 1 if any is.
same_list() {
  local what=$1 help_name=$2 help_list=$3 doc_name=$4 doc_list=$5 status=0 i
  [ -n "$doc_list" ] || { echo "FAIL: found no $what in $doc_name" >&2; return 1; }
  for i in $help_list; do
    grep -qxF -- "$i" <<<"$doc_list" || { echo "FAIL: $doc_name lacks $what $i, which $help_name lists" >&2; status=1; }
  done
  for i in $doc_list; do
    grep -qxF -- "$i" <<<"$help_list" || { echo "FAIL: $doc_name lists $what $i, which $help_name does not" >&2; status=1; }
  done
  return $status
}

# The options and exit statuses of a Markdown page's tables: the first cell
# of the rows after "| option |", the numbers of the rows after "| status |".
markdown_options() {
  sed -n '/^| option |/,/^$/p' "$1" | cut -d'|' -f2 | grep -oE '`(-[A-Za-z]|--[a-z][a-z0-9-]*)' | tr -d '`' | sort -u
}
markdown_statuses() {
  sed -n '/^| status |/,/^$/p' "$1" | sed -n 's/^| \([0-9]\{1,3\}\) |.*/\1/p' | sort -n -u
}

# The options and exit statuses of a page written for Windows (docs/win/).
text_page_options() {
  sed -n '/^OPTIONS/,/^[A-Z]/p' "$1" | option_names
}
text_page_statuses() {
  sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$1" | status_numbers
}

case $step in
install)
  rm -rf "$root"
  DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
  ;;

files)
  diff -u <(expected_files | sort) <(cd "$root/usr" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
    fail "the installed files differ from the list above (- expected, + installed)"
  check_links "$root/usr/share/doc/kt6143r" || fail "the installed docs link files that are not installed"
  # The programs run for anyone; nothing installed is writable by others.
  bad=$(find "$root" \( -perm -o+w -o \( -path '*/bin/*' ! -perm -a+x \) \) -print)
  [ -z "$bad" ] || fail "wrong permissions: $bad"
  ;;

systemd)
  # The station's unit as systemd reads it; the program it runs is in the tree.
  command -v systemd-analyze >/dev/null || { echo "no systemd-analyze here: skipped"; exit 77; }
  unit=$root/usr/lib/systemd/system/kt6143r-station@.service
  out=$(systemd-analyze verify --man=no "$unit" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify says: $out"
  grep -q 'exec /usr/bin/kt6143r-flash ' "$unit" && [ -x "$root/usr/bin/kt6143r-flash" ] ||
    fail "the unit does not run the installed kt6143r-flash"
  grep -qx 'm kt6143r-station dialout' "$root/usr/lib/sysusers.d/kt6143r.conf" || fail "the station user is not in dialout"
  ;;

desktop)
  need desktop-file-validate
  # Hints count too: they name what a menu would show wrongly.
  out=$(desktop-file-validate "$root/usr/share/applications/kt6143r.desktop" 2>&1) || fail "$out"
  [ -z "$out" ] || fail "desktop-file-validate says: $out"
  ;;

metainfo)
  need appstreamcli
  file=$root/usr/share/metainfo/io.github.kt6143r.kt6143r.metainfo.xml
  rc=0
  out=$(appstreamcli validate --no-net --no-color --pedantic "$file" 2>&1) || rc=$?
  echo "$out"
  [ $rc -eq 0 ] || fail "appstreamcli ended with status $rc"
  # The developer is written both ways, for AppStream 0.16 and 1.0, and each
  # version notes the other's form; every other finding fails the test.
  others=$(echo "$out" | grep -E '^[EWI]: ' | grep -vE 'unknown-tag developer$|developer-name-tag-deprecated' || true)
  [ -z "$others" ] || fail "appstreamcli: $others"
  # The newest release is this version, from the changelog.
  version=$(sed -n '1s/^kt6143r (\([^)]*\)).*/\1/p' "$here/../../packaging/changelog")
  first=$(grep -o '<release version="[^"]*"' "$file" | head -n 1)
  [ "$first" = "<release version=\"$version\"" ] || fail "newest release: $first, the changelog's: $version"
  grep -q '<provides>' "$file" && grep -q '<id>kt6143r</id>' "$file" || fail "the old id kt6143r is not provided"
  for shot in $(grep -o '/docs/[a-z-]*\.png' "$file"); do
    [ -f "$root/usr/share/doc/kt6143r$shot" ] || fail "the screenshot $shot is not among the docs"
  done
  ;;

manpages)
  need groff
  export QT_QPA_PLATFORM=offscreen
  status=0
  for p in kt6143r kt6143r-flash kt6143r-radio; do
    exe=$root/usr/bin/$p
    [ -x "$exe" ] || continue
    page=$root/usr/share/man/man1/$p.1.gz
    help=$("$exe" --help 2>&1) || fail "$p --help ended with status $?"
    text=$(man_text "$page")
    [ -n "$text" ] || fail "$p(1) renders to nothing"
    documented=$(echo "$text" | option_names)
    listed=$(echo "$help" | option_names)
    [ -n "$listed" ] || fail "found no options in '$p --help'"
    for o in $listed; do
      grep -qxF -- "$o" <<<"$documented" ||
        { echo "FAIL: $p(1) does not document $o, which '$p --help' lists: add it to docs/man/$p.1" >&2; status=1; }
    done
    if grep -q '^Exit status:' <<<"$help"; then
      from_help=$(sed -n '/^Exit status:/,$p' <<<"$help" | status_numbers)
      from_man=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$text" | status_numbers)
      for n in $from_help; do
        grep -qx "$n" <<<"$from_man" ||
          { echo "FAIL: $p(1) lacks exit status $n, which '$p --help' lists: add it to docs/man/$p.1" >&2; status=1; }
      done
      for n in $from_man; do
        grep -qx "$n" <<<"$from_help" ||
          { echo "FAIL: $p(1) lists exit status $n, which '$p --help' does not" >&2; status=1; }
      done
    fi
    grep -q '^EXIT STATUS' <<<"$text" || { echo "FAIL: $p(1) has no EXIT STATUS" >&2; status=1; }
  done
  # docs/cli.md's tables too, both ways: an option or status that --help
  # has and the page lacks, or the other way round, fails.
  help=$("$root/usr/bin/kt6143r-flash" --help)
  cli_md=$root/usr/share/doc/kt6143r/docs/cli.md
  same_list option "'kt6143r-flash --help'" "$(option_names <<<"$help")" docs/cli.md "$(markdown_options "$cli_md")" ||
    status=1
  same_list "exit status" "'kt6143r-flash --help'" "$(sed -n '/^Exit status:/,$p' <<<"$help" | status_numbers)" \
    docs/cli.md "$(markdown_statuses "$cli_md")" || status=1
  exit $status
  ;;

completion)
  # Every option of --help completes, in bash and in zsh; bash's function
  # completes a prefix and the fault rows of --simulate.
  bash_file=$root/usr/share/bash-completion/completions/kt6143r-flash
  zsh_file=$root/usr/share/zsh/vendor-completions/_kt6143r-flash
  options=$("$root/usr/bin/kt6143r-flash" --help | option_names)
  [ -n "$options" ] || fail "found no options in 'kt6143r-flash --help'"
  status=0
  for o in $options; do
    grep -qE -- "(^|[^a-z-])$o([^a-z-]|\$)" "$bash_file" || { echo "FAIL: bash does not complete $o" >&2; status=1; }
    grep -qE -- "(^|[^a-z-])$o([^a-z-]|\$)" "$zsh_file" || { echo "FAIL: zsh does not complete $o" >&2; status=1; }
  done
  complete_words() {  # complete_words WORD...: what bash offers for the last word
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kt6143r_flash; printf "%s\n" "${COMPREPLY[@]}"' \
      complete "$bash_file" kt6143r-flash "$@"
  }
  [ "$(complete_words --po)" = --port ] || fail "bash completes --po as: $(complete_words --po)"
  [ "$(complete_words -l --js)" = --json ] || fail "bash completes --js as: $(complete_words -l --js)"
  # As typed, bash cuts the word at "=": "--simulate", "=", "ins"; the
  # whole word is what a COMP_WORDBREAKS without "=" gives.
  [ "$(complete_words --simulate = ins)" = instant ] ||
    fail "bash completes --simulate=ins as: $(complete_words --simulate = ins)"
  [ "$(complete_words --simulate = instant,sil)" = instant,silent@ ] ||
    fail "bash completes --simulate=instant,sil as: $(complete_words --simulate = instant,sil)"
  [ "$(complete_words --simulate=ins)" = --simulate=instant ] ||
    fail "bash completes the word --simulate=ins as: $(complete_words --simulate=ins)"
  [[ $(complete_words --device s) == sim* ]] || fail "bash completes --device s as: $(complete_words --device s)"
  if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh cannot read $zsh_file"
  fi
  exit $status
  ;;

deb)
  rm -rf "$deb_dir"
  export SOURCE_DATE_EPOCH
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$here/../../packaging/changelog" -STimestamp)
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$deb_dir" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  deb=$(the_deb)
  ls -l "$deb"
  # Packed again a second later: the same bytes (the files' times are the
  # changelog's).
  sleep 1
  rm -rf "$work/deb-again"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb-again" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed the second time"; }
  cmp "$deb" "$work/deb-again/$(basename "$deb")" || fail "packing the same tree twice gave two different .debs"
  rm -rf "$work/deb-again"
  ;;

deb-contents)
  deb=$(the_deb)
  diff -u <(expected_files | sed 's|^|./usr/|' | sort) \
          <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort) ||
    fail "the .deb's files differ from the list above (- expected, + in the .deb)"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = kt6143r ] || fail "Package: $(field Package)"
  [ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
  [ -z "$(field Homepage)" ] || fail "a Homepage was set: $(field Homepage)"
  depends=$(field Depends)
  for d in libc6 libstdc++6; do
    [[ $depends == *"$d "* ]] || fail "Depends lacks $d: $depends"
  done
  if [ "$window" = 1 ]; then
    for d in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
      [[ $depends == *"$d"* ]] || fail "Depends lacks $d: $depends"
    done
  fi
  description=$(field Description)
  [[ $description == *dialout* ]] || fail "the description does not mention the dialout group"
  # CPack writes some characters as XML entities (an apostrophe as &apos;).
  ! grep -qE '&[a-z]+;' <<<"$description" || fail "the description has XML entities: $description"
  # Nothing runs at install time: no maintainer scripts at all.
  dpkg-deb -e "$deb" "$work/control"
  scripts=$(cd "$work/control" && ls | grep -vxE 'control|md5sums' || true)
  [ -z "$scripts" ] || fail "maintainer files in the .deb: $scripts"
  # Stripped: a shipped program carries no debugging sections.
  dpkg-deb -x "$deb" "$work/strip-check"
  # Hardened as Debian builds its own: read-only relocations bound at start,
  # the stack protector, and the fortified forms of the C library's calls.
  for exe in "$work"/strip-check/usr/bin/*; do
    name=$(basename "$exe")
    ! readelf -S "$exe" | grep -q '\.debug_info' || fail "$name is not stripped"
    readelf -lW "$exe" | grep -q GNU_RELRO || fail "$name has no RELRO segment"
    readelf -d "$exe" | grep -q 'FLAGS.*NOW' || fail "$name is not linked with -z now"
    symbols=$(readelf --dyn-syms -W "$exe")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
    grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$name calls no fortified function (_FORTIFY_SOURCE)"
  done
  rm -rf "$work/strip-check" "$work/control"
  ;;

lintian)
  command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
  deb=$(the_deb)
  # Warnings and notes are printed for the record; errors fail.
  lintian --display-info --pedantic --fail-on error "$deb"
  ;;

run-unpacked)
  deb=$(the_deb)
  x=$work/unpacked
  rm -rf "$x" && mkdir -p "$x/config" "$x/runtime" && chmod 700 "$x/runtime"
  dpkg-deb -x "$deb" "$x/tree"
  bin=$x/tree/usr/bin
  # A private settings and runtime directory and a single-instance scope of
  # its own: the user's own, and a window the user has open, do not matter.
  export XDG_CONFIG_HOME=$x/config XDG_STATE_HOME=$x/state XDG_RUNTIME_DIR=$x/runtime QT_QPA_PLATFORM=offscreen
  export KT6143R_INSTANCE_SCOPE=package-run-unpacked-$$
  version=$(dpkg-deb -f "$deb" Version)
  for p in kt6143r-flash kt6143r-radio kt6143r; do
    [ -x "$bin/$p" ] || continue
    v=$("$bin/$p" --version) || fail "$p --version ended with status $?"
    [ "$v" = "$p $version" ] || fail "$p --version says '$v', the package is $version"
  done
  "$bin/kt6143r-radio" --help >/dev/null 2>&1 || fail "kt6143r-radio --help ended with status $?"
  # The settings file a fixture names for itself: --config, or the variable.
  printf '[Global]\nComPort=4\n' >"$x/fixture.ini"
  head=$(KT6143R_CONFIG=$x/fixture.ini "$bin/kt6143r-flash" -l | head -n 2)
  [ "$(head -n 1 <<<"$head")" = "Settings file: $x/fixture.ini" ] || fail "kt6143r-flash -l with KT6143R_CONFIG: $head"
  [[ $(tail -n 1 <<<"$head") == "COM "*DEVICE*"USB ID"*PRODUCT*SERIAL*DRIVER ]] || fail "no header in: $head"
  json=$("$bin/kt6143r-flash" -l --json --config "$x/fixture.ini")
  [[ $json == '{"settings_file":"'"$x"'/fixture.ini","ports":['* ]] || fail "kt6143r-flash -l --json: $json"
  rc=0
  err=$("$bin/kt6143r-flash" --config "$x/missing.ini" --simulate=instant 2>&1 </dev/null) || rc=$?
  [ $rc -eq 1 ] && [[ $err == *"cannot read the settings file $x/missing.ini"* ]] ||
    fail "a missing --config file: status $rc, '$err'"
  # A whole write into the simulated radio, every block acknowledged; the
  # wire time left out, so it takes seconds rather than the 40 s of 38400 baud.
  out=$("$bin/kt6143r-flash" --simulate=instant --report "$x/report.jsonl" </dev/null) ||
    fail "kt6143r-flash --simulate=instant ended with status $?"
  tail -n 3 <<<"$out"
  [[ $(tail -n 1 <<<"$out") == "Completed (No.1)." ]] || fail "the simulated write did not complete"
  grep -q '"result":"written"' "$x/report.jsonl" || fail "report: $(cat "$x/report.jsonl")"
  if [ -x "$bin/kt6143r" ]; then
    # The window from the package reaches Ready and closes as Exit does. Its
    # picture at Ready shows that it ran: a second copy would end at once
    # with status 0.
    timeout 60 "$bin/kt6143r" --simulate --shot 7:"$x/ready.png" --quit-when 7 ||
      fail "the window ended with status $?"
    [ -s "$x/ready.png" ] || fail "the window ended without reaching Ready (did another copy run?)"
  fi
  ;;

settings-place)
  # Where the programs of the .deb keep their settings: beside them in a copy
  # the user owns (the unpacked tree), and in the user's configuration
  # directory once they are installed, even for root. The installed package
  # is the same tree mounted on /usr/local/bin in a mount namespace of this
  # test's own, so nothing is installed on the machine.
  deb=$(the_deb)
  x=$work/settings-place
  rm -rf "$x" && mkdir -p "$x/config" "$x/runtime" && chmod 700 "$x/runtime"
  dpkg-deb -x "$deb" "$x/tree"
  bin=$x/tree/usr/bin
  export XDG_CONFIG_HOME=$x/config XDG_STATE_HOME=$x/state XDG_RUNTIME_DIR=$x/runtime QT_QPA_PLATFORM=offscreen
  export KT6143R_INSTANCE_SCOPE=package-settings-place-$$
  ns=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || ns+=(--map-root-user)
  "${ns[@]}" true 2>/dev/null || { echo "no mount namespace here (${ns[*]}): skipped"; exit 77; }
  # The installed programs read the user's file: its port leads to a device
  # of its own name, the decoy's beside the programs to another.
  mkdir -p "$x/config/kt6143r"
  printf '[Global]\nComPort=5\n[Ports]\nCOM5=/dev/kt6143r-users-file\n' >"$x/config/kt6143r/kt6143r.INI"
  printf '[Global]\nComPort=9\n[Ports]\nCOM9=/dev/kt6143r-beside-the-program\n' >"$bin/kt6143r.INI"
  "${ns[@]}" bash -c '
    set -e
    mount --bind "$1" /usr/local/bin
    out=$(/usr/local/bin/kt6143r-flash -v </dev/null 2>&1) || true
    grep -q /dev/kt6143r-users-file <<<"$out" || { echo "$out" | head -n 8; exit 1; }
    if [ -x /usr/local/bin/kt6143r ]; then
      rm "$2/kt6143r.INI"
      timeout 60 /usr/local/bin/kt6143r --simulate --quit-when 7
      [ ! -e "$2/kt6143r.INI" ] || { echo "the installed window wrote $2/kt6143r.INI"; exit 1; }
    fi' settings-place "$bin" "$x/tree/usr/bin" ||
    fail "the installed programs used a settings file beside them"
  if [ -x "$bin/kt6143r" ]; then
    grep -q '^ComPort=' "$x/config/kt6143r/kt6143r.INI" || fail "the installed window did not keep its port"
    # The unpacked tree is the user's own copy: its settings stay beside it.
    rm -f "$bin/kt6143r.INI"
    timeout 60 "$bin/kt6143r" --simulate --quit-when 7 || fail "the window ended with status $?"
    [ -f "$bin/kt6143r.INI" ] || fail "the user's own copy did not keep its settings beside it"
  fi
  rm -rf "$x"
  ;;

installed)
  # The package installed with dpkg, as root, in a mount namespace whose
  # /usr, /etc, /var and /root are overlays on a tmpfs of its own: the machine
  # keeps nothing. The window and the writer, run as root from /usr/bin,
  # keep and read root's settings in /root/.config, never in /usr/bin, and
  # purging leaves no file of the package's behind.
  deb=$(the_deb)
  [ "$(id -u)" -eq 0 ] || { echo "needs root for dpkg: skipped"; exit 77; }
  x=$work/installed
  rm -rf "$x" && mkdir -p "$x"
  unshare --mount true 2>/dev/null || { echo "no mount namespace here: skipped"; exit 77; }
  rc=0
  unshare --mount bash -c '
    set -u
    x=$1 deb=$2 window=$3
    mount -t tmpfs tmpfs "$x" || exit 77
    for d in usr etc var root; do
      mkdir -p "$x/$d/up" "$x/$d/work"
      mount -t overlay overlay -o "lowerdir=/$d,upperdir=$x/$d/up,workdir=$x/$d/work" "/$d" || exit 77
    done
    # What an earlier copy on this machine left, gone from the overlays only,
    # so that what the checks find is this run'"'"'s.
    rm -f /usr/bin/kt6143r.INI /root/.config/kt6143r/kt6143r.INI
    dpkg -i "$deb" >"$x/dpkg.log" 2>&1 || { cat "$x/dpkg.log"; echo "FAIL: dpkg -i"; exit 1; }
    export HOME=/root QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$x/runtime KT6143R_INSTANCE_SCOPE=package-installed-$$
    unset XDG_CONFIG_HOME
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    if [ "$window" = 1 ]; then
      timeout 60 /usr/bin/kt6143r --simulate --quit-when 7 2>/dev/null || { echo "FAIL: the window ended with $?"; exit 1; }
      [ ! -e /usr/bin/kt6143r.INI ] || { echo "FAIL: the installed window wrote /usr/bin/kt6143r.INI"; exit 1; }
      grep -q "^ComPort=" /root/.config/kt6143r/kt6143r.INI || { echo "FAIL: root kept no settings"; exit 1; }
    fi
    head=$(/usr/bin/kt6143r-flash -l | head -n 1)
    [ "$head" = "Settings file: /root/.config/kt6143r/kt6143r.INI" ] ||
      [ "$window" = 0 ] || { echo "FAIL: kt6143r-flash -l as root: $head"; exit 1; }
    dpkg --purge kt6143r >>"$x/dpkg.log" 2>&1 || { cat "$x/dpkg.log"; echo "FAIL: dpkg --purge"; exit 1; }
    # A file removed that the machine itself has (the package installed on
    # it too) leaves a whiteout, a character device, in the upper layer.
    left=$(cd "$x/usr/up" && find . -path "*kt6143r*" ! -type c | head -n 5)
    [ -z "$left" ] || { echo "FAIL: left in /usr after purge: $left"; exit 1; }
  ' installed "$x" "$deb" "$window" || rc=$?
  [ $rc -eq 77 ] && { echo "no overlay mounts here: skipped"; exit 77; }
  [ $rc -eq 0 ] || fail "the installed package (above)"
  rm -rf "$x"
  ;;

zip)
  rm -rf "$work/zip"
  cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$work/zip" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  ls -l "$(the_zip)"
  ;;

zip-contents)
  zip=$(the_zip)
  top=$(basename "$zip" .zip)
  diff -u <(expected_zip_files | sed "s|^|$top/|" | sort) \
          <(cmake -E tar tf "$zip" | grep -v '/$' | sort) ||
    fail "the zip's files differ from the list above (- expected, + in the zip)"
  # Text for Windows: the manual pages end their lines with CR LF.
  x=$work/zip-text && rm -rf "$x" && mkdir -p "$x"
  (cd "$x" && cmake -E tar xf "$zip")
  check_links "$x/$top" || fail "the zip's docs link files that are not in the zip"
  # The README's size of the exes holds for every exe: a range, since
  # Debian 12's and 13's compilers give exes some 15 % apart.
  said=$(grep -o 'exe (between [0-9.]* and [0-9.]* MB)' "$here/../../README.md" | grep -o '[0-9.][0-9.]*' | tr '\n' ' ' || true)
  read -r low high <<<"$said"
  [ -n "${high:-}" ] || fail "README.md says no size of the exes"
  for exe in "$x/$top"/*.exe; do
    size=$(stat -c %s "$exe")
    awk -v b="$size" -v lo="$low" -v hi="$high" 'BEGIN { exit !(b / 1e6 >= lo && b / 1e6 < hi) }' ||
      fail "README.md says the exes are between $low and $high MB; $(basename "$exe") is $size bytes"
  done
  # Every text file, the licence and the Markdown pages too, for Notepad:
  # each line ends in CR LF, the last one included.
  while IFS= read -r t; do
    lines=$(wc -l <"$t")
    crlf=$(grep -c $'\r$' "$t" || true)
    [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] && [ "$(tail -c 1 "$t" | od -An -c | tr -d ' ')" = '\n' ] ||
      fail "${t#"$x/$top"/}: $crlf of $lines lines end in CR LF"
  done < <(find "$x/$top" -type f ! -name '*.exe' ! -name '*.png')
  # The README and the programs' pages speak of Windows: no Linux groups,
  # devices, places or commands.
  for t in "$x/$top"/README.txt "$x/$top"/docs/kt6143r-flash.txt "$x/$top"/docs/kt6143r.txt; do
    [ -f "$t" ] || continue
    ! grep -nE 'dialout|usermod|ModemManager|XDG_CONFIG_HOME|/dev/tty|\.config/|PNG|sudo|setup\.sh|apt |Debian' "$t" ||
      fail "$(basename "$t") speaks of Linux"
  done
  # The README is plain text: no Markdown a technician would read as
  # clutter (code fences, bold, links, headings, inline code).
  ! grep -nE '```|\*\*|\]\(|^#|`' "$x/$top/README.txt" || fail "README.txt has Markdown in it"
  for words in 'kt6143r.exe' 'Device Manager' 'Ports (COM & LPT)' FTDI Prolific CP210x CH340 cmd.exe PowerShell \
               '%APPDATA%\kt6143r\kt6143r.INI' 'docs\troubleshooting.md' LICENSE.txt firmware; do
    grep -qF -- "$words" "$x/$top/README.txt" || fail "README.txt does not say '$words'"
  done
  rm -rf "$x"
  ;;

zip-run)
  zip=$(the_zip)
  [ -n "$emulator" ] || { echo "no emulator for Windows programs: skipped"; exit 77; }
  x=$work/zip-run && rm -rf "$x" && mkdir -p "$x"
  (cd "$x" && cmake -E tar xf "$zip")
  dir=$x/$(basename "$zip" .zip)
  v=$(cd "$dir" && "$emulator" ./kt6143r-flash.exe --version | tr -d '\r') || fail "kt6143r-flash.exe --version failed"
  [[ $v == "kt6143r-flash "* ]] || fail "kt6143r-flash.exe --version says '$v'"
  # The exe's own help, as "/?" and "/h" give it too, against the zip's page
  # of the program and its README: every option and exit status, both ways.
  help=$(cd "$dir" && "$emulator" ./kt6143r-flash.exe --help | tr -d '\r') || fail "kt6143r-flash.exe --help failed"
  for ask in /? /h; do
    [ "$(cd "$dir" && "$emulator" ./kt6143r-flash.exe "$ask" | tr -d '\r')" = "$help" ] ||
      fail "kt6143r-flash.exe $ask does not show the help"
  done
  page=$dir/docs/kt6143r-flash.txt
  help_statuses=$(sed -n '/^Exit status:/,$p' <<<"$help" | status_numbers)
  status=0
  same_list option "'kt6143r-flash.exe --help'" "$(option_names <<<"$help")" docs/kt6143r-flash.txt \
    "$(tr -d '\r' <"$page" | text_page_options /dev/stdin)" || status=1
  same_list "exit status" "'kt6143r-flash.exe --help'" "$help_statuses" docs/kt6143r-flash.txt \
    "$(tr -d '\r' <"$page" | text_page_statuses /dev/stdin)" || status=1
  for n in $(tr -d '\r' <"$dir/README.txt" | sed -n '/^EXIT STATUSES/,/^[A-Z]/p' | status_numbers); do
    grep -qx "$n" <<<"$help_statuses" || { echo "FAIL: README.txt lists exit status $n, which --help does not" >&2; status=1; }
  done
  [ $status -eq 0 ] || fail "the zip's pages and the exe's help differ (above)"
  # A whole write into the simulated radio from the unpacked folder.
  out=$(cd "$dir" && "$emulator" ./kt6143r-flash.exe --simulate=instant </dev/null | tr -d '\r') ||
    fail "kt6143r-flash.exe --simulate=instant ended with status $?"
  [[ $(tail -n 1 <<<"$out") == "Completed (No.1)." ]] || fail "the simulated write did not complete: $(tail -n 5 <<<"$out")"
  rm -rf "$x"
  ;;

msi)
  need wixl
  rm -rf "$work/msi" && mkdir -p "$work/msi"
  cmake --build "$build" --target kt6143r_msi >"$work/msi.log" 2>&1 || { cat "$work/msi.log" >&2; fail "wixl failed"; }
  cp "$build"/packaging/msi/kt6143r-*-windows.msi "$work/msi/"
  ls -l "$work"/msi/*.msi
  ;;

msi-tables)
  need msiinfo
  msi=$(the_msi)
  table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
  property() { table Property | awk -F'\t' -v p="$1" '$1 == p { print $2 }'; }
  version=$(sed -n '1s/^kt6143r (\([^)]*\)).*/\1/p' "$here/../../packaging/changelog")
  [ "$(property ProductVersion)" = "$version" ] || fail "ProductVersion $(property ProductVersion), the changelog's $version"
  [ "$(property ProductName)" = "KT-6143R firmware writer" ] || fail "ProductName: $(property ProductName)"
  [ -n "$(property Manufacturer)" ] || fail "no Manufacturer (the publisher in the installed programs)"
  # For the current user, with no administrator: no ALLUSERS, and the
  # summary's word count says that no elevation is needed (bit 8).
  [ -z "$(property ALLUSERS)" ] || fail "ALLUSERS is $(property ALLUSERS): not a per-user package"
  words=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
  [ -n "$words" ] && [ $((words & 8)) -eq 8 ] || fail "the summary asks for elevation (word count $words)"
  # Into %LOCALAPPDATA%\Programs\kt6143r, the place for per-user programs.
  dirs=$(table Directory)
  grep -qP '^INSTALLDIR\tUserPrograms\tkt6143r$' <<<"$dirs" && grep -qP '^UserPrograms\tLocalAppDataFolder\tPrograms$' <<<"$dirs" ||
    fail "not installed below %LOCALAPPDATA%\\Programs: $dirs"
  # The same upgrade code in every version, found and removed on upgrading,
  # and a newer version installed is not replaced by an older one.
  code=$(property UpgradeCode)
  [ "$code" = "{0EEF2339-52E1-4725-9557-589718FB5A21}" ] || fail "UpgradeCode changed: $code"
  upgrade=$(table Upgrade)
  grep -qP "^\\Q$code\\E\\t\\t$version\\t" <<<"$upgrade" || fail "no upgrade of older versions: $upgrade"
  grep -qP "^\\Q$code\\E\\t$version\\t" <<<"$upgrade" || fail "no guard against a downgrade: $upgrade"
  table InstallExecuteSequence | grep -qP '^RemoveExistingProducts\t' || fail "the old version is never removed"
  # The Start menu: the window, and a command prompt with the writer on its PATH.
  shortcuts=$(table Shortcut)
  grep -qP '^WindowShortcut\tMenuDir\t[^\t]*\tShortcuts\t\[INSTALLDIR\]kt6143r\.exe\t' <<<"$shortcuts" ||
    fail "no shortcut to the window: $shortcuts"
  grep -qP '^PromptShortcut\tMenuDir\t[^\t]*\tShortcuts\t\[SystemFolder\]cmd\.exe\t/k "\[INSTALLDIR\]kt6143r-prompt\.cmd"\t' <<<"$shortcuts" ||
    fail "no shortcut to the command prompt: $shortcuts"
  grep -qP '^MenuDir\tProgramMenuFolder\t' <<<"$dirs" || fail "the shortcuts are not in the Start menu: $dirs"
  # The marker that sends the installed programs' settings to %APPDATA%.
  table File | grep -qP '^kt6143r\.installed\tPrograms\tkt6143r\.installed\t' || fail "no kt6143r.installed"
  ;;

msi-install)
  msi=$(the_msi)
  [ -n "$emulator" ] || { echo "no emulator for Windows programs: skipped"; exit 77; }
  display=$(dirname "$emulator")/wineDisplay.sh
  x=$work/msi-install && rm -rf "$x" && mkdir -p "$x/home"
  # Wine's shortcuts for the Linux desktop go into this test's own home.
  export HOME=$x/home XDG_DATA_HOME=$x/home/share XDG_CONFIG_HOME=$x/home/config
  export KT6143R_INSTANCE_SCOPE=package-msi-install-$$
  unset DISPLAY
  # wineDisplay.sh runs headless in PREFIX-headless, wineRun.sh there too.
  prefix=$x/wine
  wine_in() { "$emulator" --prefix "$prefix-headless" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
  cp "$msi" "$x/"
  name=$(basename "$msi")
  (cd "$x" && "$display" --prefix "$prefix" msiexec /i "$name" /qn </dev/null >/dev/null 2>&1) || fail "msiexec /i ended with status $?"
  users=$prefix-headless/drive_c/users
  dir=$(echo "$users"/*/AppData/Local/Programs/kt6143r)
  [ -d "$dir" ] || fail "nothing in %LOCALAPPDATA%\\Programs\\kt6143r"
  profile=${dir%/AppData/Local/Programs/kt6143r}
  for f in kt6143r.exe kt6143r-flash.exe kt6143r.installed kt6143r-prompt.cmd README.txt LICENSE.txt docs/kt6143r-flash.txt; do
    [ -f "$dir/$f" ] || fail "$f was not installed"
  done
  menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KT-6143R firmware writer"
  for s in "KT-6143R firmware writer" "KT-6143R command prompt"; do
    [ -f "$menu/$s.lnk" ] || fail "no Start-menu shortcut '$s'"
  done
  # An entry in the installed programs, with version and publisher.
  code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
  entry=""
  # Wine keeps it under HKLM, Windows a per-user install's in the user's
  # part of the installer's data: either place.
  for root in HKCU HKLM; do
    entry=$(wine_in reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code") && break
    entry=""
  done
  version=$(sed -n '1s/^kt6143r (\([^)]*\)).*/\1/p' "$here/../../packaging/changelog")
  grep -qE "DisplayName +REG_SZ +KT-6143R firmware writer$" <<<"$entry" &&
    grep -qE "DisplayVersion +REG_SZ +$version$" <<<"$entry" && grep -qE "Publisher +REG_SZ +[^ ]" <<<"$entry" ||
    fail "no entry in the installed programs for $code: $entry"
  # The command prompt's script puts the writer on the PATH.
  v=$(cd "$x" && wine_in cmd /c "C:\\users\\$(basename "$profile")\\AppData\\Local\\Programs\\kt6143r\\kt6143r-prompt.cmd >nul & kt6143r-flash.exe --version")
  [ "$v" = "kt6143r-flash $version" ] || fail "kt6143r-flash.exe on the prompt's PATH says '$v'"
  # The installed window writes the simulated radio and keeps its port in
  # %APPDATA%, though its own folder is writable.
  timeout 120 "$display" --prefix "$prefix" "$dir/kt6143r.exe" --simulate=instant --port 4 --auto-start --quit-when 39 \
    </dev/null >/dev/null 2>&1 || fail "the installed window ended with status $? (no completed write)"
  settings=$profile/AppData/Roaming/kt6143r/kt6143r.INI
  tr -d '\r' <"$settings" 2>/dev/null | grep -qx 'ComPort=4' || fail "the installed window kept no port in %APPDATA%"
  [ ! -e "$dir/kt6143r.INI" ] || fail "the installed window wrote its settings beside the exe"
  grep -q '"program":"window"' "$profile/AppData/Local/kt6143r/units.jsonl" 2>/dev/null ||
    fail "the installed window kept no station record in %LOCALAPPDATA%"
  # The installed writer reads that file.
  head=$(wine_in "$dir/kt6143r-flash.exe" -l | head -n 1)
  [[ $head == "Settings file: C:\\users\\"*"\\AppData\\Roaming\\kt6143r\\kt6143r.INI" ]] || fail "kt6143r-flash -l: $head"
  # A later version's installer replaces this one: one entry left, the new
  # version's, its files in place and the settings kept.
  next_code="{6B1C0D52-7E8A-4F8E-9A43-2D5E0C7B9F11}"
  sh "$build/packaging/msi/wixl.sh" "$x/next.msi" 99.0.0 "$next_code" >/dev/null 2>&1 || fail "the next version's installer"
  (cd "$x" && "$display" --prefix "$prefix" msiexec /i next.msi /qn </dev/null >/dev/null 2>&1) ||
    fail "msiexec /i of the next version ended with status $?"
  ! wine_in reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" >/dev/null &&
    ! wine_in reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" >/dev/null ||
    fail "the older version is still installed beside the next one"
  entry=""
  for root in HKCU HKLM; do
    entry=$(wine_in reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$next_code") && break
    entry=""
  done
  grep -qE "DisplayVersion +REG_SZ +99\.0\.0$" <<<"$entry" || fail "the next version is not in the installed programs: $entry"
  [ -f "$dir/kt6143r.exe" ] && [ -f "$dir/kt6143r.installed" ] || fail "upgrading lost the programs"
  tr -d '\r' <"$settings" | grep -qx 'ComPort=4' || fail "upgrading lost the user's settings"
  # Uninstalling leaves the user's settings and station record, nothing else of ours.
  code=$next_code name=next.msi
  (cd "$x" && "$display" --prefix "$prefix" msiexec /x "$name" /qn </dev/null >/dev/null 2>&1) || fail "msiexec /x ended with status $?"
  # Names below drive_c only: the test's own folder may be named so too.
  left=$(cd "$prefix-headless/drive_c" && find . -ipath '*kt6143r*' ! -path "./${profile#*/drive_c/}/AppData/Roaming/kt6143r" \
           ! -path "./${settings#*/drive_c/}" ! -path "./${profile#*/drive_c/}/AppData/Local/kt6143r" \
           ! -path "./${profile#*/drive_c/}/AppData/Local/kt6143r/*")
  [ -z "$left" ] || fail "left after uninstalling: $left"
  [ -f "$settings" ] || fail "uninstalling removed the user's settings"
  for root in HKCU HKLM; do
    ! wine_in reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code" >/dev/null ||
      fail "still in the installed programs after uninstalling"
  done
  ! wine_in reg query 'HKCU\Software\kt6143r' >/dev/null || fail "HKCU\\Software\\kt6143r left after uninstalling"
  "$emulator" --prefix "$prefix-headless" wineserver -k 2>/dev/null || true
  rm -rf "$x"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
