#!/usr/bin/env python3
"""Gathers what the benchmark programs measured into one report, and judges
the targets.

Usage: report.py BENCH_DIR [--docs DOCS_DIR] [--conditions TEXT]

Writes BENCH_DIR/performance.md and BENCH_DIR/cost-per-datagram.png, prints
one line per target and a last line "N of M targets met", and exits 1 when a
target is not met (2 when there is nothing to judge).  With --docs, also
copies the report and its plot into DOCS_DIR.  --conditions adds a sentence
on the conditions of the run (what else the machine was doing).

What it reads from BENCH_DIR:

  <component>.targets.json   a JSON list, one object per target:
      {"name":        what is measured, in words,
       "target":      the bound: the median must be at most this,
       "unit":        of target, min, median and max ("ns", "x", "%", "MiB"),
       "min", "median", "max":
                      the figure over the repetitions (a ratio or a
                      difference is taken within each repetition, figure
                      and reference interleaved, before the spread),
       "low", "high": the interval that holds the true median with at least
                      95% confidence (bench/spread.py); both the median
                      itself for one exact measurement, and the median is
                      judged alone when they are absent,
       "repetitions": how many repetitions the spread is over,
       "values":      optional: the figure of each repetition, for pooling
                      (below),
       "reference":   null, or what the figure was measured against in the
                      same run: {"name", "unit", "min", "median", "max",
                      and optionally "low", "high", "values"},
       "note":        optional: how it was measured, or a figure behind it}
      This script judges, the writers only measure.  A target is met when
      the median's whole interval is at most the bound, missed when the
      whole interval is past it, and unsettled when the bound lies inside
      the interval: the run cannot tell which side the median is on, and
      more repetitions would narrow the interval.  So a figure near its
      bound is reported as such, rather than met in one run and missed in
      the next.
  <component>.figures.json   the same shape without "target": figures
                             given for information only.
  <component>.<k>.targets.json, <component>.<k>.figures.json
                             the same, from one of several runs of a
                             program, each in a process of its own: entries
                             of one name are pooled, their "values" (the
                             figure of each repetition, and the reference's
                             in "reference") joined before the spread.  One
                             process cannot show what differs between
                             processes (where the allocator and the loader
                             put things), so its repetitions alone give an
                             interval that is too narrow.
  filter_bench.json          optional: Google Benchmark's JSON output of
                             filter_bench, for the curve of cost against
                             distinct senders and its plot.

Every benchmark program writes its own files; this script knows none of
them by name except filter_bench.json.
"""
import datetime
import glob
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # a run leaves the source tree as it was
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spread import spread  # noqa: E402

PLOT = "cost-per-datagram.png"


def load_list(pattern):
    entries = []
    for path in sorted(glob.glob(pattern)):
        component = os.path.basename(path).split(".")[0]
        with open(path) as f:
            for entry in json.load(f):
                entry["component"] = component
                entries.append(entry)
    return pool(entries)


def pool(entries):
    """One entry per name: the repetitions of entries of one name, from
    runs of one program in separate processes, joined."""
    groups = {}
    for entry in entries:
        groups.setdefault(entry["name"], []).append(entry)
    pooled = []
    for name, group in groups.items():
        if len(group) == 1:
            pooled.append(group[0])
            continue
        if any("values" not in e for e in group):
            sys.exit(f"report: '{name}' comes from {len(group)} runs, not all "
                     "with the values of their repetitions: cannot pool them")
        entry = dict(group[0])
        values = [v for e in group for v in e["values"]]
        entry.update(spread(values), values=values, repetitions=len(values))
        if entry.get("reference"):
            ref = dict(entry["reference"])
            ref_values = [v for e in group for v in e["reference"]["values"]]
            ref.update(spread(ref_values), values=ref_values)
            entry["reference"] = ref
        runs = (f"repetitions from {len(group)} processes, pooled (of "
                f"{len(group[0]['values'])} each)")
        entry["note"] = (f"{entry['note']}, in the first process; {runs}"
                         if entry.get("note") else runs)
        pooled.append(entry)
    return pooled


def number(value):
    """Three significant figures, thousands grouped."""
    if value is None:
        return "-"
    if abs(value) >= 1000:
        return f"{value:,.0f}"
    return f"{value:.3g}"


def with_unit(value, unit):
    if unit == "%":
        return f"{number(value)}%"
    if unit == "x":
        return f"{number(value)}x"
    return f"{number(value)} {unit}"


