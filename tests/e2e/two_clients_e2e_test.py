"""Two real programs and their pages against the fake chat service under Xvfb: clients A (ayse)
and B (mehmet), each a `zun --automation` with its own HOME, XDG and runtime folders and its own
session bus with an unlocked keyring, a stand-in tray host and notification service. The page is
driven as a user drives it (WebDriver clicks and typing); X-level input comes from xdotool and
XTest. Every scenario sets up its own service and clients.

The run fails on a script error or refused load printed by a client, and on a password or token in
any captured output. Run by CTest with ZUN_BIN, ZUN_CHAT_SERVER, ZUN_TRAY_HOST, ZUN_BUS_SERVICES
and ZUN_X_CLOSE set."""

import ctypes
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

import harness
from harness import DEMO_SCENARIO, E2E, Profile, alive, free_port, wait_until

ENV = None
A = ("ayse", "demo-ayse-1", "Ayşe")
B = ("mehmet", "demo-mehmet-1", "Mehmet")
SECRETS = {A[1], B[1]}
OUTPUTS = []        # every captured output of a client, kept past its stop
PROFILES = []       # kept until the end, for the profile checks and the logs
HISTORY = 60        # messages in "genel": more than the page's first page of 50
# What a client may not print: the page's console errors and refused loads.
PAGE_FAULT = re.compile(r"CONSOLE (JS|SECURITY) ERROR|Content Security Policy|Refused to", re.I)


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    if ENV is None:
        return
    for c in list(ENV.clients):
        OUTPUTS.append(c.log())
    pids = ENV.started_pids()
    ENV.stop()
    try:
        left = [p for p in pids if alive(p)]
        assert not left, f"processes left behind: {left}"
        faults = [line for text in OUTPUTS for line in text.splitlines() if PAGE_FAULT.search(line)]
        assert not faults, "the page printed errors:\n" + "\n".join(faults[:20])
        leaked = sorted({s for s in SECRETS if s and any(s in text for text in OUTPUTS)})
        assert not leaked, "a password or token reached a client's output"
    finally:
        for p in PROFILES:
            p.remove()


def scenario_file():
    """The demo with a longer history in "genel"."""
    with open(DEMO_SCENARIO) as f:
        world = json.load(f)
    genel = next(c for c in world["guilds"][0]["channels"] if c["name"] == "genel")
    genel["messages"] = [{"author": ("ayse", "mehmet")[n % 2], "content": f"ileti {n + 1}"} for n in range(HISTORY)]
    path = os.path.join(ENV.folder, "two-clients.json")
    with open(path, "w") as f:
        json.dump(world, f)
    return path


