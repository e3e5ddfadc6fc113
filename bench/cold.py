"""The empty path with cold caches.

1. Times cold_bench: every call after a full eviction, in 5 processes of
   9 repetitions of 100 calls each, repetitions of the benchmarks
   interleaved; the figure of a repetition is its mean call, the dearer
   calls included (the median over repetitions keeps a preempted call from
   weighing).  Short repetitions, many of them: what moves these figures is
   the machine's state over seconds, which fine interleaving cancels in the
   ratio, and where the process's memory lies, which differs from one
   process to the next, so the repetitions of several processes are
   pooled.  Google Benchmark's JSON of each: OUT_DIR/cold.<k>.json.
2. Counts the lines each call touches: cold_bench's replay under callgrind
   with a fixed cache model (the figures do not depend on the machine),
   collecting inside FilteredRecvFrom only, 300 calls, three sender
   sequences; first-level misses per call, split by the source file of the
   instruction that touched the line.  The table's files are
   plugin/attacker_table.{h,cc} and plugin/attackers.cc; the lock's are
   plugin/spin_lock.h and the standard atomics.

measure(bin_dir, out_dir) prints the figures and answers the targets in the
driver's shape (bench/run.py).  Takes about two minutes; progress goes to
stderr.
"""
import os
import re
import subprocess
import sys
import tempfile

import gbench
from spread import spread

# The median's interval (bench/spread.py) then runs from the 16th least
# to the 16th greatest of the 45 repetitions.
PROCESSES = 5
REPETITIONS = 9  # in each process
REPLAY_CALLS = 300
SEEDS = (1, 2, 3)
# The cache model: one core of this machine's kind, with a last level the
# size of its second-level cache; the replay streams through twice that.
CACHE_MODEL = ["--I1=32768,8,64", "--D1=49152,12,64", "--LL=2097152,16,64"]
EVICT_BYTES = 4 << 20
TABLE_FILES = ("plugin/attacker_table.h", "plugin/attacker_table.cc",
               "plugin/attackers.cc")
LOCK_FILES = ("plugin/spin_lock.h", "bits/atomic_base.h")


def log(msg):
    print(f"cold: {msg}", file=sys.stderr, flush=True)


def timed_run(cold, out_dir):
    """The mean call of every repetition, by benchmark: the processes one
    after another, each in repetition order, so that the ratios pair
    repetitions of one process."""
    means = {}
    for k in range(1, PROCESSES + 1):
        log(f"timing, process {k} of {PROCESSES}, {REPETITIONS} repetitions")
        data = gbench.run(cold, os.path.join(out_dir, f"cold.{k}.json"),
                          f"--benchmark_repetitions={REPETITIONS}",
                          "--benchmark_enable_random_interleaving=true")
        for name, values in gbench.repetitions(data, "mean_ns").items():
            means.setdefault(name, []).extend(values)
    return means


def parse_callgrind(path):
    """Self cost per source file of every event, inlined code under its own
    file."""
    names = {}
    events = None
    per_file = {}
    fl = fi = None
    skip_next = False

    def name_of(field):
        m = re.match(r"\((\d+)\)(?: (.*))?", field)
        if not m:
            return field
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), "?")

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if skip_next:
                skip_next = False
                continue
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("fl="):
                fl = fi = name_of(line[3:])
            elif line.startswith(("fi=", "fe=")):
                fi = name_of(line[3:])
            elif line.startswith("fn="):
                fi = fl
            elif line.startswith(("cfi=", "cfl=")):
                name_of(line[4:])
            elif line.startswith("calls="):
                skip_next = True  # the next line is the call's inclusive cost
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                counts = [int(x) for x in line.split()[1:]]
                acc = per_file.setdefault(fi, [0] * len(events))
                for i, c in enumerate(counts):
                    acc[i] += c
    return events, per_file