def spread_text(entry):
    unit = entry["unit"]
    if entry["min"] == entry["max"]:
        return with_unit(entry["median"], unit)
    return (f"{with_unit(entry['median'], unit)} "
            f"({number(entry['min'])} to {number(entry['max'])})")


def noise_text(entry):
    """How far the repetitions strayed from the median, below and above."""
    median = entry["median"]
    if entry.get("repetitions", 1) <= 1:
        return "one exact measurement"
    if median == 0:
        return "-"
    low = (entry["min"] - median) / abs(median)
    high = (entry["max"] - median) / abs(median)
    return f"{low:+.0%} / {high:+.0%}"


def reference_text(entry):
    ref = entry.get("reference")
    if not ref:
        return "-"
    return f"{ref['name']}: {spread_text(ref)}"


def interval(entry):
    return entry.get("low", entry["median"]), entry.get("high", entry["median"])


def verdict(entry):
    """'met', 'missed' or 'unsettled' (see the top of this file)."""
    low, high = interval(entry)
    if high <= entry["target"]:
        return "met"
    if low > entry["target"]:
        return "missed"
    return "unsettled"


def interval_text(entry):
    low, high = interval(entry)
    if entry.get("repetitions", 1) <= 1:
        return "-"
    return f"{number(low)} to {number(high)}"


VERDICT_CELL = {"met": "met", "missed": "**missed**", "unsettled": "**unsettled**"}


def load_curve(path):
    """The median of each Google Benchmark run, in ns per call."""
    if not os.path.exists(path):
        return None
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        runs[b.get("run_name", b["name"])] = b["cpu_time"] * scale
    # The sender counts are those filter_bench ran.
    senders = sorted(int(k.split("/")[1]) for k in runs
                     if k.startswith("BM_EmptyPath/"))
    try:
        return {
            "senders": senders,
            "ours": {n: runs[f"BM_EmptyPath/{n}"] for n in senders},
            "walk": {n: runs[f"BM_ReferenceWalk/{n}"] for n in senders},
            "stub": runs.get("BM_EmptyStubOnly/1"),
            "context": data.get("context", {}),
        }
    except KeyError:
        return None


