"""filter_bench's figures: the curve of cost against distinct senders, in
one process, and the paired figures, pooled over PROCESSES processes, for
one process shows neither what differs between processes (where the
allocator and the loader put things) nor how the machine drifts over
minutes.  The driver runs half the processes before the other parts and
half after them (bench/run.py)."""
import os

from constants import MANY_SENDERS
from results import ns, pool, run_gbench, spread_note

PROCESSES = 8
REPETITIONS = 7  # in each process
CURVE = "^BM_(EmptyStubOnly|EmptyPath|ReferenceWalk)/"
# The paired benchmarks: what each measures, the bound of its counter
# `value`, its unit, and what its counters figure_ns and reference_ns time
# (None: it has none).
PAIRED = [
    ("BM_PairedNonEmptyOverhead", "non-empty path, over a direct call", 2.0,
     "ns", "non-empty path", "direct call of the receive entry"),
    ("BM_PairedGrowth", f"empty path at {MANY_SENDERS:,} senders against 1 "
     "sender", 2.0, "x", f"at {MANY_SENDERS:,} senders",
     "empty path at 1 sender"),
    ("BM_PairedTableMemory", f"table memory after {MANY_SENDERS:,} distinct "
     "senders", 8.0, "MiB", None, None),
]


def curve(program, out_dir):
    """The median ns per call of each curve benchmark (Google Benchmark's
    own aggregate), and the machine's context."""
    data = run_gbench(program, os.path.join(out_dir, "filter_curve.json"),
                      f"--benchmark_filter={CURVE}",
                      "--benchmark_min_time=0.3", "--benchmark_repetitions=3",
                      "--benchmark_report_aggregates_only=true")
    runs = {b["run_name"]: ns(b, "cpu_time") for b in data["benchmarks"]
            if b.get("aggregate_name") == "median"}
    senders = sorted(int(k.split("/")[1]) for k in runs
                     if k.startswith("BM_EmptyPath/"))
    return {"senders": senders,
            "ours": {n: runs[f"BM_EmptyPath/{n}"] for n in senders},
            "walk": {n: runs[f"BM_ReferenceWalk/{n}"] for n in senders},
            "stub": runs.get("BM_EmptyStubOnly/1")}, data["context"]


def paired(program, out_dir, processes, pooled=None):
    """The paired benchmarks' repetitions in processes `processes`
    (numbers), added to `pooled`."""
    return pool(program, out_dir, processes, "--benchmark_filter=^BM_Paired",
                f"--benchmark_repetitions={REPETITIONS}", pooled=pooled)


def entries(pooled):
    """The targets; no figures for information."""
    targets = []
    for bench, name, bound, unit, figure, reference in PAIRED:
        runs = pooled[bench]
        notes = [spread_note(figure, [r["figure_ns"] for r in runs])
                 ] if figure else []
        notes += [runs[0]["label"]] if runs[0].get("label") else []
        notes.append(f"repetitions from {PROCESSES} processes, pooled "
                     f"({len(runs) // PROCESSES} each)")
        targets.append({"name": name, "unit": unit, "target": bound,
                        "note": "; ".join(notes),
                        "values": [r["value"] for r in runs],
                        "reference": reference and {
                            "name": reference, "unit": "ns",
                            "values": [r["reference_ns"] for r in runs]}})
    return targets, []
