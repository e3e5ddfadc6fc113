#!/usr/bin/env python3
"""make bench: runs every benchmark, pools the repetitions of several
processes and servers, judges each target and writes the report.

The in-process benchmarks are Google Benchmark programs (filter_bench,
cold_bench), whose JSON is read back; the end-to-end ones drive qgate-server
under qgate-flood (bench/e2e.py, bench/stall.py).  In order:
  1. filter_bench's curve of cost against distinct senders, in one process;
  2. filter_bench's paired figures in FILTER_PROCESSES processes, half of
     them now and half after the cold-cache runs, pooled: one process shows
     neither what differs between processes (where the allocator and the
     loader put things) nor how the machine drifts over minutes;
  3. the server end to end (bench/e2e.py), the console's stall
     (bench/stall.py) and the cold-cache runs (bench/cold.py).
Writes OUT_DIR/performance.md and its plot (bench/report.py), prints one
line per target and "N of M targets met", and exits 1 when a target is not
met (2 when there is nothing to judge).
"""
import argparse
import os
import shutil
import sys

sys.dont_write_bytecode = True  # a run leaves the source tree as it was
import cold  # noqa: E402
import e2e  # noqa: E402
import gbench  # noqa: E402
import report  # noqa: E402
import stall  # noqa: E402
from spread import spread  # noqa: E402

FILTER_PROCESSES = 8
FILTER_REPETITIONS = 7  # in each process
CURVE = "^BM_(EmptyStubOnly|EmptyPath|ReferenceWalk)/"
# filter_bench's paired figures: the benchmark, what it measures, the bound
# of its counter `value` (None: a figure for information), its unit, and
# what it was timed against.
PAIRED = [
    ("BM_PairedNonEmptyOverhead", "non-empty path, over a direct call", 2.0,
     "ns", "direct call of the receive entry"),
    # The lock's exchange and the stub's own cost alone exceed 5% of a
    # loopback receive; the end-to-end targets tell what a server feels.
    ("BM_PairedEmptyShareOfRecvFrom",
     "empty path at 65,536 senders, as a share of one loopback recvfrom",
     None, "%", "loopback recvfrom of a queued empty datagram"),
    ("BM_PairedGrowth", "empty path at 1,000,000 senders against 1 sender",
     2.0, "x", "empty path at 1 sender"),
    ("BM_PairedTableMemory", "table memory after 1,000,000 distinct senders",
     8.0, "MiB", None),
]
PARTS = ("filter", "e2e", "stall", "cold")


def log(text):
    print("bench: " + text, file=sys.stderr, flush=True)


