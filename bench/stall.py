"""How long one console report holds the server's ticks up, with a full
attacker table.

qgate-server runs in tick mode (66 ticks a second) with its console on a
pipe that this script drains as fast as it can; a flood from 131,072 spoofed
sources fills the table to its bound of 65,536 senders (and the rest into
' (others)').  Then, in interleaved pairs whose order alternates, one
`qgat_top` and one `qgat_status`: the command is written to the console,
and as soon as its first line (the filter state) is read, a ping is sent
from 127.0.0.1.  The command runs right after its tick's receives, so the
ping waits for the next tick's receives in any case: up to one tick when
the command is quick, longer when the command holds the tick up.  The
figure of a repetition is the ping's wait past one tick, in ticks (0 when
it was answered within the tick): the ticks that the command cost the
players.  The raw waits are in the note.

measure(bin_dir) answers qgat_top's figure against the target of one tick,
qgat_status's as its reference, in the driver's shape (bench/run.py).
Takes about half a minute.
"""
import select
import socket
import struct
import sys
import time

import server as qgate
from spread import spread

TICKRATE = 66
TICK_MS = 1000.0 / TICKRATE
PAIRS = 15
BOUND = 65536
TIMEOUT = qgate.TIMEOUT


def log(text):
    print("stall: " + text, file=sys.stderr, flush=True)


def senders(server):
    out = server.run("qgat_top 1")
    for line in out.splitlines():
        if line.startswith(" Since load:"):
            return int(line.split(",")[1].split()[0])
    raise RuntimeError("qgat_top printed no totals: " + out)


def fill(bin_dir, server):
    """Floods until the table holds BOUND senders (three tries at most)."""
    for k in range(3):
        qgate.flood(bin_dir, server.port, 2 * BOUND, count=2 * BOUND,
                    rate=60000, max_seconds=30)
        time.sleep(0.5)
        n = senders(server)
        log(f"table holds {n} senders")
        if n >= BOUND:
            return n
    raise RuntimeError(f"the table holds {n} senders, not {BOUND}")


def stall(server, sock, command, k, seq):
    """One repetition: the ping's wait in ms, sent as the command begins;
    the lines that the command printed; and the ms from the ping's sending
    to the command's last line read (0 when the whole output had come
    before the ping went out)."""
    start = server.seen
    server.send(f"{command}\necho done-{k}\n")
    server.wait_for(b"[-] Quellgate - ")
    payload = struct.pack("<Iq", seq, time.monotonic_ns())
    sent = time.monotonic()
    sock.sendto(b"\xff\xff\xff\xffi" + payload, ("127.0.0.1", server.port))
    waited = ran = None
    done = f"done-{k}".encode()
    deadline = sent + TIMEOUT
    while True:
        if ran is None and server.find(done) is not None:
            ran = (time.monotonic() - sent) * 1000.0
        if waited is not None and ran is not None:
            break
        ready, _, _ = select.select([sock, server.out], [], [],
                                    max(deadline - time.monotonic(), 0))
        if not ready:
            raise RuntimeError("no answer to the ping, or no end of output")
        if sock in ready:
            data = sock.recv(64)
            if data == b"\xff\xff\xff\xffj" + payload:
                waited = (time.monotonic() - sent) * 1000.0
        if server.out in ready:
            server.read_some(0)
    lines = server.buf[start:server.seen].count(b"\n") - 1  # not the mark
    server.forget()
    time.sleep(0.1)  # a few quiet ticks between repetitions
    return waited, lines, ran


def measure(bin_dir):
    """Prints the figure; answers it as a one-target list."""
    server = qgate.Server(bin_dir, tickrate=TICKRATE)
    try:
        fill(bin_dir, server)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        waits = {"qgat_top": [], "qgat_status": []}
        runs = {"qgat_top": [], "qgat_status": []}
        lines = {}
        for k in range(PAIRS + 1):
            order = ["qgat_top", "qgat_status"]
            if k % 2:
                order.reverse()
            for command in order:
                waited, n, ran = stall(server, sock, command,
                                       f"{command}-{k}", 2 * k + len(lines))
                if k > 0:  # the first pair warms up
                    waits[command].append(waited)
                    runs[command].append(ran)
                lines[command] = n
        log(f"pings waited (ms): {waits}")
    finally:
        server.close()

    def past_tick(ms):
        return [max(0.0, w - TICK_MS) / TICK_MS for w in ms]

    def described(command):
        s = spread(waits[command])
        r = spread(runs[command])
        return (f"{command} printed {lines[command]:,} lines, the last read "
                f"{r['median']:.1f} ms after the ping went out (min "
                f"{r['min']:.1f}, max {r['max']:.1f}); the ping waited "
                f"{s['median']:.1f} ms (min {s['min']:.1f}, max "
                f"{s['max']:.1f})")

    top = spread(past_tick(waits["qgat_top"]))
    status = spread(past_tick(waits["qgat_status"]))
    target = {
        "name": "console: ticks that one qgat_top holds the server up, "
                "65,536 senders in the table (a ping's wait past its tick)",
        "target": 1, "unit": "ticks",
        "values": past_tick(waits["qgat_top"]),
        "reference": {"name": "qgat_status measured the same way",
                      "unit": "ticks",
                      "values": past_tick(waits["qgat_status"])},
        "note": (f"tick mode at {TICKRATE} ticks/s, console on a pipe; "
                 f"{PAIRS} interleaved pairs; {described('qgat_top')}; "
                 f"{described('qgat_status')}")}
    print(f"  {target['name']}: {top['min']:.2f} / {top['median']:.2f} / "
          f"{top['max']:.2f} ticks (target <= 1; qgat_status {status['min']:.2f}"
          f" / {status['median']:.2f} / {status['max']:.2f} ticks)")
    print("  " + target["note"])
    return [target]
