"""How long one console report holds the server's ticks up, with a full
attacker table.

qgate-server runs in tick mode (66 ticks a second), its console on a pipe
that is drained as fast as it comes; a flood from 131,072 spoofed sources
fills the table to its bound of 65,536 senders.  Then, in interleaved pairs
whose order alternates, one `qgat_top` and one `qgat_status`: as soon as
the command's first line (the filter state) is read, a ping goes out from
127.0.0.1.  The command runs right after its tick's receives, so the ping
waits for the next tick's in any case: up to one tick when the command is
quick, longer when it holds the tick up.  A repetition's figure is the
ping's wait past one tick, in ticks: what the command cost the players.
Takes about half a minute.
"""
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
        time.sleep(0.5)
        totals = [line for line in server.run("qgat_top 1").splitlines()
                  if line.startswith(" Since load:")]
        n = int(totals[0].split(",")[1].split()[0]) if totals else 0
        log.info(f"table holds {n} senders")
        if n >= BOUND:
            return
    raise RuntimeError(f"the table holds {n} senders, not {BOUND}")


def stall(server, sock, command, seq):
    """One repetition: the ping's wait in ms, sent as the command begins;
    the lines that the command printed; and the ms from the ping to the
    command's last line read."""
    start = server.seen
    server.send(f"{command}\necho stall-{seq}-done\n")
    server.wait_for(b"[-] Quellgate - ")
    payload = struct.pack("<Iq", seq, time.monotonic_ns())
    sent = time.monotonic()
    sock.sendto(b"\xff\xff\xff\xffi" + payload, ("127.0.0.1", server.port))
    waited = ran = None
    deadline = sent + qgate.TIMEOUT
    while waited is None or ran is None:
        if ran is None and server.find(f"stall-{seq}-done".encode()) is not None:
            ran = (time.monotonic() - sent) * 1000.0
            continue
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
    return waited, lines, ran


def measure(bin_dir, out_dir):
    """qgat_top's figure against the target of one tick, qgat_status's as
    its reference."""
    server = qgate.Server(bin_dir)
    waits = {c: [] for c in COMMANDS}
    runs = {c: [] for c in COMMANDS}
    lines = {}
    try:
        fill(server)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        for k in range(PAIRS + 1):
            for i, command in enumerate(COMMANDS[::-1] if k % 2 else COMMANDS):
                waited, lines[command], ran = stall(server, sock, command,
                                                    2 * k + i)
                if k > 0:  # the first pair warms up
                    waits[command].append(waited)
                    runs[command].append(ran)
        log.info(f"pings waited (ms): {waits}")
    finally:
        server.close()

    def past_tick(command):
        return [max(0.0, w - TICK_MS) / TICK_MS for w in waits[command]]

    def described(command):
        return (f"{command} printed {lines[command]:,} lines, "
                + spread_note("the last read", runs[command], "ms")
                + " after the ping went out; "
                + spread_note("the ping waited", waits[command], "ms"))

    return [{"name": "console: ticks that one qgat_top holds the server up, "
                     f"{BOUND:,} senders in the table (a ping's wait past "
                     "its tick)",
             "target": 1, "unit": "ticks", "values": past_tick("qgat_top"),
             "reference": {"name": "qgat_status measured the same way",
                           "unit": "ticks",
                           "values": past_tick("qgat_status")},
             "note": (f"tick mode at {TICKRATE} ticks/s, console on a pipe; "
                      f"{PAIRS} interleaved pairs; {described('qgat_top')}; "
                      f"{described('qgat_status')}")}], []
