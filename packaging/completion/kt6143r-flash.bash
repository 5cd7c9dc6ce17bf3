# bash completion for kt6143r-flash: options, the COM numbers of the devices
# present (from --list-ports --json) with auto and all, devices and the USB
# identities of the adapters present, files and fault rows.

_kt6143r_flash_ports() {
    kt6143r-flash --list-ports --json 2>/dev/null | grep -o '"com":\[[0-9,]*\]' | tr -dc '0-9,\n' | tr ',' '\n' | sort -nu
    echo auto
    echo all
}

# The USB identity of each adapter present, as --list-ports gives it.
_kt6143r_flash_identities() {
    kt6143r-flash --list-ports --json 2>/dev/null | grep -o '"usb_identity":"[^"]*"' | cut -d'"' -f4
}

# _kt6143r_flash_faults PREFIX ROWS: the last of the comma-separated fault
# ROWS completed, the rows before it kept.
_kt6143r_flash_faults() {
    local rows=$2 last=${2##*,}
    mapfile -t COMPREPLY < <(compgen -P "$1${rows%"$last"}" -W "instant busy unseated= silent@ reply@ stray@ delay@ vanish@ stuck@ line-fail@ program-delay=" -- "$last")
    compopt -o nospace 2>/dev/null
}

_kt6143r_flash() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    # bash cuts "--simulate=ins" at the "=" (it is in COMP_WORDBREAKS) into
    # "--simulate", "=" and "ins": the option then ends in "=" and the word
    # to complete is what follows it.
    if [[ $cur == = ]]; then
        prev=$prev= cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD-2]}=
    fi
    local opts="-p --port --device --simulate --count --no-wait --keep-going --timeout --connect-attempts
                --wait-for-port -l --list-ports --json
                --config --trace --trace-max --report --station-record -q --quiet -v --verbose -h --help -V --version"
    COMPREPLY=()
    case $prev in
        -p|--port|--port=)
            mapfile -t COMPREPLY < <(compgen -W "$(_kt6143r_flash_ports)" -- "$cur")
            return ;;
        --device|--device=)
            mapfile -t COMPREPLY < <(compgen -W "sim auto $(_kt6143r_flash_identities; compgen -G '/dev/serial/by-id/*'; compgen -G '/dev/tty[UA][SC][BM]*')" -- "$cur")
            return ;;
        --trace|--report|--config|--trace=|--report=|--config=)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --count|--timeout|--connect-attempts|--trace-max|--count=|--timeout=|--connect-attempts=|--trace-max=)
            return ;;
        --station-record|--station-record=)
            mapfile -t COMPREPLY < <(compgen -W "on off" -- "$cur")
            return ;;
        --simulate=)
            _kt6143r_flash_faults "" "$cur"
            return ;;
    esac
    case $cur in
        --simulate=*)  # where "=" does not break words
            _kt6143r_flash_faults --simulate= "${cur#--simulate=}"
            return ;;
        -*)
            mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
            return ;;
    esac
}

complete -F _kt6143r_flash kt6143r-flash
