"""Bridge benchmark in the real zun under Xvfb: no-op command round trips (p50/p99) and
client events per second into a page handler, with the longest stall of a page timer and
the main thread's CPU share while the events flow."""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "apps", "desktop", "tests", "gui"))
from xharness import Profile, XServer, Zun  # noqa: E402

ROUND_TRIPS = """
const times = [];
for (let i = 0; i < 3000; ++i) {
  const t = performance.now();
  const r = await fetch('/__ipc/zun_test_noop', {method: 'POST', body: '{}'});
  await r.text();
  times.push(performance.now() - t);
}
times.sort((a, b) => a - b);
return {p50: times[1500], p99: times[2970], max: times[2999]};
"""

EVENTS = """
const N = %d;
let gap = 0, last = performance.now();
const timer = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 5);
const idle = async (ms) => { gap = 0; await new Promise(r => setTimeout(r, ms)); return gap; };
// The page has settled once a 5 ms timer ran for a second without a gap over 50 ms (at most 20 s).
for (let i = 0; i < 20 && await idle(1000) > 50; ++i);
// Counted by a listener of the page's own backend, as the page's stores take events; nothing kept.
window.__zunTestEvents = null;
let taken = 0, ordered = true;
await window.__zunBackend.onEvent((e) => {
  if (e.type !== 'uploadProgress' || e.data.uploadId !== 'up-bench') return;
  if (e.data.sent !== taken) ordered = false;
  ++taken;
});
gap = 0;
const t0 = performance.now();
const start = performance.timeOrigin + t0;
await fetch('/__ipc/zun_test_flood', {method: 'POST', body: JSON.stringify({count: N, progress: true})});
while (taken < N) await new Promise(r => setTimeout(r, 1));
const seconds = (performance.now() - t0) / 1000;
const end = performance.timeOrigin + performance.now();
const busyGap = gap;
// The same page without events, for as long: what the machine's load alone does to the timer.
const idleGap = await idle(Math.max(500, seconds * 1000));
clearInterval(timer);
return {events: N, seconds, perSecond: N / seconds, longestFrameGapMs: busyGap, idleGapMs: idleGap, ordered,
        startMs: start, endMs: end};
"""


def main_thread_cpu(pid):
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run(x, zun, script):
    profile = Profile()
    z = Zun(x, zun, profile, ["--server", "http://127.0.0.1:9", "--test-eval", script])
    cpu = []  # (wall ms, main thread CPU s)
    while z.proc.poll() is None:
        try:
            cpu.append((time.time() * 1000, main_thread_cpu(z.pid)))
        except OSError:
            pass
        time.sleep(0.01)
    out, err = z.stdout(), z.stderr()
    profile.remove()
    for line in out.splitlines():
        if line.startswith("zun-test: eval "):
            return json.loads(line[len("zun-test: eval "):]), cpu
    raise RuntimeError(out + err)


def main():
    zun = sys.argv[1]
    x = XServer()
    x.start()
    try:
        trips, _ = run(x, zun, ROUND_TRIPS)
        print(f"no-op round trip: p50 {trips['p50']:.3f} ms, p99 {trips['p99']:.3f} ms, max {trips['max']:.3f} ms")
        for n in (10000, 50000):
            got, cpu = run(x, zun, EVENTS % n)
            at = lambda ms: min(cpu, key=lambda s: abs(s[0] - ms))[1]
            busy = (at(got["endMs"]) - at(got["startMs"])) / got["seconds"]
            print(f"events: {n} in {got['seconds']:.3f} s = {got['perSecond']:.0f}/s, in order: {got['ordered']}, "
                  f"longest gap of a 5 ms page timer {got['longestFrameGapMs']:.0f} ms (without events {got['idleGapMs']:.0f} ms), "
                  f"main thread busy ~{busy * 100:.0f}%")
    finally:
        x.stop()


if __name__ == "__main__":
    main()
