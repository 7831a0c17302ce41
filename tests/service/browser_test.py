# SPDX-License-Identifier: GPL-2.0-only
"""The web remote in a real browser: Debian's lighttpd runs the CGI program
beside the page, headless Chromium (driven by Selenium through
chromedriver) clicks its buttons, and vorit-ir serve runs over the
simulated devices. What the simulated transmitter played is decoded and
compared; requests from another origin, or without the session's token,
must play nothing.

Usage: browser_test.py BUILD_DIR [TEST]...   (the host build with vorit-ir,
its CGI program and vorit_ir_sim; TEST: WebRemote.test_..., to run some). Chromium and chromedriver are found on PATH, or
named by VORIT_CHROMIUM and VORIT_CHROMEDRIVER."""

import os
import shutil
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "..", "vorit-ir", "web", "index.html")

# Another origin on the same host (another port): the same site, so the
# browser sends the session's cookie with its requests; only the origin
# check and the token stop them.
EVIL_PAGE = """<!DOCTYPE html>
<html><body>
<form id="f" method="post" target="sink"
      action="http://127.0.0.1:%(port)d/remote/cgi-bin/vorit-ir.cgi?send">
<input name="remote" value="tv"><input name="button" value="Power"></form>
<iframe name="sink" id="sink"></iframe>
<script>
const target = "http://127.0.0.1:%(port)d/remote/cgi-bin/vorit-ir.cgi?send";
const body = new URLSearchParams({remote: "tv", button: "Power"});
fetch(target, {method: "POST", mode: "no-cors", credentials: "include",
               body: body})
  .catch(() => null)
  .then(() => {
    document.getElementById("sink").onload = () => { document.title = "done"; };
    document.getElementById("f").submit();
  });
</script></body></html>
"""


def lighttpd_config(folder, name, port, root, www=None, socket=None):
    """A lighttpd of its own; with www, the page and its CGI program under
    /remote/ as docs/web.md sets them up."""
    conf = os.path.join(folder, name + ".conf")
    lines = [
        'server.modules = ("mod_access", "mod_alias", "mod_cgi", '
        '"mod_setenv", "mod_accesslog")',
        'server.document-root = "%s"' % root,
        'server.bind = "127.0.0.1"',
        "server.port = %d" % port,
        'server.errorlog = "%s/%s-error.log"' % (folder, name),
        'accesslog.filename = "%s/%s-access.log"' % (folder, name),
        'index-file.names = ("index.html")',
        'mimetype.assign = (".html" => "text/html")',
    ]
    if www:
        lines += [
            'alias.url = ("/remote/cgi-bin/" => "%s/cgi-bin/", '
            '"/remote/" => "%s/")' % (www, www),
            '$HTTP["url"] =~ "^/remote/cgi-bin/" { cgi.assign = ("" => "") }',
            'setenv.add-environment = ("VORIT_IR_SOCKET" => "%s")' % socket,
        ]
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    return conf


