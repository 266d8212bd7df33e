# bash completion for vornex (installed as share/bash-completion/completions/vornex).
# The commands, options and field names of `vornex users` come from the program being
# completed (`vornex users --complete ...`), so that they never go stale; preset names come
# from `vornex users presets` on the board the shell's environment names.

# The program being completed: the first word, with a leading ~/ as the shell reads it.
_vornex_program()
{
    local program=${COMP_WORDS[0]}
    [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
    printf '%s\n' "$program"
}

# One word a line from the program's answer to `users ARGS...`; nothing when it fails.
_vornex_ask()
{
    "$(_vornex_program)" users "$@" 2>/dev/null </dev/null
}

# COMPREPLY from the words of stdin (one a line) that start with `$1`.
_vornex_reply()
{
    local word
    COMPREPLY=()
    while IFS= read -r word; do
        [[ -n $word && $word == "$1"* ]] && COMPREPLY+=("$word")
    done
}

# The preset names a validate takes: the first cell of each row of `vornex users presets`
# as TSV, after its header (nothing when the board is not found or holds no preset).
_vornex_presets()
{
    local line header=1
    _vornex_ask presets --format tsv | while IFS= read -r line; do
        if ((header)); then
            header=0
        elif [[ -n ${line%%$'\t'*} ]]; then
            printf '%s\n' "${line%%$'\t'*}"
        fi
    done
}

# How many words before the cursor, after `vornex users COMMAND`, are no option or its
# value; and whether a --where is among them.
_vornex_words_before()
{
    local i count=0 where=0
    for ((i = 3; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --where) ((i++, where = 1)) ;;
            --format | --fields | --inactive | --file | --svg | --ra-version) ((i++)) ;;
            -*) ;;
            *) ((count++)) ;;
        esac
    done
    printf '%s %s\n' "$count" "$where"
}

_vornex_users()
{
    local cur=$1 prev=$2 command=${COMP_WORDS[2]}
    case $prev in
        --format)
            _vornex_reply "$cur" < <(printf '%s\n' table csv tsv json)
            return
            ;;
        --ra-version)
            _vornex_reply "$cur" < <(printf '%s\n' 2.00 2.50 2.62)
            return
            ;;
        --fields)
            # A list, A,B,...: the field after the last comma, the ones before kept.
            local done=${cur%"${cur##*,}"}
            _vornex_reply "${cur##*,}" < <(_vornex_ask --complete fields)
            COMPREPLY=("${COMPREPLY[@]/#/$done}")
            return
            ;;
        --where)
            _vornex_reply "$cur" < <(_vornex_ask --complete where-fields)
            compopt -o nospace 2>/dev/null
            return
            ;;
        --file | --svg)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --inactive)
            COMPREPLY=()
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        _vornex_reply "$cur" < <(_vornex_ask --complete options "$command")
        return
    fi
    case $command in
        set | add)
            # Field=Value words: the field names, each with its "=".
            _vornex_reply "$cur" < <(_vornex_ask --complete set-fields)
            COMPREPLY=("${COMPREPLY[@]/%/=}")
            compopt -o nospace 2>/dev/null
            ;;
        validate)
            # validate N|NAME PRESET, or validate --where EXPR PRESET: the preset after the
            # user, or first with a --where.
            local before
            before=$(_vornex_words_before)
            if [[ $before == "1 0" || $before == "0 1" ]]; then
                _vornex_reply "$cur" < <(_vornex_presets)
            else
                COMPREPLY=()
            fi
            ;;
        import)
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
        *)
            COMPREPLY=()
            ;;
    esac
}

# vornex nodes [--format F] [--all] | vornex nodes clear N [--dry-run]
_vornex_nodes()
{
    local cur=$1 prev=$2
    if [[ $prev == --format ]]; then
        _vornex_reply "$cur" < <(printf '%s\n' table csv tsv json)
    elif [[ ${COMP_WORDS[2]} == clear ]] && ((COMP_CWORD > 2)); then
        _vornex_reply "$cur" < <(printf '%s\n' --dry-run --help)
    else
        _vornex_reply "$cur" < <(((COMP_CWORD == 2)) && echo clear; printf '%s\n' --format --all --help)
    fi
}

_vornex()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    if ((COMP_CWORD == 1)); then
        _vornex_reply "$cur" < <(printf '%s\n' users nodes --help --attach)
        return
    fi
    if [[ ${COMP_WORDS[1]} == nodes ]]; then
        _vornex_nodes "$cur" "$prev"
        return
    fi
    if [[ ${COMP_WORDS[1]} != users ]]; then
        [[ $prev == --attach ]] && COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    if ((COMP_CWORD == 2)); then
        _vornex_reply "$cur" < <(_vornex_ask --complete commands; printf '%s\n' --help)
        return
    fi
    _vornex_users "$cur" "$prev"
}

complete -F _vornex vornex
