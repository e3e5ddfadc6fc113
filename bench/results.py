"""What a benchmark measured, read and summed up in one place: Google
Benchmark's JSON pooled over processes, and a figure's spread."""
import json
import logging
import math
import os
import re
import statistics
import subprocess

log = logging.getLogger("bench")
NS_PER = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# Each program's launcher (filled in place) and ending: Wine's (run.py).
LAUNCHER, EXE = [], ""


def run_gbench(program, out_path, *flags, prefix=()):
    """Runs a Google Benchmark program (after `prefix`); answers its JSON."""
    done = subprocess.run(
        [*prefix, *LAUNCHER, program + EXE, f"--benchmark_out={out_path}",
         "--benchmark_out_format=json", *flags], stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{program} failed:\n{done.stdout}")
    with open(out_path) as f:
        return json.load(f)


def pool(program, out_dir, processes, *flags, pooled=None):
    """Runs `program` once for each number in `processes`, one at a time
    (side by side they would time each other), repetitions interleaved at
    random; answers {"BM_ColdEmptyPath/1": [each repetition's JSON record]},
    added to `pooled`, in order."""
    pooled = {} if pooled is None else pooled
    name = os.path.basename(program)
    for k in processes:
        log.info(f"{name}, process {k}")
        data = run_gbench(program, os.path.join(out_dir, f"{name}.{k}.json"),
                          "--benchmark_enable_random_interleaving=true",
                          *flags)
        runs = sorted((b for b in data["benchmarks"]
                       if b["run_type"] == "iteration"),
                      key=lambda b: b.get("repetition_index", 0))
        for b in runs:
            key = re.sub(r"/(iterations:\d+|manual_time)", "", b["run_name"])
            pooled.setdefault(key, []).append(b)
    return pooled


def ns(record, time="real_time"):
    """A Google Benchmark record's time per iteration, in ns."""
    return record[time] * NS_PER[record["time_unit"]]


def spread(values):
    """{"min", "median", "max", "low", "high"} of one value or more.  Low and
    high, the kth least and kth greatest value, hold the true median with at
    least 95% confidence whatever the distribution: k is the largest order
    for which the odds of the median lying below the kth least (each value
    below it at odds of one half) are at most 2.5%, or 1 with eight values
    or fewer (which covers under 95% with five or fewer: 94% with five)."""
    values, n = sorted(values), len(values)
    k = max((j for j in range(1, n) if sum(map(math.comb, [n] * j, range(j)))
             <= 0.025 * 2 ** n), default=1)
    return {"min": values[0], "median": statistics.median(values),
            "max": values[-1], "low": values[k - 1], "high": values[n - k]}


def spread_note(what, values, unit="ns"):
    """"what 23.9 ns (min 22.7, max 41.9)", one decimal below 100."""
    s = {k: f"{v:.0f}" if abs(v) >= 100 else f"{v:.1f}"
         for k, v in spread(values).items()}
    return f"{what} {s['median']} {unit} (min {s['min']}, max {s['max']})"
