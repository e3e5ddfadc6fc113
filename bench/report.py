"""The report of a benchmark run: judges each target as METHOD says,
prints the verdicts and writes performance.md with its plot (plot.gp)
(performance-win32.md for `make bench-win32`).

An entry is a dict: "name", "unit", "values" (each repetition's figure,
pooled), "reference" (None, or {"name", "unit", "values"} measured in the
same run), "note", "component" (what measured it) and, for a target,
"target", the bound."""
import datetime
import os
import subprocess

from results import spread

PLOT = "cost-per-datagram"
METHOD = (
    "Every target is a figure measured against its reference in the same "
    "run, the two interleaved (alternate blocks or runs, the order "
    "alternating), repeated; a ratio or difference is taken within each "
    "repetition. The noise column gives the least and greatest repetition as "
    "a share of the median. A target is judged on the median's interval, "
    "which holds the true median with at least 95% confidence whatever the "
    "distribution (the kth least repetition to the kth greatest; the least "
    "to the greatest with eight or fewer): met when it is all within the "
    "bound, missed when all past it, unsettled when the bound lies inside it "
    "(more repetitions would tell).")


def number(value):
    """Three significant figures, thousands grouped."""
    return f"{value:,.0f}" if abs(value) >= 1000 else f"{value:.3g}"


def with_unit(value, unit):
    return number(value) + ("" if unit in ("%", "x") else " ") + unit


def spread_text(entry):
    s = spread(entry["values"])
    return with_unit(s["median"], entry["unit"]) + (
        f" ({number(s['min'])} to {number(s['max'])})"
        if s["min"] != s["max"] else "")


def cells(entry):
    """The table cells of an entry's figure, after its name."""
    values, ref = entry["values"], entry["reference"]
    s, n = spread(values), len(values)
    interval, noise = "-", "one exact measurement"
    if n > 1:
        interval = f"{number(s['low'])} to {number(s['high'])}"
        noise = "-" if not s["median"] else " / ".join(
            f"{(v - s['median']) / abs(s['median']):+.0%}"
            for v in (s["min"], s["max"]))
    return [spread_text(entry), interval, noise,
            f"{ref['name']}: {spread_text(ref)}" if ref else "-", str(n)]


def verdict(entry):
    s, bound = spread(entry["values"]), entry["target"]
    return "met" if s["high"] <= bound else (
        "missed" if s["low"] > bound else "unsettled")


def conditions(context, extra, suffix):
    """The machine as Google Benchmark described it, and the load now."""
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] >> 10}"
                       " KiB" for c in context.get("caches", []))
    machine = f"{context.get('num_cpus', os.cpu_count())} CPUs"
    if "mhz_per_cpu" in context:
        machine += f" at {context['mhz_per_cpu']} MHz ({caches})"
    load = " / ".join(f"{x:.2f}" for x in os.getloadavg())
    return (f"Written by `make bench{suffix}` at "
            f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} "
            f"UTC, on {machine}; load average {load} over the last 1 / 5 / 15 "
            "minutes when the report was written (the 5-minute figure covers "
            "the run)." + (" " + extra if extra else ""))


def table(header, rows):
    return [f"| {' | '.join(header)} |", "|---" * len(header) + "|",
            *(f"| {' | '.join(row)} |" for row in rows), ""]


def write(targets, figures, curve, context, extra, out_dir, suffix=""):
    """Writes out_dir/performance{suffix}.md; answers its path."""
    columns = ["median (least to greatest)", "median's interval", "noise",
               "reference, same run", "repetitions"]
    met = sum(verdict(t) == "met" for t in targets)
    lines = ["# Performance" + (" on 32-bit Windows, under Wine" if suffix
                                else ""), "",
             conditions(context, extra, suffix), "",
             METHOD, "", f"## Targets: {met} of {len(targets)} met", ""]
    lines += table(["figure", "target", *columns, "verdict"], [
        [t["name"], f"at most {with_unit(t['target'], t['unit'])}", *cells(t),
         "met" if verdict(t) == "met" else f"**{verdict(t)}**"]
        for t in targets])
    if figures:
        lines += ["## Figures for information (not targets)", "", *table(
            ["figure", *columns], [[t["name"], *cells(t)] for t in figures])]
    lines += ["## How each figure was measured", ""]
    lines += [f"- {t['name']} (`{t['component']}`): {t['note']}"
              for t in targets + figures if t.get("note")] + [""]
    if curve:
        lines += [
            "## Cost per empty datagram against distinct senders", "",
            "Hot-loop CPU time per call from Google Benchmark "
            "(`filter_bench`), median of three repetitions; for the shape of "
            "the curve, not a target. Each call includes the scripted "
            f"receive entry's own cost ({number(curve['stub'])} ns).", ""]
        lines += table(["distinct senders", "ns per datagram"], [
            [f"{n:,}", number(curve["ns"][n])] for n in curve["senders"]])
        lines += [f"![cost per datagram]({PLOT}{suffix}.png)", ""]
    path = os.path.join(out_dir, f"performance{suffix}.md")
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return path


def plot(curve, out_dir, suffix=""):
    """Draws the curve with bench/plot.gp; answers the picture's path."""
    png = os.path.join(out_dir, f"{PLOT}{suffix}.png")
    data = os.path.splitext(png)[0] + ".dat"
    with open(data, "w") as f:
        f.writelines(f"{n} {curve['ns'][n]}\n" for n in curve["senders"])
    subprocess.run(["gnuplot", "-e", f"data='{data}'; output='{png}'",
                    os.path.join(os.path.dirname(__file__), "plot.gp")],
                   check=True)
    return png


def print_verdicts(targets, figures):
    """Prints each verdict and "N of M targets met"; True when all met."""
    for t in figures:
        print(f"  info    {t['name']}: {spread_text(t)}")
    verdicts = [verdict(t) for t in targets]
    for t, v in zip(targets, verdicts):
        shown = "" if v == "met" else f", median within {cells(t)[1]}"
        print(f"{v if v == 'met' else v.upper():>9}  {t['name']}: "
              f"{spread_text(t)}{shown}, target at most "
              f"{with_unit(t['target'], t['unit'])}")
    met, unsettled = verdicts.count("met"), verdicts.count("unsettled")
    if unsettled:
        print(f"{unsettled} unsettled: the bound lies within the median's "
              "interval; more repetitions would tell")
    print(f"{met} of {len(targets)} targets met")
    return bool(targets) and met == len(targets)
