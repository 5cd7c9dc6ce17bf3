# bash completion for kt6143r-flash: options, the COM numbers of the devices
# present (from --list-ports --json), devices, files and fault rows.

_kt6143r_flash_ports() {
    kt6143r-flash --list-ports --json 2>/dev/null | grep -o '"com":\[[0-9,]*\]' | tr -dc '0-9,\n' | tr ',' '\n' | sort -nu
}

_kt6143r_flash() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local opts="-p --port --device --simulate --count --no-wait --keep-going --timeout --connect-attempts
                --wait-for-port -l --list-ports --json
                --config --trace --trace-max --report -q --quiet -v --verbose -h --help -V --version"
    COMPREPLY=()
    case $prev in
        -p|--port)
            mapfile -t COMPREPLY < <(compgen -W "$(_kt6143r_flash_ports)" -- "$cur")
            return ;;
        --device)
            mapfile -t COMPREPLY < <(compgen -W "sim $(compgen -G '/dev/serial/by-id/*'; compgen -G '/dev/tty[UA][SC][BM]*')" -- "$cur")
            return ;;
        --trace|--report|--config)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
        --count|--timeout|--connect-attempts|--trace-max)
            return ;;
    esac
    case $cur in
        --simulate=*)
            mapfile -t COMPREPLY < <(compgen -P "--simulate=" -W "instant busy silent@ reply@ stray@ delay@ vanish@ stuck@ line-fail@ program-delay=" -- "${cur#--simulate=}")
            compopt -o nospace 2>/dev/null
            return ;;
        -*)
            mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
            return ;;
    esac
}

complete -F _kt6143r_flash kt6143r-flash
