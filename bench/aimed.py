"""A flood aimed at the attacker table, end to end: qgate-server with the
test build of the plugin whose table starts under a key that the benchmark
knows (quellgate_mm_known_key), flooded twice over from each of four sets
of as many source addresses as the table holds, inside 127.0.0.0/8:

- aimed: addresses whose homes under that key crowd into a few hundred
  slots (bench/aimed_sources.cc), as an attacker who learned the key would
  send;
- dense: the block 127.1.0.0/16;
- stride: every 256th address from 127.0.0.2;
- random: a random set, new in each round, the reference.

Targets, in tick mode and with --net-thread: the server's CPU per datagram
for each of the three sets over the random set's; and no datagram lost.  A
round is one fresh server per set, in a rotated order; the ratio is taken
within a round.
"""
import logging
import os
import random
import subprocess
import tempfile

import e2e
import server as qgate
from constants import TABLE_BOUND as SENDERS
from results import spread_note

log = logging.getLogger("aimed")
COUNT = 2 * SENDERS
RATE = 50000
ROUNDS = 9
IDLE_SECONDS = 0.5
SETS = ("aimed", "dense", "stride", "random")
PLUGIN = "quellgate_mm_known_key.so"


def dotted(a):
    return f"{a >> 24}.{(a >> 16) & 255}.{(a >> 8) & 255}.{a & 255}"


def address_sets(bin_dir, seed):
    """Each set's addresses; the random one drawn from 127.0.0.2 to
    127.255.255.254 (the flood tool refuses the rest)."""
    aimed = subprocess.run([os.path.join(bin_dir, "aimed_sources"),
                            str(SENDERS)], capture_output=True, text=True,
                           check=True).stdout.split()
    return {"aimed": aimed,
            "dense": [dotted(0x7F010000 + i) for i in range(SENDERS)],
            "stride": [dotted(0x7F000002 + 256 * i) for i in range(SENDERS)],
            "random": [dotted(a) for a in random.Random(seed).sample(
                range(0x7F000002, 0x7FFFFFFF), SENDERS)]}


def one_run(bin_dir, extra, path):
    """A fresh server flooded from the sources in `path`: the server's ns
    per datagram counted, and the datagrams lost."""
    server = qgate.Server(bin_dir, ["--plugin", os.path.join(bin_dir, PLUGIN),
                                    *extra], qgate.SERVER_CPU)
    try:
        [(per, counted)], _ = server.cpu_per_datagram(
            [lambda: server.flood(path, 0, RATE, COUNT)], IDLE_SECONDS)
    finally:
        server.close()
    return per, COUNT - counted


def cell(bin_dir, mode, extra, folder):
    """Each set's ns per datagram, by round; and the datagrams lost."""
    ns, lost = {name: [] for name in SETS}, 0
    for r in range(ROUNDS):
        sets = address_sets(bin_dir, seed=r)
        for name in SETS[r % len(SETS):] + SETS[:r % len(SETS)]:
            path = os.path.join(folder, f"{name}.txt")
            with open(path, "w") as f:
                f.write("\n".join(sets[name]) + "\n")
            per, missing = one_run(bin_dir, extra, path)
            ns[name].append(per)
            lost += missing
            log.info(f"{mode} round {r + 1}: {name} {per:.0f} ns per "
                     "datagram" + (f", {missing} lost" if missing else ""))
    return ns, lost


def measure(bin_dir, out_dir):
    """The targets; no figures for information."""
    targets = []
    with tempfile.TemporaryDirectory() as folder:
        for mode, extra in e2e.MODES:
            ns, lost = cell(bin_dir, mode, extra, folder)
            targets += [{
                "name": f"server CPU per datagram, {name} set over a random "
                        f"set, {mode} mode", "unit": "x", "target": 1.2,
                "values": [a / b for a, b in zip(ns[name], ns["random"])],
                "note": spread_note(name, ns[name]) + f"; {SENDERS:,} senders"
                        f" twice at {RATE:,}/s, one fresh server a run, "
                        f"{ROUNDS} rounds",
                "reference": {"name": "server CPU per datagram, random set",
                              "unit": "ns", "values": ns["random"]}}
                for name in SETS[:-1]]
            targets.append({
                "name": f"datagrams lost in all {ROUNDS * len(SETS)} runs of "
                        f"the aimed-set benchmark, {mode} mode",
                "unit": "datagrams", "values": [lost], "target": 0,
                "note": f"{ROUNDS * len(SETS)} runs of {COUNT:,} datagrams",
                "reference": None})
    return targets, []
