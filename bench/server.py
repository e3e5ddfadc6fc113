"""qgate-server and qgate-flood as the end-to-end benchmarks drive them, on
the loopback network only.

Server starts qgate-server on a free loopback port with its console on
pipes that are read without blocking, so that a long report never waits on
the benchmark, and answers what the console prints.  flood() runs one
bounded qgate-flood against it.
"""
import json
import os
import select
import subprocess
import time

TIMEOUT = 20.0  # seconds for any one wait on the server


class Server:
    def __init__(self, bin_dir, extra=(), tickrate=66, prefix=()):
        """`extra` are further server options; `prefix` goes before the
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
        line = self.wait_for(b"listening on ")
        self.port = int(line.rsplit(b":", 1)[1])

    def read_some(self, timeout):
        ready, _, _ = select.select([self.out], [], [], timeout)
        if ready:
            chunk = os.read(self.out, 1 << 20)
            if not chunk:
                raise RuntimeError("qgate-server ended")
            self.buf += chunk

    def find(self, prefix):
        """The first whole line from self.seen on that begins with prefix,
        or None; the lines up to it, or up to the last whole one, are
        looked at once only."""
        while True:
            end = self.buf.find(b"\n", self.seen)
            if end < 0:
                return None
            start, self.seen = self.seen, end + 1
            if self.buf.startswith(prefix, start):
                return bytes(self.buf[start:end])

    def wait_for(self, prefix):
        deadline = time.monotonic() + TIMEOUT
        while True:
            line = self.find(prefix)
            if line is not None:
                return line
            if time.monotonic() > deadline:
                raise RuntimeError(f"qgate-server: no line {prefix!r}")
            self.read_some(0.05)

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

    def net_stats(self):
        """The server's network counters: {"datagrams": n, ...}."""
        for line in self.run("net_stats").splitlines():
            if line.startswith("net_stats:"):
                stats = {}
                for part in line[len("net_stats:"):].split(","):
                    name, value = part.strip().rsplit(" ", 1)
                    stats[name] = int(value)
                return stats
        raise RuntimeError("qgate-server printed no net_stats line")

    def cpu_ns(self):
        """The scheduler's on-CPU time of every thread, in ns.  The
        server's threads live as long as it does, so none is lost between
        two readings."""
        total = 0
        task_dir = f"/proc/{self.proc.pid}/task"
        for tid in os.listdir(task_dir):
            try:
                with open(f"{task_dir}/{tid}/schedstat") as f:
                    total += int(f.read().split()[0])
            except FileNotFoundError:
                pass
        return total

    def drain(self):
        """Waits (at most 10 s) until the server has read what was sent."""
        last = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            count = self.net_stats()["datagrams"]
            if count == last:
                return
            last = count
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
    summary."""
    args = [*prefix, os.path.join(bin_dir, "qgate-flood"),
            "--target", f"127.0.0.1:{port}", "--sources", str(sources),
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
