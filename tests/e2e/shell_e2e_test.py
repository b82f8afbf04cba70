"""The desktop integration commands end to end: links opened by a stand-in default browser,
notifications received by a stand-in notification service on a private bus, and the main
window's attention, full screen and close-to-tray seen through X (xprop, xwininfo)."""

import json
import os
import subprocess
import time
import unittest

from harness import on_private_bus, E2E, alive, wait_until

on_private_bus(__file__)
ENV = None
RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> "$(dirname "$0")/opened.txt"
"""
LINKS = [
    "https://example.com", "  https://example.com/a  ", "\nhttps://example.com\r\n", "HTTPS://EXAMPLE.COM/Path",
    "HtTp://Example.Com", "https://example.com/a b/c d", "https://b\u00fccher.de/", "https://\u4f8b\u3048.jp",
    "http://0x7f.0.0.1", "http://2130706433", "http://[2001:DB8::1]:443/", "https://example.com/?q=a b",
    "https://example.com/a/../b/./c", "http://example.com:80/", "https://example.com/<script>",
]
NOT_LINKS = ["http://", "example.com/x", "", "   ", "http://[1::2::3]", "https://exa mple.com"]
OTHER_SCHEMES = ["mailto:ali@example.com", "file:///etc/passwd", "ftp://example.com/f", "javascript:alert(1)"]


def node_hrefs(inputs):
    script = ("const ws=/^[\\u0009-\\u000d\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f"
              "\\u3000]+|[\\u0009-\\u000d\\u0020\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f"
              "\\u3000]+$/gu;"
              "const inputs=JSON.parse(require('fs').readFileSync(0,'utf8'));"
              "console.log(JSON.stringify(inputs.map((i)=>new URL(i.replace(ws,'')).href)));")
    done = subprocess.run(["node", "-e", script], input=json.dumps(inputs), capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def with_browser(profile):
    apps = profile.path("data", "applications")
    os.makedirs(apps)
    recorder = profile.path("data", "record-open.sh")
    with open(recorder, "w") as f:
        f.write(RECORDER)
    os.chmod(recorder, 0o755)
    with open(os.path.join(apps, "zun-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=" + recorder + " %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    with open(profile.path("config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=zun-browser.desktop\n"
                "x-scheme-handler/https=zun-browser.desktop\n")


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


def bus_env():
    return {"DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"], "ZUN_LOG": "debug"}


class Services:
    def __init__(self, *which):
        self.proc = subprocess.Popen([os.environ["ZUN_BUS_SERVICES"], *which], stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "ready"

    def line(self):
        return self.proc.stdout.readline().rstrip("\n")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


class LinksAndNotifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ENV.chat_server()
        cls.client = ENV.client(cls.server.url, env=bus_env(), prepare=with_browser)

    def opened(self):
        path = self.client.profile.path("data", "opened.txt")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def refusal(self, text):
        ok, error = self.client.invoke("open_link", {"url": text})
        self.assertFalse(ok, text)
        self.assertEqual((error["code"], len(error["errors"]), error["errors"][0]["field"]), (40000, 1, "url"))
        return error["errors"][0]["message"]

    def test_web_links_reach_the_browser_as_a_browser_parses_them(self):
        for link in LINKS:
            self.assertEqual(self.client.invoke("open_link", {"url": link}), (True, None), link)
        wanted = node_hrefs(LINKS)
        self.assertTrue(wait_until(lambda: len(self.opened()) >= len(wanted), 30, 0.1), self.opened())
        self.assertEqual(sorted(self.opened()), sorted(wanted))

    def test_other_texts_are_refused(self):
        for text in NOT_LINKS:
            self.assertEqual(self.refusal(text), "not a link", text)
        for text in OTHER_SCHEMES:
            self.assertEqual(self.refusal(text), "only web links open", text)
        ok, error = self.client.invoke("open_link", {"url": 5})
        self.assertFalse(ok)
        self.assertIn("invalid args `url` for command `open_link`", error)

    def test_notifications_carry_the_texts_as_plain_text(self):
        service = Services("--notifications")
        try:
            self.assertEqual(self.client.invoke("notify", {"title": "Ayşe", "body": "<b>x</b> & y"}), (True, None))
            self.assertEqual(service.line(), "notify Zun\tAyşe\t&lt;b&gt;x&lt;/b&gt; &amp; y")
            self.assertEqual(self.client.invoke("notify", {"title": "", "body": ""}), (True, None))
            self.assertEqual(service.line(), "notify Zun\t\t")
        finally:
            service.stop()

    def test_permissions_are_granted(self):
        self.assertEqual(self.client.invoke("get_permissions"), (True, {"screen": True, "input": True}))
        for kind in ("screen", "input", "x", ""):
            self.assertEqual(self.client.invoke("request_permission", {"kind": kind}), (True, True))
        ok, error = self.client.invoke("request_permission", {"kind": 3})
        self.assertFalse(ok)
        self.assertIn("invalid args `kind` for command `request_permission`", error)


class WithoutDesktopServices(unittest.TestCase):
    def test_no_browser_and_no_notification_service_still_answer_null(self):
        client = ENV.client(ENV.chat_server().url, env=bus_env())
        self.assertEqual(client.invoke("open_link", {"url": "https://example.com"}), (True, None))
        self.assertEqual(client.invoke("notify", {"title": "t", "body": "b"}), (True, None))
        self.assertTrue(wait_until(lambda: "opening a link failed (" in client.log(), 10, 0.1), client.log())
        self.assertTrue(wait_until(lambda: "notification failed: " in client.log(), 10, 0.1), client.log())


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = ENV.x
        cls.tray = subprocess.Popen([os.environ["ZUN_TRAY_HOST"]], stdout=subprocess.PIPE, text=True,
                                    env=dict(os.environ))
        assert cls.tray.stdout.readline().strip() == "ready"
        cls.client = ENV.client(ENV.chat_server().url, env=bus_env())
        cls.wid = cls.x.wait_window(cls.client.pid)

    @classmethod
    def tearDownClass(cls):
        cls.tray.terminate()
        cls.tray.wait(10)

    def state(self):
        return self.x.run(["xprop", "-id", str(self.wid), "_NET_WM_STATE", "WM_HINTS"])

    def test_1_attention_brings_the_window_forward(self):
        other = subprocess.Popen(["xmessage", "-title", "zun-other-window", "-geometry", "+50+50", "other window"],
                                 env=self.x.env())
        try:
            other_wid = wait_until(lambda: [int(w) for w in self.x.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^zun-other-window$"]).split()], 10, 0.1)
            self.assertTrue(other_wid)
            self.x.run(["xdotool", "windowminimize", str(self.wid)])
            self.assertTrue(wait_until(lambda: not self.x.geometry(self.wid)["mapped"], 10, 0.1))
            self.x.run(["xdotool", "windowactivate", "--sync", str(other_wid[0])])
            self.assertEqual(self.client.invoke("request_attention"), (True, None))
            self.assertTrue(wait_until(lambda: self.x.geometry(self.wid)["mapped"], 10, 0.1))
            # Urgent until it has the focus; once it has, the mark is gone.
            urgent = lambda s: "_NET_WM_STATE_DEMANDS_ATTENTION" in s or "Urgency" in s  # noqa: E731
            self.assertTrue(wait_until(lambda: urgent(self.state()) or self.x.active_window() == self.wid, 10, 0.1))
            self.x.run(["xdotool", "windowactivate", "--sync", str(self.wid)])
            self.assertTrue(wait_until(lambda: not urgent(self.state()), 10, 0.1), self.state())
            # Asked again while it is the active window: no urgency at all.
            self.assertEqual(self.client.invoke("request_attention"), (True, None))
            time.sleep(0.5)
            self.assertFalse(urgent(self.state()), self.state())
        finally:
            other.terminate()
            other.wait(10)

    def test_2_full_screen_and_back(self):
        before = self.x.geometry(self.wid)
        self.assertEqual(self.client.invoke("set_fullscreen", {"enabled": True}), (True, None))
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in self.state(), 10, 0.1), self.state())
        self.assertTrue(wait_until(lambda: (self.x.geometry(self.wid)["width"], self.x.geometry(self.wid)["height"])
                                   == (1920, 1080), 10, 0.1), self.x.geometry(self.wid))
        self.assertEqual(self.client.invoke("set_fullscreen", {"enabled": False}), (True, None))
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.state(), 10, 0.1))
        size = lambda g: (g["width"], g["height"])  # noqa: E731
        self.assertTrue(wait_until(lambda: size(self.x.geometry(self.wid)) == size(before), 10, 0.1))

    def test_3_close_hides_then_after_opting_out_exits(self):
        close = os.environ["ZUN_X_CLOSE"]
        subprocess.run([close, str(self.wid)], env=self.x.env(), check=True)
        self.assertTrue(wait_until(lambda: not self.x.geometry(self.wid)["mapped"], 10, 0.1))
        self.assertTrue(alive(self.client.pid))
        # Shown again (as the tray's item would) by the attention request.
        self.assertEqual(self.client.invoke("request_attention"), (True, None))
        self.assertTrue(wait_until(lambda: self.x.geometry(self.wid)["mapped"], 10, 0.1))
        self.assertEqual(self.client.invoke("set_close_to_tray", {"enabled": False}), (True, None))
        subprocess.run([close, str(self.wid)], env=self.x.env(), check=True)
        self.assertEqual(self.client.proc.wait(10), 0)


class NoMainWindow(unittest.TestCase):
    def test_window_commands_do_nothing_without_a_main_window(self):
        client = ENV.client(ENV.chat_server().url, env=bus_env())
        wid = ENV.x.wait_window(client.pid)
        before = ENV.x.geometry(wid)
        self.assertEqual(client.invoke("zun_test_forget_main"), (True, None))
        self.assertEqual(client.invoke("set_fullscreen", {"enabled": True}), (True, None))
        self.assertEqual(client.invoke("request_attention"), (True, None))
        time.sleep(1)
        state = ENV.x.run(["xprop", "-id", str(wid), "_NET_WM_STATE"])
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", state)
        self.assertEqual(ENV.x.geometry(wid), before)


if __name__ == "__main__":
    unittest.main()
