"""The server end to end: its CPU per empty datagram against per junk
(1-byte) datagram, from as many spoofed sources as the table holds and from
far more, in tick mode and with --net-thread; one target each.

A cell is several fresh servers, each with its table filled first by a
warm-up flood of twice the bound's datagrams, then pairs of fixed-count
runs at a fixed rate, empty and junk, the order alternating; the ratio is
taken within each pair, and the pairs of all the servers are pooled (the
median of one server moves between servers as much as its pairs spread).
QG_E2E_SCALE=N multiplies the pairs of each server.
"""
import logging
import os

import server as qgate
from constants import MANY_SENDERS, TABLE_BOUND
from results import spread, spread_note

log = logging.getLogger("e2e")
# Per source count: servers, pairs in each, datagrams a run, rate.  Enough
# pairs that the median's interval leaves out the three least and three
# greatest ratios or more, and enough servers that no one layout weighs on
# the median.  A server far past the bound takes ten seconds to warm up:
# fewer servers there, with more pairs in each.
CELLS = {TABLE_BOUND: (6, 5, 300000, 150000),
         MANY_SENDERS: (4, 6, 500000, 250000)}
SCALE = float(os.environ.get("QG_E2E_SCALE", "1"))
JUNK = 1  # bytes of a junk datagram
MODES = (("tick", []), ("net-thread", ["--net-thread"]))


def server_pairs(bin_dir, extra, sources, pairs, count, rate):
    """Empty against junk in one fresh server: per pair, the ns and the
    datagrams counted of the empty run and of the junk run; and the
    server's idle CPU in ns per second."""
    sizes = [size for i in range(pairs)
             for size in ((0, JUNK) if i % 2 == 0 else (JUNK, 0))]
    server = qgate.Server(bin_dir, extra, qgate.SERVER_CPU)
    try:
        server.flood(sources, 0, 100000, 2 * min(sources, TABLE_BOUND))
        server.drain()
        runs, idle_rate = server.cpu_per_datagram(
            [lambda size=size: server.flood(sources, size, rate, count)
             for size in sizes], count / rate)
    finally:
        server.close()
    if any(n == 0 for _, n in runs):
        raise RuntimeError("the server counted no datagrams")
    by_size = {size: [r for s, r in zip(sizes, runs) if s == size]
               for size in (0, JUNK)}
    return list(zip(by_size[0], by_size[JUNK])), idle_rate


def cpu_entry(bin_dir, mode, extra, sources):
    """Empty against junk in fresh servers, pooled, as a target."""
    servers, pairs, count, rate = CELLS[sources]
    pairs = max(1, round(pairs * SCALE))
    log.info(f"CPU per datagram, {mode} mode, {sources:,} sources, {servers} "
             f"server(s) of {pairs} pairs")
    empty, junk, counted, idle = [], [], [], []
    for k in range(servers):
        found, idle_rate = server_pairs(bin_dir, extra, sources, pairs, count,
                                        rate)
        idle.append(idle_rate / 1e3)
        for (e, ne), (j, nj) in found:
            empty.append(e)
            junk.append(j)
            counted += [ne, nj]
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
                    f"datagram, {sources:,} sources, {mode} mode",
            "unit": "x", "values": [e / j for e, j in zip(empty, junk)],
            "note": note, "target": 1.05,
            "reference": {"name": f"server CPU per junk ({JUNK}-byte) "
                          "datagram", "unit": "ns", "values": junk}}


def measure(bin_dir, out_dir):
    """The targets; no figures for information."""
    return [cpu_entry(bin_dir, mode, extra, sources) for mode, extra in MODES
            for sources in (TABLE_BOUND, MANY_SENDERS)], []
