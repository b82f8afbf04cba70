"""The real program against the fake chat service under Xvfb + openbox, measured in the page:
sign-in (Enter in the password field) -> first messages painted, median of N fresh starts;
send (Enter in the composer) -> the row's sent mark, p50/p99; the resident memory of zun and of
its WebKit processes after sign-in and after a soak of messages from a second user at a given
rate into the open channel.

    python3 two_clients_bench.py <zun> <zun-chat-server> <zun-tray-host> <zun-bus-services>
                                 [signins=10] [sends=100] [soak_seconds=600] [rate=200]"""

import http.client
import json
import os
import statistics
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from harness import DEMO_SCENARIO, E2E, Profile, descendants, wait_until  # noqa: E402

# Watches the page: the submit's time, then the first frame after the first message row is in.
WATCH_SIGN_IN = """
const done = arguments[arguments.length - 1];
window.__bench = {};
document.addEventListener('keydown', (e) => { if (e.key === 'Enter' && !window.__bench.t0) window.__bench.t0 = performance.now(); }, true);
const seen = new MutationObserver(() => {
  if (!document.querySelector('.msg')) return;
  seen.disconnect();
  requestAnimationFrame(() => { window.__bench.t1 = performance.now(); });
});
seen.observe(document.body, {subtree: true, childList: true});
done(null);
"""

# Per sent text: Enter's time and the time its row first carries data-state="sent".
WATCH_SENDS = """
const done = arguments[arguments.length - 1];
window.__sends = {};
window.__typed = null;
document.addEventListener('keydown', (e) => {
  if (e.key === 'Enter' && e.target.tagName === 'TEXTAREA') window.__sends[e.target.value.trim()] = {t0: performance.now()};
}, true);
new MutationObserver(() => {
  for (const m of document.querySelectorAll('.msg[data-state="sent"] .body')) {
    const s = window.__sends[m.textContent.trim()];
    if (s && !s.t1) s.t1 = performance.now();
  }
}).observe(document.body, {subtree: true, childList: true, attributes: true, attributeFilter: ['data-state']});
done(null);
"""


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def memory_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Rss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss(client):
    """(zun, its WebKit processes) resident kB."""
    return memory_kb(client.pid), sum(memory_kb(p) for p in descendants(client.pid))


def person(env, url):
    profile = Profile()
    desktop = env.desktop(profile, tray=True, notifications=True)
    client = env.client(url, profile=profile, desktop=desktop)
    return profile, client


def sign_in(client, user, password):
    d = client.driver
    wait_until(lambda: d.find("#auth-username"), 20, 0.05)
    d.send_keys(d.find("#auth-username"), user)
    d.execute(WATCH_SIGN_IN)
    d.send_keys(d.find("#auth-password"), password + "\ue007")
    got = wait_until(lambda: d.execute("arguments[0](window.__bench.t1 ? window.__bench : null)"), 30, 0.02)
    if not got:
        raise RuntimeError("no messages painted after sign-in")
    return got["t1"] - got["t0"]


class Poster:
    """Messages from a user at a steady rate over one kept-alive connection."""

    def __init__(self, url, token, channel):
        parts = urllib.parse.urlsplit(url)
        self.host, self.port = parts.hostname, parts.port
        self.path = f"/v1/channels/{channel}/messages"
        self.headers = {"Authorization": "Bearer " + token, "Content-Type": "application/json"}
        self.sent = self.failed = 0

    def run(self, seconds, rate):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=10)
        start = time.monotonic()
        n = 0
        while True:
            now = time.monotonic()
            if now - start >= seconds:
                break
            due = start + n / rate
            if due > now:
                time.sleep(due - now)
            body = json.dumps({"content": f"yük {n}"})
            try:
                conn.request("POST", self.path, body, self.headers)
                r = conn.getresponse()
                r.read()
                if r.status < 300:
                    self.sent += 1
                else:
                    self.failed += 1
            except (OSError, http.client.HTTPException):
                self.failed += 1
                conn.close()
                conn = http.client.HTTPConnection(self.host, self.port, timeout=10)
            n += 1
        conn.close()


