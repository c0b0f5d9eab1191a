#!/usr/bin/env python3
"""Whole-process measurements for bench/data_bench.sh.

measure: runs each command of a set in turn, round after round (the order rotating
each round), so that a change in the machine's load falls on all of them alike; takes
the wall time of each run and its peak RSS and minor page faults (from /usr/bin/time)
and writes the medians as JSON.
report: prints the medians as tables with their ratios against the goals; with a
before build measured in the same rounds, each brevanta row as before → after.
"""

import argparse
import json
import os
import statistics
import sys
import tempfile
import time

# The goals: wall time against curl writing to the same place, peak RSS against the body.
WALL_GOALS = {"large": {"json": 1.3, "tsv": 1.6, "table": 1.6}, "small": {"json": 1.15, "tsv": 1.15, "table": 1.15}}
RSS_GOALS = {"large": {"json": 2.8, "tsv": 3.2, "table": 3.2}}


def commands(brevanta, ca, origin, before=None):
    """The commands of one server: name -> (page, argv, destination, the curl run it is
    compared with); with `before`, each brevanta run also with that build ("json@before")."""
    out = {}
    for page, suffix, flags in (("large", "", []), ("small", "?limit=100", ["--limit", "100"])):
        url = f"{origin}/v1/odds{suffix}"
        curl = ["curl", "-s", "--cacert", ca, url]
        out[f"{page}/curl>null"] = (page, curl, "null", None)
        out[f"{page}/curl>pipe"] = (page, curl, "pipe", None)
        jq = f"curl -s --cacert '{ca}' '{url}' | jq -c . >/dev/null"
        out[f"{page}/curl|jq"] = (page, ["sh", "-c", jq], "null", f"{page}/curl>null")
        for fmt, dest in (("json", "null"), ("tsv", "pipe"), ("table", "null")):
            for build, suffix_ in ((before, "@before"), (brevanta, "")):
                if build is None:
                    continue
                argv = [build, "-o", fmt, "odds", "get", "--all-accessible", *flags]
                out[f"{page}/{fmt}{suffix_}"] = (page, argv, dest, f"{page}/curl>{dest}")
    return out


def run_once(argv, destination, errors, usage):
    """One run: (wall seconds, peak RSS KiB, minor faults).

    The command runs under /usr/bin/time, which forks it from its own small process:
    a child spawned from Python directly would report Python's peak RSS as its own
    (exec() records the peak of the memory it leaves). time's start is in every
    command's wall time alike."""
    argv = ["/usr/bin/time", "-f", "%M %R", "-o", usage, "--", *argv]
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0)]
    errors.seek(0)
    errors.truncate()
    actions.append((os.POSIX_SPAWN_DUP2, errors.fileno(), 2))
    read_end = None
    if destination == "pipe":
        read_end, write_end = os.pipe()
        actions += [(os.POSIX_SPAWN_DUP2, write_end, 1), (os.POSIX_SPAWN_CLOSE, read_end), (os.POSIX_SPAWN_CLOSE, write_end)]
    else:
        actions.append((os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0))
    started = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    if read_end is not None:
        os.close(write_end)
        while os.read(read_end, 1 << 16):
            pass
        os.close(read_end)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - started
    if os.waitstatus_to_exitcode(status) != 0:
        errors.seek(0)
        sys.exit(f"failed: {' '.join(argv)}\n{errors.read().decode(errors='replace')}")
    with open(usage) as f:
        rss, faults = f.read().split()[-2:]
    return wall, int(rss), int(faults)


def measure(args):
    chosen = commands(args.brevanta, args.ca, args.origin, args.before)
    names = list(chosen)
    samples = {name: [] for name in names}
    load_before = os.getloadavg()
    with tempfile.TemporaryFile() as errors, tempfile.NamedTemporaryFile() as usage:
        for round_ in range(args.warmup + args.rounds):
            order = names[round_ % len(names):] + names[: round_ % len(names)]
            for name in order:
                page, argv, destination, _ = chosen[name]
                measured = run_once(argv, destination, errors, usage.name)
                if round_ >= args.warmup:
                    samples[name].append(measured)
    result = {
        "server": args.server,
        "rounds": args.rounds,
        "sizes": {"large": args.large, "small": args.small},
        "load": {"before": load_before, "after": os.getloadavg(), "cpus": os.cpu_count()},
        "runs": {},
    }
    for name in names:
        page, argv, destination, against = chosen[name]
        walls, rss, faults = zip(*samples[name])
        result["runs"][name] = {
            "page": page,
            "destination": destination,
            "against": against,
            "wall": statistics.median(walls),
            "rss": statistics.median(rss),
            "faults": statistics.median(faults),
        }
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


