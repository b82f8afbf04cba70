"""Closing "main" with and without a tray host: the real `zun` under Xvfb + openbox, a
private session bus and the stand-in tray host. Run by CTest with ZUN_BIN, ZUN_X_CLOSE
and ZUN_TRAY_HOST set."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from xharness import Profile, XServer, Zun, wait_until  # noqa: E402

ZUN = os.environ["ZUN_BIN"]
X_CLOSE = os.environ["ZUN_X_CLOSE"]
TRAY_HOST = os.environ["ZUN_TRAY_HOST"]
X = XServer()
TRAY_WARNING = re.compile(r"\[zun_desktop::tray\] \[warning\]")


def setUpModule():
    X.start()


def tearDownModule():
    X.stop()


class SessionBus:
    """A dbus-daemon of the test's own; nothing else talks on it."""

    def __init__(self):
        self.proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


class CloseTest(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.procs = []
        self.runs = []
        self.bus = None

    def tearDown(self):
        for z in self.runs:
            z.kill()
        for p in self.procs:
            p.terminate()
            p.wait(5)
        if self.bus:
            self.bus.stop()
        self.profile.remove()

    def with_bus(self, host, *host_args):
        self.bus = SessionBus()
        if host:
            env = {"PATH": os.environ.get("PATH", ""), "DBUS_SESSION_BUS_ADDRESS": self.bus.address}
            p = subprocess.Popen([TRAY_HOST, *host_args], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.procs.append(p)
            self.assertEqual(p.stdout.readline().strip(), "ready")
        return {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def start(self, env):
        env = dict(env, NO_AT_BRIDGE="1")
        z = Zun(X, ZUN, self.profile, ("--server", "http://127.0.0.1:9", "--test-no-page"), env)
        self.runs.append(z)
        return z

    def test_with_a_host_close_hides_main_and_a_second_launch_brings_it_back(self):
        env = self.with_bus(host=True)
        z = self.start(env)
        wid = X.wait_window(z.pid)
        self.assertTrue(z.wait_output("tray host shows the icon"), z.stderr())
        X.run([X_CLOSE, str(wid)], check=True)
        self.assertTrue(wait_until(lambda: not X.geometry(wid)["mapped"], 10), "main hidden")
        self.assertIsNone(z.proc.poll(), "still running after close")
        second = self.start(env)
        self.assertEqual(second.wait(30), 0)
        self.assertTrue(wait_until(lambda: X.geometry(wid)["mapped"], 10), "main shown again")
        self.assertIsNone(z.proc.poll())
        self.assertEqual(TRAY_WARNING.findall(z.stderr()), [])
        z.signal()
        self.assertEqual(z.wait(15), 0)

    def test_an_icon_the_host_refused_is_offered_again(self):
        env = self.with_bus(True, "--refuse-first")
        z = self.start(env)
        X.wait_window(z.pid)
        self.assertTrue(z.wait_output("tray host shows the icon"), z.stderr())
        self.assertIn("offering it again", z.stderr())
        self.assertEqual(TRAY_WARNING.findall(z.stderr()), [])
        z.signal()
        self.assertEqual(z.wait(15), 0)

    def check_close_exits_with_one_warning(self, env):
        z = self.start(env)
        wid = X.wait_window(z.pid)
        self.assertTrue(wait_until(lambda: TRAY_WARNING.search(z.stderr()), 15), z.stderr())
        X.run([X_CLOSE, str(wid)], check=True)
        self.assertEqual(z.wait(15), 0)
        self.assertEqual(len(TRAY_WARNING.findall(z.stderr())), 1, z.stderr())

    def test_without_a_session_bus_close_exits(self):
        missing = os.path.join(self.profile.path("runtime"), "no-bus")
        self.check_close_exits_with_one_warning({"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + missing})

    def test_with_a_bus_but_no_host_close_exits(self):
        self.check_close_exits_with_one_warning(self.with_bus(host=False))


if __name__ == "__main__":
    unittest.main(verbosity=2)
