"""The self-updater end to end: a copy of the built zun in a folder of its own, checking the fake
chat service's update route over TLS (its CA trusted through --test-ca-file), with a key made
by minisign at test time. The "package" is a small signed program that writes a marker file
(its version, pid and arguments) beside itself and exits. The order of the steps is read from
the program's log: the page's receipts of "update://status" ("page took …") and the recording
stand-ins of the viewers and the inline view ("native: …")."""

import base64
import json
import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest
from datetime import datetime

from harness import Client, E2E, alive, stop_pids, wait_until

ENV = None
SERVER = None
KEYS = None
RUNNING = "0.1.21"
NEW = "0.1.22"
IDLE = {"state": "idle", "version": None, "progress": None, "restartIn": None}
PACKAGE = """#!/bin/sh
printf '%s %s %s\\n' "{version}" "$$" "$*" > "$(dirname "$0")/marker"
exit 0
"""

COLLECT_UPDATES = """
const done = arguments[arguments.length - 1];
done((window.__zunTestEvents || []).filter((e) => e[0] === 'update://status').map((e) => e[1]));
"""

# Two install_update calls at once: the one that answers first answers.
TWO_INSTALLS = """
const done = arguments[arguments.length - 1];
const call = () => fetch('/__ipc/install_update', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                   body: '{}'}).then(async (r) => [r.ok, await r.text()]);
Promise.race([call(), call()]).then(done, (e) => done([false, String(e)]));
"""


# In the page: waits for a button of the update notice (at most 30 s), then reads the update
# status; answers [the button, the status] or [null, null]. The notice lasts the countdown;
# the tests that click it stretch the countdown and watch from inside the page,
# so that a busy machine's slow driver round trips do not use the time up.
WAIT_FOR_NOTICE = """
const [xpath, done] = arguments;
const until = performance.now() + 30000;
const poll = async () => {
  const button = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
  if (!button) return performance.now() < until ? setTimeout(poll, 50) : done([null, null]);
  const r = await fetch('/__ipc/get_update_status', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                     body: '{}'});
  done([button, await r.json()]);
};
poll();
"""


