"""The end-to-end harness: a virtual X server with a window manager, the fake chat service
(`zun-chat-server --control`), and `zun --automation` clients driven through an attached
`WebKitWebDriver`, one driver per client. Every process is started and stopped by its id;
each client has a fresh HOME and XDG folders.

    env = E2E(zun=..., chat_server=...)        # or from ZUN_BIN / ZUN_CHAT_SERVER
    server = env.chat_server()                 # server.url, server.control({...})
    client = env.client(server.url)            # client.invoke(name, args), client.events()
    client = env.client(url, desktop=True)     # with its own session bus, keyring, tray host, notifications
    client.driver.find(css) / click / send_keys  # the page driven as a user drives it
    env.stop()                                 # every process gone (checked by pid)
"""

import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "apps", "desktop", "tests", "gui"))
from xharness import Profile, XServer, wait_until  # noqa: E402


def on_private_bus(script):
    """Runs `script` again inside its own session bus (dbus-run-session) unless it already is."""
    if os.environ.get("ZUN_E2E_BUS") != "private":
        os.environ["ZUN_E2E_BUS"] = "private"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, os.path.abspath(script)])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def descendants(pid):
    """Every process below pid, read from /proc before it is stopped."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        try:
            for task in os.listdir(f"/proc/{parent}/task"):
                with open(f"/proc/{parent}/task/{task}/children") as f:
                    kids = [int(k) for k in f.read().split()]
                found += kids
                todo += kids
        except OSError:
            pass
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


def stop_pids(pids, timeout=10):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    if not wait_until(lambda: not any(alive(p) for p in pids), timeout, 0.05):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


DEMO_SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "chat-server",
                             "scenarios", "demo.json")


class ChatServer:
    def __init__(self, binary, folder, extra_args=()):
        self.socket_path = os.path.join(folder, "control-%d.sock" % len(os.listdir(folder)))
        self.proc = subprocess.Popen([binary, "--control", self.socket_path, *extra_args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.pid = self.proc.pid
        self.url = self.proc.stdout.readline().strip()
        self.gateway_url = self.proc.stdout.readline().strip()
        if not self.url.startswith("http://127.0.0.1:"):
            raise RuntimeError("zun-chat-server did not start")
        self.conn = socket.socket(socket.AF_UNIX)
        self.conn.connect(self.socket_path)
        self.reader = self.conn.makefile("r")

    def control(self, request):
        """One control call: {"op": ...} -> the answer object."""
        self.conn.sendall((json.dumps(request) + "\n").encode())
        return json.loads(self.reader.readline())

    def stop(self):
        self.conn.close()
        stop_pids([self.pid])
        self.proc.wait(10)


class WebDriver:
    """A small W3C WebDriver client."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.read().decode()[:500]}") from None

    def ready(self):
        try:
            return self.request("GET", "/status", timeout=2).get("ready", False)
        except Exception:
            return False

    def start_session(self):
        caps = {"capabilities": {"alwaysMatch": {"timeouts": {"pageLoad": 10000, "script": 60000}}}}
        self.session = self.request("POST", "/session", caps, timeout=15)["sessionId"]

    def execute(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/async",
                            {"script": script, "args": list(args)})

    def refresh(self):
        self.request("POST", f"/session/{self.session}/refresh", {})

    # Elements: found by CSS, clicked and typed into as a user would (trusted events).
    def find_all(self, css, using="css selector"):
        found = self.request("POST", f"/session/{self.session}/elements", {"using": using, "value": css})
        return [next(iter(e.values())) for e in found]

    def find(self, css, using="css selector"):
        """The first element matching `css` (or another locator, e.g. using="xpath"), or None."""
        found = self.find_all(css, using)
        return found[0] if found else None

    def click(self, element):
        self.request("POST", f"/session/{self.session}/element/{element}/click", {})

    def send_keys(self, element, text):
        self.request("POST", f"/session/{self.session}/element/{element}/value", {"text": text})

    def clear(self, element):
        self.request("POST", f"/session/{self.session}/element/{element}/clear", {})

    def text(self, element):
        return self.request("GET", f"/session/{self.session}/element/{element}/text")

    def rect(self, element):
        return self.request("GET", f"/session/{self.session}/element/{element}/rect")

    def end(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
            self.session = None


# Runs in the page: the transport as the page uses it, answered as [ok, value].
INVOKE = """
const [name, args, raw, headers, done] = arguments;
const init = {method: 'POST'};
if (raw !== null) {
  init.headers = Object.assign({'Content-Type': 'application/octet-stream'}, headers);
  init.body = Uint8Array.from(atob(raw), (c) => c.charCodeAt(0));
} else {
  init.headers = Object.assign({'Content-Type': 'application/json'}, headers);
  init.body = JSON.stringify(args ?? {});
}
fetch('/__ipc/' + encodeURIComponent(name), init)
  .then(async (r) => { const t = await r.text(); let v; try { v = t === '' ? null : JSON.parse(t); } catch { v = t; }
                       done([r.ok, v]); })
  .catch((e) => done([false, 'fetch failed: ' + e]));
"""

COLLECT = """
const done = arguments[arguments.length - 1];
if (!Array.isArray(window.__zunTestEvents)) window.__zunTestEvents = [];
done(window.__zunTestEvents.filter((e) => e[0] === 'client://event').map((e) => e[1]));
"""


class Desktop:
    """A session bus of one's own (dbus-daemon) with an unlocked keyring, and on request the stand-in
    tray host and notification service on it. Its keyring files live in the profile's data folder,
    so a second desktop on the same profile finds the same entries."""

    PASSWORD = "zun-e2e-keyring"

    def __init__(self, profile, tray=False, notifications=False):
        self.profile = profile
        self.procs = []
        base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **profile.env()}
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                "--address=unix:path=" + profile.path("runtime", "e2e-bus")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=base, text=True)
        self.procs.append(bus)
        self.address = bus.stdout.readline().strip()
        if not self.address.startswith("unix:"):
            self.stop()
            raise RuntimeError("dbus-daemon did not start")
        self.env = dict(base, DBUS_SESSION_BUS_ADDRESS=self.address)
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=self.env, text=True)
        self.procs.append(keyring)
        keyring.stdin.write(self.PASSWORD)
        keyring.stdin.close()
        if not wait_until(lambda: self.bus_has("org.freedesktop.secrets"), 10, 0.05):
            self.stop()
            raise RuntimeError("gnome-keyring-daemon did not start")
        self.tray = self.notifications = None
        if tray:
            self.tray = self.service([os.environ["ZUN_TRAY_HOST"]])
        if notifications:
            self.notifications = self.service([os.environ["ZUN_BUS_SERVICES"], "--notifications"])

    def service(self, args):
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, text=True)
        self.procs.append(proc)
        if proc.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError(f"{args[0]} did not start")
        return proc

    def bus_has(self, name):
        done = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                               "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                              env=self.env, capture_output=True, text=True)
        return "boolean true" in done.stdout

    def secret(self, *attributes):
        """`secret-tool lookup` on this bus: the secret, or None."""
        done = subprocess.run(["secret-tool", "lookup", *attributes], env=self.env, capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else None

    def secrets(self, *attributes):
        """Every secret in this keyring with these attributes (`secret-tool search --all`)."""
        done = subprocess.run(["secret-tool", "search", "--all", *attributes], env=self.env, capture_output=True,
                              text=True)
        return re.findall(r"^secret = (.*)$", done.stdout + done.stderr, re.M)

    def pids(self):
        pids = []
        for p in self.procs:
            pids += [p.pid] + descendants(p.pid)
        return pids

    def stop(self):
        pids = self.pids()
        stop_pids(list(reversed(pids)))
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
            if p.stdout:
                p.stdout.close()
        self.procs = []


class Client:
    def __init__(self, xserver, binary, server_url, extra_args=(), env=None, prepare=None, profile=None,
                 desktop=None):
        """`prepare(profile)` runs before the program starts; `env` adds to its environment.
        `profile` (a Profile the caller keeps) and `desktop` (a Desktop the caller keeps, or True for one
        of the client's own) are optional: by default the client has a fresh profile on the caller's bus."""
        self.own_profile = profile is None
        self.profile = profile or Profile()
        if prepare:
            prepare(self.profile)
        self.own_desktop = desktop is True
        self.desktop = Desktop(self.profile, tray=True, notifications=True) if desktop is True else desktop
        self.inspector_port, self.driver_port = free_port(), free_port()
        env = xserver.env(**self.profile.env(), **(env or {}))
        if self.desktop:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.desktop.address
        env["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector_port}"
        self.out = open(self.profile.path("zun.out"), "w")
        self.proc = subprocess.Popen([binary, "--automation", "--server", server_url, *extra_args], env=env,
                                     stdout=self.out, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.driver_proc = None
        self.driver = WebDriver(self.driver_port)
        self.pids = [self.pid]
        # The driver must not ask for a session before the program listens.
        if not wait_until(self.listening, 30, 0.1):
            raise RuntimeError("zun does not listen for automation:\n" + self.log())
        self.driver_proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.driver_port}", f"--target=127.0.0.1:{self.inspector_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(self.driver.ready, 20, 0.1):
            raise RuntimeError("WebKitWebDriver did not start")
        self.driver.start_session()
        if not wait_until(self.page_loaded, 30, 0.1):
            raise RuntimeError("the page did not load:\n" + self.log())
        self.driver.execute("window.__zunTestEvents = []; arguments[0](null)")

    def page_loaded(self):
        # A script sent while the page is still loading can be lost: the driver answers
        # "timeout" at once, and the next try goes to the loaded page.
        try:
            return self.driver.execute("arguments[0](document.readyState)") == "complete"
        except RuntimeError as e:
            if '"timeout"' not in str(e):
                raise
            return False

    def listening(self):
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.inspector_port)) == 0

    def log(self):
        with open(self.profile.path("zun.out")) as f:
            return f.read()

    def invoke(self, name, args=None, raw=None, headers=None):
        """A command through the page's transport: (ok, value)."""
        import base64
        encoded = base64.b64encode(raw).decode() if raw is not None else None
        ok, value = self.driver.execute(INVOKE, name, args, encoded, headers or {})
        return ok, value

    def events(self):
        """The "client://event" payloads the page has received since it loaded."""
        return self.driver.execute(COLLECT)

    def refresh(self):
        self.driver.refresh()
        self.driver.execute("window.__zunTestEvents = []; arguments[0](null)")

    def stop(self):
        self.driver.end()
        procs = [self.pid] + descendants(self.pid)
        if self.driver_proc:
            procs += [self.driver_proc.pid] + descendants(self.driver_proc.pid)
        self.pids = procs
        stop_pids(procs)
        for p in (self.proc, self.driver_proc):
            if p:
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
        self.out.close()
        if self.own_desktop:
            self.pids += self.desktop.pids()
            self.desktop.stop()
        if self.own_profile:
            self.profile.remove()


class E2E:
    def __init__(self, zun=None, chat_server=None):
        self.zun = zun or os.environ["ZUN_BIN"]
        self.chat_server_bin = chat_server or os.environ["ZUN_CHAT_SERVER"]
        self.folder = tempfile.mkdtemp(prefix="zun-e2e-")
        self.x = XServer()
        self.x.start()
        self.servers, self.clients, self.desktops = [], [], []

    def chat_server(self, *extra_args):
        """A fresh service; pass "--scenario", DEMO_SCENARIO for the demo's users and guild."""
        s = ChatServer(self.chat_server_bin, self.folder, extra_args)
        self.servers.append(s)
        return s

    def client(self, server_url, *extra_args, env=None, prepare=None, profile=None, desktop=None):
        c = Client(self.x, self.zun, server_url, extra_args, env=env, prepare=prepare, profile=profile,
                   desktop=desktop)
        self.clients.append(c)
        return c

    def desktop(self, profile, tray=False, notifications=False):
        """A Desktop stopped with the harness (for clients that restart on the same bus and keyring)."""
        d = Desktop(profile, tray=tray, notifications=notifications)
        self.desktops.append(d)
        return d

    def started_pids(self):
        pids = [self.x.xvfb.pid, self.x.wm.pid]
        for c in self.clients:
            pids += c.pids
            if c.own_desktop and c.desktop:
                pids += c.desktop.pids()
        for d in self.desktops:
            pids += d.pids()
        return pids + [s.pid for s in self.servers]

    def stop(self):
        for c in self.clients:
            c.stop()
        for s in self.servers:
            s.stop()
        for d in self.desktops:
            d.stop()
        self.x.stop()
        import shutil
        shutil.rmtree(self.folder, ignore_errors=True)
