#!/usr/bin/env python3
"""The history's figures counted independently of the program: every row
of the store read with Python's own sqlite3 module and counted in Python
(the filter applied to each row's day, started_utc[:10]; failures counted
from channels.verdict, never from checks.channels_failed).

    count_history.py STORE FILTER_JSON   -> JSON on stdout
"""
import json
import sqlite3
import sys
from collections import defaultdict

store, wanted = sys.argv[1], json.loads(sys.argv[2])
db = sqlite3.connect(f"file:{store}?mode=ro", uri=True)


def kept(serial, part, started):
    day = started[:10]
    return ((not wanted["serial"] or serial == wanted["serial"])
            and (not wanted["part"] or part == wanted["part"])
            and (not wanted["since"] or day >= wanted["since"])
            and (not wanted["until"] or day <= wanted["until"]))


checks = {}
for no, check_id, serial, part, started, verdict, station, operator in db.execute(
        "SELECT check_no, check_id, serial, part, started_utc, verdict, station, operator FROM checks"):
    if kept(serial, part, started):
        checks[no] = dict(no=no, id=check_id, part=part, started=started, verdict=verdict,
                          station=station, operator=operator, failed=0)

total = [0, 0]
days, parts, day_parts = defaultdict(lambda: [0, 0]), defaultdict(lambda: [0, 0]), defaultdict(lambda: [0, 0])
for check in checks.values():
    passed = 1 if check["verdict"] == "pass" else 0
    for counts in (total, days[check["started"][:10]], parts[check["part"]],
                   day_parts[(check["started"][:10], check["part"])]):
        counts[0] += 1
        counts[1] += passed

channels = [0] * 128
means = defaultdict(dict)
for no, channel, verdict, mean, std in db.execute("SELECT check_no, channel, verdict, mean, std FROM channels"):
    if no not in checks:
        continue
    if verdict == "fail":
        channels[channel] += 1
        checks[no]["failed"] += 1
    means[no][channel] = [mean, std]

rules = defaultdict(lambda: [0, set()])
for no, channel, statistic in db.execute("SELECT check_no, channel, statistic FROM broken_rules"):
    if no in checks:
        rules[(statistic, channel)][0] += 1
        rules[(statistic, channel)][1].add(no)
ranked = sorted(rules.items(), key=lambda item: (-item[1][0], item[0][0], item[0][1] is None, item[0][1] or 0))

serial = sorted(checks.values(), key=lambda check: (check["started"], check["no"]))
for check in serial:
    check["channels"] = [means[check["no"]].get(channel, [None, None]) for channel in range(128)]

print(json.dumps({
    "total": total,
    "days": sorted([day, *counts] for day, counts in days.items()),
    "parts": sorted(([part, *counts] for part, counts in parts.items()),
                    key=lambda row: (row[0] is not None, row[0] or "")),
    "day_parts": sorted(([day, part, *counts] for (day, part), counts in day_parts.items()),
                        key=lambda row: (row[0], row[1] is not None, row[1] or "")),
    "channels": channels,
    "rules": [[statistic, channel, count, len(nos)] for (statistic, channel), (count, nos) in ranked],
    "serial": serial,
}))