class TlsChatServer:
    """zun-chat-server in its TLS mode, with its CA written to a file."""

    def __init__(self, binary, folder):
        self.ca_file = os.path.join(folder, "ca.pem")
        self.socket_path = os.path.join(folder, "control-tls.sock")
        self.proc = subprocess.Popen([binary, "--tls", "--ca-file", self.ca_file, "--control", self.socket_path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.pid = self.proc.pid
        self.url = self.proc.stdout.readline().strip()
        self.proc.stdout.readline()
        if not self.url.startswith("https://127.0.0.1:"):
            raise RuntimeError("zun-chat-server did not start in TLS mode")
        self.conn = socket.socket(socket.AF_UNIX)
        self.conn.connect(self.socket_path)
        self.reader = self.conn.makefile("r")

    def control(self, request):
        self.conn.sendall((json.dumps(request) + "\n").encode())
        answer = json.loads(self.reader.readline())
        assert answer.get("ok", True), answer
        return answer

    def update_requests(self):
        return [r for r in self.control({"op": "request_log"})["requests"]
                if r["path"].startswith("/v1/update")]

    def stop(self):
        self.conn.close()
        stop_pids([self.pid])
        self.proc.wait(10)


class Keys:
    def __init__(self, folder):
        self.folder = folder
        pub, key = os.path.join(folder, "update.pub"), os.path.join(folder, "update.key")
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True, capture_output=True)
        with open(pub, "rb") as f:
            self.public = base64.b64encode(f.read()).decode()
        self.secret = key

    def sign(self, data, comment):
        path = os.path.join(self.folder, "package")
        with open(path, "wb") as f:
            f.write(data)
        if os.path.exists(path + ".minisig"):
            os.remove(path + ".minisig")
        subprocess.run(["minisign", "-S", "-s", self.secret, "-m", path, "-t", comment], check=True,
                       capture_output=True)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def setUpModule():
    global ENV, SERVER, KEYS
    ENV = E2E()
    SERVER = TlsChatServer(ENV.chat_server_bin, ENV.folder)
    KEYS = Keys(ENV.folder)


def tearDownModule():
    pids = ENV.started_pids() + [SERVER.pid]
    ENV.stop()
    SERVER.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


def offer(package=None):
    package = package or PACKAGE.format(version=NEW).encode()
    signature = KEYS.sign(package, f"timestamp:1\tversion:{NEW}")
    manifest = {"version": NEW, "notes": "", "platforms": {
        "linux-x86_64": {"url": SERVER.url + "/v1/update-packages/zun", "signature": signature},
        "linux-aarch64": {"url": SERVER.url + "/v1/update-packages/zun", "signature": signature}}}
    SERVER.control({"op": "set_update", "manifest": json.dumps(manifest), "package": package.decode()})
    return package


def log_time(line):
    m = re.match(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\]", line)
    return datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f") if m else None


class Installed:
    """One zun copied into a folder of its own and started from there."""

    def __init__(self, *extra_args):
        self.dir = tempfile.mkdtemp(prefix="zun-update-")
        self.exe = os.path.join(self.dir, "zun")
        shutil.copy2(ENV.zun, self.exe)
        with open(self.exe, "rb") as f:
            self.original = f.read()
        args = ["--test-ca-file", SERVER.ca_file, "--test-update-server", SERVER.url,
                "--test-update-key", KEYS.public, "--test-no-update-schedule", *extra_args]
        if "--schedule" in args:
            args = [a for a in args if a not in ("--schedule", "--test-no-update-schedule")]
        self.client = Client(ENV.x, self.exe, SERVER.url, args, env={"ZUN_LOG": "debug"})
        ENV.clients.append(self.client)
        self.pid = self.client.pid

    def invoke(self, name, args=None):
        return self.client.invoke(name, args)

    def page_updates(self):
        return self.client.driver.execute(COLLECT_UPDATES)

    def wait_state(self, state, timeout=20):
        ok = wait_until(lambda: (self.invoke("get_update_status")[1] or {}).get("state") == state, timeout, 0.1)
        self.assertion(ok, f"no {state}: {self.invoke('get_update_status')}")

    def assertion(self, ok, text):
        if not ok:
            raise AssertionError(text + "\n" + self.client.log()[-4000:])

    def log_lines(self):
        return self.client.log().splitlines()

    def taken(self):
        """The statuses the page took, in order."""
        out = []
        for line in self.log_lines():
            m = re.search(r"page took update://status (\{.*\})$", line)
            if m:
                out.append(json.loads(m.group(1)))
        return out

    def index_of(self, text):
        for i, line in enumerate(self.log_lines()):
            if text in line:
                return i
        return None

    def marker(self):
        path = os.path.join(self.dir, "marker")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read().split()

    def ours_left(self):
        return [n for n in os.listdir(self.dir) if n.startswith(".zun-")]

    def exit_code(self, timeout=30):
        try:
            return self.client.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class UpdatesE2E(unittest.TestCase):
    def setUp(self):
        SERVER.control({"op": "set_update", "manifest": None, "package": ""})
        SERVER.control({"op": "clear_faults"})
        SERVER.control({"op": "clear_logs"})

    def test_commands_then_an_install_with_a_restart(self):
        # The core takes its 3 s to stop: the answer of the second install reaches the driver
        # before the process is replaced, however busy the machine.
        z = Installed("--test-stall-core")
        # Before the first check: exactly the idle status.
        ok, status = z.invoke("get_update_status")
        self.assertTrue(ok)
        self.assertEqual(status, IDLE)
        # Nothing pending: null, nothing closed, no event.
        self.assertEqual(z.invoke("install_update"), (True, None))
        self.assertEqual(z.invoke("zun_test_native"), (True, []))
        # Two checks while one runs: one "checking", one outcome, one manifest request.
        SERVER.control({"op": "delay", "pattern": "GET /v1/updates/**", "ms": 1500})
        self.assertEqual(z.invoke("check_for_updates"), (True, None))
        self.assertEqual(z.invoke("check_for_updates"), (True, None))
        z.wait_state("upToDate")
        time.sleep(0.5)
        self.assertEqual([s["state"] for s in z.page_updates()], ["checking", "upToDate"])
        requests = SERVER.update_requests()
        self.assertEqual(len(requests), 1, requests)
        self.assertRegex(requests[0]["target"],
                         r"^/v1/updates/stable/linux/[a-z0-9_]+/" + re.escape(RUNNING) + r"\?installId=[0-9a-f]{32}$")
        # Deferred before any update: a later ready inside the start-up window has no countdown.
        self.assertEqual(z.invoke("defer_update"), (True, None))
        package = offer()
        self.assertEqual(z.invoke("check_for_updates"), (True, None))
        z.wait_state("ready")
        self.assertEqual(z.invoke("get_update_status")[1],
                         {"state": "ready", "version": NEW, "progress": None, "restartIn": None})
        # While ready a check changes nothing and asks for nothing.
        SERVER.control({"op": "clear_logs"})
        before = z.page_updates()
        self.assertEqual(z.invoke("check_for_updates"), (True, None))
        time.sleep(1)
        self.assertEqual(z.page_updates(), before)
        self.assertEqual(SERVER.update_requests(), [])
        # Two installs at once: one answers null, the other installs and restarts into the package.
        self.assertEqual(z.client.driver.execute(TWO_INSTALLS), [True, "null"])
        z.assertion(wait_until(z.marker, 30, 0.1), "the new program did not run")
        self.assertEqual(z.marker()[:2], [NEW, str(z.pid)], "execv keeps the process")
        self.assertEqual(z.marker()[2:5], ["--automation", "--server", SERVER.url], "and the arguments")
        self.assertEqual(z.exit_code(), 0)
        with open(z.exe, "rb") as f:
            self.assertEqual(f.read(), package)
        self.assertEqual(stat.S_IMODE(os.stat(z.exe).st_mode), 0o755)
        self.assertEqual(z.ours_left(), [])
        # The page took every step before the process was replaced, "installing" before any
        # viewer closed.
        states = [s["state"] for s in z.taken()]
        self.assertEqual(states[:2], ["checking", "upToDate"])
        self.assertEqual(states[2], "checking")
        self.assertTrue(all(s == "downloading" for s in states[3:-2]), states)
        self.assertEqual(states[-2:], ["ready", "installing"])
        installing = z.index_of('page took update://status {"state":"installing"')
        closed = z.index_of("native: viewer.close_all")
        restarting = z.index_of("] restarting")
        self.assertIsNotNone(closed)
        self.assertLess(installing, closed)
        self.assertLess(z.index_of("native: inline.hide"), restarting)
        self.assertLess(closed, restarting)
        z.remove()

    def test_a_package_altered_after_download_restarts_the_old_program(self):
        z = Installed()
        offer()
        self.assertEqual(z.invoke("defer_update"), (True, None))
        self.assertEqual(z.invoke("check_for_updates"), (True, None))
        z.wait_state("ready")
        [downloaded] = z.ours_left()
        with open(os.path.join(z.dir, downloaded), "r+b") as f:
            f.seek(12)
            f.write(b"!")
        starts = lambda: len([l for l in z.log_lines() if "starting (pid %d)" % z.pid in l])
        self.assertEqual(starts(), 1)
        # Never answered: the program starts again.
        z.client.driver.execute("fetch('/__ipc/install_update', {method: 'POST', body: '{}'}); arguments[0](null)")
        z.assertion(wait_until(lambda: starts() == 2, 30, 0.1), "the old program did not start again")
        self.assertTrue(alive(z.pid))
        self.assertIn("installing the update failed: the package's signature does not match", z.client.log())
        states = [s["state"] for s in z.taken()]
        self.assertEqual(states[-2:], ["installing", "error"])
        self.assertLess(z.index_of('page took update://status {"state":"error"'), z.index_of("] restarting"))
        self.assertIsNone(z.marker())
        with open(z.exe, "rb") as f:
            self.assertEqual(f.read(), z.original)
        self.assertEqual(z.ours_left(), [])
        # The restarted program holds the instance lock and socket once each, and takes a
        # second launch's hand-over.
        runtime = z.client.profile.path("runtime", "zun")
        z.assertion(wait_until(lambda: self.instance_fds(z.pid, runtime) == (1, 1), 20, 0.1),
                    f"instance descriptors: {self.instance_fds(z.pid, runtime)}")
        env = ENV.x.env(**z.client.profile.env())
        second = subprocess.run([z.exe, "--server", SERVER.url], env=env, capture_output=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(alive(z.pid))
        z.remove()

    def instance_fds(self, pid, runtime):
        lock = os.path.join(runtime, "instance.lock")
        sock = os.path.join(runtime, "instance.sock")
        listening = set()
        with open("/proc/net/unix") as f:
            for line in f.read().splitlines()[1:]:
                parts = line.split()
                # Flags 00010000: a listening socket.
                if len(parts) >= 8 and parts[7] == sock and parts[3] == "00010000":
                    listening.add(parts[6])
        locks = socks = 0
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target == lock:
                locks += 1
            m = re.match(r"socket:\[(\d+)\]", target)
            if m and m.group(1) in listening:
                socks += 1
        return locks, socks

    def test_exit_with_a_pending_update_installs_it_without_a_restart(self):
        # The core never stops: the install waits for it 3 s and goes on.
        z = Installed("--test-stall-core")
        package = offer()
        self.assertEqual(z.invoke("defer_update"), (True, None))
        self.assertEqual(z.invoke("check_for_updates"), (True, None))
        z.wait_state("ready")
        os.kill(z.pid, 15)
        self.assertEqual(z.exit_code(), 0)
        log = z.client.log()
        self.assertIn("core did not stop within 3s; going on anyway", log)
        self.assertNotIn("] restarting", log)
        self.assertIsNone(z.marker(), "no restart")
        with open(z.exe, "rb") as f:
            self.assertEqual(f.read(), package)
        self.assertEqual(stat.S_IMODE(os.stat(z.exe).st_mode), 0o755)
        self.assertEqual(z.ours_left(), [])
        installing = z.index_of('page took update://status {"state":"installing"')
        warned = z.index_of("core did not stop within 3s")
        self.assertIsNotNone(installing)
        self.assertLess(installing, warned)
        waited = log_time(z.log_lines()[warned]) - log_time(z.log_lines()[z.index_of("native: inline.hide")])
        self.assertGreaterEqual(waited.total_seconds(), 2.9)
        z.remove()

    def test_the_notice_restarts_now(self):
        # The scheduled check at 5 s finds the update; its countdown shows the notice.
        offer()
        z = Installed("--schedule", "--test-update-countdown-ms", "60000")
        button, status = self.notice_button(z, "//button[contains(., 'Şimdi yeniden başlat')]")
        self.assertEqual(status, {"state": "ready", "version": NEW, "progress": None, "restartIn": 10})
        d = z.client.driver
        try:
            d.request("POST", f"/session/{d.session}/element/{button}/click", {})
        except RuntimeError:
            pass  # the click's answer can be lost to the restart it caused; the marker tells
        z.assertion(wait_until(z.marker, 30, 0.1), "the new program did not run")
        self.assertEqual(z.marker()[:2], [NEW, str(z.pid)])
        self.assertNotIn("installing the update at startup", z.client.log())
        z.remove()

    def test_an_update_ready_at_startup_installs_after_the_countdown(self):
        offer()
        z = Installed("--schedule")
        z.assertion(wait_until(z.marker, 40, 0.1), "the new program did not run")
        self.assertEqual(z.marker()[:2], [NEW, str(z.pid)])
        self.assertIn("installing the update at startup", z.client.log())
        taken = z.taken()
        self.assertEqual(taken[-2:], [{"state": "ready", "version": NEW, "progress": None, "restartIn": 10},
                                      {"state": "installing", "version": NEW, "progress": None, "restartIn": None}])
        # The countdown follows the download, so the install comes at least 10 s after it began.
        waited = log_time(z.log_lines()[z.index_of("installing the update at startup")]) - log_time(
            z.log_lines()[z.index_of(f"update {NEW} found, downloading")])
        self.assertGreaterEqual(waited.total_seconds(), 10)
        z.remove()

    def test_later_during_the_countdown_installs_at_exit(self):
        offer()
        z = Installed("--schedule", "--test-update-countdown-ms", "20000")
        later, _ = self.notice_button(z, "//button[normalize-space(.)='Sonra']")
        d = z.client.driver
        d.request("POST", f"/session/{d.session}/element/{later}/click", {})
        # At once: ready without a countdown, from the shell's own report.
        z.assertion(wait_until(lambda: z.taken()[-1:] == [
            {"state": "ready", "version": NEW, "progress": None, "restartIn": None}], 5, 0.05), "not called off")
        time.sleep(21)  # past the end of the countdown
        self.assertNotIn("installing the update at startup", z.client.log())
        self.assertIsNone(z.marker())
        self.assertEqual(z.invoke("get_update_status")[1]["state"], "ready")
        os.kill(z.pid, 15)
        self.assertEqual(z.exit_code(), 0)
        self.assertEqual(z.taken()[-1]["state"], "installing")
        self.assertIsNone(z.marker(), "no restart")
        with open(z.exe, "rb") as f:
            self.assertNotEqual(f.read(), z.original)
        z.remove()

    def notice_button(self, z, xpath):
        try:
            found, status = z.client.driver.execute(WAIT_FOR_NOTICE, xpath)
        except RuntimeError as e:
            found, status = None, str(e)
        z.assertion(found, f"no update notice: {status}")
        return next(iter(found.values())), status

if __name__ == "__main__":
    unittest.main()