class Service:
    """A fresh fake service with the two users and one guild."""

    def __init__(self):
        self.server = ENV.chat_server("--scenario", scenario_file())
        self.url = self.server.url

    def control(self, request):
        return self.server.control(request)

    def token(self, username):
        token = self.control({"op": "token_of", "username": username})["token"]
        SECRETS.add(token)
        return token

    def rest(self, username, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Authorization": "Bearer " + self.token(username),
                                              "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            text = r.read()
            return json.loads(text) if text else None

    def user_id(self, username):
        return self.rest(username, "GET", "/v1/users/@me")["id"]

    def channel(self, name="genel"):
        guild = self.rest("ayse", "GET", "/v1/users/@me/guilds")[0]
        channels = self.rest("ayse", "GET", f"/v1/guilds/{guild['id']}/channels")
        return next(c["id"] for c in channels if c["name"] == name)

    def requests(self, method=None, path_prefix=""):
        log = self.control({"op": "request_log"})["requests"]
        return [r for r in log if (method is None or r["method"] == method) and r["path"].startswith(path_prefix)]


class Person:
    """One user's zun: its own profile and desktop (bus, keyring, tray host, notifications)."""

    def __init__(self, service, user, prepare=None, log_level="debug"):
        self.service, self.user = service, user
        self.profile = Profile()
        PROFILES.append(self.profile)
        if prepare:
            prepare(self.profile)
        self.desktop = ENV.desktop(self.profile, tray=True, notifications=True)
        self.log_level = log_level
        self.client = None
        self.start()

    def start(self, *args):
        self.client = ENV.client(self.service.url, *args, profile=self.profile, desktop=self.desktop,
                                 env={"ZUN_LOG": self.log_level})
        self.d = self.client.driver
        return self.client

    def quit(self):
        """Stops zun (its bus, keyring and profile stay)."""
        OUTPUTS.append(self.client.log())
        self.client.stop()
        ENV.clients.remove(self.client)

    def log(self):
        return self.client.log()

    # The page
    def phase(self):
        return self.d.execute("arguments[0](document.querySelector('.root')?.dataset.phase ?? null)")

    def wait_css(self, css, timeout=10):
        found = wait_until(lambda: self.d.find(css), timeout, 0.05)
        if not found:
            raise AssertionError(f"{self.user[0]}: no {css} within {timeout} s")
        return found

    def texts(self, css):
        return self.d.execute("const done = arguments[arguments.length - 1];"
                              "done([...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim()));", css)

    def sign_in(self, password=None):
        self.wait_css("#auth-username", 20)
        name, pw = self.d.find("#auth-username"), self.d.find("#auth-password")
        self.d.clear(name)
        self.d.send_keys(name, self.user[0])
        self.d.clear(pw)
        self.d.send_keys(pw, (password or self.user[1]) + "\ue007")

    def signed_in(self, timeout=20):
        """Signs in through the page and waits for the messages of the open channel."""
        self.sign_in()
        self.wait_css(".msg", timeout)

    def type(self, text):
        box = self.wait_css(".composer textarea")
        self.d.send_keys(box, text)

    def messages(self, text=None):
        """(text, state) of every painted message row, or of those with `text`."""
        rows = self.d.execute("""
const done = arguments[arguments.length - 1];
done([...document.querySelectorAll('.msg')].map((m) =>
  [m.querySelector('.body')?.textContent.trim() ?? '', m.dataset.state ?? '']));""")
        return [r for r in rows if text is None or r[0] == text]

    def keyring_token(self):
        found = self.desktop.secrets("account", "session")
        for s in found:
            SECRETS.add(s)
        return found


def stamp():
    return f"{time.monotonic_ns() % 10**9:09d}"


class Case(unittest.TestCase):
    def people(self, *users):
        service = Service()
        return (service, *[Person(service, u) for u in users])


class FirstStart(Case):
    def test_01_sign_in_card_and_a_wrong_password(self):
        service, a = self.people(A)
        self.assertEqual(wait_until(a.phase, 10, 0.05), "signedOut")
        SECRETS.add("yanlis-sifre-1")
        a.sign_in("yanlis-sifre-1")
        error = a.wait_css(".box.danger")
        self.assertEqual(a.d.text(error), "Kullanıcı adı, e-posta veya şifre hatalı")
        self.assertEqual(a.phase(), "signedOut")
        self.assertEqual(a.keyring_token(), [])


class SignIn(Case):
    def test_02_both_sign_in_with_their_own_keyring(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        self.assertEqual(a.texts(".list .gname"), ["Demo Sunucusu"])
        names = a.texts(".list .row .name")
        self.assertEqual(names[:2], ["genel", "duyurular"])
        # The newest messages are painted; the open channel holds the last 50 of its history.
        self.assertTrue(wait_until(lambda: a.messages(f"ileti {HISTORY}"), 10, 0.05))
        shown = a.d.execute("""
const done = arguments[arguments.length - 1];
const log = document.querySelector('[role=log]');
const seen = new Set();
const look = () => document.querySelectorAll('.msg .body').forEach((b) => seen.add(b.textContent.trim()));
(async () => {
  look();
  for (let top = log.scrollHeight; top > 0 && seen.size < 50; top -= log.clientHeight / 2) {
    log.scrollTop = top - log.clientHeight;
    await new Promise((r) => setTimeout(r, 60));
    look();
  }
  done([...seen]);
})();""")
        want = {f"ileti {n}" for n in range(HISTORY - 49, HISTORY + 1)}
        self.assertTrue(want <= set(shown), sorted(want - set(shown)))
        # Each token sits in its own keyring only, and no file of either profile holds one.
        tokens = {}
        for p in (a, b):
            found = p.keyring_token()
            self.assertEqual(len(found), 1, p.user[0])
            tokens[p.user[0]] = found[0]
        self.assertNotEqual(tokens["ayse"], tokens["mehmet"])
        auth = {r["headers"].get("authorization") for r in service.requests()}
        self.assertIn("Bearer " + tokens["ayse"], auth)
        self.assertIn("Bearer " + tokens["mehmet"], auth)
        for p in (a, b):
            done = subprocess.run(["grep", "-rlF", "-e", tokens["ayse"], "-e", tokens["mehmet"], "-e", A[1], "-e",
                                   B[1], p.profile.root], capture_output=True, text=True)
            self.assertEqual(done.stdout, "", f"{p.user[0]}'s profile holds a secret")
        # A shot of A's window: each region is painted, not blank.
        wid = ENV.x.wait_window(a.client.pid)
        shot = os.path.join(ENV.folder, "a.png")
        # On top first: an X shot of a covered window holds what covers it.
        ENV.x.run(["xdotool", "windowactivate", "--sync", str(wid)])
        ENV.x.run(["xdotool", "windowraise", str(wid)])
        time.sleep(0.3)
        ENV.x.run(["import", "-window", str(wid), shot], check=True)
        for name, css in (("rail", ".rail"), ("channels", ".list"), ("messages", "[role=log]"),
                          ("composer", ".composer"), ("members", ".members")):
            r = a.d.rect(a.wait_css(css))
            self.assertGreater(r["width"] * r["height"], 20 * 20, name)
            crop = f"{int(r['width'])}x{int(r['height'])}+{int(r['x'])}+{int(r['y'])}"
            colours = ENV.x.run(["convert", shot, "-crop", crop, "+repage", "-format", "%k", "info:"]).strip()
            self.assertGreater(int(colours or 0), 8, f"{name} looks blank in the shot ({colours} colours)")


class Send(Case):
    def test_03_a_sends_pending_then_sent_and_b_gets_it_once(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        text = "merhaba " + stamp()
        # The service holds the post a moment, so the pending state shows.
        service.control({"op": "delay", "pattern": "POST /v1/channels/*/messages", "ms": 700})
        a.type(text + "\ue007")
        self.assertTrue(wait_until(lambda: a.messages(text) == [[text, "pending"]], 5, 0.02), a.messages(text))
        self.assertTrue(wait_until(lambda: a.messages(text) == [[text, "sent"]], 10, 0.02), a.messages(text))
        sent_at = time.monotonic()
        self.assertTrue(wait_until(lambda: b.messages(text), 3, 0.02), "B never showed it")
        self.assertLess(time.monotonic() - sent_at, 3.0)
        time.sleep(0.5)
        self.assertEqual(len(b.messages(text)), 1)
        self.assertEqual(len(a.messages(text)), 1)
        posts = [json.loads(r["body"]) for r in service.requests("POST", "/v1/channels/")
                 if r["path"].endswith("/messages")]
        posts = [p for p in posts if p.get("content") == text]
        self.assertEqual(len(posts), 1, posts)
        self.assertTrue(posts[0].get("nonce"))


class Typing(Case):
    def test_04_b_types_sends_quits_and_comes_back_signed_in(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        b.type("yazıyorum")
        line = lambda: " ".join(a.texts(".channel .typing"))  # noqa: E731
        self.assertTrue(wait_until(lambda: "Mehmet yazıyor…" in line(), 3, 0.02), line())
        b.type("\ue007")
        self.assertTrue(wait_until(lambda: a.messages("yazıyorum"), 3, 0.02))
        # B quits: offline at A.
        b_id = service.user_id("mehmet")
        row = f".members [data-user='{b_id}']"
        a.wait_css(row)
        offline = lambda: "off" in a.d.execute(  # noqa: E731
            "arguments[arguments.length - 1](document.querySelector(arguments[0])?.className ?? '')", row).split()
        self.assertFalse(offline())
        b.quit()
        self.assertTrue(wait_until(offline, 6, 0.05), "B is not shown offline at A")
        # B starts again: signed in from its keyring, never showing the sign-in card.
        b.start()
        phases = set()
        self.assertTrue(wait_until(lambda: phases.add(b.phase()) or "ready" in phases, 20, 0.02), phases)
        self.assertNotIn("signedOut", phases)
        b.wait_css(".msg")
        self.assertTrue(wait_until(lambda: not offline(), 6, 0.05), "B is not back online at A")


if __name__ == "__main__":
    unittest.main(verbosity=2)
