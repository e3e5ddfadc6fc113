"""The report of a benchmark run: judges each target and writes
performance.md and its plot.

An entry (a target or a figure for information) is a dict:
  "name"       what is measured, in words;
  "target"     for a target only: the bound, the median must be at most
               this;
  "unit"       of the target and the values ("ns", "x", "%", "MiB", ...);
  "values"     the figure of each repetition, pooled over processes or
               servers (a ratio or a difference is taken within each
               repetition, figure and reference interleaved);
  "reference"  None, or what the figure was measured against in the same
               run: {"name", "unit", "values"};
  "note"       optional: how it was measured, or a figure behind it;
  "component"  the program or module that measured it.
A target is met when the median's whole interval (bench/spread.py) is at
most the bound, missed when the whole interval is past it, and unsettled
when the bound lies inside the interval: the run cannot tell which side the
median is on, and more repetitions would narrow the interval.  So a figure
near its bound is reported as such, rather than met in one run and missed
in the next.
"""
import datetime
import os
import subprocess

from spread import spread

PLOT = "cost-per-datagram.png"
VERDICT_CELL = {"met": "met", "missed": "**missed**",
                "unsettled": "**unsettled**"}


def number(value):
    """Three significant figures, thousands grouped."""
    if value is None:
        return "-"
    if abs(value) >= 1000:
        return f"{value:,.0f}"
    return f"{value:.3g}"


def with_unit(value, unit):
    if unit in ("%", "x"):
        return f"{number(value)}{unit}"
    return f"{number(value)} {unit}"


def spread_text(entry):
    s = spread(entry["values"])
    if s["min"] == s["max"]:
        return with_unit(s["median"], entry["unit"])
    return (f"{with_unit(s['median'], entry['unit'])} "
            f"({number(s['min'])} to {number(s['max'])})")


def noise_text(entry):
    """How far the repetitions strayed from the median, below and above."""
    s = spread(entry["values"])
    if len(entry["values"]) <= 1:
        return "one exact measurement"
    if not s["median"]:
        return "-"
    return (f"{(s['min'] - s['median']) / abs(s['median']):+.0%} / "
            f"{(s['max'] - s['median']) / abs(s['median']):+.0%}")


def reference_text(entry):
    ref = entry.get("reference")
    return f"{ref['name']}: {spread_text(ref)}" if ref else "-"


def interval_text(entry):
    if len(entry["values"]) <= 1:
        return "-"
    s = spread(entry["values"])
    return f"{number(s['low'])} to {number(s['high'])}"


def verdict(entry):
    """'met', 'missed' or 'unsettled' (see the top of this file)."""
    s = spread(entry["values"])
    if s["high"] <= entry["target"]:
        return "met"
    if s["low"] > entry["target"]:
        return "missed"
    return "unsettled"


def conditions(context, extra):
    """The machine as Google Benchmark described it, and the load now."""
    when = datetime.datetime.now(datetime.timezone.utc).strftime(
        "%Y-%m-%d %H:%M UTC")
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] >> 10} KiB"
        for c in context.get("caches", []))
    load = os.getloadavg()
    machine = f"{context.get('num_cpus', os.cpu_count())} CPUs"
    if "mhz_per_cpu" in context:
        machine += f" at {context['mhz_per_cpu']} MHz ({caches})"
    text = (f"Written by `make bench` at {when}, on {machine}; load average "
            f"{load[0]:.2f} / {load[1]:.2f} / {load[2]:.2f} over the last 1 / "
            "5 / 15 minutes when the report was written (the 5-minute figure "
            "covers the run).")
    return text + (" " + extra if extra else "")


def plot(curve, out_dir):
    dat = os.path.join(out_dir, "cost-per-datagram.dat")
    with open(dat, "w") as f:
        for n in curve["senders"]:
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
    return png


