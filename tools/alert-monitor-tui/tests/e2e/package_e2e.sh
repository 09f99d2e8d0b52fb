#!/usr/bin/env bash
# The Debian package as a user gets it: packs the already-built tree with
# cpack, checks the files and control fields, unpacks it into a temporary
# root, runs the programs and the man pages from there, checks that the
# configuration is found from any directory, and runs lintian.
#
# Usage: package_e2e.sh BUILD_DIR VERSION
set -uo pipefail
source "$(dirname "$0")/lib.sh"

build="$(realpath "$1")"
version="$2"

deb="$work/alert-monitor_${version}_$(dpkg --print-architecture).deb"
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || [ ! -f "$deb" ]; then
    cat "$work/cpack.log"
    echo "FAIL: cpack made no $(basename "$deb")"
    exit 1
fi

# Contents: every packaged file at its place, and nothing from the build tree.
dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
for path in ./usr/bin/alert-monitor ./usr/bin/alert-publish \
    ./usr/share/man/man1/alert-monitor.1.gz ./usr/share/man/man1/alert-publish.1.gz \
    ./usr/share/doc/alert-monitor/README.md ./usr/share/doc/alert-monitor/alert-monitor.toml \
    ./usr/share/doc/alert-monitor/copyright ./usr/share/doc/alert-monitor/changelog.gz \
    ./usr/share/doc/alert-monitor/examples/session.jsonl \
    ./usr/share/bash-completion/completions/alert-monitor ./usr/share/bash-completion/completions/alert-publish \
    ./usr/share/zsh/vendor-completions/_alert-monitor ./usr/share/zsh/vendor-completions/_alert-publish \
    ./usr/share/fish/vendor_completions.d/alert-monitor.fish ./usr/share/fish/vendor_completions.d/alert-publish.fish; do
    grep -qxF "$path" "$work/contents" || fail "$path is not in the package"
done
grep -v -e '^\./usr/bin/' -e '^\./usr/share/man/man1/' -e '^\./usr/share/doc/alert-monitor/' -e '/$' \
    -e '^\./usr/share/bash-completion/completions/' -e '^\./usr/share/zsh/vendor-completions/' \
    -e '^\./usr/share/fish/vendor_completions\.d/' \
    "$work/contents" | grep . && fail "files outside bin, man1 and the doc directory"

# Control fields: runtime dependencies from dpkg-shlibdeps, maintainer,
# descriptions and section.
depends="$(dpkg-deb --field "$deb" Depends)"
for library in libc6 libstdc++6 librabbitmq4 libssl3; do
    [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
for field in Maintainer Section Description; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "no $field field"
done
[ "$(dpkg-deb --field "$deb" Description | wc -l)" -gt 2 ] || fail "no long description"

# The unpacked programs run.
root="$work/root"
dpkg -x "$deb" "$root"
out="$("$root/usr/bin/alert-monitor" --version)" || fail "alert-monitor --version failed"
[ "$out" = "alert-monitor $version" ] || fail "alert-monitor --version printed '$out'"
"$root/usr/bin/alert-publish" --help >/dev/null || fail "alert-publish --help failed"

# The man pages render without warnings and hold their sections.
for page in alert-monitor alert-publish; do
    file="$root/usr/share/man/man1/$page.1.gz"
    text="$(MANWIDTH=80 man --warnings -l "$file" 2>"$work/man.err")" || fail "man -l $page failed"
    [ -s "$work/man.err" ] && fail "man -l $page warns: $(cat "$work/man.err")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
        grep -qx "$section" <<<"$text" || fail "$page(1) has no $section section"
    done
done
text="$(MANWIDTH=80 man -l "$root/usr/share/man/man1/alert-monitor.1.gz" 2>/dev/null)"
for word in "CONFIGURATION FILE" KEYS FILES ENVIRONMENT BRENVALTA_CONFIG RABBITMQ_URL WEBSOCKET_URL API_KEY \
    /tmp/alert-monitor.log XDG_CONFIG_HOME /etc/alert-monitor/alert-monitor.toml \
    max_alerts min_tier audio_alerts update_interval_ms display_lines display_mode always_on_top \
    websocket_url api_key alerts_exchange prefetch_count log_level; do
    grep -qF -- "$word" <<<"$text" || fail "alert-monitor(1) does not mention $word"
done

# The installed example, copied to the user's configuration directory, is
# found from another directory. The run ends after the banner: the replay it
# is asked for does not exist.
mkdir -p "$work/home/.config/alert-monitor" "$work/elsewhere"
cp "$root/usr/share/doc/alert-monitor/alert-monitor.toml" "$work/home/.config/alert-monitor/"
(cd "$work/elsewhere" && env -u XDG_CONFIG_HOME -u BRENVALTA_CONFIG HOME="$work/home" \
    timeout 15 "$root/usr/bin/alert-monitor" --replay missing.jsonl </dev/null >/dev/null 2>"$work/run.err")
grep -qxF "Config: $work/home/.config/alert-monitor/alert-monitor.toml" "$work/run.err" ||
    fail "the user's configuration was not found: $(head -5 "$work/run.err")"

# lintian: no errors (warnings are reported, not failed).
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
cat "$work/lintian.log"
report_failures
