#!/usr/bin/env python3
"""What a monitor's recording lacks against a publisher's.

Usage: recording_diff.py PUBLISHED RECEIVED [EVENT_EPOCH_SECONDS...]

Both files are recordings (alert-publish --record, alert-monitor --record).
Events (failovers) cut the publisher's recording into windows: the first runs
from the start to the first event, each next one from an event to the next.
Prints one line per window and one for the whole:
  window N: published P lost L duplicated D gap G
where the gap is the longest time, in seconds, between two alerts the monitor
received from one second before the window's event to its end (the screen's
blind time across the failover; "-" for the window before any event),
each window with losses followed by the places of its lost alerts in it.
The last line is: total: published P lost L duplicated D

Usage: recording_diff.py --holds-last PUBLISHED RECEIVED
exits 0 when RECEIVED holds the last alert of PUBLISHED, 1 when not (yet).
"""
import collections
import datetime
import json
import sys


def read(path):
    records = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            r = json.loads(line)
            at = datetime.datetime.fromisoformat(r["received_at"].replace("Z", "+00:00")).timestamp()
            records.append((at, json.dumps(r["document"], sort_keys=True)))
    return records


def holds_last(published_path, received_path):
    try:
        published, received = read(published_path), read(received_path)
    except (OSError, ValueError):  # not written yet, or a line half written
        return False
    return bool(published) and any(doc == published[-1][1] for _, doc in received)


def main():
    if sys.argv[1] == "--holds-last":
        sys.exit(0 if holds_last(sys.argv[2], sys.argv[3]) else 1)
    published, received = read(sys.argv[1]), read(sys.argv[2])
    events = [float(e) for e in sys.argv[3:]]
    got = collections.Counter(doc for _, doc in received)
    times = sorted(at for at, _ in received)
    bounds = [float("-inf")] + events + [float("inf")]
    total = [0, 0, 0]
    for i in range(len(bounds) - 1):
        start, end = bounds[i], bounds[i + 1]
        docs = [doc for at, doc in published if start <= at < end]
        lost = sum(1 for doc in docs if got[doc] == 0)
        dup = sum(1 for doc in docs if got[doc] > 1)
        gap = "-"
        if i > 0:
            seen = [t for t in times if start - 1 <= t < end]
            gap = "%.2f" % max((b - a for a, b in zip(seen, seen[1:])), default=end - start)
        print("window %d: published %d lost %d duplicated %d gap %s" % (i, len(docs), lost, dup, gap))
        if lost:  # in the middle or at the end: a loss, or alerts still on their way
            where = [str(n + 1) for n, doc in enumerate(docs) if got[doc] == 0]
            print("  lost in window %d, by their place in it: %s" % (i, " ".join(where[:20])))
        total = [total[0] + len(docs), total[1] + lost, total[2] + dup]
    print("total: published %d lost %d duplicated %d" % tuple(total))


if __name__ == "__main__":
    main()
