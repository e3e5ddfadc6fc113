"""The server end to end: qgate-server under qgate-flood, on the loopback
network only.

The targets: the server's CPU per empty datagram against its CPU per junk
(1-byte) datagram, from 65,536 and from 1,000,000 spoofed sources, with the
server receiving on its tick thread (the default) and with --net-thread.
Each of the four cells is several fresh servers, one after another, each
with its table first filled by a warm-up flood, then pairs of fixed-count
runs at a fixed rate, empty and junk interleaved (the order alternating);
the pairs of all its servers are pooled, because the median ratio of one
server moves between servers as much as its pairs spread.  QG_E2E_SCALE=N
multiplies the pairs of each server.  CPU is the scheduler's per-thread
account summed over the server's threads, minus the server's idle CPU
(measured over intervals as long as a run, before and after each server's
pairs, and scaled to each run's length), divided by the datagrams its
net_stats counted.  The ratio is taken within each pair.  With 1,000,000
sources the table is past its bound: the senders beyond the first 65,536
land in the " (others)" row.  The server runs on one CPU and the flood tool
on another (taskset), so that every run has the same regime.

For information: the same at 65,536 sources with another process busy on
the machine (a bounded `yes`); and the ping's p99 round trip (pings at
100 Hz) under a 2-s empty flood and a 2-s junk flood of 20,000/s, from 1
and from 65,536 sources, with --net-thread, and without the plugin on the
tick thread for contrast (there each empty datagram ends a tick's
receives, so the queue falls behind).

measure(bin_dir) answers the targets and the figures, in the driver's shape
(bench/run.py).  Progress goes to stderr.
"""
import os
import shutil
import subprocess
import sys
import time

import server as qgate
from spread import spread

TICKRATE = 66.0
STEP_SECONDS = 2               # one latency run
PING_HZ = 100                  # 200 pings a run: p99 is the second worst
LATENCY_RATE = 20000
JUNK_SIZE = 32                 # the latency baseline's junk datagrams
MANY = 65536                   # the table's bound
PAST_BOUND = 1000000
# The CPU figure, 1-byte junk against empty: for each source count, the
# servers, the pairs of runs in each, and each run's datagrams and rate.
# QG_E2E_SCALE (default 1) multiplies the pairs, for a longer and steadier
# measurement.
SCALE = float(os.environ.get("QG_E2E_SCALE", "1"))
# Enough pairs that the median's interval (bench/spread.py) leaves out the
# three least and three greatest ratios, or more, and enough servers that no
# one server's layout weighs on the median: a cell whose median lies
# clearly within the target is then judged met run after run.  A server
# at 1,000,000 sources takes ten seconds to warm up, so those cells have
# fewer servers, and shorter runs to make up the pairs.
CELLS = {MANY: (6, 4, 300000, 150000), PAST_BOUND: (4, 8, 500000, 250000)}
BUSY_PAIRS = 4
CPU_JUNK_SIZE = 1
CPU_TARGET = 1.05
WARM_RATE = 100000
MODES = (("tick", []), ("net-thread", ["--net-thread"]))