def main():
    zun, chat_server, tray_host, bus_services = sys.argv[1:5]
    signins = int(sys.argv[5]) if len(sys.argv) > 5 else 10
    sends = int(sys.argv[6]) if len(sys.argv) > 6 else 100
    soak = float(sys.argv[7]) if len(sys.argv) > 7 else 600
    rate = float(sys.argv[8]) if len(sys.argv) > 8 else 200
    os.environ.update(ZUN_TRAY_HOST=tray_host, ZUN_BUS_SERVICES=bus_services)
    env = E2E(zun=zun, chat_server=chat_server)
    profiles = []
    try:
        # Sign-in -> first messages painted, each on a fresh start with its own profile.
        server = env.chat_server("--scenario", DEMO_SCENARIO)
        times = []
        for _ in range(signins):
            profile, client = person(env, server.url)
            profiles.append(profile)
            times.append(sign_in(client, "ayse", "demo-ayse-1"))
            client.stop()
            env.clients.remove(client)
        print(f"sign-in -> first messages painted: p50 {statistics.median(times):.0f} ms "
              f"(min {min(times):.0f}, max {max(times):.0f}, n={len(times)})", flush=True)

        # Send -> sent mark.
        profile, a = person(env, server.url)
        profiles.append(profile)
        sign_in(a, "ayse", "demo-ayse-1")
        time.sleep(1)
        signed_in_rss = rss(a)
        d = a.driver
        d.execute(WATCH_SENDS)
        box = d.find(".composer textarea")
        for n in range(sends):
            d.send_keys(box, f"ölçüm {n}\ue007")
            wait_until(lambda: d.execute(
                "arguments[1]((window.__sends[arguments[0]] || {}).t1 || null)", f"ölçüm {n}"), 10, 0.005)
        got = d.execute("arguments[0](window.__sends)")
        lat = [v["t1"] - v["t0"] for v in got.values() if "t1" in v]
        print(f"send -> sent mark: p50 {percentile(lat, 50):.1f} ms, p99 {percentile(lat, 99):.1f} ms "
              f"(n={len(lat)} of {sends})", flush=True)

        # Memory after sign-in, and after the soak.
        print(f"RSS after sign-in: zun {signed_in_rss[0] / 1024:.1f} MiB, WebKit processes "
              f"{signed_in_rss[1] / 1024:.1f} MiB", flush=True)
        token = server.control({"op": "token_of", "username": "mehmet"})["token"]
        ready = next(json.loads(f["text"]) for f in server.control({"op": "gateway_log"})["frames"]
                     if not f["fromClient"] and json.loads(f["text"]).get("op") == "ready")
        conn = http.client.HTTPConnection(*urllib.parse.urlsplit(server.url).netloc.split(":"), timeout=10)
        conn.request("GET", f"/v1/guilds/{ready['d']['guilds'][0]['id']}", headers={"Authorization": "Bearer " + token})
        guild = json.loads(conn.getresponse().read())
        conn.close()
        channel = next(c["id"] for c in guild["channels"] if c["name"] == "genel")
        before = rss(a)
        poster = Poster(server.url, token, channel)
        worker = threading.Thread(target=poster.run, args=(soak, rate))
        worker.start()
        worker.join()
        time.sleep(5)  # the last events settle
        after = rss(a)
        grow = [(y - x) / x * 100 if x else 0.0 for x, y in zip(before, after)]
        print(f"soak: {poster.sent} messages in {soak:.0f} s ({poster.sent / soak:.0f}/s, {poster.failed} failed)")
        print(f"RSS after the soak: zun {after[0] / 1024:.1f} MiB ({grow[0]:+.1f} %), WebKit processes "
              f"{after[1] / 1024:.1f} MiB ({grow[1]:+.1f} %)", flush=True)
    finally:
        env.stop()
        for p in profiles:
            p.remove()


if __name__ == "__main__":
    main()
