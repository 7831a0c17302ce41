# SPDX-License-Identifier: GPL-2.0-only
"""What the service stages share: vorit-ir serve over the simulated devices
(the host build's vorit_ir_sim), free ports, and the processes a test
starts and stops."""

import os
import signal
import socket
import subprocess
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, what, timeout=10.0):
    """Polls check() until it returns something true; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


class Process:
    """A program the test started; stop() ends it, SIGKILL if it lingers."""

    def __init__(self, args, log, **kw):
        self.log = open(log, "ab")
        self.proc = subprocess.Popen(args, stdout=self.log,
                                     stderr=subprocess.STDOUT, **kw)

    def stop(self, sig=signal.SIGTERM):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return self.proc.returncode


class Build:
    """The host build's programs."""

    def __init__(self, build_dir):
        self.dir = os.path.abspath(build_dir)
        self.vorit_ir = os.path.join(self.dir, "vorit-ir", "vorit-ir")
        self.cgi = os.path.join(self.dir, "vorit-ir", "vorit-ir.cgi")
        self.sim = os.path.join(self.dir, "tests", "vorit-ir", "vorit_ir_sim")

    def encode(self, protocol, scancode):
        """The durations the encoder plays for a code, as a "+N -N" line."""
        with tempfile.TemporaryDirectory() as d:
            played = os.path.join(d, "played")
            subprocess.run([self.sim, "--played", played, "--", "send",
                            "--protocol", protocol, "--scancode", scancode],
                           check=True)
            with open(played) as f:
                return f.read().strip()

    def decode(self, lines):
        """What vorit-ir decode makes of recorded lines."""
        text = "".join(line + " -100000\n" for line in lines)
        out = subprocess.run([self.vorit_ir, "decode", "-"], input=text,
                             capture_output=True, text=True, check=True)
        return out.stdout.split("\n")[:-1]


class Serve:
    """vorit-ir serve over the simulated devices, with remote files; a
    line written to inject() is received, what the transmitter played is
    in played()."""

    def __init__(self, build, folder, remotes):
        self.build = build
        self.folder = folder
        self.socket = os.path.join(folder, "serve.sock")
        self.fifo = os.path.join(folder, "inject")
        self.played_path = os.path.join(folder, "played")
        self.config = os.path.join(folder, "vorit-ir.conf")
        if not os.path.exists(self.fifo):
            os.mkfifo(self.fifo)
        lines = ["socket " + self.socket,
                 "socket_group %d" % os.getgid(),
                 "socket_mode 0660"]
        for path in remotes:
            lines.append("remote " + path)
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = None

    def start(self):
        if os.path.exists(self.socket):
            os.unlink(self.socket)
        self.proc = Process([self.build.sim, "--inject", self.fifo,
                             "--played", self.played_path, "--", "serve",
                             "--config", self.config],
                            os.path.join(self.folder, "serve.log"))
        wait_for(self.answers, "serve's socket")

    def answers(self):
        if self.proc.proc.poll() is not None:
            raise AssertionError("serve ended: " + self.log())
        try:
            return self.request("ping").startswith("ok ")
        except OSError:
            return False

    def request(self, line):
        """One request's reply lines, through the socket."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(10)
            s.connect(self.socket)
            s.sendall(line.encode() + b"\n")
            reply = b""
            while not reply.endswith(b"\n") or not (
                    reply.split(b"\n")[-2].startswith((b"ok", b"error"))):
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            return reply.decode()

    def stop(self):
        return self.proc.stop() if self.proc else None

    def log(self):
        with open(os.path.join(self.folder, "serve.log"), errors="replace") as f:
            return f.read()

    def inject(self, line):
        # Without a reader (serve gone) this fails rather than waits.
        fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def played(self):
        try:
            with open(self.played_path) as f:
                return f.read().split("\n")[:-1]
        except FileNotFoundError:
            return []

    def wait_played(self, count, timeout=10.0):
        return wait_for(lambda: len(self.played()) >= count and
                        self.played(), "%d trains played" % count, timeout)


REMOTE_FILE = """Filetype: IR signals file
Version: 1
#
name: Power
type: parsed
protocol: NEC
address: 04 00 00 00
command: 08 00 00 00
#
name: Vol up
type: parsed
protocol: NEC
address: 04 00 00 00
command: 02 00 00 00
#
name: Mute
type: parsed
protocol: RC5
address: 0A 00 00 00
command: 35 00 00 00
"""


def write_remote(folder, name="tv"):
    path = os.path.join(folder, name + ".ir")
    with open(path, "w") as f:
        f.write(REMOTE_FILE)
    return path
