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
# The bounds (1 s to B, 2 s to offline) are measured in the pages and printed; the assertions
# allow this many seconds, as the run shares its machine.
SLACK = float(os.environ.get("ZUN_E2E_SLACK", "3"))
HISTORY = 60        # messages in "genel": more than the page's first page of 50
# What a client may not print: script errors and refused loads (CSP).
PAGE_FAULT = re.compile(r"CONSOLE (JS|SECURITY) ERROR|Content Security Policy|Refused to", re.I)
PAGE_FAULTS = []    # the same, as the pages themselves saw them
# Installed in each page as it starts: what a console would show as errors, kept for the test.
WATCH_FAULTS = """
const done = arguments[arguments.length - 1];
window.__zunFaults = [];
const note = (text) => window.__zunFaults.push(String(text));
window.addEventListener('error', (e) => note('script error: ' + e.message + ' at ' + e.filename + ':' + e.lineno));
window.addEventListener('unhandledrejection', (e) => note('unhandled rejection: ' + (e.reason?.stack ?? e.reason)));
document.addEventListener('securitypolicyviolation', (e) => note('CSP: ' + e.violatedDirective + ' ' + e.blockedURI));
done(null);
"""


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
        faults = [line for text in OUTPUTS for line in page_faults(text)] + PAGE_FAULTS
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
        """The id of the demo guild's channel with this name."""
        ready = next(json.loads(f["text"]) for f in self.control({"op": "gateway_log"})["frames"]
                     if not f["fromClient"] and json.loads(f["text"]).get("op") == "ready")
        guild = self.rest("ayse", "GET", f"/v1/guilds/{ready['d']['guilds'][0]['id']}")
        return next(c["id"] for c in guild["channels"] if c["name"] == name)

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
        self.d.execute(WATCH_FAULTS)
        return self.client

    def faults(self):
        """Script errors and refused loads the page met since it was watched."""
        try:
            return self.d.execute("arguments[arguments.length - 1](window.__zunFaults ?? [])")
        except Exception:  # the program has ended
            return []

    def refresh(self):
        PAGE_FAULTS.extend(self.faults())
        self.client.refresh()
        self.d.execute(WATCH_FAULTS)

    def quit(self):
        """Stops zun (its bus, keyring and profile stay)."""
        PAGE_FAULTS.extend(self.faults())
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
                              "done([...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim()));",
                              css)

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

    def record_rows(self):
        """From now on the page notes each message row's states as they come, with the wall clock
        (comparable between the two pages): read by `row_states`."""
        self.d.execute(RECORD_ROWS)

    def row_states(self, text):
        """[[state, ms since the epoch], ...] of the rows with this text, in order of change."""
        return self.d.execute("arguments[arguments.length - 1]((window.__rows ?? {})[arguments[0]] ?? [])", text)

    def keyring_token(self):
        found = self.desktop.secrets("account", "session")
        for s in found:
            SECRETS.add(s)
        return found


RECORD_ROWS = """
const done = arguments[arguments.length - 1];
window.__rows = {};
window.__enter = {};
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && e.target.tagName === 'TEXTAREA') window.__enter[e.target.value.trim()] = Date.now();
}, true);
const look = () => {
  for (const m of document.querySelectorAll('.msg')) {
    const text = m.querySelector('.body')?.textContent.trim() ?? '';
    const seen = (window.__rows[text] ??= []);
    const state = m.dataset.state ?? '';
    if (!seen.length || seen[seen.length - 1][0] !== state) seen.push([state, Date.now()]);
  }
};
new MutationObserver(look).observe(document.body, {subtree: true, childList: true, characterData: true,
                                                   attributes: true, attributeFilter: ['data-state']});
look();
done(null);
"""


def stamp():
    return f"{time.monotonic_ns() % 10**9:09d}"


def page_faults(text):
    return [line for line in text.splitlines() if PAGE_FAULT.search(line)]


class Timed(unittest.TestCase):
    def setUp(self):
        self.started = time.monotonic()

    def tearDown(self):
        if os.environ.get("ZUN_E2E_TIMES"):
            print(f"\n  {self.id().split('.')[-1]}: {time.monotonic() - self.started:.1f} s", flush=True)


