"""How long one console report holds the ticks up, the table full: pairs
of qgat_top and qgat_status, a ping sent at the command's first line.  The
command runs after its tick's receives, so the ping waits a tick anyway:
the figure is its wait past one tick, in ticks, what the players lose."""
import logging
import select
import socket
import struct
import time

import server as qgate
from constants import TABLE_BOUND as BOUND, TICK_MS, TICKRATE
from results import spread_note

log = logging.getLogger("stall")
PAIRS = 15
COMMANDS = ("qgat_top", "qgat_status")


def fill(server):
    """Floods until the table holds BOUND senders (three tries at most)."""
    for _ in range(3):
        server.flood(2 * BOUND, 0, 60000, 2 * BOUND, max_seconds=30)
        server.drain()
        totals = [line for line in server.run("qgat_top 1").splitlines()
                  if line.startswith(" Since load:")]
        n = int(totals[0].split(",")[1].split()[0]) if totals else 0
        log.info(f"table holds {n} senders")
        if n >= BOUND:
            return
    raise RuntimeError(f"the table holds {n} senders, not {BOUND}")


def stall(server, sock, command, seq):
    """One repetition: the ping's wait in ms, the ping sent as the command
    begins; and the lines that the command printed."""
    start, done = server.seen, f"stall-{seq}-done".encode()
    server.send(f"{command}\necho stall-{seq}-done\n")
    server.wait_for(b"[-] Quellgate - ")
    payload = struct.pack("<Iq", seq, time.monotonic_ns())
    sent = time.monotonic()
    sock.sendto(b"\xff\xff\xff\xffi" + payload, ("127.0.0.1", server.port))
    waited, ended, deadline = None, False, sent + qgate.TIMEOUT
    while waited is None or not (ended := ended or server.find(done)):
        ready = select.select([sock, server.out], [], [],
                              max(deadline - time.monotonic(), 0))[0]
        if not ready:
            raise RuntimeError("no answer to the ping, or no end of output")
        if sock in ready and sock.recv(64) == b"\xff\xff\xff\xffj" + payload:
            waited = (time.monotonic() - sent) * 1000.0
        if server.out in ready:
            server.read_some(0)
    lines = server.buf[start:server.seen].count(b"\n") - 1  # not the mark
    server.forget()
    time.sleep(0.1)  # a few quiet ticks between repetitions
    return waited, lines


def measure(bin_dir, out_dir):
    """qgat_top's target of one tick, qgat_status's as its reference."""
    server = qgate.Server(bin_dir)
    waits, lines = {c: [] for c in COMMANDS}, {}
    try:
        fill(server)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        for k in range(PAIRS + 1):  # the first pair warms up
            for i, c in enumerate(COMMANDS[::-1] if k % 2 else COMMANDS):
                waited, lines[c] = stall(server, sock, c, 2 * k + i)
                waits[c] += [waited] if k > 0 else []
        log.info(f"pings waited (ms): {waits}")
    finally:
        server.close()
    past = {c: [max(0.0, w - TICK_MS) / TICK_MS for w in waits[c]]
            for c in COMMANDS}
    notes = [f"{c} printed {lines[c]:,} lines; " + spread_note(
        "the ping waited", waits[c], "ms") for c in COMMANDS]
    return [{"name": "console: ticks that one qgat_top holds the server up, "
                     f"{BOUND:,} senders in the table (a ping's wait past "
                     "its tick)",
             "target": 1, "unit": "ticks", "values": past["qgat_top"],
             "reference": {"name": "qgat_status measured the same way",
                           "unit": "ticks", "values": past["qgat_status"]},
             "note": f"tick mode at {TICKRATE} ticks/s, console on a pipe; "
                     f"{PAIRS} interleaved pairs; " + "; ".join(notes)}], []
