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


def memory_kb(pid):
    """Resident and anonymous (private heap and stacks) memory of one process, in kB."""
    out = {"Rss": 0, "Anonymous": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key = line.split(":")[0]
                if key in out:
                    out[key] = int(line.split()[1])
    except FileNotFoundError:
        pass
    return out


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


def idle_memory(x, argv, seconds, env=None):
    profile = Profile()
    try:
        proc = subprocess.Popen(argv, env=x.env(**profile.env(), **(env or {})),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x.wait_window(proc.pid)
        time.sleep(seconds)
        own = memory_kb(proc.pid)
        others = [memory_kb(p) for p in descendants(proc.pid)]
        proc.terminate()
        proc.wait(10)
        mb = lambda kb: kb / 1024
        return {"rss": mb(own["Rss"]), "anon": mb(own["Anonymous"]),
                "rss_all": mb(own["Rss"] + sum(o["Rss"] for o in others)),
                "anon_all": mb(own["Anonymous"] + sum(o["Anonymous"] for o in others))}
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
            print(f"memory after {idle:.0f} s idle (MB): resident / anonymous; own process, then with WebKit's")
            for name, argv, env in (("bare", [bare], {"BARE_STAY": "1"}),
                                    ("zun", [zun, "--server", "http://127.0.0.1:9"], {})):
                m = idle_memory(x, argv, idle, env)
                print(f"{name:8}{m['rss']:10.1f} /{m['anon']:7.1f}   all: {m['rss_all']:8.1f} /{m['anon_all']:7.1f}")
    finally:
        x.stop()


if __name__ == "__main__":
    main()
