"""qgate-server as the end-to-end benchmarks drive it, on loopback only: on
a free port, its console on pipes read without blocking (a long report
never waits on the benchmark), flooded by bounded runs of qgate-flood."""
import os
import re
import select
import shutil
import subprocess
import time
from pathlib import Path

import results
from constants import TICKRATE

TIMEOUT = 20.0  # seconds for any one wait on the server
# qgate-flood's folder (run.py), and every flood's most datagrams a second.
TOOLS, RATE_CAP = None, 10**9
# The server and the flood tool on CPUs of their own (on a shared one the
# server wakes for bigger batches, cheaper per datagram), where there are two.
CPUS = sorted(os.sched_getaffinity(0))
SERVER_CPU, FLOOD_CPU = (
    (["taskset", "-c", str(CPUS[-1])], ["taskset", "-c", str(CPUS[0])])
    if len(CPUS) > 1 and shutil.which("taskset") else ([], []))


class Server:
    def __init__(self, bin_dir, extra=(), prefix=()):
        """`extra`: further options; `prefix`: before the command."""
        self.bin_dir, self.buf, self.marks = bin_dir, bytearray(), 0
        self.seen = 0  # the lines before this offset were looked at
        self.proc = subprocess.Popen(
            [*prefix, *results.LAUNCHER, os.path.join(
                bin_dir, "qgate-server" + results.EXE), "--port", "0",
             "--tickrate", str(TICKRATE), *extra], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.out = self.proc.stdout.fileno()
        os.set_blocking(self.out, False)
        self.port = int(self.wait_for(b"listening on ").rsplit(b":", 1)[1])
        if results.LAUNCHER:  # which execs into the Wine process: this pid
            cmd = Path(f"/proc/{self.proc.pid}/cmdline").read_text()
            results.log.info(f"server pid {self.proc.pid}: {cmd!r}")
            if "qgate-server.exe" not in cmd:
                raise RuntimeError("that pid is not qgate-server.exe")

    def read_some(self, timeout):
        if select.select([self.out], [], [], timeout)[0]:
            chunk = os.read(self.out, 1 << 20)
            if not chunk:
                raise RuntimeError("qgate-server ended")
            self.buf += chunk

    def find(self, prefix):
        """The next whole line past self.seen that begins with prefix."""
        while (end := self.buf.find(b"\n", self.seen)) >= 0:
            start, self.seen = self.seen, end + 1
            if self.buf.startswith(prefix, start):
                return bytes(self.buf[start:end])

    def wait_for(self, prefix):
        deadline = time.monotonic() + TIMEOUT
        while (line := self.find(prefix)) is None:
            if time.monotonic() > deadline:
                raise RuntimeError(f"qgate-server: no line {prefix!r}")
            self.read_some(0.05)
        return line

    def forget(self):
        del self.buf[:self.seen]
        self.seen = 0

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def run(self, command):
        """Runs a console command to its end; answers its output."""
        self.marks += 1
        self.forget()
        self.send(f"{command}\necho bench-mark-{self.marks}\n")
        self.wait_for(f"bench-mark-{self.marks}".encode())
        out = bytes(self.buf[:self.seen])
        self.forget()
        return out.decode(errors="replace")

    def datagrams(self):
        """The datagrams that the server has read, from net_stats."""
        m = re.search(r"(?m)^net_stats: datagrams (\d+)",
                      self.run("net_stats"))
        if m is None:
            raise RuntimeError("qgate-server printed no net_stats line")
        return int(m[1])

    def cpu_ns(self):
        """The on-CPU ns of the server's threads, which all outlive a run."""
        tasks = Path(f"/proc/{self.proc.pid}/task").glob("*/schedstat")
        return sum(int(p.read_text().split()[0]) for p in tasks)

    def flood(self, sources, size, rate, count, max_seconds=60):
        """qgate-flood: `count` datagrams of `size` bytes at `rate`/s from
        `sources` sources, or those the file so named lists."""
        done = subprocess.run(
            [*FLOOD_CPU, os.path.join(TOOLS or self.bin_dir, "qgate-flood"),
             "--target", f"127.0.0.1:{self.port}",
             "--sources-file" if isinstance(sources, str) else "--sources",
             str(sources), "--size", str(size),
             "--rate", str(min(rate, RATE_CAP)),
             "--count", str(count), "--max-seconds", str(max_seconds)],
            stdin=subprocess.DEVNULL, capture_output=True, text=True,
            timeout=max_seconds + 30)
        if done.returncode != 0:
            raise RuntimeError("qgate-flood: " + done.stderr.strip())

    def timed(self, action):
        """The server's CPU ns, seconds and datagrams while action() runs."""
        n0, c0, t0 = self.datagrams(), self.cpu_ns(), time.monotonic()
        action()
        c1, t1 = self.cpu_ns(), time.monotonic()
        return c1 - c0, t1 - t0, self.datagrams() - n0

    def cpu_per_datagram(self, floods, idle_seconds):
        """Runs each of `floods` until the server has read what it sent;
        answers [(its CPU ns per datagram counted, less the idle CPU
        measured for idle_seconds before and after all, datagrams counted)]
        and the idle CPU in ns per second."""
        idles = [self.timed(lambda: time.sleep(idle_seconds))]
        runs = [self.timed(lambda: (f(), self.drain())) for f in floods]
        idles.append(self.timed(lambda: time.sleep(idle_seconds)))
        rate = sum(c for c, _, _ in idles) / sum(t for _, t, _ in idles)
        return [((c - rate * t) / max(n, 1), n) for c, t, n in runs], rate

    def drain(self):
        """Waits (at most 10 s) until the server has read what was sent."""
        last, deadline = None, time.monotonic() + 10
        while time.monotonic() < deadline and (n := self.datagrams()) != last:
            last = n
            time.sleep(0.05)

    def close(self):
        try:
            self.send("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=5)
        except Exception:
            self.proc.kill()
            self.proc.wait()
