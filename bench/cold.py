"""The empty path with cold caches (cold_bench): timed in several processes,
pooled; on Linux, each call's lines by file under callgrind's cache model."""
import logging
import os
import re
import subprocess
import tempfile

from constants import MANY_SENDERS, TABLE_BOUND
from results import LAUNCHER, ns, pool, run_gbench, spread_note

log = logging.getLogger("cold")
PROCESSES = 5
REPETITIONS = 9  # each; of 45, the median's interval is 16th to 16th
SEEDS = (1, 2, 3)
# One core of this machine's kind, its last level the size of its L2 cache.
CACHE_MODEL = ["--I1=32768,8,64", "--D1=49152,12,64", "--LL=2097152,16,64"]
TABLE_FILES = ("plugin/attacker_table.h", "plugin/attacker_table.cc",
               "plugin/attackers.cc")
LOCK_FILES = ("plugin/spin_lock.h", "bits/atomic_base.h")  # and the atomics
# The replays: what each shows, its senders, whether new past the bound.
BOUND = f"{TABLE_BOUND:,} senders"
REPLAYS = {"1 sender": (1, 0), BOUND: (TABLE_BOUND, 0),
           f"{MANY_SENDERS:,} senders": (MANY_SENDERS, 0),
           f"a new sender, {TABLE_BOUND:,} in the table": (TABLE_BOUND, 1)}
# A row of callgrind_annotate: D1mr, D1mw ("." or "N (share)"), file:function.
ROW = re.compile(r"^\s*([\d,.]+)(?: \([^)]*\))?\s+([\d,.]+)(?: \([^)]*\))?"
                 r"\s+(\S[^:]*):")


def misses_by_file(cold, senders, seed, past_bound):
    """First-level misses per call, by source file."""
    log.info(f"callgrind replay: {senders} senders, seed {seed}, {past_bound}")
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        replay = run_gbench(
            cold, os.path.join(tmp, "replay.json"), "--benchmark_filter="
            f"^BM_ColdReplay/{senders}/{seed}/{past_bound}/",
            prefix=["valgrind", "--tool=callgrind", "--cache-sim=yes",
                    *CACHE_MODEL, "--toggle-collect=FilteredRecvFrom",
                    f"--callgrind-out-file={out}"])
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
    calls = replay["benchmarks"][0]["iterations"]
    return {f: n / calls for f, n in by_file.items()}


def lines_entry(name, runs, reference=None, target=None):
    """Table lines per call over the seeds; the lock's and the call's noted."""
    lock = sum(n for f, n in runs[0].items() if f.endswith(LOCK_FILES))
    return {"name": name, "unit": "lines", "reference": reference,
            "values": [sum(n for f, n in r.items() if f.endswith(TABLE_FILES))
                       for r in runs], "target": target,
            "note": f"lock {lock:.2f} lines, whole call "
                    f"{sum(runs[0].values()):.2f} lines (seed 1)"}


def measure(bin_dir, out_dir):
    cold = os.path.join(bin_dir, "cold_bench")
    timed = pool(cold, out_dir, range(1, PROCESSES + 1),
                 "--benchmark_filter=^BM_ColdEmptyPath",
                 f"--benchmark_repetitions={REPETITIONS}")
    one = [ns(r) for r in timed["BM_ColdEmptyPath/1"]]
    full = [ns(r) for r in timed[f"BM_ColdEmptyPath/{TABLE_BOUND}"]]
    calls = timed["BM_ColdEmptyPath/1"][0]["iterations"]
    cost = {
        "name": f"cold cache: cost of an empty datagram at {BOUND} over its "
                "cost at 1 sender", "target": 1.5, "unit": "x",
        "values": [b / a for a, b in zip(one, full)],
        "reference": {"name": "cost at 1 sender", "unit": "ns", "values": one},
        "note": spread_note(f"at {BOUND}", full) + f"; {PROCESSES} processes "
                f"x {REPETITIONS} repetitions of {calls} calls, each after "
                "a full eviction; a repetition's figure is its mean call"}
    if LAUNCHER:  # callgrind replays Linux programs only
        return [cost], []
    runs = {key: [misses_by_file(cold, senders, s, past) for s in SEEDS]
            for key, (senders, past) in REPLAYS.items()}
    known = lines_entry(f"cold cache: table lines touched by a known sender's "
                        f"datagram, {BOUND}", runs[BOUND], lines_entry(
                            "lines at 1 sender", runs["1 sender"]), 2.0)
    by_file = sorted(runs[BOUND][0].items(), key=lambda x: -x[1])
    known["note"] += "; by file: " + ", ".join(
        f"{os.path.normpath(f.split('/./')[-1])} {n:.2f}"
        for f, n in by_file if n)
    return [known, cost], [lines_entry(
        f"cold cache: table lines touched per call, {key}", runs[key])
        for key in list(REPLAYS)[2:]]
