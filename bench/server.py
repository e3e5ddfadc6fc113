"""qgate-server and qgate-flood as the end-to-end benchmarks drive them, on
the loopback network only.

Server starts qgate-server on a free loopback port, its console on pipes
that are read without blocking, so that a long report never waits on the
benchmark.  flood() runs one bounded qgate-flood against it."""
import json
import os
import select
import subprocess
import time

TIMEOUT = 20.0  # seconds for any one wait on the server


class Server:
    def __init__(self, bin_dir, extra=(), tickrate=66, prefix=()):
        """`extra`: further server options; `prefix`: goes before the
        command (a taskset that pins it)."""
        self.proc = subprocess.Popen(
            [*prefix, os.path.join(bin_dir, "qgate-server"), "--port", "0",
             "--tickrate", str(tickrate), *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT)
        self.out = self.proc.stdout.fileno()
        os.set_blocking(self.out, False)
        self.buf = bytearray()
        self.seen = 0  # the lines before this offset were looked at
        self.marks = 0
        self.port = int(self.wait_for(b"listening on ").rsplit(b":", 1)[1])

    def read_some(self, timeout):
        if select.select([self.out], [], [], timeout)[0]:
            chunk = os.read(self.out, 1 << 20)
            if not chunk:
                raise RuntimeError("qgate-server ended")
            self.buf += chunk

    def find(self, prefix):
        """The next whole line not yet looked at that begins with prefix,
        or None; the lines before it are looked at once only."""
        while (end := self.buf.find(b"\n", self.seen)) >= 0:
            start, self.seen = self.seen, end + 1
            if self.buf.startswith(prefix, start):
                return bytes(self.buf[start:end])
        return None

    def wait_for(self, prefix):
        deadline = time.monotonic() + TIMEOUT
        while (line := self.find(prefix)) is None:
            if time.monotonic() > deadline:
                raise RuntimeError(f"qgate-server: no line {prefix!r}")
            self.read_some(0.05)
        return line

    def forget(self):
        """Drops what was looked at."""
        del self.buf[:self.seen]
        self.seen = 0

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def run(self, command):
        """Runs a console command to its end; answers its output."""
        self.marks += 1
        mark = f"bench-mark-{self.marks}"
        self.forget()
        self.send(f"{command}\necho {mark}\n")
        self.wait_for(mark.encode())
        out = bytes(self.buf[:self.seen])
        self.forget()
        return out.decode(errors="replace")

    def datagrams(self):
        """The datagrams that the server has read, from net_stats."""
        for line in self.run("net_stats").splitlines():
            if line.startswith("net_stats: datagrams "):
                return int(line.split(",")[0].rsplit(" ", 1)[1])
        raise RuntimeError("qgate-server printed no net_stats line")

    def cpu_ns(self):
        """The on-CPU time of all the server's threads, in ns.  They live
        as long as the server does, so none is lost between readings."""
        total = 0
        for tid in os.listdir(f"/proc/{self.proc.pid}/task"):
            try:
                with open(f"/proc/{self.proc.pid}/task/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
            except FileNotFoundError:
                pass
        return total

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


def flood(bin_dir, port, sources, size=0, rate=None, seconds=None,
          count=None, ping_hz=None, max_seconds=60, prefix=()):
    """One bounded run of qgate-flood at 127.0.0.1:port; its JSON
    summary.  `sources`: how many generated sources, or the path of a
    file that lists them."""
    source_option = "--sources-file" if isinstance(sources, str) else "--sources"
    args = [*prefix, os.path.join(bin_dir, "qgate-flood"),
            "--target", f"127.0.0.1:{port}", source_option, str(sources),
            "--size", str(size), "--json", "--max-seconds", str(max_seconds)]
    for option, value in (("--rate", rate), ("--seconds", seconds),
                          ("--count", count), ("--ping", ping_hz)):
        if value:
            args += [option, str(int(value))]
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=max_seconds + 30)
    if done.returncode != 0:
        raise RuntimeError("qgate-flood: " + done.stderr.strip())
    return json.loads(done.stdout)