def replay_lines(cold, senders, seed, past_bound=False):
    """First-level misses per call: (table, lock, everything), and the
    per-file breakdown."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        cmd = ["valgrind", "--tool=callgrind", "--cache-sim=yes", *CACHE_MODEL,
               "--toggle-collect=FilteredRecvFrom",
               f"--callgrind-out-file={out}", cold, "--replay",
               str(REPLAY_CALLS), "--senders", str(senders), "--seed", str(seed),
               "--evict-bytes", str(EVICT_BYTES)]
        if past_bound:
            cmd.append("--past-bound")
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        events, per_file = parse_callgrind(out)
    d1 = [events.index("D1mr"), events.index("D1mw")]

    def misses(pred):
        return sum(sum(c[i] for i in d1) for f, c in per_file.items()
                   if pred(f or "")) / REPLAY_CALLS

    table = misses(lambda f: f.endswith(TABLE_FILES))
    lock = misses(lambda f: f.endswith(LOCK_FILES))
    total = misses(lambda f: True)
    breakdown = {f: sum(c[i] for i in d1) / REPLAY_CALLS
                 for f, c in per_file.items() if sum(c[i] for i in d1)}
    return table, lock, total, breakdown


def target(name, goal, unit, values, ref_name, ref_unit, ref_values):
    """One target in the driver's shape (bench/run.py)."""
    return {"name": name, "target": goal, "unit": unit, "values": values,
            "reference": {"name": ref_name, "unit": ref_unit,
                          "values": ref_values}}


def measure(bin_dir, out_dir):
    """Prints the figures; answers the targets."""
    cold = os.path.join(bin_dir, "cold_bench")
    means = timed_run(cold, out_dir)
    lines = {}
    for senders, past in ((1, False), (65536, False), (1000000, False),
                          (65536, True)):
        key = f"{senders}{' past bound' if past else ''}"
        log(f"callgrind replay, {key} senders")
        lines[key] = [replay_lines(cold, senders, s, past) for s in SEEDS]

    print("Cold cache: every call after a full eviction; time per call on the "
          f"time-stamp counter, the mean call of each of {PROCESSES} x "
          f"{REPETITIONS} repetitions (min / median / max over repetitions), "
          "ns:")
    for name, values in means.items():
        s = spread(values)
        print(f"  {name:42s} {s['min']:8.0f} {s['median']:8.0f} {s['max']:8.0f}")
    print(f"Lines touched per call (callgrind, {REPLAY_CALLS} calls, seeds "
          f"{', '.join(map(str, SEEDS))}; table / lock / whole call):")
    for key, runs in lines.items():
        t = [r[0] for r in runs]
        print(f"  {key:20s} table {min(t):.2f}..{max(t):.2f}  lock "
              f"{runs[0][1]:.2f}  call {runs[0][2]:.2f}")
    print("  by file, 65536 senders, seed 1:")
    for f, n in sorted(lines["65536"][0][3].items(), key=lambda x: -x[1]):
        print(f"    {n:6.2f}  {f}")

    one = means["BM_ColdEmptyPath/1"]
    full = means["BM_ColdEmptyPath/65536"]
    ratios = [b / a for a, b in zip(one, full)]
    known = [r[0] for r in lines["65536"]]
    targets = [
        target("cold cache: table lines touched by a known sender's datagram, "
               "65,536 senders", 2.0, "lines", known,
               "lines at 1 sender", "lines", [r[0] for r in lines["1"]]),
        target("cold cache: cost of an empty datagram at 65,536 senders over "
               "its cost at 1 sender", 1.5, "x", ratios,
               "cost at 1 sender", "ns", one),
    ]
    for t in targets:
        figure, ref = spread(t["values"]), spread(t["reference"]["values"])
        print(f"  {t['name']}: {figure['min']:.3g} / {figure['median']:.3g} / "
              f"{figure['max']:.3g} {t['unit']}, median within "
              f"{figure['low']:.3g} to {figure['high']:.3g} (target <= "
              f"{t['target']}; {t['reference']['name']} {ref['min']:.3g} / "
              f"{ref['median']:.3g} / {ref['max']:.3g} "
              f"{t['reference']['unit']})")
    return targets
