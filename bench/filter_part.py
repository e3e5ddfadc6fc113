"""filter_bench's figures: the curve of cost against distinct senders, in
one process, and the paired figures, pooled over PROCESSES processes, for
one process shows neither what differs between processes (where the
allocator and the loader put things) nor how the machine drifts over
minutes.  The driver runs half the processes before the other parts and
half after them (bench/run.py)."""
import os
import sys

from results import repetitions, run_gbench, spread

PROCESSES = 8
REPETITIONS = 7  # in each process
CURVE = "^BM_(EmptyStubOnly|EmptyPath|ReferenceWalk)/"
# The paired benchmarks: what each measures, the bound of its counter
# `value` (None: a figure for information), its unit, and its reference.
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
    ("BM_PairedKeyingCost",
     "keyed hash of a sender's address, over the fixed multiplier it "
     "replaced", None, "ns", "home slot by the fixed multiplier"),
]
COUNTERS = ("value", "figure_ns", "reference_ns", "batch", "tracked")


def curve(program, out_dir):
    """The median ns per call of each curve benchmark, and the machine's
    context."""
    data = run_gbench(program, os.path.join(out_dir, "filter_curve.json"),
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


class Paired:
    def __init__(self, program, out_dir):
        self.program, self.out_dir = program, out_dir
        self.pooled = {c: {} for c in COUNTERS}

    def run(self, first, last):
        """Processes first .. last, pooled into what came before."""
        for k in range(first, last + 1):
            print(f"bench: filter_bench, process {k} of {PROCESSES}",
                  file=sys.stderr, flush=True)
            data = run_gbench(
                self.program,
                os.path.join(self.out_dir, f"filter_paired.{k}.json"),
                "--benchmark_filter=^BM_Paired",
                f"--benchmark_repetitions={REPETITIONS}",
                "--benchmark_enable_random_interleaving=true")
            for counter in COUNTERS:
                for name, values in repetitions(data, counter).items():
                    self.pooled[counter].setdefault(name, []).extend(values)

    def entries(self):
        """The targets and the figures for information."""
        targets, figures = [], []
        for bench, name, bound, unit, ref_name in PAIRED:
            values = self.pooled["value"][bench]
            notes = []
            if bench in ("BM_PairedEmptyShareOfRecvFrom", "BM_PairedGrowth"):
                s = spread(self.pooled["figure_ns"][bench])
                notes.append(
                    ("empty path" if bound is None else "at 1,000,000 senders")
                    + f" {s['median']:.1f} ns (min {s['min']:.1f}, max "
                    f"{s['max']:.1f})")
            if bench == "BM_PairedEmptyShareOfRecvFrom":
                notes.append("receives timed in batches of "
                             f"{int(self.pooled['batch'][bench][0])} queued "
                             "datagrams, refilled outside the timing")
            if bench == "BM_PairedTableMemory":
                notes.append(f"{int(self.pooled['tracked'][bench][0]):,} "
                             "senders tracked, the rest in one total")
            notes.append(f"repetitions from {PROCESSES} processes, pooled "
                         f"({len(values) // PROCESSES} each)")
            entry = {"name": name, "unit": unit, "values": values,
                     "note": "; ".join(notes), "reference": ref_name and {
                         "name": ref_name, "unit": "ns",
                         "values": self.pooled["reference_ns"][bench]}}
            if bound is None:
                figures.append(entry)
            else:
                targets.append(dict(entry, target=bound))
        return targets, figures