def collect_tokens(service):
    """Every token the service saw in use, and those it holds for the users: none may be printed."""
    for r in service.requests():
        value = r["headers"].get("authorization", "")
        if value.startswith("Bearer "):
            SECRETS.add(value[len("Bearer "):])
    for user in (A, B):
        service.token(user[0])


class Case(Timed):
    def people(self, *users):
        service = Service()
        self.persons = [Person(service, u) for u in users]
        return (service, *self.persons)

    def tearDown(self):
        super().tearDown()
        for p in getattr(self, "persons", []):
            collect_tokens(p.service)
            p.keyring_token()
        # Named here, with the scenario, as well as at the end of the run.
        for p in getattr(self, "persons", []):
            if p.client in ENV.clients:
                self.assertEqual(page_faults(p.log()) + p.faults(), [], p.user[0])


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
const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
(async () => {
  look();
  // Up a third of the view at a time: each step is rendered (two frames) before it is read.
  for (let top = log.scrollHeight; top > 0; top -= log.clientHeight / 3) {
    log.scrollTop = top - log.clientHeight;
    await frame();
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
            self.assertEqual(p.desktop.secret("account", "session"), found[0])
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
        for p in (a, b):
            p.record_rows()
        # The service holds the post a moment, so the pending state shows.
        service.control({"op": "delay", "pattern": "POST /v1/channels/*/messages", "ms": 700})
        a.type(text + "\ue007")
        self.assertTrue(wait_until(lambda: a.messages(text) == [[text, "sent"]], 15, 0.05), a.messages(text))
        self.assertEqual([state for state, _ in a.row_states(text)], ["pending", "sent"])
        self.assertTrue(wait_until(lambda: b.messages(text), 10, 0.05), "B never showed it")
        entered = a.d.execute("arguments[arguments.length - 1](window.__enter[arguments[0]])", text)
        sent_at = a.row_states(text)[-1][1]
        at_b = b.row_states(text)[0][1]
        print(f"\n  sent mark {sent_at - entered} ms after Enter; at B {at_b - sent_at} ms after it", flush=True)
        self.assertLess(at_b - sent_at, SLACK * 1000)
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
        self.assertTrue(wait_until(lambda: "Mehmet yazıyor…" in line(), SLACK, 0.02), line())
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
        quit_at = time.monotonic()
        self.assertTrue(wait_until(offline, 2 * SLACK, 0.05), "B is not shown offline at A")
        print(f"\n  offline at A {time.monotonic() - quit_at:.2f} s after B stopped", flush=True)
        # B starts again: signed in from its keyring, never showing the sign-in card.
        b.start()
        phases = set()
        self.assertTrue(wait_until(lambda: phases.add(b.phase()) or "ready" in phases, 20, 0.02), phases)
        self.assertNotIn("signedOut", phases)
        b.wait_css(".msg")
        self.assertTrue(wait_until(lambda: not offline(), 6, 0.05), "B is not back online at A")


def bind_control_right(profile):
    folder = profile.path("config", "Zun")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "preferences.json"), "w") as f:
        json.dump({"pttBinding": {"code": "ControlRight", "label": "Sağ Ctrl"}}, f)


def xtest_key(keysym, display):
    """One press and release of exactly this key through XTest (xdotool presses Control_L too)."""
    x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for fn in (x11.XKeysymToKeycode, x11.XFlush, x11.XSync, x11.XCloseDisplay):
        fn.argtypes = [ctypes.c_void_p] + ([ctypes.c_ulong] if fn is x11.XKeysymToKeycode else
                                          [ctypes.c_int] if fn is x11.XSync else [])
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x11.XOpenDisplay(display.encode())
    assert dpy, "no X display"
    try:
        code = x11.XKeysymToKeycode(dpy, keysym)
        xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
        x11.XSync(dpy, 0)
        time.sleep(0.3)
        xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


CONTROL_R = 0xFFE4


class PushToTalk(Case):
    def test_08_control_right_is_push_to_talk_for_a_only(self):
        service = Service()
        a = Person(service, A, prepare=bind_control_right)
        b = Person(service, B)
        self.persons = [a, b]
        for p in (a, b):
            p.signed_in()
        ptt = lambda p: re.findall(r"push-to-talk (true|false)", p.log())  # noqa: E731
        xtest_key(CONTROL_R, ENV.x.display)
        self.assertTrue(wait_until(lambda: ptt(a) == ["true", "false"], 5, 0.05), ptt(a))
        time.sleep(0.5)
        self.assertEqual(ptt(a), ["true", "false"])
        lines = [line for line in a.log().splitlines() if "push-to-talk" in line]
        for name in ("ControlRight", "Control_R", "Sağ Ctrl", "0xffe4", "105"):
            self.assertFalse([line for line in lines if name in line], name)
        self.assertEqual([line for line in b.log().splitlines() if "push-to-talk" in line], [])


class TitleBar(Case):
    def test_09_dragging_the_title_bar_moves_and_a_double_click_maximizes(self):
        service, a = self.people(A)
        a.signed_in()
        x = ENV.x
        wid = x.wait_window(a.client.pid)
        x.run(["xdotool", "windowactivate", "--sync", str(wid)])
        before = x.geometry(wid)
        self.assertLess(before["width"], x.width)
        grab = (before["x"] + 500, before["y"] + 12)   # the title bar, clear of its buttons
        x.run(["xdotool", "mousemove", "--sync", str(grab[0]), str(grab[1]), "mousedown", "1"])
        for step in range(1, 11):
            x.run(["xdotool", "mousemove", "--sync", str(grab[0] + 12 * step), str(grab[1] + 8 * step)])
            time.sleep(0.03)
        x.run(["xdotool", "mouseup", "1"])
        moved = lambda: (x.geometry(wid)["x"], x.geometry(wid)["y"]) != (before["x"], before["y"])  # noqa: E731
        self.assertTrue(wait_until(moved, 5, 0.05), x.geometry(wid))
        after = x.geometry(wid)
        self.assertEqual((after["width"], after["height"]), (before["width"], before["height"]))
        # A double click on the bar where it now is.
        spot = (after["x"] + 500, after["y"] + 12)
        x.run(["xdotool", "mousemove", "--sync", str(spot[0]), str(spot[1]), "mousedown", "1", "mouseup", "1",
               "mousedown", "1", "mouseup", "1"])
        state = lambda: x.run(["xprop", "-id", str(wid), "_NET_WM_STATE"])  # noqa: E731
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in state()
                                   and "_NET_WM_STATE_MAXIMIZED_VERT" in state(), 5, 0.05), state())
        self.assertTrue(wait_until(lambda: x.geometry(wid)["width"] == x.width, 5, 0.05), x.geometry(wid))


