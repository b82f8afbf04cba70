"""Start-up of zun beside a bare GTK + WebKitGTK program on the same page files, under
Xvfb + openbox: start -> mapped -> first paint -> bundle run (median of N runs), then the
resident memory after 60 s idle (zun alone, and with its WebKit processes).

    python3 startup_bench.py <zun> <bare_webview> [runs] [idle_seconds]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "apps", "desktop", "tests", "gui"))
from xharness import Profile, XServer  # noqa: E402

MILESTONES = ("mapped", "first-paint", "bundle-run")


def one_start(x, argv, profile):
    env = x.env(**profile.env())
    t0 = time.time_ns()
    done = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60)
    at = {}
    for line in done.stdout.splitlines():
        if line.startswith("timing: "):
            _, name, ns = line.split()
            at[name] = (int(ns) - t0) / 1e6
    missing = [m for m in MILESTONES if m not in at]
    if missing:
        raise RuntimeError(f"{argv[0]}: no {missing}: {done.stderr[-400:]}")
    return at


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    for line in out.splitlines():
        p, pp = (int(v) for v in line.split())
        children.setdefault(pp, []).append(p)
    found, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            found.append(c)
            todo.append(c)
    return found


def idle_memory(x, zun, seconds):
    profile = Profile()
    try:
        proc = subprocess.Popen([zun, "--server", "http://127.0.0.1:9"], env=x.env(**profile.env()),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x.wait_window(proc.pid)
        time.sleep(seconds)
        own = rss_kb(proc.pid)
        total = own + sum(rss_kb(p) for p in descendants(proc.pid))
        proc.terminate()
        proc.wait(10)
        return own / 1024, total / 1024
    finally:
        profile.remove()


def main():
    zun, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    idle = float(sys.argv[4]) if len(sys.argv) > 4 else 60
    x = XServer()
    x.start()
    try:
        results = {"zun": [], "bare": []}
        for _ in range(runs):
            for name, argv in (("bare", [bare]), ("zun", [zun, "--server", "http://127.0.0.1:9", "--test-timings"])):
                profile = Profile()
                try:
                    results[name].append(one_start(x, argv, profile))
                finally:
                    profile.remove()
        print(f"start-up, median of {runs} runs (ms from spawn):")
        print(f"{'':8}" + "".join(f"{m:>14}" for m in MILESTONES))
        med = {}
        for name in ("bare", "zun"):
            med[name] = {m: statistics.median(r[m] for r in results[name]) for m in MILESTONES}
            print(f"{name:8}" + "".join(f"{med[name][m]:14.1f}" for m in MILESTONES))
        print(f"{'ratio':8}" + "".join(f"{med['zun'][m] / med['bare'][m]:14.2f}" for m in MILESTONES))
        ok_paint = med["zun"]["first-paint"] <= 300
        ratio = med["zun"]["first-paint"] / med["bare"]["first-paint"]
        print(f"first paint <= 300 ms: {'yes' if ok_paint else 'NO'}; ratio <= 1.3: {'yes' if ratio <= 1.3 else 'NO'}")
        if idle > 0:
            own, total = idle_memory(x, zun, idle)
            print(f"RSS after {idle:.0f} s idle: zun {own:.1f} MB (<= 60: {'yes' if own <= 60 else 'NO'}), "
                  f"with WebKit processes {total:.1f} MB (<= 300: {'yes' if total <= 300 else 'NO'})")
    finally:
        x.stop()


if __name__ == "__main__":
    main()