def chromium_driver(profile):
    chromium = os.environ.get("VORIT_CHROMIUM") or shutil.which(
        "chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("VORIT_CHROMEDRIVER") or shutil.which(
        "chromedriver")
    if not chromium or not driver:
        raise SystemExit("browser_test.py: no chromium or chromedriver on "
                         "PATH (or VORIT_CHROMIUM, VORIT_CHROMEDRIVER)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ["--headless=new", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile]:
        options.add_argument(arg)
    # Chromium refuses to run as root inside its sandbox; users are not.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(driver), options=options)


class WebRemote(unittest.TestCase):
    build = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        t = cls.tmp.name
        cls.serve = harness.Serve(cls.build, t, [harness.write_remote(t)])
        cls.serve.start()
        # The installed document root, as make install lays it out.
        root, www, evil = (os.path.join(t, d) for d in ("root", "www", "evil"))
        for d in (root, www, os.path.join(www, "cgi-bin"), evil):
            os.mkdir(d)
        shutil.copy(PAGE, www)
        shutil.copy(cls.build.cgi, os.path.join(www, "cgi-bin"))
        cls.port, cls.evil_port = harness.free_port(), harness.free_port()
        with open(os.path.join(evil, "index.html"), "w") as f:
            f.write(EVIL_PAGE % {"port": cls.port})
        cls.servers = []
        for name, port, args in (
                ("remote", cls.port, (root, www, cls.serve.socket)),
                ("evil", cls.evil_port, (evil,))):
            conf = lighttpd_config(t, name, port, *args)
            cls.servers.append(harness.Process(
                ["lighttpd", "-D", "-f", conf], os.path.join(t, name + ".log")))
            harness.wait_for(lambda p=port: harness.port_open(p), name)
        cls.origin = "http://127.0.0.1:%d" % cls.port
        cls.page = cls.origin + "/remote/"
        cls.driver = chromium_driver(os.path.join(t, "profile"))
        cls.driver.get(cls.page)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        for s in cls.servers:
            s.stop()
        cls.serve.stop()
        cls.tmp.cleanup()

    def button(self, name):
        return harness.wait_for(
            lambda: self.driver.find_elements(
                By.CSS_SELECTOR, 'button[data-button="%s"]' % name),
            "the button " + name)[0]

    def status(self):
        return self.driver.find_element(By.ID, "status").text

    def played_codes(self):
        return self.build.decode(self.serve.played())

    def cgi_post(self, headers, body=b"remote=tv&button=Power"):
        request = urllib.request.Request(
            self.page + "cgi-bin/vorit-ir.cgi?send", data=body,
            headers=dict({"Content-Type":
                          "application/x-www-form-urlencoded"}, **headers))
        try:
            with urllib.request.urlopen(request, timeout=15) as r:
                return r.status
        except urllib.error.HTTPError as e:
            return e.code

    def test_1_clicks_play_the_buttons_in_order(self):
        before = len(self.serve.played())
        self.button("Power").click()
        harness.wait_for(lambda: self.status() == "tv Power: sent", "sent")
        # A name with a space goes percent-encoded both ways.
        self.button("Vol%20up").click()
        harness.wait_for(lambda: self.status() == "tv Vol up: sent", "sent")
        self.button("Mute").click()
        harness.wait_for(lambda: self.status() == "tv Mute: sent", "sent")
        self.serve.wait_played(before + 3)
        self.assertEqual(self.played_codes()[before:],
                         ["nec 0x408", "nec 0x402", "rc-5 0xa35"])

    def test_2_a_press_received_shows_with_its_frame(self):
        self.serve.inject(self.build.encode("nec", "0x408"))
        harness.wait_for(
            lambda: "nec 0x408" in self.driver.find_element(
                By.ID, "presses").text, "the press on the page")
        self.assertIn("tv Power",
                      self.driver.find_element(By.ID, "presses").text)
        kinds = harness.wait_for(lambda: [
            r.get_attribute("data-kind") for r in
            self.driver.find_elements(By.CSS_SELECTOR, "#wave rect.field")],
            "the frame's fields")
        self.assertEqual(kinds, ["header", "address", "check", "command",
                                 "check", "trailer"])
        self.assertTrue(self.driver.find_element(
            By.ID, "frame-code").text.startswith("nec 0x408"))
        # One duration a segment, each titled with its length.
        durations = self.driver.find_elements(By.CSS_SELECTOR,
                                              "#wave rect.duration")
        self.assertEqual(len(durations), 67)

    def test_3_another_origin_sends_nothing(self):
        before = len(self.serve.played())
        self.driver.get("http://127.0.0.1:%d/" % self.evil_port)
        harness.wait_for(lambda: self.driver.title == "done", "the forgery")
        # Both requests reached the CGI, which refused them (lighttpd
        # writes its log a moment later).
        def refused():
            with open(os.path.join(self.tmp.name, "remote-access.log")) as f:
                return [line for line in f
                        if '"POST /remote/cgi-bin/vorit-ir.cgi?send' in line
                        and '" 403 ' in line]
        harness.wait_for(lambda: len(refused()) >= 2, "the refusals logged")
        self.assertEqual(len(refused()), 2)
        self.assertEqual(len(self.serve.played()), before)
        self.driver.get(self.page)

    def test_4_a_send_needs_the_sessions_token(self):
        before = len(self.serve.played())
        token = "00112233445566778899aabbccddeeff"
        cookie = "vorit_token=" + token
        origin = {"Origin": self.origin}
        self.assertEqual(self.cgi_post(origin), 403)
        self.assertEqual(self.cgi_post(dict(origin, Cookie=cookie)), 403)
        self.assertEqual(self.cgi_post(dict(
            origin, Cookie=cookie, **{"X-Vorit-Token": "0" * 32})), 403)
        self.assertEqual(len(self.serve.played()), before)
        # The same request with the token plays: the refusals were the
        # token's.
        self.assertEqual(self.cgi_post(dict(
            origin, Cookie=cookie, **{"X-Vorit-Token": token})), 200)
        self.assertEqual(self.cgi_post(dict(
            origin, Cookie=cookie, **{"X-Vorit-Token": token}),
            b"remote=tv&button=Powerless"), 404)
        self.serve.wait_played(before + 1)
        self.assertEqual(self.played_codes()[before:], ["nec 0x408"])

    def test_5_serve_down_is_said(self):
        self.serve.stop()
        try:
            harness.wait_for(
                lambda: "vorit-ir serve is not running" in
                self.driver.find_element(By.ID, "banner").text,
                "the banner")
            self.button("Power").click()
            harness.wait_for(lambda: "vorit-ir serve is not running" in
                             self.status(), "the failed send")
            self.driver.get(self.page + "cgi-bin/vorit-ir.cgi?remotes")
            self.assertIn("vorit-ir serve is not running",
                          self.driver.find_element(By.TAG_NAME, "body").text)
        finally:
            self.serve.start()
            self.driver.get(self.page)
        # Back again, the page recovers by itself.
        harness.wait_for(lambda: not self.driver.find_element(
            By.ID, "banner").is_displayed(), "the banner gone")


if __name__ == "__main__":
    WebRemote.build = harness.Build(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
