"""Runs a Google Benchmark program with JSON output and reads back what
each repetition measured.  Google Benchmark's JSON, with the machine's
context, is the one result format of the in-process benchmarks."""
import json
import subprocess


def run(program, out_path, *flags):
    """Runs `program` with `flags`, its JSON written to `out_path`; answers
    the parsed JSON.  Its console output (the JSON has all of it, the
    machine's context too) is shown only when it fails."""
    done = subprocess.run([program, f"--benchmark_out={out_path}",
                           "--benchmark_out_format=json", *flags],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{program} failed:\n{done.stdout}")
    with open(out_path) as f:
        return json.load(f)


def base_name(entry):
    """The benchmark's name with its argument, without the suffixes that
    fixed iterations and manual time add ("BM_EmptyPath/65536")."""
    parts = entry["run_name"].split("/")
    return "/".join(p for p in parts
                    if not p.startswith("iterations:") and p != "manual_time")


def repetitions(data, counter):
    """{benchmark: [counter of each repetition, in repetition order]}, over
    the benchmarks that have the counter."""
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration" and counter in b:
            runs.setdefault(base_name(b), []).append(
                (b.get("repetition_index", 0), b[counter]))
    return {name: [v for _, v in sorted(values)]
            for name, values in runs.items()}
