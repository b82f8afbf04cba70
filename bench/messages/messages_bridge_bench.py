"""send_message -> messageAck through the page's transport in the real zun under Xvfb,
against zun-chat-server on loopback: from the page's fetch of send_message to the
messageAck event reaching the page, p50/p99; and the command's own answer (the nonce).

    messages_bridge_bench.py ZUN_BIN ZUN_CHAT_SERVER [sends]
"""

import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import DEMO_SCENARIO, E2E  # noqa: E402

SENDS = """
const [channel, n, done] = arguments;
const waiting = new Map(), acked = new Set();
const seen = [];
seen.push = function (e) {
  Array.prototype.push.call(this, e);
  if (e[0] === 'client://event' && e[1].type === 'messageAck') {
    const nonce = e[1].data.nonce, resolve = waiting.get(nonce);
    if (resolve) { waiting.delete(nonce); resolve(); } else { acked.add(nonce); }
  }
  return this.length;
};
window.__zunTestEvents = seen;
(async () => {
  const acks = [], answers = [];
  for (let i = 0; i < n; ++i) {
    const t = performance.now();
    const r = await fetch('/__ipc/send_message', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                  body: JSON.stringify({channelId: channel, content: 'bench ' + i})});
    const {nonce} = await r.json();
    answers.push(performance.now() - t);
    if (!acked.delete(nonce)) await new Promise((resolve) => waiting.set(nonce, resolve));
    acks.push(performance.now() - t);
    seen.length = 0;
  }
  const pct = (v, p) => { const s = [...v].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
  done({sends: n, ackP50: pct(acks, 0.5), ackP99: pct(acks, 0.99), ackMax: pct(acks, 1),
        answerP50: pct(answers, 0.5), answerP99: pct(answers, 0.99)});
})().catch((e) => done({error: String(e)}));
"""


def main():
    zun, chat_server = sys.argv[1], sys.argv[2]
    sends = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    env = E2E(zun, chat_server)
    try:
        server = env.chat_server("--scenario", DEMO_SCENARIO)
        client = env.client(server.url)
        ok, session = client.invoke("zun_test_sign_in",
                                    {"serverUrl": server.url, "username": "ayse", "password": "demo-ayse-1"})
        assert ok, session
        token = server.control({"op": "token_of", "username": "ayse"})["token"]
        req = urllib.request.Request(server.url + "/v1/guilds", data=b'{"name":"bench"}', method="POST",
                                     headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            guild = json.loads(r.read())
        channel = next(ch["id"] for ch in guild["channels"] if ch["name"] == "general")
        client.invoke("send_message", {"channelId": channel, "content": "warm-up"})
        result = client.driver.execute(SENDS, channel, sends)
        if "error" in result:
            raise RuntimeError(result["error"])
        print(f"send_message -> messageAck through the page's transport ({result['sends']} sends): "
              f"p50 {result['ackP50']:.3f} ms  p99 {result['ackP99']:.3f} ms  max {result['ackMax']:.3f} ms")
        print(f"send_message answered (the nonce) in the page: "
              f"p50 {result['answerP50']:.3f} ms  p99 {result['answerP99']:.3f} ms")
    finally:
        env.stop()


if __name__ == "__main__":
    main()