LABELS = {
    "curl>null": "curl > /dev/null",
    "curl>pipe": "curl \\| reader",
    "curl|jq": "curl \\| jq -c .",
    "json": "brevanta -o json > /dev/null",
    "tsv": "brevanta -o tsv \\| reader",
    "table": "brevanta -o table > /dev/null",
}


def ratios(result, name):
    """(wall against its curl, RSS against the body, how it stands against the goals)."""
    run = result["runs"][name]
    page, kind = name.split("@")[0].split("/")
    if run["against"] is None:
        return None, None, ""
    wall = run["wall"] / result["runs"][run["against"]]["wall"]
    rss = run["rss"] * 1024 / result["sizes"][page]
    met = ""
    if kind in WALL_GOALS[page]:
        met = "met" if wall <= WALL_GOALS[page][kind] else "**not met**"
        if kind in RSS_GOALS.get(page, {}):
            met = f"wall {met}, RSS " + ("met" if rss <= RSS_GOALS[page][kind] else "**not met**")
    return wall, rss, met


def goal_text(name):
    page, kind = name.split("@")[0].split("/")
    if kind not in WALL_GOALS[page]:
        return ""
    text = f"≤ {WALL_GOALS[page][kind]}×"
    if kind in RSS_GOALS.get(page, {}):
        text += f", RSS ≤ {RSS_GOALS[page][kind]}× body"
    return text


def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def describe(result):
    load = result["load"]
    return (
        f"{result['server']}: medians of {result['rounds']} alternating runs; load average "
        f"{load['before'][0]:.2f} before, {load['after'][0]:.2f} after, {load['cpus']} CPUs"
    )


def page_title(result, page):
    size = result["sizes"][page]
    what = "the 8 MiB page" if page == "large" else "the 100-row page"
    return f"{what} ({size:,} bytes)"


def report(args):
    result = json.load(open(args.results))
    print(describe(result))
    runs = result["runs"]
    compared = any(name.endswith("@before") for name in runs)
    for page in ("large", "small"):
        print(f"\n{result['server']}, {page_title(result, page)}" + (", before → after" if compared else "") + "\n")
        print("| command | wall | peak RSS | minor faults | against curl | RSS / body | goal | |")
        print("|---|---|---|---|---|---|---|---|")
        for name, run in runs.items():
            if run["page"] != page or name.endswith("@before"):
                continue
            wall, rss, met = ratios(result, name)
            kind = name.split("/")[1]
            cells = [ms(run["wall"]), mib(run["rss"]), f"{run['faults']:.0f}", "" if wall is None else f"{wall:.2f}×",
                     f"{rss:.2f}×" if rss is not None and page == "large" else ""]
            if f"{name}@before" in runs:
                old = runs[f"{name}@before"]
                old_wall, old_rss, _ = ratios(result, f"{name}@before")
                previous = [ms(old["wall"]), mib(old["rss"]), f"{old['faults']:.0f}", f"{old_wall:.2f}×",
                            f"{old_rss:.2f}×" if page == "large" else ""]
                cells = [f"{a} → {b}" if a else "" for a, b in zip(previous, cells)]
            print(f"| `{LABELS[kind]}` | " + " | ".join(cells) + f" | {goal_text(name)} | {met} |")


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("measure")
    m.add_argument("--server", required=True)
    m.add_argument("--origin", required=True)
    m.add_argument("--ca", required=True)
    m.add_argument("--brevanta", required=True)
    m.add_argument("--before", help="another build of brevanta, measured in the same rounds")
    m.add_argument("--large", type=int, required=True, help="bytes of the large page")
    m.add_argument("--small", type=int, required=True, help="bytes of the 100-row page")
    m.add_argument("--rounds", type=int, default=9)
    m.add_argument("--warmup", type=int, default=1)
    m.add_argument("--out", required=True)
    r = sub.add_parser("report")
    r.add_argument("results", help="the file measure wrote")
    args = parser.parse_args()
    measure(args) if args.command == "measure" else report(args)


if __name__ == "__main__":
    main()
