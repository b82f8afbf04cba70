"""The bridge end to end: the real page, driven by WebDriver attached to `zun --automation`,
against `zun-chat-server --control`. Run by CTest with ZUN_BIN and ZUN_CHAT_SERVER set."""

import os
import socket
import subprocess
import time
import unittest

from harness import DEMO_SCENARIO, E2E, alive, free_port

ENV = None


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


class BridgeE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ENV.chat_server()
        cls.client = ENV.client(cls.server.url)

    def test_invoke_answers_through_the_real_page(self):
        self.assertEqual(self.client.invoke("zun_test_noop"), (True, None))
        self.assertEqual(self.client.invoke("Login"), (False, "Command Login not found"))
        ok, value = self.client.invoke("zun_test_echo", raw=b"\x00\x01abc\xff", headers={"x-kind": "avatar"})
        self.assertTrue(ok)
        self.assertEqual((value["size"], value["headers"]), (6, {"x-kind": "avatar"}))

    def test_the_sign_in_hook_starts_a_session_of_the_client_core(self):
        server = ENV.chat_server("--scenario", DEMO_SCENARIO)
        ok, session = self.client.invoke(
            "zun_test_sign_in", {"serverUrl": server.url, "username": "ayse", "password": "demo-ayse-1"})
        self.assertTrue(ok, session)
        self.assertEqual((session["username"], session["serverUrl"]), ("ayse", server.url))
        ok, error = self.client.invoke(
            "zun_test_sign_in", {"serverUrl": server.url, "username": "ayse", "password": "wrong"})
        self.assertFalse(ok)
        self.assertNotIn("wrong", str(error))

    def test_events_returns_the_client_event_payloads(self):
        self.client.invoke("zun_test_publish", {"events": [{"watching": {"userId": "5", "watching": True}}]})
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.client.events():
            time.sleep(0.05)
        self.assertEqual(self.client.events()[-1], {"type": "watching", "data": {"userId": "5", "watching": True}})

    def test_a_reload_mid_call_neither_crashes_nor_answers_twice(self):
        self.client.driver.execute(
            "fetch('/__ipc/zun_test_block', {method: 'POST', body: '{\"ms\":800}'}); arguments[0](null)")
        self.client.refresh()
        time.sleep(1.2)  # the old call's answer lands in the reloaded page's time
        self.assertTrue(alive(self.client.pid))
        self.assertNotIn("CRITICAL", self.client.log())
        self.assertEqual(self.client.invoke("zun_test_noop"), (True, None))

    def test_the_control_socket_scripts_faults_and_returns_the_log(self):
        self.assertEqual(self.server.control({"op": "clear_logs"}), {"ok": True})
        self.assertEqual(self.server.control({"op": "fault", "pattern": "GET /v1/users/@me", "status": 503,
                                              "code": 50000, "message": "down"}), {"ok": True})
        import urllib.request
        import urllib.error
        with self.assertRaises(urllib.error.HTTPError) as caught:
            urllib.request.urlopen(self.server.url + "/v1/users/@me", timeout=10)
        self.assertEqual(caught.exception.code, 503)
        log = self.server.control({"op": "request_log"})["requests"]
        self.assertEqual([(r["method"], r["path"], r["status"]) for r in log], [("GET", "/v1/users/@me", 503)])
        self.assertFalse(self.server.control({"op": "no_such_op"})["ok"])


class NormalStart(unittest.TestCase):
    def test_a_normal_start_refuses_automation(self):
        port = free_port()
        env = ENV.x.env(HOME=ENV.folder, WEBKIT_INSPECTOR_SERVER=f"127.0.0.1:{port}")
        proc = subprocess.Popen([ENV.zun, "--server", "http://127.0.0.1:9"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ENV.x.wait_window(proc.pid)
            with socket.socket() as s:
                self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0)
        finally:
            proc.terminate()
            proc.wait(10)


if __name__ == "__main__":
    unittest.main()