def curve_run(filter_bench, out_dir):
    """The median of each curve benchmark, in ns per call, and the
    machine's context."""
    data = gbench.run(filter_bench, os.path.join(out_dir, "filter_curve.json"),
                      f"--benchmark_filter={CURVE}",
                      "--benchmark_min_time=0.3", "--benchmark_repetitions=3",
                      "--benchmark_report_aggregates_only=true")
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    runs = {b["run_name"]: b["cpu_time"] * scale[b.get("time_unit", "ns")]
            for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
    senders = sorted(int(k.split("/")[1]) for k in runs
                     if k.startswith("BM_EmptyPath/"))
    return {"senders": senders,
            "ours": {n: runs[f"BM_EmptyPath/{n}"] for n in senders},
            "walk": {n: runs[f"BM_ReferenceWalk/{n}"] for n in senders},
            "stub": runs.get("BM_EmptyStubOnly/1")}, data["context"]


def paired_runs(filter_bench, out_dir, first, last):
    """The counters of every repetition of the paired figures, in processes
    first .. last: {counter: {benchmark: [values]}}, and the context of the
    last process."""
    pooled, context = {}, {}
    for k in range(first, last + 1):
        log(f"filter_bench, process {k} of {FILTER_PROCESSES}")
        data = gbench.run(filter_bench,
                          os.path.join(out_dir, f"filter_paired.{k}.json"),
                          "--benchmark_filter=^BM_Paired",
                          f"--benchmark_repetitions={FILTER_REPETITIONS}",
                          "--benchmark_enable_random_interleaving=true")
        context = data["context"]
        for counter in ("value", "figure_ns", "reference_ns", "batch",
                        "tracked"):
            for name, values in gbench.repetitions(data, counter).items():
                pooled.setdefault(counter, {}).setdefault(name, []).extend(
                    values)
    return pooled, context


def paired_entries(pooled, processes):
    """filter_bench's targets and figures for information."""
    targets, figures = [], []

    def ns_text(what, values):
        s = spread(values)
        return (f"{what} {s['median']:.1f} ns (min {s['min']:.1f}, max "
                f"{s['max']:.1f})")

    for bench, name, bound, unit, ref_name in PAIRED:
        values = pooled["value"][bench]
        notes = []
        reference = None
        if ref_name:
            reference = {"name": ref_name, "unit": "ns",
                         "values": pooled["reference_ns"][bench]}
        if bench == "BM_PairedEmptyShareOfRecvFrom":
            notes.append(ns_text("empty path", pooled["figure_ns"][bench]))
            notes.append(f"receives timed in batches of "
                         f"{int(pooled['batch'][bench][0])} queued datagrams, "
                         "refilled outside the timing")
        if bench == "BM_PairedGrowth":
            notes.append(ns_text("at 1,000,000 senders",
                                 pooled["figure_ns"][bench]))
        if bench == "BM_PairedTableMemory":
            notes.append(f"{int(pooled['tracked'][bench][0]):,} senders "
                         "tracked, the rest in one total")
        notes.append(f"repetitions from {processes} processes, pooled "
                     f"({len(values) // processes} each)")
        entry = {"name": name, "unit": unit, "values": values,
                 "reference": reference, "note": "; ".join(notes),
                 "component": "filter_bench"}
        if bound is None:
            figures.append(entry)
        else:
            entry["target"] = bound
            targets.append(entry)
    return targets, figures


def tagged(entries, component):
    for entry in entries:
        entry["component"] = component
    return entries


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_dir", help="where the built programs are")
    parser.add_argument("out_dir", help="where the results and report go")
    parser.add_argument("--docs", help="also copy the report and plot here")
    parser.add_argument("--conditions", default="",
                        help="a sentence on what else the machine was doing")
    parser.add_argument("--only", action="append", choices=PARTS,
                        help="run only this part (repeatable), for trying "
                        "one out")
    args = parser.parse_args()
    parts = args.only or PARTS
    os.makedirs(args.out_dir, exist_ok=True)
    for name in os.listdir(args.out_dir):
        if name.endswith(".json"):
            os.remove(os.path.join(args.out_dir, name))
    filter_bench = os.path.join(args.bin_dir, "filter_bench")

    targets, figures, curve, context = [], [], None, {}
    pooled = {}

    def paired(first, last):
        nonlocal context
        more, context = paired_runs(filter_bench, args.out_dir, first, last)
        for counter, runs in more.items():
            for name, values in runs.items():
                pooled.setdefault(counter, {}).setdefault(name, []).extend(
                    values)

    half = FILTER_PROCESSES // 2
    if "filter" in parts:
        log("filter_bench, the curve")
        curve, context = curve_run(filter_bench, args.out_dir)
        paired(1, half)
    if "e2e" in parts:
        more_targets, more_figures = e2e.measure(args.bin_dir)
        targets += tagged(more_targets, "e2e")
        figures += tagged(more_figures, "e2e")
    if "stall" in parts:
        targets += tagged(stall.measure(args.bin_dir), "stall")
    if "cold" in parts:
        targets += tagged(cold.measure(args.bin_dir, args.out_dir), "cold")
    if "filter" in parts:
        paired(half + 1, FILTER_PROCESSES)
        more_targets, more_figures = paired_entries(pooled, FILTER_PROCESSES)
        targets += more_targets
        figures += more_figures

    path = os.path.join(args.out_dir, "performance.md")
    with open(path, "w") as f:
        f.write(report.markdown(targets, figures, curve, context,
                                args.conditions))
    written = [path]
    if curve:
        written.append(report.plot(curve, args.out_dir))
    if args.docs:
        os.makedirs(args.docs, exist_ok=True)
        for path in written:
            shutil.copy(path, args.docs)
        written = [os.path.join(args.docs, os.path.basename(p))
                   for p in written]
    print("wrote " + " and ".join(written))
    all_met = report.print_verdicts(targets, figures)
    if not targets:
        return 2
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
