# bash completion for alert-publish                        -*- shell-script -*-

_alert_publish() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --file | --record)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --url | --exchange | --rate | --count | --duration | --invalid-every | --seed)
            COMPREPLY=()
            return
            ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version --url --exchange --rate --count
        --duration --file --invalid-every --seed --record' -- "$cur")
}

complete -F _alert_publish alert-publish
