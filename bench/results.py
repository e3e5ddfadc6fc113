"""What a benchmark measured, read and summed up in one place: Google
Benchmark's JSON, with the machine's context (the one result format of the
in-process benchmarks), and the spread of a repeated figure with the
interval of its median."""
import json
import math
import statistics
import subprocess


def run_gbench(program, out_path, *flags):
    """Runs a Google Benchmark program, its JSON written to out_path, and
    answers the JSON.  Its console output is shown only when it fails."""
    done = subprocess.run([program, f"--benchmark_out={out_path}",
                           "--benchmark_out_format=json", *flags],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{program} failed:\n{done.stdout}")
    with open(out_path) as f:
        return json.load(f)


def repetitions(data, counter):
    """{benchmark: [its counter in each repetition, in order]}, named with
    its argument but without the suffixes of fixed iterations and manual
    time ("BM_EmptyPath/65536")."""
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration" and counter in b:
            name = "/".join(p for p in b["run_name"].split("/")
                            if not p.startswith("iterations:")
                            and p != "manual_time")
            runs.setdefault(name, []).append(
                (b.get("repetition_index", 0), b[counter]))
    return {name: [v for _, v in sorted(values)]
            for name, values in runs.items()}


def spread(values):
    """{"min", "median", "max", "low", "high"} of one value or more.  Low and
    high hold the true median with at least 95% confidence whatever the
    distribution: the kth least and the kth greatest value, k the largest
    order for which the odds of the median lying below the kth least are at
    most 2.5% (each value falls below it with odds of one half).  With eight
    values or fewer they are the least and the greatest, whose coverage
    falls short of 95% with five or fewer (94% with five)."""
    values = sorted(values)
    n = len(values)
    k, tail = 1, 0.0
    while k < n:
        tail += math.comb(n, k - 1) / 2 ** n
        if tail > 0.025:
            break
        k += 1
    k = max(k - 1, 1)
    return {"min": values[0], "median": statistics.median(values),
            "max": values[-1], "low": values[k - 1], "high": values[n - k]}
