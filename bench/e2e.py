"""The server end to end: qgate-server under qgate-flood, on the loopback
network only.

Targets: the server's CPU per empty datagram against its CPU per junk
(1-byte) datagram, from 65,536 and from 1,000,000 spoofed sources, in tick
mode (the default) and with --net-thread.  A cell is several fresh servers,
each with its table filled first by a warm-up flood, then pairs of
fixed-count runs at a fixed rate, empty and junk, the order alternating.
The ratio is taken within each pair, and the pairs of all the servers are
pooled: the median of one server moves between servers as much as its
pairs spread.  CPU is the scheduler's account of the server's threads, less
the server's idle CPU (measured before and after its pairs, scaled to each
run's length), divided by the datagrams that its net_stats counted.  Past
65,536 sources the rest land in the " (others)" row.  The server runs on
one CPU and the flood tool on another, so that every run has one regime.

For information: the same at 65,536 sources with a bounded `yes` busy on
the machine; and the ping's p99 (100 Hz) under 2-s empty and junk floods of
20,000/s from 1 and from 65,536 sources with --net-thread, and without the
plugin in tick mode, where each empty datagram ends a tick's receives.

QG_E2E_SCALE=N multiplies the pairs of each server.
"""
import os
import shutil
import subprocess
import sys
import time

import server as qgate
from results import spread

TICKRATE = 66
PING_HZ = 100                  # 200 pings a 2-s run: p99 is the second worst
LATENCY_RATE = 20000
MANY = 65536                   # the table's bound
PAST_BOUND = 1000000
# Per source count: servers, pairs in each, datagrams a run, rate.  Enough
# pairs that the median's interval leaves out the three least and three
# greatest ratios or more, and enough servers that no one layout weighs on
# the median.  A server at 1,000,000 sources takes ten seconds to warm up:
# fewer servers there, with more pairs in each (those cells also lie
# further from the bound).
CELLS = {MANY: (6, 5, 300000, 150000), PAST_BOUND: (4, 6, 500000, 250000)}
SCALE = float(os.environ.get("QG_E2E_SCALE", "1"))
BUSY_PAIRS = 4
CPU_JUNK_SIZE = 1
LATENCY_JUNK_SIZE = 32
CPU_TARGET = 1.05
WARM_RATE = 100000
MODES = (("tick", []), ("net-thread", ["--net-thread"]))


def pinned(cpu):
    """A prefix that keeps a process on one CPU (on a shared CPU the server
    would be woken for bigger batches, and cost less per datagram, whenever
    the flood tool landed beside it); empty with one CPU or no taskset."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2 or shutil.which("taskset") is None:
        return []
    return ["taskset", "-c", str(cpus[cpu])]


SERVER_CPU, FLOOD_CPU = pinned(-1), pinned(0)
BIN = None  # the programs' folder, set by measure()


def log(text):
    print("e2e: " + text, file=sys.stderr, flush=True)


def flood(server, sources, size, rate, seconds=None, count=None, ping=True):
    return qgate.flood(BIN, server.port, sources, size, rate, seconds, count,
                       PING_HZ if ping else None, prefix=FLOOD_CPU)


def fresh_server(extra, sources):
    """A new server, its table filled to the bound first (and past it with
    more sources): twice the bound's datagrams."""
    server = qgate.Server(BIN, extra, TICKRATE, SERVER_CPU)
    if sources > 1:
        flood(server, sources, 0, WARM_RATE, count=2 * min(sources, MANY),
              ping=False)
        server.drain()
    return server


def timed(server, action):
    """The server's CPU ns, the seconds and the datagrams counted while
    action() runs."""
    n0, c0, t0 = server.datagrams(), server.cpu_ns(), time.monotonic()
    action()
    c1, t1 = server.cpu_ns(), time.monotonic()
    return c1 - c0, t1 - t0, server.datagrams() - n0


def server_pairs(extra, sources, pairs, count, rate):
    """Empty against junk in one fresh server: per pair, the ns per empty
    and per junk datagram and the datagrams counted; and the idle rate."""
    server = fresh_server(extra, sources)

    def idle():
        return timed(server, lambda: time.sleep(count / rate))

    def run(size):
        def action():
            flood(server, sources, size, rate, count=count, ping=False)
            server.drain()
        result = timed(server, action)
        if result[2] == 0:
            raise RuntimeError("the server counted no datagrams")
        return result

    try:
        idles = [idle()]
        runs = []
        for i in range(pairs):
            order = (0, CPU_JUNK_SIZE) if i % 2 == 0 else (CPU_JUNK_SIZE, 0)
            runs.append({size: run(size) for size in order})
        idles.append(idle())
    finally:
        server.close()
    idle_rate = sum(c for c, _, _ in idles) / sum(t for _, t, _ in idles)

    def ns(r):
        return (r[0] - idle_rate * r[1]) / r[2]

    return [(ns(r[0]), ns(r[CPU_JUNK_SIZE]), [r[0][2], r[CPU_JUNK_SIZE][2]])
            for r in runs], idle_rate


