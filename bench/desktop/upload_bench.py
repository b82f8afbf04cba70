"""Attachment uploads from the page through zun to the fake service (which counts and hashes
the body instead of keeping it), beside `curl -T` sending a file of the same size: MB/s of
each, and how far zun's peak resident memory grows during the upload (the page sends a large
body in parts of a MiB; the bridge appends them to a spool file the upload reads in chunks).

    python3 upload_bench.py <zun> <zun-chat-server> [megabytes ...]   (default: 10 500)"""

import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
os.environ["ZUN_BIN"], os.environ["ZUN_CHAT_SERVER"] = sys.argv[1], sys.argv[2]
from harness import DEMO_SCENARIO, E2E  # noqa: E402

# In the page: a file of `size` bytes made there, then uploaded as the page does; answers
# [ok, value, seconds]. With the channel "-" the command refuses the header once the body is
# in: the page-to-program transport alone.
SEND = """
const [size, channel, done] = arguments;
const body = new Uint8Array(size);
for (let i = 0; i < size; i += 4096) body[i] = i & 0xff;
const file = new File([body], 'big.bin');
const t0 = performance.now();
window.__zunBackend.uploadAttachment(channel, file, 'bench')
  .then((a) => done([true, a, (performance.now() - t0) / 1000]), (e) => done([false, e, (performance.now() - t0) / 1000]));
"""


def find(value, key, wanted):
    out = []
    if isinstance(value, dict):
        if value.get(key) == wanted:
            out.append(value)
        for v in value.values():
            out += find(v, key, wanted)
    elif isinstance(value, list):
        for v in value:
            out += find(v, key, wanted)
    return out


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


def rss_mb(pid, key="VmRSS:"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) / 1024
    return 0.0


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    sizes = [int(a) for a in sys.argv[3:]] or [10, 500]
    env = E2E()
    try:
        server = env.chat_server("--scenario", DEMO_SCENARIO, "--count-bodies-from", str(1 << 20))
        for key in ("max_file_size_bytes", "storage_quota_bytes"):
            server.control({"op": "plan_limit", "plan": "free", "key": key, "value": None})
        token = server.control({"op": "token_of", "username": "ayse"})["token"]
        auth = {"Content-Type": "application/json", "Authorization": "Bearer " + token}
        req = urllib.request.Request(server.url + "/v1/guilds", data=b'{"name":"bench"}', method="POST", headers=auth)
        with urllib.request.urlopen(req, timeout=10) as r:
            snapshot = json.loads(r.read())
        guild = find(snapshot, "name", "bench")[0]["id"]
        channel = [c for c in find(snapshot, "guildId", guild) if "name" in c][0]["id"]
        client = env.client(server.url)
        ok, _ = client.invoke("zun_test_sign_in",
                              {"serverUrl": server.url, "username": "ayse", "password": "demo-ayse-1"})
        assert ok
        url = f"{server.url}/v1/channels/{channel}/attachments"
        for megabytes in sizes:
            size = megabytes * 1024 * 1024
            _, _, transport_s = client.driver.execute(SEND, size, "-")
            reset_peak(client.pid)
            before = rss_mb(client.pid)
            ok, answer, zun_s = client.driver.execute(SEND, size, channel)
            assert ok, answer
            assert answer["sizeBytes"] == size, answer
            after = peak_rss_mb(client.pid)
            with tempfile.NamedTemporaryFile() as f:
                f.truncate(size)
                t0 = time.monotonic()
                subprocess.run(["curl", "-s", "-o", "/dev/null", "-T", f.name, "-X", "POST", "-H",
                                "Authorization: Bearer " + token, "-H", "Content-Type: application/octet-stream",
                                "-H", "X-Filename: big.bin", url], check=True)
                curl_s = time.monotonic() - t0
            print(f"upload of {megabytes} MB: zun {megabytes / zun_s:.0f} MB/s, curl -T {megabytes / curl_s:.0f} MB/s, "
                  f"ratio {curl_s / zun_s:.2f}; of zun's {zun_s:.2f} s the page-to-program transport alone takes "
                  f"{transport_s:.2f} s (upload part {megabytes / max(zun_s - transport_s, 1e-3):.0f} MB/s); "
                  f"zun RSS {before:.1f} MB before, peak {after:.1f} MB during (+{after - before:.1f} MB)")
    finally:
        env.stop()


if __name__ == "__main__":
    main()
