"""A virtual X server with a window manager, and `zun` runs with their own profiles.

Everything started here is started and stopped by its process id."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time


def wait_until(check, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()


class XServer:
    def __init__(self, width=1920, height=1080):
        self.width, self.height = width, height
        self.xvfb = self.wm = None
        self.display = None

    def start(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.width}x{self.height}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        self.display = ":" + number.decode().strip()
        # openbox keeps files under HOME: each server's gets its own, so parallel suites never share them.
        self.wm_home = tempfile.mkdtemp(prefix="zun-openbox-")
        self.wm = subprocess.Popen(["openbox"], env=self.env(HOME=self.wm_home), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        if not wait_until(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 30):
            raise RuntimeError("openbox did not start")

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if getattr(self, "wm_home", None):
            shutil.rmtree(self.wm_home, ignore_errors=True)

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}
        env.update(extra)
        return env

    def run(self, args, check=False):
        done = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise RuntimeError(f"{args}: {done.stderr}")
        return done.stdout

    def windows_of(self, pid):
        out = self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Zun$"])
        return [int(w) for w in out.split()]

    def wait_window(self, pid, timeout=30):
        found = wait_until(lambda: self.windows_of(pid), timeout, 0.1)
        if not found:
            raise AssertionError(f"no window of pid {pid}")
        return found[0]

    def geometry(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)])
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
                "width": field("Width"), "height": field("Height"),
                "mapped": "IsViewable" in out}

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"]).strip()
        return int(out) if out else None

    def pixel(self, x, y):
        out = self.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"])
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        return tuple(int(v) for v in m.groups())

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])


class Profile:
    """A home and XDG folders of one's own; the runtime folder decides the instance."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="zun-gui-")
        for sub in ("home", "config", "data", "cache", "runtime"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(os.path.join(self.root, "runtime"), 0o700)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self):
        return {"HOME": self.path("home"), "XDG_CONFIG_HOME": self.path("config"),
                "XDG_DATA_HOME": self.path("data"), "XDG_CACHE_HOME": self.path("cache"),
                "XDG_RUNTIME_DIR": self.path("runtime"), "ZUN_LOG_STYLE": "never"}

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Zun:
    def __init__(self, xserver, binary, profile, args=(), env=None, drop=()):
        self.out_path = profile.path(f"out-{time.monotonic_ns()}.txt")
        self.err_path = profile.path(f"err-{time.monotonic_ns()}.txt")
        full_env = xserver.env(**profile.env())
        full_env.update(env or {})
        for name in drop:
            full_env.pop(name, None)
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([binary, *args], env=full_env, stdout=out, stderr=err)
        self.pid = self.proc.pid

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def signal(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)

    def stdout(self):
        with open(self.out_path) as f:
            return f.read()

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def wait_output(self, text, timeout=30):
        return wait_until(lambda: text in self.stderr() or text in self.stdout(), timeout, 0.05)