def markdown(targets, figures, curve, context, extra_conditions):
    lines = ["# Performance", "", conditions(context, extra_conditions), ""]
    lines.append(
        "Every target is a figure measured against its reference in the same "
        "run, the two interleaved (alternate blocks or alternate runs, the "
        "order alternating), repeated; a ratio or difference is taken within "
        "each repetition. The spread (least to greatest) says how noisy the "
        "figure was, and the noise column gives the least and greatest "
        "repetition as a share of the median. A target is judged on the "
        "median's interval, the range that holds the true median with at "
        "least 95% confidence whatever the distribution (from the kth least "
        "repetition to the kth greatest; the least to the greatest with eight "
        "repetitions or fewer): met when the whole interval is within the "
        "bound, missed when the whole interval is past it, unsettled when the "
        "bound lies inside it, where more repetitions would be needed to "
        "tell.")
    lines.append("")
    met = sum(1 for t in targets if verdict(t) == "met")
    lines += [f"## Targets: {met} of {len(targets)} met", "",
              "| figure | target | median (least to greatest) | median's "
              "interval | noise | reference, same run | repetitions | "
              "verdict |",
              "|---|---|---|---|---|---|---|---|"]
    for t in targets:
        lines.append(
            f"| {t['name']} | at most {with_unit(t['target'], t['unit'])} "
            f"| {spread_text(t)} | {interval_text(t)} | {noise_text(t)} "
            f"| {reference_text(t)} | {len(t['values'])} "
            f"| {VERDICT_CELL[verdict(t)]} |")
    lines.append("")
    if figures:
        lines += ["## Figures for information (not targets)", "",
                  "| figure | median (least to greatest) | median's interval "
                  "| noise | reference, same run | repetitions |",
                  "|---|---|---|---|---|---|"]
        for t in figures:
            lines.append(f"| {t['name']} | {spread_text(t)} "
                         f"| {interval_text(t)} | {noise_text(t)} "
                         f"| {reference_text(t)} | {len(t['values'])} |")
        lines.append("")
    notes = [t for t in targets + figures if t.get("note")]
    if notes:
        lines += ["## How each figure was measured", ""]
        for t in notes:
            lines.append(f"- {t['name']} (`{t['component']}`): {t['note']}")
        lines.append("")
    if curve:
        lines += [
            "## Cost per empty datagram against distinct senders", "",
            "Hot-loop CPU time per call from Google Benchmark "
            "(`filter_bench`), median of three repetitions; for the shape of "
            "the curve, not a target. The reference walk is the attacker "
            "table as first designed, a linked ring searched linearly, kept "
            "in `bench/reference_walk.cc`. Each call includes the scripted "
            f"receive entry's own cost ({number(curve['stub'])} ns), which "
            "both tables pay.", "",
            "| distinct senders | ours (ns) | reference walk (ns) "
            "| walk / ours |",
            "|---|---|---|---|"]
        for n in curve["senders"]:
            ours, walk = curve["ours"][n], curve["walk"][n]
            lines.append(f"| {n:,} | {number(ours)} | {number(walk)} "
                         f"| {number(walk / ours)}x |")
        lines += ["", f"![cost per datagram]({PLOT})", ""]
    return "\n".join(lines)


def print_verdicts(targets, figures):
    """One line per figure and per target, then "N of M targets met";
    answers whether every target was met."""
    for t in figures:
        print(f"  info    {t['name']}: {spread_text(t)}")
    for t in targets:
        v = verdict(t)
        shown = f", median within {interval_text(t)}" if v != "met" else ""
        print(f"{v if v == 'met' else v.upper():>9}  {t['name']}: "
              f"{spread_text(t)}{shown}, target at most "
              f"{with_unit(t['target'], t['unit'])}")
    met = sum(1 for t in targets if verdict(t) == "met")
    unsettled = sum(1 for t in targets if verdict(t) == "unsettled")
    if unsettled:
        print(f"{unsettled} unsettled: the bound lies within the median's "
              "interval; more repetitions would tell")
    print(f"{met} of {len(targets)} targets met")
    return bool(targets) and met == len(targets)
