"""./run.sh: the demo with its own service and profile, --server, and no display."""

import hashlib
import os
import re
import signal
import subprocess
import unittest

from xharness import Profile, XServer, wait_until

ROOT = os.environ["ZUN_SOURCE_DIR"]
BUILD = os.environ["ZUN_BUILD_DIR"]
CHAT_SERVER = os.environ["ZUN_CHAT_SERVER"]
X = XServer()


def setUpModule():
    X.start()


def tearDownModule():
    X.stop()


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie still answers; it is gone when /proc says so.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except FileNotFoundError:
        return False


class RunShTest(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        # The user's normal profile: a stored session and a keyring file that must stay as they are.
        home = self.profile.path("home")
        os.makedirs(os.path.join(home, ".config", "Zun"))
        os.makedirs(os.path.join(home, ".local", "share", "keyrings"))
        self.kept = [os.path.join(home, ".config", "Zun", "session.json"),
                     os.path.join(home, ".local", "share", "keyrings", "login.keyring")]
        with open(self.kept[0], "w") as f:
            f.write('{"token":"user-own","userId":"1"}')
        with open(self.kept[1], "wb") as f:
            f.write(os.urandom(64))
        self.digests = [digest(p) for p in self.kept]

    def tearDown(self):
        self.profile.remove()

    def env(self, **extra):
        env = X.env(HOME=self.profile.path("home"), ZUN_BUILD_DIR=BUILD, ZUN_SKIP_SETUP="1", ZUN_LOG_STYLE="never",
                    ZUN_RUN_DIR=self.profile.path("run"))
        env.update(extra)
        return env

    def run_sh(self, *args, env=None, timeout=240):
        return subprocess.run([os.path.join(ROOT, "run.sh"), *args], env=env or self.env(), capture_output=True,
                              text=True, timeout=timeout)

    def test_smoke_with_the_demo_service(self):
        done = self.run_sh("--smoke")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        m = re.search(r"demo chat service at (http://127\.0\.0\.1:\d+) \(pid (\d+)\)", done.stdout)
        self.assertTrue(m, done.stdout)
        url, pid = m.group(1), int(m.group(2))
        self.assertIn("smoke: main mapped yes", done.stdout)
        self.assertIn('smoke: marker {"serverUrl":"%s"}' % url, done.stdout)
        self.assertIn("ayse / demo-ayse-1", done.stdout)
        self.assertIn("smoke: signed in as ayse at %s" % url, done.stdout)
        self.assertTrue(wait_until(lambda: not pid_alive(pid), 20), "the service is stopped")
        self.assertEqual([digest(p) for p in self.kept], self.digests, "the normal profile is untouched")
        self.assertFalse(os.path.exists(os.path.join(self.profile.path("home"), ".local", "share", "Zun")))
        self.assertTrue(os.path.isdir(self.profile.path("run", "data", "Zun")), "the demo's own profile")

    def test_server_option_starts_no_service_and_uses_the_normal_profile(self):
        service = subprocess.Popen([CHAT_SERVER, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True)
        try:
            url = service.stdout.readline().strip()
            runtime = self.profile.path("runtime")
            done = self.run_sh("--server", url, "--smoke", env=self.env(XDG_RUNTIME_DIR=runtime))
        finally:
            service.send_signal(signal.SIGTERM)
            service.wait(10)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertNotIn("demo chat service", done.stdout)
        self.assertIn('smoke: marker {"serverUrl":"%s"}' % url, done.stdout)
        self.assertTrue(os.path.isdir(os.path.join(self.profile.path("home"), ".local", "share", "Zun")),
                        "the page's storage is in the normal profile")

    def test_without_a_display_it_says_so(self):
        env = self.env()
        env.pop("DISPLAY")
        done = self.run_sh("--smoke", env=env, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertIn("no X display", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