def cell(mode, extra, sources, servers, pairs):
    """Empty against junk in `servers` fresh servers of `pairs` pairs."""
    log(f"CPU per datagram, {mode} mode, {sources:,} sources, {servers} "
        f"server(s) of {pairs} pairs")
    _, _, count, rate = CELLS[sources]
    empty, junk, counted, idle_rates = [], [], [], []
    for k in range(servers):
        pooled, idle_rate = server_pairs(extra, sources, pairs, count, rate)
        idle_rates.append(idle_rate)
        for e, j, c in pooled:
            empty.append(e)
            junk.append(j)
            counted += c
            log(f"  server {k + 1}: empty {e:.0f} ns, junk {j:.0f} ns: "
                f"{e / j:.3f}x")
    return {"ratios": [e / j for e, j in zip(empty, junk)],
            "empty": spread(empty), "junk": junk, "counted": spread(counted),
            "idle_us_per_s": sum(idle_rates) / len(idle_rates) / 1e3,
            "servers": servers, "pairs": servers * pairs, "count": count,
            "rate": rate}


def cpu_entry(mode, sources, r, busy):
    e = r["empty"]
    covered = min(sources, r["count"])
    note = (f"empty {e['median']:.0f} ns (min {e['min']:.0f}, max "
            f"{e['max']:.0f}); {r['pairs']} pairs of runs of {r['count']:,} "
            f"datagrams at {r['rate']:,}/s in {r['servers']} fresh "
            f"server(s), pooled; the servers counted {r['counted']['min']:,} "
            f"to {r['counted']['max']:,} of a run's datagrams (the CPU is "
            f"divided by those); each server's idle CPU subtracted, "
            f"{r['idle_us_per_s']:.0f} us per second on average")
    if sources > MANY:
        note += (f"; a run comes from {covered:,} of the {sources:,} sources"
                 f", of which the table keeps {MANY:,}: "
                 f"{1 - MANY / covered:.0%} of the datagrams count in the "
                 "' (others)' row")
    if busy:
        note += "; `yes >/dev/null` ran throughout (bounded to 120 s)"
    entry = {"name": f"server CPU per empty datagram against per junk "
                     f"datagram, {sources:,} sources, {mode} mode"
                     + (", with another process busy on the machine"
                        if busy else ""),
             "unit": "x", "values": r["ratios"], "note": note,
             "reference": {"name": f"server CPU per junk ({CPU_JUNK_SIZE}-"
                           "byte) datagram", "unit": "ns",
                           "values": r["junk"]}}
    if not busy:
        entry["target"] = CPU_TARGET
    return entry


def busy_cell(mode, extra):
    burner = subprocess.Popen(["timeout", "120", "yes"],
                              stdout=subprocess.DEVNULL)
    try:
        return cell(mode, extra, MANY, 1, BUSY_PAIRS)
    finally:
        burner.terminate()
        burner.wait()


def latency(extra, sources, size, rate, label):
    """The ping's p99 under one 2-s flood, as a figure of one value."""
    server = fresh_server(extra, sources)
    try:
        s = flood(server, sources, size, rate, seconds=2)
        server.drain()
    finally:
        server.close()
    p = s["ping"]
    text = ("none answered" if p["p99_ms"] is None
            else f"p99 {p['p99_ms']:.1f} ms")
    note = (f"{s['rate']:,.0f}/s sent: ping {text}, {p['lost']} of "
            f"{p['sent']} lost")
    log(f"  {label}: {note}")
    return {"name": label, "unit": "ms", "values": [p["p99_ms"]],
            "reference": None, "note": note}


def latency_figures():
    figures = []
    for sources in (1, MANY):
        for size, kind in ((0, "an empty"), (LATENCY_JUNK_SIZE, "a junk")):
            figures.append(latency(
                ["--net-thread"], sources, size, LATENCY_RATE,
                f"--net-thread: ping p99 under {kind} flood of "
                f"{LATENCY_RATE:,}/s ({size}-byte datagrams) from "
                f"{sources:,} source{'s' if sources > 1 else ''}"))
    figures.append(latency(["--no-plugin"], 1, 0, 200,
                           "no plugin, tick mode: ping p99 under an empty "
                           "flood of 200/s from 1 source"))
    return figures


def measure(bin_dir, out_dir):
    """The targets and the figures for information."""
    global BIN
    BIN = bin_dir
    targets = []
    for mode, extra in MODES:
        for sources in (MANY, PAST_BOUND):
            servers, pairs = CELLS[sources][:2]
            result = cell(mode, extra, sources, servers,
                          max(1, round(pairs * SCALE)))
            targets.append(cpu_entry(mode, sources, result, False))
    figures = [cpu_entry(mode, MANY, busy_cell(mode, extra), True)
               for mode, extra in MODES]
    return targets, figures + latency_figures()
