# bash completion for alert-monitor                        -*- shell-script -*-

_alert_monitor() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        -c | --config | --record | --replay | --log-file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -t | --tier)
            mapfile -t COMPREPLY < <(compgen -W 'A B C' -- "$cur")
            return
            ;;
        --output)
            mapfile -t COMPREPLY < <(compgen -W 'text jsonl' -- "$cur")
            return
            ;;
        --theme)
            mapfile -t COMPREPLY < <(compgen -W 'dark light colorblind auto' -- "$cur")
            return
            ;;
        --rabbitmq-url | --websocket-url | --api-key | -n | --lines | --watch | --replay-speed)
            COMPREPLY=()
            return
            ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W '-h --help -V --version -c --config --rabbitmq-url
        --websocket-url --api-key -t --tier -n --lines --standard --compact --watch --record --replay
        --replay-speed --output --theme --no-color --log-file --notify-test' -- "$cur")
}

complete -F _alert_monitor alert-monitor
