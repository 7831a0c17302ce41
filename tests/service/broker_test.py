# SPDX-License-Identifier: GPL-2.0-only
"""The broker pipeline of docs/vorit-ir.md against a real broker: Debian's
mosquitto on a free port, its command-line clients, and vorit-ir's
clients of serve, which runs over the simulated devices. A code published
on the send topic is played, a press received is published; a run of
lines goes through whole and in order, and the pipeline outlives a broker
that goes away and comes back.

Usage: broker_test.py BUILD_DIR [LINES]   (LINES: the run's length, 200)
The figures go to standard output.

Two forms of the pipeline: the plain one, whose clients reconnect by
themselves but lose the lines of the broker's absence, and the one
docs/vorit-ir.md gives for that: a subscriber with a session the broker
keeps (-c -i NAME -q 1), and a publisher retried line by line until the
broker takes the line."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import harness

SEND_TOPIC, RECEIVED_TOPIC = "ir/send", "ir/received"


class Broker:
    """mosquitto on a port of its own, keeping its sessions across a
    restart as Debian's own configuration has it (persistence)."""

    def __init__(self, folder, port):
        self.folder, self.port = folder, port
        self.conf = os.path.join(folder, "mosquitto.conf")
        db = os.path.join(folder, "db")
        os.mkdir(db)
        lines = ["listener %d 127.0.0.1" % port, "allow_anonymous true",
                 "persistence true", "persistence_location " + db + "/"]
        # As root it would become the user mosquitto, who cannot write the
        # test's folder.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            lines.append("user root")
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = None

    def start(self):
        self.proc = harness.Process(["mosquitto", "-c", self.conf],
                                    os.path.join(self.folder, "mosquitto.log"))
        harness.wait_for(lambda: harness.port_open(self.port), "mosquitto")

    def stop(self):
        self.proc.stop()

    def client(self, name, *args):
        return [name, "-h", "127.0.0.1", "-p", str(self.port)] + list(args)

    def connections(self, client):
        """How often the client of that id has connected, over restarts."""
        with open(os.path.join(self.folder, "mosquitto.log"),
                  errors="replace") as f:
            return f.read().count(" as %s " % client)

    def publish(self, topic, lines):
        p = subprocess.Popen(self.client("mosquitto_pub", "-t", topic, "-l"),
                             stdin=subprocess.PIPE, text=True)
        try:
            p.communicate("".join(line + "\n" for line in lines), timeout=30)
        except subprocess.TimeoutExpired:
            # mosquitto_pub -l now and then misses the end of its input and
            # stays, its lines all sent (a race of its own, seen with
            # Debian 12's 2.0.11); the callers check what arrived.
            p.kill()
            p.wait()
            return
        if p.returncode != 0:
            raise subprocess.CalledProcessError(p.returncode, p.args)


class Bridges(unittest.TestCase):
    """serve, the broker, a subscriber to the received topic anywhere (a
    session the broker keeps), and the two pipelines of a subclass."""

    build = None
    lines = 200

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        t = cls.tmp.name
        cls.serve = harness.Serve(cls.build, t, [])
        cls.serve.start()
        cls.broker = Broker(t, harness.free_port())
        cls.broker.start()
        cls.procs = []
        cls.log = open(os.path.join(t, "pipes.log"), "ab")
        cls.seen_path = os.path.join(t, "seen")
        cls.watcher = harness.Process(cls.broker.client(
            "mosquitto_sub", "-t", RECEIVED_TOPIC, "-q", "1", "-c", "-i",
            "watcher"), cls.seen_path)
        cls.bridges(cls.serve.socket)
        for name in cls.clients:
            harness.wait_for(lambda n=name: cls.broker.connections(n) >= 1,
                             name + " connected")

    @classmethod
    def pipe(cls, first, second):
        a = subprocess.Popen(first, stdout=subprocess.PIPE, stderr=cls.log)
        b = subprocess.Popen(second, stdin=a.stdout, stderr=cls.log)
        a.stdout.close()
        cls.procs += [a, b]

    @classmethod
    def tearDownClass(cls):
        for p in cls.procs:
            if p.poll() is None:
                p.terminate()
                p.wait(5)
        cls.log.close()
        cls.watcher.stop()
        cls.broker.stop()
        cls.serve.stop()
        cls.tmp.cleanup()

    def seen(self):
        with open(self.seen_path) as f:
            return f.read().split("\n")[:-1]

    def played_codes(self, first=0):
        return self.build.decode(self.serve.played()[first:])

    def press(self, scancode):
        self.serve.inject(self.build.encode("nec", "0x%x" % scancode))

    def check_both_ways(self, line, played, scancode):
        """A code line published is played (as the codes `played`), a press
        is published."""
        before = len(self.serve.played())
        self.broker.publish(SEND_TOPIC, [line])
        harness.wait_for(lambda: self.played_codes(before) == played,
                         "the code played")
        before = len(self.seen())
        self.press(scancode)
        harness.wait_for(lambda: self.seen()[before:] == ["nec 0x%x" % scancode],
                         "the press published")

    def restart_broker(self, while_away):
        """Stops the broker, runs while_away(), starts it again."""
        self.broker.stop()
        while_away()
        self.broker.start()


