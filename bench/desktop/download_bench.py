"""A large attachment download from the page through zun into the Downloads folder, beside
`curl -o` fetching the same URL: MB/s of each, and zun's peak resident memory before and
after (it must stay flat: the body is streamed to disk).

    python3 download_bench.py <zun> <zun-chat-server> [megabytes]"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
os.environ["ZUN_BIN"], os.environ["ZUN_CHAT_SERVER"] = sys.argv[1], sys.argv[2]
from harness import DEMO_SCENARIO, E2E  # noqa: E402


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    size = megabytes * 1024 * 1024
    env = E2E()
    try:
        server = env.chat_server("--scenario", DEMO_SCENARIO)

        def prepare(profile):
            folder = profile.path("home", "Downloads")
            os.makedirs(folder)
            with open(profile.path("config", "user-dirs.dirs"), "w") as f:
                f.write(f'XDG_DOWNLOAD_DIR="{folder}"\n')

        client = env.client(server.url, prepare=prepare)
        ok, _ = client.invoke("zun_test_sign_in",
                              {"serverUrl": server.url, "username": "ayse", "password": "demo-ayse-1"})
        assert ok
        url = f"{server.url}/v1/attachments/generated/{size}?seed=1"
        before = peak_rss_mb(client.pid)
        t0 = time.monotonic()
        ok, path = client.invoke("download_attachment", {"url": url, "filename": "big.bin"})
        zun_s = time.monotonic() - t0
        assert ok, path
        after = peak_rss_mb(client.pid)
        os.remove(path)
        with tempfile.TemporaryDirectory() as folder:
            t0 = time.monotonic()
            subprocess.run(["curl", "-s", "-o", os.path.join(folder, "big.bin"), url], check=True)
            curl_s = time.monotonic() - t0
        print(f"download of {megabytes} MB: zun {megabytes / zun_s:.0f} MB/s, curl -o {megabytes / curl_s:.0f} MB/s, "
              f"ratio {curl_s / zun_s:.2f}")
        print(f"zun peak RSS: {before:.1f} MB before, {after:.1f} MB after")
    finally:
        env.stop()


if __name__ == "__main__":
    main()
