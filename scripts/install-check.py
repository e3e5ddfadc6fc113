#!/usr/bin/env python3
"""Runs each release archive's install steps as its README.txt gives them,
on the server of the archive's own platform.

    scripts/install-check.py        (make package-check runs it last)

For each archive in build/packages: a fresh game folder gets the archive's
"addons" folder, as the README says to copy it; the server of that
platform (the 32-bit Linux build's qgate-server for the Linux archive, the
Windows build's qgate-server.exe under Wine for the Windows one, each built
in the packaging folder beside the archive's library) is started in that
folder with --game-dir, as a game server starts; and then:

- it loads the plugin that the archive's load file names, from the game
  folder, and the filter is on;
- empty datagrams from a loopback address are counted, and a ping behind
  them is answered;
- "meta list" names the installed file, and "qgat_status" shows the count;
- "meta unload 1" and "meta load addons/quellgate/bin/quellgate_mm", the
  README's way to load at once from the console, work as well;
- "quit" ends the server with exit code 0.

It sends only to 127.0.0.1, from addresses inside 127.0.0.0/8, a bounded
number of datagrams.  Exit code 0 when every archive passed, 1 otherwise.
"""
import glob
import os
import queue
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGES = os.path.join(ROOT, "build", "packages")

# What the console prints, as the plugin and the host word it.
ENABLE_LINE = "[-] Quellgate - Enable\n"
LISTENING = "listening on 127.0.0.1:"
EMPTY_DATAGRAMS = 3
SENDER = "127.0.0.7"
WAIT_SECONDS = 60


class Platform:
    def __init__(self, pattern, build, launcher, server, library):
        self.pattern = pattern    # the archive's file name
        self.build = build        # the packaging folder of its library
        self.launcher = launcher  # what runs the server there, if anything
        self.server = server
        self.library = library    # as the load file's "file" names it, with the ending

    def command(self):
        build = os.path.join(ROOT, "build", self.build)
        run = [os.path.join(build, self.launcher)] if self.launcher else []
        return run + [os.path.join(build, "bin", self.server)]


PLATFORMS = [
    Platform("quellgate-*-linux-i386.tar.gz", "package-i386", None,
             "qgate-server", "quellgate_mm.so"),
    Platform("quellgate-*-windows-x86.zip", "package-win32", "wine-run.sh",
             "qgate-server.exe", "quellgate_mm.dll"),
]


class Server:
    """The server in `folder`, its console on pipes, every wait bounded."""

    def __init__(self, command, folder):
        self.process = subprocess.Popen(
            command + ["--port", "0", "--game-dir", "."], cwd=folder,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True)
        self.lines = queue.Queue()
        self.printed = []
        self.marks = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def until(self, test):
        """The lines up to and including the first that `test` accepts."""
        taken = []
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                raise RuntimeError("the server stopped answering; it printed:\n" +
                                   "".join(self.printed + taken))
            taken.append(line)
            if test(line):
                self.printed += taken
                return taken

    def console(self, command):
        """Exactly what `command` printed, framed by two echo marks."""
        self.marks += 1
        mark = "install-check mark %d" % self.marks
        self.process.stdin.write("%s\necho %s\n" % (command, mark))
        self.process.stdin.flush()
        return "".join(self.until(lambda line: line == mark + "\n")[:-1])

    def quit(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        try:
            return self.process.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def send_empty_then_ping(port):
    """EMPTY_DATAGRAMS empty datagrams from SENDER, then a ping from
    127.0.0.1; true once its answer came (the server read the rest first)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.bind((SENDER, 0))
        for _ in range(EMPTY_DATAGRAMS):
            sender.sendto(b"", ("127.0.0.1", port))
    ping = b"\xff\xff\xff\xffi install-check"
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as pinger:
        pinger.bind(("127.0.0.1", 0))
        pinger.settimeout(1.0)
        for _ in range(WAIT_SECONDS):
            pinger.sendto(ping, ("127.0.0.1", port))
            try:
                answer, _ = pinger.recvfrom(2048)
            except socket.timeout:
                continue
            return answer == b"\xff\xff\xff\xffj" + ping[5:]
    return False


def unpack(archive, folder):
    """The archive's "addons" folder copied into the game folder."""
    if archive.endswith(".zip"):
        with zipfile.ZipFile(archive) as members:
            members.extractall(folder)
    else:
        with tarfile.open(archive) as members:
            members.extractall(folder)


def check(platform, archive, folder):
    """The failures of one archive's install, as texts."""
    failures = []

    def expect(condition, what, got):
        if not condition:
            failures.append("%s; got:\n%s" % (what, got))

    unpack(archive, folder)
    installed = os.path.join(folder, "addons", "quellgate", "bin", platform.library)
    expect(os.path.isfile(installed), "the library at addons/quellgate/bin",
           "\n".join(sorted(os.listdir(folder))))
    server = Server(platform.command(), folder)
    try:
        start = "".join(server.until(lambda line: line.startswith(LISTENING)))
        expect(start.startswith(ENABLE_LINE) and start.count("\n") == 2,
               "the plugin loaded at start, the filter on, and nothing else", start)
        port = int(start.rsplit(":", 1)[1])
        expect(send_empty_then_ping(port), "a ping answered after the empty datagrams",
               "no answer")
        listed = server.console("meta list")
        expect(listed.startswith("[1] Quellgate") and
               listed.rstrip("\n").replace("\\", "/").endswith(
                   "addons/quellgate/bin/" + platform.library),
               "meta list naming the installed file", listed)
        status = server.console("qgat_status")
        expect(" %s\t|\t%d\n" % (SENDER, EMPTY_DATAGRAMS) in status,
               "qgat_status counting %d from %s" % (EMPTY_DATAGRAMS, SENDER), status)
        unloaded = server.console("meta unload 1")
        expect("Unloaded plugin [1]" in unloaded, "meta unload 1", unloaded)
        loaded = server.console("meta load addons/quellgate/bin/quellgate_mm")
        expect(loaded.endswith(ENABLE_LINE + "Loaded plugin [2] Quellgate\n"),
               "the README's meta load from the console", loaded)
        code = server.quit()
        expect(code == 0, "quit ending the server with exit code 0", code)
    except RuntimeError as error:
        failures.append(str(error))
    finally:
        server.kill()
    return failures


def main():
    failed = False
    for platform in PLATFORMS:
        archives = glob.glob(os.path.join(PACKAGES, platform.pattern))
        if len(archives) != 1:
            print("install-check: FAILED: %d archives match %s in %s (make package "
                  "makes them)" % (len(archives), platform.pattern, PACKAGES))
            failed = True
            continue
        name = os.path.basename(archives[0])
        with tempfile.TemporaryDirectory(prefix="quellgate-game-") as folder:
            failures = check(platform, archives[0], folder)
        for failure in failures:
            print("install-check: FAILED: %s: %s" % (name, failure))
        if not failures:
            print("install-check: %s installs as its README says and counts on "
                  "its server" % name)
        failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
