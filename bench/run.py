#!/usr/bin/env python3
"""make bench: runs every benchmark part, judges each target and writes the
report.

In order: filter_bench's curve and half its processes (bench/filter_part.py);
the server end to end (bench/e2e.py), floods aimed at the attacker table
(bench/aimed.py), the console's stall (bench/stall.py) and the cold-cache
runs (bench/cold.py); the other half of filter_bench's processes.  Writes
OUT_DIR/performance.md and its plot (bench/report.py), prints one line per
target and "N of M targets met", and exits 1 when a target is not met (2
when there is nothing to judge).
"""
import argparse
import logging
import os
import shutil
import sys

sys.dont_write_bytecode = True  # a run leaves the source tree as it was
import aimed  # noqa: E402
import cold  # noqa: E402
import e2e  # noqa: E402
import filter_part  # noqa: E402
import report  # noqa: E402
import stall  # noqa: E402

# The parts measured between filter_bench's two halves.
MEASURES = {"e2e": e2e.measure, "aimed": aimed.measure,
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
    args = parser.parse_args()
    logging.basicConfig(format="%(name)s: %(message)s", level=logging.INFO)
    parts = args.only or PARTS
    os.makedirs(args.out_dir, exist_ok=True)
    for name in os.listdir(args.out_dir):
        if name.endswith(".json"):
            os.remove(os.path.join(args.out_dir, name))

    targets, figures, curve, context = [], [], None, {}

    def add(component, found):
        for entry in found[0] + found[1]:
            entry["component"] = component
        targets.extend(found[0])
        figures.extend(found[1])

    program = os.path.join(args.bin_dir, "filter_bench")
    half = filter_part.PROCESSES // 2
    if "filter" in parts:
        curve, context = filter_part.curve(program, args.out_dir)
        pooled = filter_part.paired(program, args.out_dir, range(1, half + 1))
    for part, measure in MEASURES.items():
        if part in parts:
            add(part, measure(args.bin_dir, args.out_dir))
    if "filter" in parts:
        filter_part.paired(program, args.out_dir,
                           range(half + 1, filter_part.PROCESSES + 1), pooled)
        add("filter_bench", filter_part.entries(pooled))

    written = [os.path.join(args.out_dir, "performance.md")]
    with open(written[0], "w") as f:
        f.write(report.markdown(targets, figures, curve, context,
                                args.conditions))
    if curve:
        written.append(report.plot(curve, args.out_dir))
    if args.docs:
        os.makedirs(args.docs, exist_ok=True)
        written = [shutil.copy(path, args.docs) for path in written]
    print("wrote " + " and ".join(written))
    all_met = report.print_verdicts(targets, figures)
    return 2 if not targets else 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
