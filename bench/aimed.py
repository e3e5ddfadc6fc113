"""A flood aimed at the attacker table, end to end: qgate-server with the
test build of the plugin whose table starts under a key that the benchmark
knows (quellgate_mm_known_key), flooded by qgate-flood from four sets of
65,536 source addresses inside 127.0.0.0/8, each address twice:

- aimed: addresses whose homes under that key crowd into about 550 slots
  (bench/aimed_sources.cc), as an attacker who learned the key would send;
- dense: the block 127.1.0.0/16;
- stride: every 256th address from 127.0.0.2;
- random: a random set, new in each round, the reference.

Targets, in tick mode and with --net-thread: the server's CPU per datagram
for each of the three sets over the random set's, at most 1.2x; and no
datagram lost (the server counts every one that was sent).  A round is one
fresh server per set, in a rotated order; the ratio is taken within a
round.  CPU is the scheduler's account of the server's threads, less its
idle CPU (measured for half a second before the flood and after it, scaled
to the run's length), divided by the datagrams counted.
"""
import os
import random
import subprocess
import sys
import tempfile
import time

import e2e
import server as qgate
from results import spread

SENDERS = 65536
COUNT = 2 * SENDERS
RATE = 50000
ROUNDS = 9
IDLE_SECONDS = 0.5
TARGET = 1.2
SETS = ("aimed", "dense", "stride")
PLUGIN = "quellgate_mm_known_key.so"
# The addresses that no flood may come from (the tool refuses them).
RESERVED = {0x7F000000, 0x7F000001, 0x7FFFFFFF}


def log(text):
    print("aimed: " + text, file=sys.stderr, flush=True)


def dotted(a):
    return f"{a >> 24}.{(a >> 16) & 255}.{(a >> 8) & 255}.{a & 255}"


def address_sets(bin_dir, seed):
    aimed = subprocess.run([os.path.join(bin_dir, "aimed_sources"),
                            str(SENDERS)], capture_output=True, text=True,
                           check=True).stdout.split()
    rng = random.Random(seed)
    chosen = set()
    while len(chosen) < SENDERS:
        a = 0x7F000000 | rng.getrandbits(24)
        if a not in RESERVED:
            chosen.add(a)
    return {"aimed": aimed,
            "dense": [dotted(0x7F010000 + i) for i in range(SENDERS)],
            "stride": [dotted(0x7F000002 + 256 * i) for i in range(SENDERS)],
            "random": [dotted(a) for a in chosen]}


def one_run(bin_dir, extra, path):
    """A fresh server flooded from the sources in `path`: the server's ns
    per datagram counted, and the datagrams lost."""
    server = qgate.Server(bin_dir, ["--plugin", os.path.join(bin_dir, PLUGIN),
                                    *extra], e2e.TICKRATE, e2e.SERVER_CPU)
    try:
        def idle():
            return e2e.timed(server, lambda: time.sleep(IDLE_SECONDS))

        def action():
            qgate.flood(bin_dir, server.port, path, 0, RATE, count=COUNT,
                        prefix=e2e.FLOOD_CPU)
            server.drain()
        idles = [idle()]
        cpu, seconds, counted = e2e.timed(server, action)
        idles.append(idle())
    finally:
        server.close()
    idle_rate = sum(c for c, _, _ in idles) / sum(t for _, t, _ in idles)
    return (cpu - idle_rate * seconds) / max(counted, 1), COUNT - counted


def cell(bin_dir, mode, extra, folder):
    ns = {name: [] for name in (*SETS, "random")}
    lost = 0
    for r in range(ROUNDS):
        sets = address_sets(bin_dir, seed=r)
        order = [*SETS, "random"]
        order = order[r % len(order):] + order[:r % len(order)]
        for name in order:
            path = os.path.join(folder, f"{name}.txt")
            with open(path, "w") as f:
                f.write("\n".join(sets[name]) + "\n")
            per, missing = one_run(bin_dir, extra, path)
            ns[name].append(per)
            lost += missing
            log(f"{mode} round {r + 1}: {name} {per:.0f} ns per datagram"
                + (f", {missing} lost" if missing else ""))
    return ns, lost


def measure(bin_dir, out_dir):
    targets, figures = [], []
    with tempfile.TemporaryDirectory() as folder:
        for mode, extra in e2e.MODES:
            ns, lost = cell(bin_dir, mode, extra, folder)
            for name in SETS:
                ratios = [a / b for a, b in zip(ns[name], ns["random"])]
                s = spread(ns[name])
                targets.append({
                    "name": f"server CPU per datagram, {name} set over a "
                            f"random set, {mode} mode",
                    "unit": "x", "values": ratios, "target": TARGET,
                    "note": f"{name} {s['median']:.0f} ns (min {s['min']:.0f}"
                            f", max {s['max']:.0f}); {SENDERS:,} senders "
                            f"twice at {RATE:,}/s, one fresh server a run, "
                            f"{ROUNDS} rounds",
                    "reference": {"name": "server CPU per datagram, random "
                                          "set", "unit": "ns",
                                  "values": ns["random"]}})
            targets.append({
                "name": f"datagrams lost in all {ROUNDS * 4} runs of the "
                        f"aimed-set benchmark, {mode} mode",
                "unit": "datagrams", "values": [lost], "target": 0,
                "note": f"{ROUNDS * 4} runs of {COUNT:,} datagrams",
                "reference": None})
    return targets, figures
