#!/usr/bin/env python3
"""make bench (make bench-win32: --windows): runs every benchmark part, judges
each target and writes the report (report.py); exits 1 when a target is not
met, 2 with none. filter_bench's paired processes run half before the parts
of MEASURES and half after, to cover the loader's layouts and the drift."""
import argparse
import logging
import os
import shutil
import sys

sys.dont_write_bytecode = True  # a run leaves the source tree as it was
import cold  # noqa: E402
import e2e  # noqa: E402
import report  # noqa: E402
import results  # noqa: E402
import server  # noqa: E402
import stall  # noqa: E402
from constants import MANY_SENDERS, WINE_RATE  # noqa: E402
from results import ns, pool, run_gbench, spread_note  # noqa: E402

PROCESSES, REPETITIONS = 8, 7  # repetitions in each process
# The paired benchmarks: name, bound of `value`, unit, figure_ns, reference_ns.
PAIRED = [
    ("BM_PairedNonEmptyOverhead", "non-empty path, over a direct call", 2.0,
     "ns", "non-empty path", "direct call of the receive entry"),
    ("BM_PairedGrowth", f"empty path at {MANY_SENDERS:,} senders against 1 "
     "sender", 2.0, "x", f"at {MANY_SENDERS:,} senders",
     "empty path at 1 sender"),
    ("BM_PairedTableMemory", f"table memory after {MANY_SENDERS:,} distinct "
     "senders", 8.0, "MiB", None, None)]


def curve_of(program, out_dir):
    """filter_bench's curve, each call's median ns; the machine's context."""
    data = run_gbench(program, os.path.join(out_dir, "filter_curve.json"),
                      "--benchmark_filter=^BM_(EmptyStubOnly|EmptyPath)/",
                      "--benchmark_min_time=0.3", "--benchmark_repetitions=3",
                      "--benchmark_report_aggregates_only=true")
    runs = {b["run_name"]: ns(b, "cpu_time") for b in data["benchmarks"]
            if b.get("aggregate_name") == "median"}
    curve = {int(k.split("/")[1]): v for k, v in runs.items()
             if k.startswith("BM_EmptyPath/")}
    return {"senders": sorted(curve), "ns": curve,
            "stub": runs["BM_EmptyStubOnly/1"]}, data["context"]


def paired_targets(pooled):
    """filter_bench's paired targets, from the pooled repetitions."""
    targets = []
    for bench, name, bound, unit, figure, reference in PAIRED:
        runs = pooled[bench]
        notes = [spread_note(figure, [r["figure_ns"] for r in runs])
                 if figure else "", runs[0].get("label", ""),
                 f"repetitions from {PROCESSES} processes, pooled "
                 f"({len(runs) // PROCESSES} each)"]
        targets.append({"name": name, "unit": unit, "target": bound,
                        "note": "; ".join(filter(None, notes)),
                        "values": [r["value"] for r in runs],
                        "reference": reference and {
                            "name": reference, "unit": "ns",
                            "values": [r["reference_ns"] for r in runs]}})
    return targets, []


# The parts measured between filter_bench's two halves.
MEASURES = {"e2e": e2e.measure, "aimed": e2e.measure_aimed,
            "stall": stall.measure, "cold": cold.measure}
PARTS = ("filter", *MEASURES)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bin_dir", help="where the built programs are")
    parser.add_argument("out_dir", help="where the results and report go")
    parser.add_argument("--docs", help="also copy the report and plot here")
    parser.add_argument("--conditions", default="",
                        help="a sentence on what else the machine was doing")
    parser.add_argument("--only", action="append", choices=PARTS,
                        help="run only this part (repeatable)")
    parser.add_argument("--i386", help="an i386 server's folder, measured too")
    parser.add_argument("--windows", nargs=2, metavar=("BENCH", "SERVER"),
                        help="folders of Windows programs, run under Wine")
    args = parser.parse_args()
    logging.basicConfig(format="%(name)s: %(message)s", level=logging.INFO)
    parts, measures, suffix = args.only or PARTS, MEASURES, ""
    server.TOOLS, e2e.I386 = args.bin_dir, args.i386
    bench_dir, server_dir = args.windows or [args.bin_dir] * 2
    if args.windows:  # the aimed sets stay on Linux (its build has their key)
        results.LAUNCHER.append(os.path.join(bench_dir, "..", "wine-run.sh"))
        results.EXE, server.RATE_CAP, suffix = ".exe", WINE_RATE, "-win32"
        measures = {k: v for k, v in MEASURES.items() if k != "aimed"}
    os.makedirs(args.out_dir, exist_ok=True)
    targets, figures, curve, context = [], [], None, {}

    def add(component, found):  # found: targets, figures
        for kept, entries in zip((targets, figures), found):
            kept.extend(dict(e, component=component) for e in entries)

    program = os.path.join(bench_dir, "filter_bench")
    flags = ("--benchmark_filter=^BM_Paired",
             f"--benchmark_repetitions={REPETITIONS}")
    if "filter" in parts:
        curve, context = curve_of(program, args.out_dir)
        pooled = pool(program, args.out_dir, range(1, PROCESSES // 2 + 1),
                      *flags)
    for part, measure in measures.items():
        if part in parts:
            add(part, measure(bench_dir if part == "cold" else server_dir,
                              args.out_dir))
    if "filter" in parts:
        pool(program, args.out_dir, range(PROCESSES // 2 + 1, PROCESSES + 1),
             *flags, pooled=pooled)
        add("filter_bench", paired_targets(pooled))

    written = [report.write(targets, figures, curve, context,
                            args.conditions, args.out_dir, suffix)]
    if curve:
        written.append(report.plot(curve, args.out_dir, suffix))
    if args.docs:
        os.makedirs(args.docs, exist_ok=True)
        written = [shutil.copy(path, args.docs) for path in written]
    print("wrote " + " and ".join(written))
    all_met = report.print_verdicts(targets, figures)
    return 2 if not targets else 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