def plot(curve, out_dir):
    dat = os.path.join(out_dir, "cost-per-datagram.dat")
    with open(dat, "w") as f:
        for n in curve['senders']:
            f.write(f"{n} {curve['ours'][n]} {curve['walk'][n]}\n")
    png = os.path.join(out_dir, PLOT)
    script = f"""
set terminal pngcairo size 900,560 enhanced font 'sans,11'
set output '{png}'
set title 'Cost per empty datagram against distinct senders'
set xlabel 'distinct senders'
set ylabel 'ns per datagram'
set logscale xy
set grid
set key top left
plot '{dat}' using 1:2 with linespoints lw 2 title 'indexed table', \\
     '{dat}' using 1:3 with linespoints lw 2 title 'reference walk'
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    os.remove(dat)


def conditions():
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    cpus = os.cpu_count()
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return (f"Written by `make bench` at {when}, on {cpus} CPUs ({model}); load average "
            f"{load[0]} / {load[1]} / {load[2]} over the last 1 / 5 / 15 "
            f"minutes when the report was written (the 5-minute figure covers "
            f"the run).")


def report(targets, figures, curve, extra_conditions):
    lines = ["# Performance", ""]
    lines.append(conditions() + (" " + extra_conditions if extra_conditions else ""))
    lines.append("")
    lines.append(
        "Every target is a figure measured against its reference in the same run, the two "
        "interleaved (alternate blocks or alternate runs, the order alternating), repeated; a "
        "ratio or difference is taken within each repetition. The spread (least to greatest) "
        "says how noisy the figure was, and the noise column gives the least and greatest "
        "repetition as a share of the median. A target is judged on the median's interval, "
        "the range that holds the true median with at least 95% confidence whatever the "
        "distribution (from the kth least repetition to the kth greatest; the least to the "
        "greatest with eight repetitions or fewer): met when the whole interval is within the "
        "bound, missed when the whole interval is past it, unsettled when the bound lies "
        "inside it, where more repetitions would be needed to tell.")
    lines.append("")
    met = sum(1 for t in targets if verdict(t) == "met")
    lines.append(f"## Targets: {met} of {len(targets)} met")
    lines.append("")
    lines.append("| figure | target | median (least to greatest) | median's interval | noise "
                 "| reference, same run | repetitions | verdict |")
    lines.append("|---|---|---|---|---|---|---|---|")
    for t in targets:
        lines.append(
            f"| {t['name']} | at most {with_unit(t['target'], t['unit'])} | {spread_text(t)} "
            f"| {interval_text(t)} | {noise_text(t)} | {reference_text(t)} "
            f"| {t.get('repetitions', 1)} | {VERDICT_CELL[verdict(t)]} |")
    lines.append("")
    if figures:
        lines.append("## Figures for information (not targets)")
        lines.append("")
        lines.append("| figure | median (least to greatest) | median's interval | noise "
                     "| reference, same run | repetitions |")
        lines.append("|---|---|---|---|---|---|")
        for t in figures:
            lines.append(f"| {t['name']} | {spread_text(t)} | {interval_text(t)} "
                         f"| {noise_text(t)} | {reference_text(t)} "
                         f"| {t.get('repetitions', 1)} |")
        lines.append("")
    notes = [t for t in targets + figures if t.get("note")]
    if notes:
        lines.append("## How each figure was measured")
        lines.append("")
        for t in notes:
            lines.append(f"- {t['name']} (`{t['component']}`): {t['note']}")
        lines.append("")
    if curve:
        lines.append("## Cost per empty datagram against distinct senders")
        lines.append("")
        lines.append(
            "Hot-loop CPU time per call from Google Benchmark (`filter_bench`), median of "
            "three repetitions; for the shape of the curve, not a target. The reference walk "
            "is the attacker table as first designed, a linked ring searched linearly, kept "
            "in `bench/reference_walk.cc`. Each call includes the scripted receive entry's "
            f"own cost ({number(curve['stub'])} ns), which both tables pay.")
        lines.append("")
        lines.append("| distinct senders | ours (ns) | reference walk (ns) | walk / ours |")
        lines.append("|---|---|---|---|")
        for n in curve['senders']:
            ours, walk = curve["ours"][n], curve["walk"][n]
            lines.append(f"| {n:,} | {number(ours)} | {number(walk)} | {number(walk / ours)}x |")
        lines.append("")
        lines.append(f"![cost per datagram]({PLOT})")
        lines.append("")
    return "\n".join(lines)


def main():
    args = sys.argv[1:]

    def take(option):
        if option not in args:
            return None
        i = args.index(option)
        if i + 1 >= len(args):
            sys.exit(__doc__)
        value = args[i + 1]
        del args[i:i + 2]
        return value

    docs = take("--docs")
    extra_conditions = take("--conditions")
    if len(args) != 1:
        sys.exit(__doc__)
    bench_dir = args[0]
    targets = load_list(os.path.join(bench_dir, "*.targets.json"))
    figures = load_list(os.path.join(bench_dir, "*.figures.json"))
    curve = load_curve(os.path.join(bench_dir, "filter_bench.json"))

    with open(os.path.join(bench_dir, "performance.md"), "w") as f:
        f.write(report(targets, figures, curve, extra_conditions))
    written = [os.path.join(bench_dir, "performance.md")]
    if curve:
        plot(curve, bench_dir)
        written.append(os.path.join(bench_dir, PLOT))
    if docs:
        os.makedirs(docs, exist_ok=True)
        for path in written:
            shutil.copy(path, docs)
        written = [os.path.join(docs, os.path.basename(p)) for p in written]
    print("wrote " + " and ".join(written))

    for t in figures:
        print(f"  info    {t['name']}: {spread_text(t)}")
    for t in targets:
        v = verdict(t)
        shown = f", median within {interval_text(t)}" if v != "met" else ""
        print(f"{v if v == 'met' else v.upper():>9}  {t['name']}: {spread_text(t)}{shown}, "
              f"target at most {with_unit(t['target'], t['unit'])}")
    met = sum(1 for t in targets if verdict(t) == "met")
    unsettled = sum(1 for t in targets if verdict(t) == "unsettled")
    if unsettled:
        print(f"{unsettled} unsettled: the bound lies within the median's interval; "
              "more repetitions would tell")
    print(f"{met} of {len(targets)} targets met")
    if not targets:
        sys.exit(2)
    sys.exit(0 if met == len(targets) else 1)


if __name__ == "__main__":
    main()