def magic_type(body):
    """The image type a body's first bytes say (the log writes bytes that are no UTF-8 as U+FFFD)."""
    if body[1:4] == "PNG":
        return "image/png"
    if body[:4] == "RIFF" and body[8:12] == "WEBP":
        return "image/webp"
    return None


class Avatar(Case):
    def test_10_a_crops_a_png_avatar_and_b_shows_it(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        picture = a.profile.path("home", "yuz.png")
        ENV.x.run(["convert", "-size", "320x200", "gradient:#3060c0-#f0a020", picture], check=True)
        a.d.click(a.wait_css(f".bar button[aria-label='{SETTINGS}']"))
        a.d.click(a.wait_css("button.item[data-tab='account']"))
        a.d.send_keys(a.wait_css("input.file[type=file]"), picture)
        # The crop dialog: its apply button, once the picture is in.
        apply = wait_until(lambda: a.d.find("//button[normalize-space(.)='Uygula' and not(@disabled)]", "xpath"),
                           10, 0.05)
        self.assertTrue(apply, "no crop dialog")
        a.d.click(apply)
        self.assertTrue(wait_until(lambda: service.requests("PUT", "/v1/users/@me/avatar"), 10, 0.05),
                        ([(r["method"], r["path"], r["status"]) for r in service.requests()][-5:],
                         a.texts(".toast .text"), a.log()[-1500:]))
        sent = service.requests("PUT", "/v1/users/@me/avatar")
        self.assertEqual(len(sent), 1)
        kind = sent[0]["headers"].get("content-type", "").split(";")[0]
        self.assertIn(kind, ("image/png", "image/webp"))
        self.assertEqual(magic_type(sent[0]["body"]), kind)
        a_id = service.user_id("ayse")
        shown = lambda: b.d.execute("""\
const done = arguments[arguments.length - 1];
const img = document.querySelector(`.members [data-user='${arguments[0]}'] img`);
done(img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null);""", a_id)  # noqa: E731
        self.assertTrue(wait_until(shown, 10, 0.1), "B does not show A's new avatar")
        self.assertIn(a_id, shown())


def close_window(wid):
    subprocess.run([os.environ["ZUN_X_CLOSE"], str(wid)], env=ENV.x.env(), check=True)


class CloseToTray(Case):
    def test_11_close_hides_to_the_tray_a_second_launch_shows_it_and_off_it_exits(self):
        service, a = self.people(A)
        a.signed_in()
        x = ENV.x
        wid = x.wait_window(a.client.pid)
        close_window(wid)
        self.assertTrue(wait_until(lambda: not x.geometry(wid)["mapped"], 5, 0.05))
        self.assertTrue(alive(a.client.pid))
        # A second launch on the same profile hands over to the first, which shows itself.
        env = x.env(**a.profile.env(), DBUS_SESSION_BUS_ADDRESS=a.desktop.address)
        second = subprocess.run([ENV.zun, "--server", service.url], env=env, capture_output=True, text=True,
                                timeout=30)
        OUTPUTS.append(second.stdout + second.stderr)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(wait_until(lambda: x.geometry(wid)["mapped"], 5, 0.05))
        # Off in the settings: closing ends the program.
        a.d.click(a.wait_css(f".bar button[aria-label='{SETTINGS}']"))
        a.d.click(a.wait_css("button.item[data-tab='general']"))
        switch = a.wait_css("[role=switch]")
        self.assertEqual(a.d.execute("""
const done = arguments[arguments.length - 1];
const s = document.querySelector('[role=switch]');
done([document.getElementById(s.getAttribute('aria-labelledby')).textContent, s.getAttribute('aria-checked')]);"""),
            ["Kapatınca sistem tepsisinde çalışmaya devam et", "true"])
        a.d.click(switch)
        self.assertTrue(wait_until(lambda: a.d.execute(
            "arguments[arguments.length - 1](document.querySelector('[role=switch]').getAttribute('aria-checked'))")
            == "false", 5, 0.05))
        time.sleep(0.3)
        a.d.end()
        closed = time.monotonic()
        close_window(wid)
        self.assertEqual(a.client.proc.wait(10), 0)
        self.assertLess(time.monotonic() - closed, SLACK)


# Records every text the connection banner shows, from now on.
WATCH_BANNER = """
const done = arguments[arguments.length - 1];
window.__banners = [];
const look = () => {
  const b = document.querySelector('[data-banner]');
  const text = b ? b.textContent.trim() : '';
  if (window.__banners[window.__banners.length - 1] !== text) window.__banners.push(text);
};
new MutationObserver(look).observe(document.body, {subtree: true, childList: true, characterData: true});
look();
done(null);
"""


def banners(person):
    return person.d.execute("arguments[arguments.length - 1](window.__banners ?? [])")


def connection(person):
    return person.d.execute("arguments[arguments.length - 1](document.querySelector('.root')?.dataset.connection)")


def count(rows):
    return len(rows)


class Gateway(Case):
    def test_05_a_resumes_after_4000_and_gets_the_gap_once(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        channel = service.channel()
        a_id = service.user_id("ayse")
        a.d.execute(WATCH_BANNER)
        service.control({"op": "clear_logs"})
        # The gap: A's connection is closed, then B writes before A is back.
        self.assertTrue(service.control({"op": "gateway_close", "userId": a_id, "code": 4000})["ok"])
        gap = [f"aradaki {n} {stamp()}" for n in range(3)]
        for text in gap:
            service.rest("mehmet", "POST", f"/v1/channels/{channel}/messages", {"content": text})
        self.assertTrue(wait_until(lambda: all(a.messages(t) for t in gap), 15, 0.05), a.messages())
        self.assertTrue(wait_until(lambda: connection(a) == "connected", 10, 0.05))
        seen = banners(a)
        self.assertIn("Bağlantı koptu, yeniden bağlanılıyor…", seen)
        self.assertEqual(seen[-1], "", seen)
        self.assertIsNone(a.d.find("[data-banner]"))
        # Resumed, not identified anew: the gap came as replayed dispatches.
        frames = [(f["fromClient"], json.loads(f["text"]).get("op")) for f in
                  service.control({"op": "gateway_log"})["frames"] if f["userId"] in (a_id, "0")]
        self.assertEqual(frames.count((True, "resume")), 1, frames)
        self.assertEqual(frames.count((False, "resumed")), 1, frames)
        self.assertNotIn((False, "ready"), frames)
        time.sleep(0.5)
        for text in gap:
            self.assertEqual(count(a.messages(text)), 1, text)

    def test_12_a_closed_with_4004_is_signed_out_and_b_stays(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        self.assertEqual(len(a.keyring_token()), 1)
        service.control({"op": "gateway_close", "userId": service.user_id("ayse"), "code": 4004})
        self.assertTrue(wait_until(lambda: a.phase() == "signedOut", 10, 0.05), a.phase())
        a.wait_css("#auth-username")
        self.assertTrue(wait_until(lambda: "Oturumun geçersiz, tekrar giriş yap" in a.texts(".toast .text"), 5,
                                   0.05), a.texts(".toast .text"))
        self.assertTrue(wait_until(lambda: a.keyring_token() == [], 5, 0.05))
        self.assertEqual((b.phase(), connection(b)), ("ready", "connected"))
        self.assertEqual(len(b.keyring_token()), 1)
        text = "hala burada " + stamp()
        b.type(text + "\ue007")
        self.assertTrue(wait_until(lambda: b.messages(text) == [[text, "sent"]], 10, 0.05))


class Outage(Case):
    def test_06_a_message_waits_out_a_503_and_is_delivered_once(self):
        service, a, b = self.people(A, B)
        for p in (a, b):
            p.signed_in()
        service.control({"op": "fault", "pattern": "POST /v1/channels/*/messages", "status": 503, "code": 50300,
                         "message": "unavailable", "times": 1000})
        text = "bekleyen " + stamp()
        a.type(text + "\ue007")
        started = time.monotonic()
        self.assertTrue(wait_until(lambda: a.messages(text), 5, 0.02))
        while time.monotonic() - started < 3:
            self.assertEqual(a.messages(text), [[text, "pending"]])
            self.assertEqual(b.messages(text), [])
            time.sleep(0.1)
        service.control({"op": "clear_faults"})
        self.assertTrue(wait_until(lambda: a.messages(text) == [[text, "sent"]], 20, 0.05), a.messages(text))
        self.assertTrue(wait_until(lambda: b.messages(text), 5, 0.05))
        time.sleep(0.5)
        self.assertEqual((count(a.messages(text)), count(b.messages(text))), (1, 1))
        held = service.rest("mehmet", "GET", f"/v1/channels/{service.channel()}/messages?limit=100")
        self.assertEqual(len([m for m in held if m["content"] == text]), 1)
        tried = [r for r in service.requests("POST", "/v1/channels/") if r["path"].endswith("/messages")
                 and json.loads(r["body"]).get("content") == text]
        self.assertGreater(len(tried), 1, "no retry reached the service")
        self.assertEqual(len({json.loads(r["body"]).get("nonce") for r in tried}), 1, "a retry changed the nonce")


class Reload(Case):
    def test_07_a_reload_keeps_the_view_and_one_connection(self):
        service, a = self.people(A)
        a.signed_in()
        a.d.click(a.wait_css(".list .row[aria-label*='duyurular'], .list .row:nth-of-type(2)"))
        self.assertTrue(wait_until(lambda: a.texts(".panehead h2") == ["duyurular"], 10, 0.05),
                        a.texts(".panehead h2"))
        self.assertTrue(wait_until(lambda: a.messages("Bu bir deneme sunucusudur."), 10, 0.05))
        self.assertTrue(wait_until(lambda: service.control({"op": "gateway_connections"})["count"] == 1, 10, 0.05))
        a.refresh()
        self.assertTrue(wait_until(lambda: a.phase() == "ready", 20, 0.05), a.phase())
        self.assertTrue(wait_until(lambda: a.texts(".panehead h2") == ["duyurular"], 10, 0.05),
                        a.texts(".panehead h2"))
        self.assertTrue(wait_until(lambda: a.messages("Bu bir deneme sunucusudur."), 10, 0.05))
        time.sleep(1.5)  # a second connection would have come by now
        self.assertEqual(service.control({"op": "gateway_connections"})["count"], 1)


class SignOut(Case):
    def test_13_a_signs_out_through_the_settings(self):
        service, a = self.people(A)
        a.signed_in()
        token = a.keyring_token()[0]
        service.control({"op": "clear_logs"})
        a.d.click(a.wait_css(f".bar button[aria-label='{SETTINGS}']"))
        a.d.click(a.wait_css("button.item[data-tab='account']"))
        a.d.click(a.wait_css(".logout button"))
        a.d.click(a.wait_css("[role=alertdialog] .btn.danger"))
        self.assertTrue(wait_until(lambda: a.phase() == "signedOut", 10, 0.05), a.phase())
        logouts = service.requests("POST", "/v1/auth/logout")
        self.assertEqual([r["headers"].get("authorization") for r in logouts], ["Bearer " + token])
        self.assertEqual(a.keyring_token(), [])


SETTINGS = "Kullanıcı ayarları"


class NormalStart(Timed):
    def test_14_no_automation_and_no_inspector_in_a_normal_start(self):
        service = Service()
        profile = Profile()
        PROFILES.append(profile)
        desktop = ENV.desktop(profile, tray=True)
        ports = free_port(), free_port()
        env = ENV.x.env(**profile.env(), DBUS_SESSION_BUS_ADDRESS=desktop.address,
                        WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{ports[0]}",
                        WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{ports[1]}")
        out = open(profile.path("normal.out"), "w")
        proc = subprocess.Popen([ENV.zun, "--server", service.url], env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            ENV.x.wait_window(proc.pid)
            time.sleep(2)  # the page and its WebKit processes are up
            pids = {proc.pid, *harness.descendants(proc.pid)}
            self.assertGreater(len(pids), 1, "no WebKit child processes")
            listening = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
            mine = [line for line in listening.splitlines()
                    if any(f"pid={p}," in line for p in pids)]
            self.assertEqual(mine, [])
            for port in ports:
                with harness.socket.socket() as sock:
                    self.assertNotEqual(sock.connect_ex(("127.0.0.1", port)), 0, port)
        finally:
            harness.stop_pids([proc.pid, *harness.descendants(proc.pid)])
            proc.wait(10)
            out.close()
            with open(profile.path("normal.out")) as f:
                OUTPUTS.append(f.read())


class RunSh(Timed):
    def test_15_run_sh_under_xvfb_run_signs_the_demo_user_in(self):
        root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
        build = os.path.dirname(os.path.dirname(os.path.abspath(ENV.zun)))
        scratch = tempfile.mkdtemp(prefix="zun-run-sh-")
        try:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.path.join(scratch, "home"),
                   "ZUN_BUILD_DIR": build, "ZUN_SKIP_SETUP": "1", "ZUN_RUN_DIR": os.path.join(scratch, "run"),
                   "ZUN_LOG_STYLE": "never"}
            os.makedirs(env["HOME"])
            # Numbers from 1000 up: the other tests' X servers take the lowest free ones, and two
            # allocators probing the same numbers at once can meet on one display.
            done = subprocess.run(["xvfb-run", "-a", "-n", "1000", os.path.join(root, "run.sh"), "--smoke"], env=env,
                                  capture_output=True, text=True, timeout=180)
            # The demo's passwords are printed on purpose; anything else is checked like every output.
            OUTPUTS.append(re.sub(r"(?m)^  \w+ / \S+$", "", done.stdout) + done.stderr)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            m = re.search(r"demo chat service at (http://127\.0\.0\.1:\d+) \(pid (\d+)\)", done.stdout)
            self.assertTrue(m, done.stdout)
            user = re.search(r"(?m)^  (\w+) / \S+$", done.stdout)
            self.assertTrue(user, done.stdout)
            self.assertIn(f"smoke: signed in as {user.group(1)} at {m.group(1)}", done.stdout)
            self.assertTrue(wait_until(lambda: not alive(int(m.group(2))), 10, 0.05), "the service is left running")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
