#!/usr/bin/env bash
# The shell completions as installed: every option each program's --help
# lists is completed by bash, zsh and fish (and nothing else is), bash
# completes values and file names where they belong, and zsh and fish read
# their scripts without a syntax error.
#
# Usage: completion_check.sh BUILD_DIR ALERT_MONITOR ALERT_PUBLISH
set -uo pipefail
source "$(dirname "$0")/lib.sh"

build="$(realpath "$1")"
declare -A binary=([alert-monitor]="$2" [alert-publish]="$3")

root="$work/root"
DESTDIR="$root" cmake --install "$build" --component completions --prefix /usr >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
share="$root/usr/share"

# The long options of the option column of --help, one a line.
help_options() {
    "$1" --help | grep -E '^ +-' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

# The long options a completion file names: "--name", or "-l name" in fish.
file_options() {
    { grep -oE -- '--[a-z][a-z0-9-]*' "$1"; grep -oE -- '-l [a-z][a-z0-9-]*' "$1" | sed 's/^-l /--/'; } | sort -u
}

# The long options bash offers for an empty word after the program's name.
bash_options() {
    bash -c 'source "$1"; COMP_WORDS=("$2" ""); COMP_CWORD=1; COMPREPLY=()
             "$(complete -p "$2" | sed -E "s/.* -F ([^ ]+) .*/\\1/")" "$2" "" "$2"
             printf "%s\n" "${COMPREPLY[@]}"' _ "$1" "$2" | grep -- '^--' | sort -u
}

for program in alert-monitor alert-publish; do
    help_options "${binary[$program]}" >"$work/$program.help"
    [ -s "$work/$program.help" ] || fail "$program --help lists no option"
    for file in "$share/bash-completion/completions/$program" "$share/zsh/vendor-completions/_$program" \
        "$share/fish/vendor_completions.d/$program.fish"; do
        if [ ! -f "$file" ]; then
            fail "$file is not installed"
            continue
        fi
        if [[ $file == */bash-completion/* ]]; then
            bash_options "$file" "$program" >"$work/file"
        else
            file_options "$file" >"$work/file"
        fi
        missing="$(comm -23 "$work/$program.help" "$work/file" | tr '\n' ' ')"
        extra="$(comm -13 "$work/$program.help" "$work/file" | tr '\n' ' ')"
        [ -z "$missing" ] || fail "$(basename "$file") does not complete $missing(in $program --help)"
        [ -z "$extra" ] || fail "$(basename "$file") completes $extra(not in $program --help)"
    done
    zsh -n "$share/zsh/vendor-completions/_$program" || fail "zsh -n _$program"
    fish -n "$share/fish/vendor_completions.d/$program.fish" || fail "fish -n $program.fish"
done

# bash: what the installed function offers for the words typed so far.
cat >"$work/try.bash" <<'SCRIPT'
source "$1/bash-completion/completions/alert-monitor"
source "$1/bash-completion/completions/alert-publish"
offers() {
    local program=$1 function
    function="$(complete -p "$program" | sed -E 's/.* -F ([^ ]+) .*/\1/')"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[*]}"
}
check() {
    local want=$1
    shift
    local got
    got="$(offers "$@")"
    [ "$got" = "$want" ] || echo "FAIL: bash completes '$*' to '$got', expected '$want'"
}
cd "$2"
check "--output" alert-monitor --ou
check "text jsonl" alert-monitor --output ""
check "A B C" alert-monitor --tier ""
check "A B C" alert-monitor -t ""
check "dark light colorblind auto" alert-monitor --theme ""
check "colorblind" alert-monitor --theme c
check "--replay --replay-speed" alert-monitor --repl
check "session.jsonl" alert-monitor --replay se
check "session.jsonl" alert-monitor --record se
check "monitor.toml" alert-monitor -c mon
check "" alert-monitor --websocket-url ""
check "--rate --record" alert-publish --r
check "session.jsonl" alert-publish --file se
SCRIPT
mkdir "$work/files"
touch "$work/files/session.jsonl" "$work/files/monitor.toml"
bash_failures="$(bash "$work/try.bash" "$share" "$work/files" 2>&1)"
[ -z "$bash_failures" ] || { echo "$bash_failures"; fail "bash completion"; }
report_failures
