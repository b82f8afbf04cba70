"""The idle monitor end to end: the real program under Xvfb with a 2 s threshold and a
100 ms period, signed in at the fake chat service; what it tells the server is read from the
service's gateway log."""

import json
import time
import unittest

from harness import DEMO_SCENARIO, E2E, alive, wait_until

ENV = None


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


class IdleE2E(unittest.TestCase):
    def frames(self, server, op):
        log = server.control({"op": "gateway_log"})["frames"]
        out = []
        for frame in log:
            if not frame["fromClient"]:
                continue
            body = json.loads(frame["text"])
            if body.get("op") == op:
                out.append(body.get("d", {}))
        return out

    def test_idle_reaches_the_server_once_per_change(self):
        server = ENV.chat_server("--scenario", DEMO_SCENARIO)
        client = ENV.client(server.url, "--test-idle=2000,100")
        # Idle before signing in: the identify says so.
        time.sleep(2.5)
        ok, session = client.invoke(
            "zun_test_sign_in", {"serverUrl": server.url, "username": "ayse", "password": "demo-ayse-1"})
        self.assertTrue(ok, session)
        self.assertTrue(wait_until(lambda: self.frames(server, "identify"), 10, 0.1))
        self.assertIs(self.frames(server, "identify")[0].get("idle"), True)
        time.sleep(1)
        # The connection may repeat the flag it identified with; nothing says "not idle".
        settled = self.frames(server, "updatePresence")
        self.assertNotIn({"idle": False}, settled)
        # Input: exactly one "not idle", however many passes follow.
        ENV.x.run(["xdotool", "mousemove", "10", "10"])
        self.assertTrue(wait_until(lambda: len(self.frames(server, "updatePresence")) > len(settled), 5, 0.05))
        time.sleep(0.5)
        self.assertEqual(self.frames(server, "updatePresence")[len(settled):], [{"idle": False}])
        # Two seconds without input: exactly one "idle".
        time.sleep(3)
        self.assertEqual(self.frames(server, "updatePresence")[len(settled):], [{"idle": False}, {"idle": True}])


if __name__ == "__main__":
    unittest.main()
