"""The server's CPU per datagram end to end, on loopback only, in both
receive modes (docs/benchmarks.md): measure(), empty against junk datagrams
(QG_E2E_SCALE=N multiplies the pairs of runs), also on an i386 server, or
under Wine the Windows one's tick mode alone; measure_aimed(), four sets of
sources against quellgate_mm_known_key.  Each answers targets only."""
import logging
import os
import random
import subprocess
import tempfile

import server as qgate
from constants import MANY_SENDERS, TABLE_BOUND, WINE_RATE
from results import LAUNCHER, spread, spread_note

log = logging.getLogger("e2e")
# Per source count: servers (fewer past the bound: each warms up 10 s), pairs
# in each (the median's interval leaves 3 out at each end), datagrams, rate.
CELLS = {TABLE_BOUND: (6, 5, 300000, 150000),
         MANY_SENDERS: (4, 6, 500000, 250000)}
I386 = None  # the i386 server's folder, measured beside (run.py --i386)
JUNK = 1  # bytes of a junk datagram
MODES = (("tick", []), ("net-thread", ["--net-thread"]))
# The aimed-set runs: datagrams and rate of each, rounds (idle CPU: 0.5 s).
AIMED_COUNT, AIMED_RATE, AIMED_ROUNDS = 2 * TABLE_BOUND, 50000, 9
SETS = ("aimed", "dense", "stride", "random")
PLUGIN = "quellgate_mm_known_key.so"


def cpu_entry(bin_dir, mode, extra, sources, where=""):
    """Empty against junk in fresh servers, warmed up, pairs pooled."""
    servers, pairs, count, rate = (  # Wine: the rate it drains; 90 pairs
        (9, 10, 2 * WINE_RATE, WINE_RATE) if LAUNCHER else CELLS[sources])
    pairs = max(1, round(pairs * float(os.environ.get("QG_E2E_SCALE", 1))))
    log.info(f"CPU per datagram, {mode} mode{where}, {sources:,} sources, "
             f"{servers} server(s) of {pairs} pairs")
    sizes = [s for i in range(pairs) for s in ((0, JUNK), (JUNK, 0))[i % 2]]
    empty, junk, counted, idle = [], [], [], []
    for k in range(servers):
        server = qgate.Server(bin_dir, extra, qgate.SERVER_CPU)
        try:
            server.flood(sources, 0, 100000, 2 * min(sources, TABLE_BOUND))
            server.drain()
            runs, idle_rate = server.cpu_per_datagram(
                [lambda size=size: server.flood(sources, size, rate, count)
                 for size in sizes], count / rate)
        finally:
            server.close()
        idle.append(idle_rate / 1e3)
        for i in range(0, len(runs), 2):
            (e, ne), (j, nj) = runs[i:i + 2][::-1 if sizes[i] else 1]
            if ne == 0 or nj == 0:
                raise RuntimeError("the server counted no datagrams")
            empty, junk, counted = empty + [e], junk + [j], counted + [ne, nj]
            log.info(f"  server {k + 1}: empty {e:.0f} ns, junk {j:.0f} ns: "
                     f"{e / j:.3f}x")
    n = spread(counted)
    note = (spread_note("empty", empty) + f"; {servers * pairs} pairs of runs"
            f" of {count:,} datagrams at {rate:,}/s in {servers} fresh "
            f"server(s), pooled; the servers counted {n['min']:,} to "
            f"{n['max']:,} of a run's datagrams (the CPU is divided by "
            "those); each server's idle CPU subtracted, "
            f"{sum(idle) / len(idle):.0f} us per second on average")
    if sources > TABLE_BOUND:
        covered = min(sources, count)
        note += (f"; a run comes from {covered:,} of the {sources:,} sources"
                 f", of which the table keeps {TABLE_BOUND:,}: "
                 f"{1 - TABLE_BOUND / covered:.0%} of the datagrams count in "
                 "the ' (others)' row")
    return {"name": f"server CPU per empty datagram against per junk "
                    f"datagram, {sources:,} sources, {mode} mode{where}",
            "unit": "x", "values": [e / j for e, j in zip(empty, junk)],
            "note": note, "target": 1.05,
            "reference": {"name": f"server CPU per junk ({JUNK}-byte) "
                          "datagram", "unit": "ns", "values": junk}}


def measure(bin_dir, out_dir):
    if LAUNCHER:
        return [cpu_entry(bin_dir, "tick", [], TABLE_BOUND,
                          ", Windows server under Wine")], []
    servers = [(bin_dir, "")] + [(I386, ", i386 server")] * bool(I386)
    return [cpu_entry(d, mode, extra, n, name) for d, name in servers
            for mode, extra in MODES for n in CELLS], []


def dotted(a):
    return f"{a >> 24}.{(a >> 16) & 255}.{(a >> 8) & 255}.{a & 255}"


def one_run(bin_dir, extra, addresses):
    """A fresh server flooded from `addresses`: its ns per datagram, lost."""
    server = qgate.Server(bin_dir, ["--plugin", os.path.join(bin_dir, PLUGIN),
                                    *extra], qgate.SERVER_CPU)
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
        print(*addresses, sep="\n", file=f, flush=True)
        try:
            [(per, n)], _ = server.cpu_per_datagram([lambda: server.flood(
                f.name, 0, AIMED_RATE, AIMED_COUNT)], 0.5)
        finally:
            server.close()
    return per, AIMED_COUNT - n


def measure_aimed(bin_dir, out_dir):
    n = TABLE_BOUND
    sets = {"aimed": subprocess.run(
                [os.path.join(bin_dir, "aimed_sources"), str(n)],
                capture_output=True, text=True, check=True).stdout.split(),
            "dense": [dotted(0x7F010000 + i) for i in range(n)],
            "stride": [dotted(0x7F000002 + 256 * i) for i in range(n)]}
    targets = []
    for mode, extra in MODES:
        ns, lost = {name: [] for name in SETS}, 0
        for r in range(AIMED_ROUNDS):
            # New each round, from 127.0.0.2 to 127.255.255.254 (the tool's).
            sets["random"] = [dotted(a) for a in random.Random(r).sample(
                range(0x7F000002, 0x7FFFFFFF), n)]
            for name in SETS[r % len(SETS):] + SETS[:r % len(SETS)]:
                per, missing = one_run(bin_dir, extra, sets[name])
                ns[name].append(per)
                lost += missing
                log.info(f"aimed, {mode} round {r + 1}: {name} {per:.0f} ns "
                         f"per datagram, {missing} lost")
        targets += [{
            "name": f"server CPU per datagram, {name} set over a random set, "
                    f"{mode} mode", "unit": "x", "target": 1.2,
            "values": [a / b for a, b in zip(ns[name], ns["random"])],
            "note": spread_note(name, ns[name]) + f"; {n:,} senders twice "
                    f"at {AIMED_RATE:,}/s, one fresh server a run, "
                    f"{AIMED_ROUNDS} rounds",
            "reference": {"name": "server CPU per datagram, random set",
                          "unit": "ns", "values": ns["random"]}}
            for name in SETS[:-1]]
        runs = AIMED_ROUNDS * len(SETS)
        targets.append({
            "name": f"datagrams lost in all {runs} runs of the aimed-set "
                    f"benchmark, {mode} mode", "target": 0,
            "unit": "datagrams", "values": [lost], "reference": None,
            "note": f"{runs} runs of {AIMED_COUNT:,} datagrams"})
    return targets, []