def pinned(cpu):
    """A command prefix that keeps a process on one CPU: the server on one,
    the flood tool on another, so that every run has the same regime (on a
    shared CPU the server would be woken for bigger batches, and cost less
    per datagram, whenever the flood tool happened to land beside it).
    Empty where there is a single CPU or no taskset."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2 or shutil.which("taskset") is None:
        return []
    return ["taskset", "-c", str(cpus[cpu])]


SERVER_CPU = pinned(-1)
FLOOD_CPU = pinned(0)


def log(text):
    print("e2e: " + text, file=sys.stderr, flush=True)


BIN = None  # the programs' folder, set by measure()


def new_server(extra):
    return qgate.Server(BIN, extra, int(TICKRATE), SERVER_CPU)


def flood(server, sources, size, rate, seconds=None, count=None, ping=True):
    """One bounded run of qgate-flood, pinned; its JSON summary."""
    return qgate.flood(BIN, server.port, sources, size, rate, seconds,
                       count, PING_HZ if ping else None, prefix=FLOOD_CPU)


def describe(summary):
    p = summary["ping"]
    p99 = ("none answered" if p["p99_ms"] is None
           else f"p99 {p['p99_ms']:.1f} ms")
    return (f"{summary['rate']:,.0f}/s sent: ping {p99}, "
            f"{p['lost']} of {p['sent']} lost")


def fresh_server(extra, sources):
    """A new server; with many sources, its table filled to the bound (and
    past it, with more sources than the bound) before anything is timed."""
    server = new_server(extra)
    if sources > 1:
        # Past the bound only the first MANY senders are kept; twice the
        # bound fills the table and leaves the rest to the total.
        flood(server, sources, 0, WARM_RATE, count=2 * min(sources, MANY),
              ping=False)
        server.drain()
    return server


def step(server, sources, size, rate):
    """One timed run with pings."""
    s = flood(server, sources, size, rate, seconds=STEP_SECONDS)
    server.drain()
    log(f"  {sources} source(s), {size} B, asked {rate:,.0f}/s: {describe(s)}")
    return s


def timed(server, action):
    """Runs action(); answers the server's CPU ns meanwhile, the seconds it
    took, and the datagrams the server counted meanwhile."""
    n0 = server.net_stats()["datagrams"]
    c0, t0 = server.cpu_ns(), time.monotonic()
    action()
    c1, t1 = server.cpu_ns(), time.monotonic()
    n1 = server.net_stats()["datagrams"]
    return c1 - c0, t1 - t0, n1 - n0


def cpu_run(server, sources, size, count, rate):
    """One fixed-count run at a fixed rate, without pings, until the server
    has read what arrived."""
    def run():
        flood(server, sources, size, rate, count=count, ping=False)
        server.drain()
    cpu, seconds, count = timed(server, run)
    if count == 0:
        raise RuntimeError("the server counted no datagrams")
    return cpu, seconds, count


def server_pairs(extra, sources, pairs, count, rate):
    """Empty against junk in one fresh server: per pair, the ns of each
    kind and the datagrams counted; and the server's idle rate."""
    server = fresh_server(extra, sources)
    idle_seconds = count / rate
    try:
        idles = [timed(server, lambda: time.sleep(idle_seconds))]
        runs = []
        for i in range(pairs):
            sizes = (0, CPU_JUNK_SIZE) if i % 2 == 0 else (CPU_JUNK_SIZE, 0)
            runs.append({size: cpu_run(server, sources, size, count, rate)
                         for size in sizes})
        idles.append(timed(server, lambda: time.sleep(idle_seconds)))
    finally:
        server.close()
    idle_rate = sum(c for c, _, _ in idles) / sum(t for _, t, _ in idles)

    def ns(run):
        cpu, seconds, count = run
        return (cpu - idle_rate * seconds) / count

    pooled = [(ns(r[0]), ns(r[CPU_JUNK_SIZE]), [r[size][2] for size in r])
              for r in runs]
    return pooled, idle_rate


def cell(mode, extra, sources, servers, pairs):
    """Empty against junk in `servers` fresh servers of `pairs` pairs each:
    the per-pair ratios, the per-run ns of each kind, the idle rate, the
    datagrams counted, over all of them."""
    log(f"CPU per datagram, {mode} mode, {sources:,} sources, {servers} "
        f"server{'s' if servers > 1 else ''} of {pairs} pairs")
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
    ratios = [e / j for e, j in zip(empty, junk)]
    return {"ratios": ratios, "empty": spread(empty), "junk": junk,
            "idle_us_per_s": sum(idle_rates) / len(idle_rates) / 1e3,
            "counted": spread(counted), "servers": servers,
            "pairs": servers * pairs, "count": count, "rate": rate}


