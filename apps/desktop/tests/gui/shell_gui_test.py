"""The real `zun` under Xvfb + openbox: the window, one instance, the exit path, logging
and the page inside WebKit. Run by CTest with ZUN_BIN and ZUN_POLICY_PRINT set."""

import datetime
import http.server
import json
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time
import unittest
import zlib

from xharness import Profile, XServer, Zun, wait_until

ZUN = os.environ["ZUN_BIN"]
POLICY_PRINT = os.environ["ZUN_POLICY_PRINT"]
X_CLOSE = os.environ["ZUN_X_CLOSE"]
X = XServer()


def setUpModule():
    X.start()


def tearDownModule():
    X.stop()


def png_1x1():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = zlib.compress(b"\x00\xff\x00\x00")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", raw) + chunk(b"IEND", b""))


class ImageServer:
    """A loopback HTTP server answering every GET with one small PNG."""

    def __init__(self):
        body = png_1x1()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ShellTest(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.runs = []

    def tearDown(self):
        for z in self.runs:
            z.kill()
        self.profile.remove()

    def start(self, *args, env=None, drop=(), profile=None):
        z = Zun(X, ZUN, profile or self.profile, args, env, drop)
        self.runs.append(z)
        return z

    def close_main(self, wid):
        X.run([X_CLOSE, str(wid)], check=True)

    def eval_in_page(self, script, *args, profile=None):
        z = self.start("--server", args[0] if args else "http://127.0.0.1:9", "--test-eval", script, profile=profile)
        self.assertEqual(z.wait(60), 0, z.stderr())
        for line in z.stdout().splitlines():
            if line.startswith("zun-test: eval "):
                return json.loads(line[len("zun-test: eval "):]), z
        self.fail("no eval result: " + z.stdout() + z.stderr())


class WindowTest(ShellTest):
    def test_start_undecorated_centred_with_background_before_the_page(self):
        z = self.start("--test-no-page")
        wid = X.wait_window(z.pid)
        g = wait_until(lambda: (lambda g: g if g["width"] == 1280 else None)(X.geometry(wid)), 30)
        self.assertEqual((g["width"], g["height"]), (1280, 800))
        self.assertEqual((g["x"], g["y"]), ((X.width - 1280) // 2, (X.height - 800) // 2))
        hints = X.run(["xprop", "-id", str(wid), "_MOTIF_WM_HINTS"])
        self.assertIn("= 0x2, 0x0, 0x0", hints, "no decorations")
        self.assertIn("minimum size: 940 by 600", X.run(["xprop", "-id", str(wid), "WM_NORMAL_HINTS"]))
        for dx, dy in ((640, 400), (3, 3), (1276, 796)):
            self.assertEqual(X.pixel(g["x"] + dx, g["y"] + dy), (11, 18, 32))
        self.assertEqual(X.active_window(), wid)

    def test_minimum_size_holds_and_an_edge_drag_resizes(self):
        z = self.start("--server", "http://127.0.0.1:9")
        wid = X.wait_window(z.pid)
        self.assertTrue(z.wait_output("page loaded"))
        X.run(["xdotool", "windowsize", str(wid), "800", "500"])
        time.sleep(0.5)
        g = X.geometry(wid)
        self.assertEqual((g["width"], g["height"]), (940, 600))
        right, bottom = g["x"] + g["width"] - 2, g["y"] + g["height"] - 2
        X.run(["xdotool", "mousemove", str(right), str(bottom), "sleep", "0.2", "mousedown", "1", "sleep", "0.2",
               "mousemove", str(right + 100), str(bottom + 80), "sleep", "0.3",
               "mousemove", str(right + 120), str(bottom + 90), "sleep", "0.2", "mouseup", "1"])
        grown = wait_until(lambda: (lambda g: g if g["width"] > 1000 else None)(X.geometry(wid)), 20)
        self.assertTrue(grown, X.geometry(wid))
        self.assertGreater(grown["height"], 650)
        self.assertEqual((grown["x"], grown["y"]), (g["x"], g["y"]), "the south-east corner moved, not the window")

    def test_no_config_directory_is_fatal_without_a_window(self):
        z = self.start(drop=("HOME", "XDG_CONFIG_HOME"))
        self.assertEqual(z.wait(30), 101)
        self.assertTrue(z.stderr().startswith("no config directory for Zun: "), z.stderr())
        self.assertNotIn("panic", z.stderr())
        self.assertEqual(X.windows_of(z.pid), [])

    def test_no_display_says_so(self):
        z = self.start(env={"DISPLAY": ""})
        self.assertEqual(z.wait(30), 1)
        self.assertIn("cannot open the X display", z.stderr())


class InstanceTest(ShellTest):
    def test_second_launch_brings_the_minimised_main_forward_and_exits_zero(self):
        first = self.start("--server", "http://127.0.0.1:9")
        wid = X.wait_window(first.pid)
        X.run(["xdotool", "windowminimize", "--sync", str(wid)])
        self.assertFalse(X.geometry(wid)["mapped"])
        second = self.start("--server", "http://other.example")
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(wait_until(lambda: X.geometry(wid)["mapped"], 20), "main mapped again")
        self.assertTrue(wait_until(lambda: X.active_window() == wid, 20), "main active")
        self.assertIsNone(first.proc.poll())
        self.assertEqual(X.windows_of(second.pid), [])

    def test_the_lock_of_a_killed_instance_does_not_block_the_next(self):
        first = self.start()
        X.wait_window(first.pid)
        first.proc.kill()
        first.proc.wait()
        self.assertTrue(os.path.exists(self.profile.path("runtime", "zun", "instance.sock")))
        second = self.start()
        X.wait_window(second.pid)
        self.assertIsNone(second.proc.poll())


class ExitTest(ShellTest):
    def test_closing_main_exits_zero_within_three_seconds(self):
        z = self.start("--server", "http://127.0.0.1:9", env={"ZUN_LOG": "debug"})
        wid = X.wait_window(z.pid)
        self.assertTrue(z.wait_output("page loaded"))
        start = time.time()
        self.close_main(wid)
        self.assertEqual(z.wait(10), 0)
        loop_ended = log_time(z.stderr(), r"\[zun_desktop::events\] \[debug\] event loop ended")
        self.assertLess(loop_ended - start, 3.0)
        # The kernel's tear-down of a process with WebKit's threads takes a moment more on a busy machine.
        self.assertLess(time.time() - start, 6.0)

    def test_stalled_core_delays_the_exit_by_the_limit_and_warns(self):
        z = self.start("--test-stall-core", "--server", "http://127.0.0.1:9", env={"ZUN_LOG": "debug"})
        wid = X.wait_window(z.pid)
        self.assertTrue(z.wait_output("page loaded"))
        self.close_main(wid)
        self.assertEqual(z.wait(10), 0)
        ended = time.time()
        # From the close request to the end of the event loop, as the program logged them.
        asked = log_time(z.stderr(), r"\[zun_desktop::events\] \[debug\] run event: close of main requested")
        loop_ended = log_time(z.stderr(), r"\[zun_desktop::events\] \[debug\] event loop ended")
        self.assertAlmostEqual(loop_ended - asked, 3.0, delta=0.3)
        self.assertLess(ended - asked, 6.0)
        self.assertIn("[zun_desktop] [warning] core did not stop within 3s; going on anyway", z.stderr())

    def test_second_sigterm_ends_the_process_at_once(self):
        z = self.start("--test-stall-core", "--server", "http://127.0.0.1:9", env={"ZUN_LOG": "debug"})
        X.wait_window(z.pid)
        self.assertTrue(z.wait_output("page loaded"))
        z.signal(signal.SIGTERM)
        time.sleep(0.2)
        self.assertIsNone(z.proc.poll(), "the first request is held back")
        second = time.time()
        z.signal(signal.SIGTERM)
        self.assertEqual(z.wait(10), 0)
        # The process itself may take a while to go on a busy machine; the log below tells
        # when the program ended its loop.
        self.assertLess(time.time() - second, 6.0, "the process is gone")
        ended = log_time(z.stderr(), r"\[zun_desktop::events\] \[debug\] event loop ended")
        # Without the second request the loop would end after the 3 s core limit.
        self.assertLess(ended - second, 1.5, "the second request ends the event loop at once")
        self.assertNotIn("core did not stop", z.stderr())


def log_time(text, pattern):
    """The time of the first log line matching pattern, in seconds since the epoch."""
    m = re.search(r"^\[([\d-]+ [\d:.]+)\] " + pattern, text, re.M)
    if not m:
        raise AssertionError(f"no log line {pattern!r} in:\n{text}")
    return datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()


class LogTest(ShellTest):
    def test_default_is_info_and_a_target_pair_replaces_it(self):
        z = self.start("--smoke", "--server", "http://127.0.0.1:9")
        self.assertEqual(z.wait(60), 0)
        self.assertIn("[zun_desktop] [info] page loaded", z.stderr())
        self.assertNotIn("[debug]", z.stderr())

        z = self.start("--smoke", "--server", "http://127.0.0.1:9", env={"ZUN_LOG": "zun_desktop::events=debug"})
        self.assertEqual(z.wait(60), 0)
        self.assertIn("[zun_desktop::events] [debug] run event: exit requested", z.stderr())
        self.assertNotIn("[zun_desktop] [info]", z.stderr(), "other targets are not at info any more")


PAGE_CHECKS = """
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
const inline = document.createElement('script');
inline.textContent = 'window.__inlineRan = true;';
document.head.appendChild(inline);
const load = (src) => new Promise((done) => {
  const img = new Image();
  img.onload = () => done('loaded');
  img.onerror = () => done('blocked');
  img.src = src;
});
const own = await load(OWN + '/own.png');
const foreign = await load(FOREIGN + '/foreign.png');
const response = await fetch(location.href);
await new Promise((done) => setTimeout(done, 100));
return {
  inlineRan: window.__inlineRan === true,
  own, foreign,
  csp: response.headers.get('content-security-policy'),
  marker: window.__ZUN_SHELL__,
  frozen: Object.isFrozen(window.__ZUN_SHELL__),
  violations,
  href: location.href,
};
"""


def base_policy(served):
    """The served policy without the per-document hashes and nonces."""
    out = []
    for directive in served.split("; "):
        words = [w for w in directive.split(" ") if not w.startswith(("'sha256-", "'sha384-", "'nonce-"))]
        out.append(" ".join(words))
    return "; ".join(out)


class PageTest(ShellTest):
    @classmethod
    def setUpClass(cls):
        cls.own, cls.foreign = ImageServer(), ImageServer()

    @classmethod
    def tearDownClass(cls):
        cls.own.stop()
        cls.foreign.stop()

    def test_policy_marker_images_and_inline_scripts(self):
        script = PAGE_CHECKS.replace("OWN", json.dumps(self.own.url)).replace("FOREIGN", json.dumps(self.foreign.url))
        got, _ = self.eval_in_page(script, self.own.url)
        self.assertFalse(got["inlineRan"], "no inline script runs")
        self.assertTrue(any(v.startswith("script-src") for v in got["violations"]), got["violations"])
        self.assertEqual(got["own"], "loaded", "an image from the --server origin loads")
        self.assertEqual(got["foreign"], "blocked", "a foreign image is blocked")
        self.assertIn("img-src", got["violations"])
        self.assertEqual(got["marker"], {"serverUrl": self.own.url})
        self.assertTrue(got["frozen"])
        self.assertEqual(got["href"], "zun://app/")
        want = subprocess.run([POLICY_PRINT, self.own.url], capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(base_policy(got["csp"]), want)

    def test_navigation_away_is_refused(self):
        script = ("location.href = %s + '/elsewhere';\n"
                  "await new Promise((done) => setTimeout(done, 700));\n"
                  "return location.href;") % json.dumps(self.foreign.url)
        got, z = self.eval_in_page(script, self.own.url)
        self.assertEqual(got, "zun://app/")
        self.assertIn("navigation away from the page refused", z.stderr())

    def test_local_storage_survives_a_restart(self):
        got, _ = self.eval_in_page("localStorage.setItem('zun.gui-test', 'kalıcı'); return true;")
        self.assertTrue(got)
        got, _ = self.eval_in_page("return localStorage.getItem('zun.gui-test');")
        self.assertEqual(got, "kalıcı")
        self.assertTrue(os.path.isdir(self.profile.path("data", "Zun")), "storage under $XDG_DATA_HOME/Zun")

    def test_a_normal_start_opens_no_inspector_port(self):
        ports = free_port(), free_port()
        z = self.start("--server", "http://127.0.0.1:9", env={
            "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{ports[0]}",
            "WEBKIT_INSPECTOR_HTTP_SERVER": f"127.0.0.1:{ports[1]}"})
        X.wait_window(z.pid)
        self.assertTrue(z.wait_output("page loaded"))
        time.sleep(0.5)
        for port in ports:
            with socket.socket() as s:
                self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0, f"port {port} listens")


if __name__ == "__main__":
    unittest.main(verbosity=2)
