# bash completion for drovex-pack: the verbs, the options of the verb being typed (read from
# its own --help, so that they cannot fall behind the program), the values of the options
# that take a few known ones, and file and folder names for the rest.

_drovex_pack_options() {
    # The options that the help of the verb names, once per verb and session.
    local verb=$1 cache=_drovex_pack_options_${1:-create}
    if [[ -z ${!cache} ]]; then
        local text
        text=$("${COMP_WORDS[0]}" ${verb:+"$verb"} --help 2>/dev/null)
        printf -v "$cache" '%s' "$(grep -oE -- '(^|[ ,[])-(-[a-z][a-z0-9-]*|[a-zA-Z0-9])' \
            <<<"$text" | sed 's/^[ ,[]*//' | sort -u | tr '\n' ' ')"
    fi
    printf '%s' "${!cache}"
}

_drovex_pack() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local verbs="create list verify extract" verb=
    if [[ $COMP_CWORD -gt 1 && " $verbs " == *" ${COMP_WORDS[1]} "* ]]; then
        verb=${COMP_WORDS[1]}
    fi
    COMPREPLY=()
    case $prev in
        -C|--directory)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        --codepage)
            mapfile -t COMPREPLY < <(compgen -W "1252 932 1250 1251 1253 1254 936 949 950" \
                -- "$cur")
            return ;;
        --execution-level)
            mapfile -t COMPREPLY < <(compgen -W "asInvoker highestAvailable \
                requireAdministrator" -- "$cur")
            return ;;
        --info-encoding)
            mapfile -t COMPREPLY < <(compgen -W "raw UTF-8 UTF-16 UTF-16LE SHIFT_JIS CP1252" \
                -- "$cur")
            return ;;
        --timezone)
            local zones=${TZDIR:-/usr/share/zoneinfo}
            mapfile -t COMPREPLY < <(cd "$zones" 2>/dev/null && compgen -f -- "$cur")
            return ;;
        --language|--product|--version-line|--parameters|--password|--info|--info-ja|\
        --installer|--exclude|--strip-components|--file-version|--product-version|\
        --version-string)
            return ;;
        --stub|-o|--output|--icon|--files-from|--exclude-from|--add|--password-file)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_drovex_pack_options "$verb")" -- "$cur")
        return
    fi
    if [[ $COMP_CWORD -eq 1 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$verbs" -- "$cur"; compgen -f -- "$cur")
        return
    fi
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -o filenames -F _drovex_pack drovex-pack