class Pipeline(Bridges):
    """The pipeline of docs/vorit-ir.md, plain (the clients named, for the
    broker's log)."""

    clients = ["watcher", "plain-send", "plain-received"]

    @classmethod
    def bridges(cls, sock):
        cls.pipe(cls.broker.client("mosquitto_sub", "-t", SEND_TOPIC, "-i",
                                   "plain-send"),
                 [cls.build.vorit_ir, "send", "--codes", "--socket", sock, "-"])
        cls.pipe([cls.build.vorit_ir, "receive", "--decode", "--socket", sock],
                 cls.broker.client("mosquitto_pub", "-t", RECEIVED_TOPIC,
                                   "-l", "-i", "plain-received"))

    def test_1_a_code_is_played_and_a_press_published(self):
        self.check_both_ways("nec 0x408 repeat 1",
                             ["nec 0x408", "nec 0x408 repeat"], 0x408)

    def test_2_a_run_goes_through_whole_and_in_order(self):
        n = self.lines
        codes = ["nec 0x%x" % (0x100 + i) for i in range(n)]
        before = len(self.serve.played())
        start = time.monotonic()
        self.broker.publish(SEND_TOPIC, codes)
        harness.wait_for(lambda: len(self.serve.played()) >= before + n,
                         "the run played", timeout=60 + n)
        sent_rate = n / (time.monotonic() - start)
        self.assertEqual(self.played_codes(before), codes)
        # Presses 10 ms apart, ten times as fast as a remote sends them.
        before = len(self.seen())
        start = time.monotonic()
        for i in range(n):
            self.press(0x100 + i)
            time.sleep(0.01)
        harness.wait_for(lambda: len(self.seen()) >= before + n,
                         "the presses published", timeout=60 + n)
        received_rate = n / (time.monotonic() - start)
        self.assertEqual(self.seen()[before:], codes)
        print("\nfigures: %d codes published and played in order, %.1f "
              "lines/s; %d presses received and published in order, %.1f "
              "lines/s" % (n, sent_rate, n, received_rate))

    def test_3_the_clients_reconnect_after_the_brokers_restart(self):
        before = len(self.seen())
        self.restart_broker(lambda: (self.press(0x501), time.sleep(1)))
        start = time.monotonic()
        for p in self.procs:
            self.assertIsNone(p.poll(), "a client of the pipeline ended")
        # Each client is back a moment later; what came meanwhile is gone.
        for name in self.clients:
            harness.wait_for(lambda n=name: self.broker.connections(n) >= 2,
                             name + " back", timeout=15)
        back = time.monotonic() - start
        time.sleep(0.5)
        self.check_both_ways("nec 0x409", ["nec 0x409"], 0x40a)
        print("\nfigures: the clients were back %.1f s after the broker; "
              "lines of its absence published: %s"
              % (back, self.seen()[before:-1] or "none"))


class ReconnectingPipeline(Bridges):
    """The pipeline in the form that loses nothing when the broker goes."""

    clients = ["watcher", "vorit-ir-send"]

    @classmethod
    def bridges(cls, sock):
        cls.pipe(cls.broker.client("mosquitto_sub", "-t", SEND_TOPIC, "-q",
                                   "1", "-c", "-i", "vorit-ir-send"),
                 [cls.build.vorit_ir, "send", "--codes", "--socket", sock, "-"])
        publish = " ".join(cls.broker.client(
            "mosquitto_pub", "-t", RECEIVED_TOPIC, "-q", "1", "-m"))
        cls.pipe([cls.build.vorit_ir, "receive", "--decode", "--socket", sock],
                 ["sh", "-c", 'while read -r line; do until %s "$line"; do '
                  "sleep 1; done; done" % publish])

    def test_1_a_code_is_played_and_a_press_published(self):
        self.check_both_ways("nec 0x408", ["nec 0x408"], 0x408)

    def test_2_nothing_is_lost_while_the_broker_is_away(self):
        played, seen = len(self.serve.played()), len(self.seen())
        self.restart_broker(lambda: [
            (self.press(0x601 + i), time.sleep(0.3)) for i in range(3)])
        # At once, before the bridge's subscriber is back: the broker
        # keeps them for its session.
        codes = ["nec 0x%x" % (0x701 + i) for i in range(3)]
        self.broker.publish(SEND_TOPIC, codes)
        harness.wait_for(lambda: len(self.serve.played()) >= played + 3,
                         "the codes played", timeout=20)
        self.assertEqual(self.played_codes(played), codes)
        harness.wait_for(lambda: len(self.seen()) >= seen + 3,
                         "the presses published", timeout=20)
        self.assertEqual(self.seen()[seen:],
                         ["nec 0x%x" % (0x601 + i) for i in range(3)])


if __name__ == "__main__":
    Bridges.build = harness.Build(sys.argv[1])
    if len(sys.argv) > 2:
        Bridges.lines = int(sys.argv[2])
    suite = unittest.TestSuite(
        unittest.defaultTestLoader.loadTestsFromTestCase(c)
        for c in (Pipeline, ReconnectingPipeline))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