def cpu_entry(mode, sources, result, busy):
    name = (f"server CPU per empty datagram against per junk datagram, "
            f"{sources:,} sources, {mode} mode")
    if busy:
        name += ", with another process busy on the machine"
    e = result["empty"]
    covered = min(sources, result["count"])
    note = (f"empty {e['median']:.0f} ns (min {e['min']:.0f}, max "
            f"{e['max']:.0f}); {result['pairs']} pairs of runs of "
            f"{result['count']:,} datagrams at {result['rate']:,}/s, "
            + (f"in {result['servers']} fresh servers, pooled; the servers"
               if result["servers"] > 1 else "in one fresh server; the server")
            + f" counted {result['counted']['min']:,} to "
            f"{result['counted']['max']:,} of each run's datagrams (the "
            f"CPU is divided by those); each server's own idle CPU "
            f"subtracted, {result['idle_us_per_s']:.0f} us per second on "
            f"average")
    if sources > MANY:
        which = (f"all {sources:,}" if covered == sources
                 else f"{covered:,} of the {sources:,}")
        note += (f"; each run comes from {which} sources, of which the "
                 f"table keeps {MANY:,}: "
                 f"{1 - MANY / covered:.0%} of the datagrams count in the "
                 f"' (others)' row")
    if busy:
        note += "; `yes >/dev/null` ran throughout (bounded to 120 s)"
    entry = {"name": name, "unit": "x", "values": result["ratios"],
             "reference": {"name": f"server CPU per junk ({CPU_JUNK_SIZE}-byte) "
                           "datagram", "unit": "ns", "values": result["junk"]},
             "note": note}
    if not busy:
        entry["target"] = CPU_TARGET
    return entry


def busy_cell(mode, extra):
    """The same cell at MANY sources with a CPU burner running."""
    burner = subprocess.Popen(["timeout", "120", "yes"],
                              stdout=subprocess.DEVNULL)
    try:
        return cell(mode, extra, MANY, 1, BUSY_PAIRS)
    finally:
        burner.terminate()
        burner.wait()


def single(name, value, unit, note):
    return {"name": name, "unit": unit, "values": [value],
            "reference": None, "note": note}


def latency_figures():
    """The ping's round trip under an empty and a junk flood at one rate,
    with --net-thread; and without the plugin, on the tick thread."""
    extra = ["--net-thread"]
    figures = []

    def add(label, summary):
        figures.append(single(label, summary["ping"]["p99_ms"], "ms",
                              describe(summary)))

    for sources in (1, MANY):
        plural = "s" if sources > 1 else ""
        server = fresh_server(extra, sources)
        try:
            for size, kind in ((0, "an empty"), (JUNK_SIZE, "a junk")):
                add(f"--net-thread: ping p99 under {kind} flood of "
                    f"{LATENCY_RATE:,}/s ({size}-byte datagrams) from "
                    f"{sources:,} source{plural}",
                    step(server, sources, size, LATENCY_RATE))
        finally:
            server.close()
    # On the tick thread: that is where empty datagrams hold the queue back
    # by a tick each.
    server = new_server(["--no-plugin"])
    try:
        add("no plugin, tick mode: ping p99 under an empty flood of 200/s "
            "from 1 source", step(server, 1, 0, 200))
    finally:
        server.close()
    return figures


def measure(bin_dir):
    """The targets and the figures for information, as lists of entries."""
    global BIN
    BIN = bin_dir
    targets, figures = [], []
    for mode, extra in MODES:
        for sources in (MANY, PAST_BOUND):
            servers, pairs = CELLS[sources][:2]
            pairs = max(1, round(pairs * SCALE))
            targets.append(cpu_entry(mode, sources,
                                     cell(mode, extra, sources, servers, pairs),
                                     False))
    for mode, extra in MODES:
        figures.append(cpu_entry(mode, MANY, busy_cell(mode, extra), True))
    figures += latency_figures()
    return targets, figures
