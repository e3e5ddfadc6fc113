"""The empty path with cold caches.

1. Times cold_bench, every call after a full eviction: 5 processes of 9
   repetitions of 100 calls, the benchmarks' repetitions interleaved; a
   repetition's figure is its mean call, the dearer calls included (the
   median over repetitions keeps a preempted call from weighing).  What
   moves these figures is the machine's state over seconds, which fine
   interleaving cancels in the ratio, and where a process's memory lies,
   which differs between processes: so several processes, pooled.
2. Counts the cache lines that each call touches: cold_bench's replay under
   callgrind with a fixed cache model (so the counts do not depend on the
   machine), collecting inside FilteredRecvFrom only, 300 calls, three
   sender sequences; first-level misses per call by the source file of the
   instruction (callgrind_annotate).  The table's files are
   plugin/attacker_table.{h,cc} and plugin/attackers.cc; the lock's are
   plugin/spin_lock.h and the standard atomics.
Takes about two minutes.
"""
import os
import re
import subprocess
import sys
import tempfile

from results import repetitions, run_gbench

PROCESSES = 5
REPETITIONS = 9  # in each process: the median's interval then runs from
                 # the 16th least to the 16th greatest of 45
REPLAY_CALLS = 300  # BM_ColdReplay's iterations
SEEDS = (1, 2, 3)
# One core of this machine's kind, with a last level the size of its
# second-level cache; the replay streams through twice that
# (BM_ColdReplay).
CACHE_MODEL = ["--I1=32768,8,64", "--D1=49152,12,64", "--LL=2097152,16,64"]
TABLE_FILES = ("plugin/attacker_table.h", "plugin/attacker_table.cc",
               "plugin/attackers.cc")
LOCK_FILES = ("plugin/spin_lock.h", "bits/atomic_base.h")
# The replays: what they show, the senders in the table, and whether the
# datagrams come from new senders past the table's bound.
REPLAYS = (("1 sender", 1, False), ("65,536 senders", 65536, False),
           ("1,000,000 senders", 1000000, False),
           ("a new sender, 65,536 in the table", 65536, True))
# The timed benchmarks, by what they time.
TIMED = {"BM_ColdEmptyPath/1": "an empty datagram, 1 sender",
         "BM_ColdEmptyPath/65536": "an empty datagram, 65,536 senders",
         "BM_ColdEmptyPath/1000000": "an empty datagram, 1,000,000 senders",
         "BM_ColdNewSenderPastBound": "an empty datagram from a new sender, "
                                      "the table full",
         "BM_ColdNonEmpty": "a non-empty datagram"}
# A row of callgrind_annotate: D1mr and D1mw ("." for none, a share in
# brackets after a count), then file:function.
ROW = re.compile(r"^\s*([\d,.]+)(?: \([^)]*\))?\s+([\d,.]+)(?: \([^)]*\))?"
                 r"\s+(\S[^:]*):")


def log(msg):
    print(f"cold: {msg}", file=sys.stderr, flush=True)


def misses_by_file(cold, senders, seed, past_bound):
    """First-level misses per call, by source file."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--cache-sim=yes", *CACHE_MODEL,
             "--toggle-collect=FilteredRecvFrom",
             f"--callgrind-out-file={out}", cold, "--benchmark_filter="
             f"^BM_ColdReplay/{senders}/{seed}/{int(past_bound)}/"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        table = subprocess.run(
            ["callgrind_annotate", "--inclusive=no", "--show=D1mr,D1mw",
             "--threshold=100", out], check=True, capture_output=True,
            text=True).stdout
    by_file = {}
    for m in filter(None, map(ROW.match, table.splitlines())):
        count = sum(int(c.replace(",", "")) for c in m.group(1, 2)
                    if c != ".")
        by_file[m.group(3)] = by_file.get(m.group(3), 0) + count
    if not by_file:  # a misread would count no lines, and pass the target
        raise RuntimeError("callgrind_annotate printed no rows:\n" + table)
    return {f: n / REPLAY_CALLS for f, n in by_file.items()}


def lines_of(files, run):
    """The lines per call that one replay touched in `files`."""
    return sum(n for f, n in run.items() if f.endswith(files))


def lines_entry(name, runs, target=None, reference=None):
    """Table lines per call over the seeds; the lock's and the whole
    call's in the note."""
    entry = {"name": name, "unit": "lines", "reference": reference,
             "values": [lines_of(TABLE_FILES, r) for r in runs],
             "note": f"lock {lines_of(LOCK_FILES, runs[0]):.2f} lines, whole "
                     f"call {sum(runs[0].values()):.2f} lines (seed 1)"}
    if target is not None:
        entry["target"] = target
    return entry


def measure(bin_dir, out_dir):
    """The targets and the figures for information."""
    cold = os.path.join(bin_dir, "cold_bench")
    means = {}
    for k in range(1, PROCESSES + 1):
        log(f"timing, process {k} of {PROCESSES}")
        data = run_gbench(cold, os.path.join(out_dir, f"cold.{k}.json"),
                          "--benchmark_filter=^BM_Cold(EmptyPath|New|NonEmpty)",
                          f"--benchmark_repetitions={REPETITIONS}",
                          "--benchmark_enable_random_interleaving=true")
        for name, values in repetitions(data, "mean_ns").items():
            means.setdefault(name, []).extend(values)
    runs = {}
    for key, senders, past in REPLAYS:
        log(f"callgrind replay, {key}")
        runs[key] = [misses_by_file(cold, senders, s, past) for s in SEEDS]

    one = means["BM_ColdEmptyPath/1"]
    known = lines_entry(
        "cold cache: table lines touched by a known sender's datagram, "
        "65,536 senders", runs["65,536 senders"], 2.0,
        {"name": "lines at 1 sender", "unit": "lines",
         "values": [lines_of(TABLE_FILES, r) for r in runs["1 sender"]]})
    by_file = sorted(runs["65,536 senders"][0].items(), key=lambda x: -x[1])
    known["note"] += "; by file: " + ", ".join(
        f"{os.path.normpath(f.split('/./')[-1])} {n:.2f}"
        for f, n in by_file if n)
    targets = [known, {
        "name": "cold cache: cost of an empty datagram at 65,536 senders "
                "over its cost at 1 sender", "target": 1.5, "unit": "x",
        "values": [b / a for a, b in zip(one,
                                         means["BM_ColdEmptyPath/65536"])],
        "reference": {"name": "cost at 1 sender", "unit": "ns",
                      "values": one}}]
    figures = [{"name": f"cold cache: cost of {TIMED[name]}", "unit": "ns",
                "values": means[name], "reference": None,
                "note": f"{PROCESSES} processes x {REPETITIONS} repetitions "
                        "of 100 calls, each after a full eviction; a "
                        "repetition's figure is its mean call"}
               for name in TIMED]
    figures += [lines_entry(f"cold cache: table lines touched per call, {key}",
                            runs[key]) for key, _, _ in REPLAYS[2:]]
    return targets, figures
