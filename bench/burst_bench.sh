#!/usr/bin/env bash
# Burst benchmark: 2,000 alerts published at once through the local broker.
# alert-monitor runs in a 120x50 tmux pane (standard layout, LINES rows) and a
# bare rabbitmq-c consumer is bound to the same exchange in the same run.
# Reported per size: the time from the start of the publish until the last
# alert is on the pane (polled with tmux capture-pane) and until the bare
# consumer has it, their ratio, and the bytes the monitor wrote to the pane per
# alert (tmux pipe-pane; the redraw timer is slowed so that only alerts draw).
#
# Usage: bench/burst_bench.sh BUILD_DIR [LINES...]   (default: 20 50)
# Needs the local broker (scripts/start-broker.sh), tmux and python3.
set -euo pipefail
build="$(realpath "$1")"
shift
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(20 50)
alerts=2000
vhost="am-burst-bench"
exchange="brenvalta.alerts.evaluated"
url="amqp://guest:guest@localhost:5672/$vhost"
source "$(dirname "$0")/../tools/alert-monitor-tui/tests/e2e/lib.sh"
session=bench
bare_pid=""
cleanup() {
    [ -n "$bare_pid" ] && kill "$bare_pid" 2>/dev/null || true
    rabbitmqctl -q delete_vhost "$vhost" >/dev/null 2>&1 || true
}

rabbitmqctl -q delete_vhost "$vhost" >/dev/null 2>&1 || true
rabbitmqctl -q add_vhost "$vhost" >/dev/null
rabbitmqctl -q set_permissions -p "$vhost" guest '.*' '.*' '.*' >/dev/null

# 2,000 distinct alerts; the last one's symbol marks the end of the burst.
python3 - "$work/burst.jsonl" "$alerts" <<'PY'
import json, sys
path, n = sys.argv[1], int(sys.argv[2])
doc = {"symbol": "", "timestamp": "2026-01-05T14:30:00.123Z", "alert_type": "hod_break", "price": 12.34,
       "volume": 1523400, "volume_ratio": 3.75, "session": "regular",
       "details": {"type": "hod_break", "previous_hod": 12.1, "percent_above_hod": 1.98, "break_count": 3,
                   "bar_timestamp": "2026-01-05T14:30:00Z", "first_break_ts": "2026-01-05T14:21:30-05:00",
                   "acceleration_ratio": 2.4},
       "data_source": "polygon", "quality_tier": "B", "company_name": "Abcd Therapeutics Inc.",
       "industry": "Biotechnology", "sector": "Healthcare", "avg_volume": 850000, "country": "US",
       "float_shares": 12345678, "has_breaking_news": False, "breaking_news_keywords": [],
       "recommendation": "TAKE", "confidence_score": 0.82, "total_points": 7, "historical_win_rate": 0.61,
       "sample_size": 148, "reasoning": ["Volume ratio 3.75x above average"], "evaluation_latency_us": 1840}
with open(path, "w") as f:
    for i in range(n):
        doc["symbol"] = "ZLAST" if i == n - 1 else "B%04d" % i
        f.write(json.dumps(doc) + "\n")
PY

printf '%-6s %12s %12s %7s %15s\n' lines monitor_ms bare_ms ratio bytes_per_alert
for lines in "${sizes[@]}"; do
    cat > "$work/alert-monitor.toml" <<TOML
[agent]
[rabbitmq]
url = "$url"
[display]
display_lines = $lines
display_mode = "standard"
update_interval_ms = 600000
audio_alerts = false
TOML
    : > "$work/pane.bytes"
    sock="am-burst-$$-$lines"
    mark_log
    new_session bench 120 50 "cd '$work' && HOME='$work' '$build/alert-monitor'; sleep 30"
    tmux -L "$sock" pipe-pane -t bench -o "cat >> '$work/pane.bytes'"
    wait_for "alerts (standard)" 10 || true
    wait_for_log "Connected to RabbitMQ, consuming from" 15 || true  # the monitor's queue is bound

    "$build/bare-consumer" localhost 5672 "$vhost" "$exchange" "bench.bare.$lines" ZLAST > "$work/bare.out" &
    bare_pid=$!
    wait_until 10 grep -q ready "$work/bare.out" 2>/dev/null || true

    bytes_before=$(stat -c %s "$work/pane.bytes")
    start=$(now_ns)
    "$build/alert-publish" --url "$url" --exchange "$exchange" --rate 0 --file "$work/burst.jsonl" >/dev/null 2>"$work/publish.err" || { cat "$work/publish.err"; exit 1; }
    deadline=$((SECONDS + 60))
    until pane | grep -q ZLAST; do
        [ $SECONDS -lt $deadline ] || { echo "the last alert never showed:"; pane; exit 1; }
        sleep 0.005
    done
    monitor_done=$(now_ns)
    wait "$bare_pid"
    bare_pid=""
    bare_done=$(awk '/^last/ {print $2}' "$work/bare.out")
    sleep 1
    bytes_after=$(stat -c %s "$work/pane.bytes")
    keys q
    sleep 0.5
    tmux -L "$sock" kill-server 2>/dev/null || true
    python3 -c "
m=($monitor_done-$start)/1e6; b=($bare_done-$start)/1e6
print('%-6s %12.1f %12.1f %7.2f %15.0f' % ('$lines', m, b, m/b, ($bytes_after-$bytes_before)/$alerts))"
done
