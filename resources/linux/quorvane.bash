# bash completion for quorvane                                     -*- shell-script -*-
#
# The options come from the program's own --help, so the completion offers exactly what
# the installed program accepts; they are read once per shell and program.

_quorvane_read_options() {
    local program=$1 line
    [[ ${_quorvane_options_of-} == "$program" ]] && return
    _quorvane_options=()
    _quorvane_valued=()
    while IFS= read -r line; do
        # "  -h, --help   ..." or "      --from DAY   ..."
        [[ $line =~ ^\ +(-[[:alnum:]],\ )?(--[[:alnum:]-]+)(\ [[:upper:]|]+)?\ \  ]] || continue
        _quorvane_options+=("${BASH_REMATCH[2]}")
        [[ -n ${BASH_REMATCH[3]} ]] && _quorvane_valued+=("${BASH_REMATCH[2]}")
    done < <("$program" --help 2>/dev/null)
    _quorvane_options_of=$program
}

# Completes the value of an option; returns 1 when the option takes none.
_quorvane_value() {
    local option=$1 value=$2 prefix=$3 valued
    case $option in
        --layout)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "default log4j logback spring python jsonl logfmt" -- "$value")
            return 0
            ;;
        --grouping)
            mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "digits templates" -- "$value")
            return 0
            ;;
        -stylesheet | --stylesheet)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$value")
            return 0
            ;;
        -platform | --platform | -style | --style | -display | --display | -geometry | --geometry)
            COMPREPLY=()
            return 0
            ;;
    esac
    for valued in "${_quorvane_valued[@]}"; do
        if [[ $option == "$valued" ]]; then
            COMPREPLY=()  # free text: a day, a search
            return 0
        fi
    done
    return 1
}

_quorvane() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=$1 k
    command -v "$program" >/dev/null 2>&1 || program=quorvane
    _quorvane_read_options "$program"
    COMPREPLY=()

    # After "--" every word is a file.
    local ended=0
    for ((k = 1; k < COMP_CWORD; ++k)); do
        [[ ${COMP_WORDS[k]} == -- ]] && ended=1
    done

    if ((!ended)); then
        # "--opt=value", split at "=" or not, depending on COMP_WORDBREAKS.
        if [[ $cur == = ]]; then
            _quorvane_value "$prev" "" "" && return
        elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
            _quorvane_value "${COMP_WORDS[COMP_CWORD - 2]}" "$cur" "" && return
        elif [[ $cur == --*=* ]]; then
            _quorvane_value "${cur%%=*}" "${cur#*=}" "${cur%%=*}=" && return
        elif [[ $prev == -* ]]; then
            _quorvane_value "$prev" "$cur" "" && return
        fi
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "${_quorvane_options[*]} --" -- "$cur")
            return
        fi
    fi
    # One name a line, so a name with blanks stays one candidate.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _quorvane quorvane
