"""The real `zun` with a push-to-talk binding in its preferences: the bound key, pressed
while the program runs, shows up in its debug log as push-to-talk true and then false,
and no line names a key. Run by CTest with ZUN_BIN and ZUN_XHARNESS_DIR set."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.environ["ZUN_XHARNESS_DIR"])
from xharness import Profile, XServer, Zun, wait_until  # noqa: E402

ZUN = os.environ["ZUN_BIN"]
X = XServer()

PREFERENCES = {
    "audio": {"inputDevice": None, "outputDevice": None, "echoCancellation": True,
              "noiseSuppression": "standard", "autoGain": True, "highPass": True,
              "gate": {"mode": "auto"}, "inputGain": 1.0, "outputVolume": 1.0, "effectsVolume": 0.6},
    "selfMute": False, "selfDeaf": False, "userVolumes": {},
    "pttBinding": {"code": "ControlRight", "label": "Sağ Ctrl"},
}


def setUpModule():
    X.start()


def tearDownModule():
    X.stop()


class PushToTalkEndToEnd(unittest.TestCase):
    def test_bound_key_drives_push_to_talk_and_no_line_names_a_key(self):
        profile = Profile()
        self.addCleanup(profile.remove)
        os.makedirs(profile.path("config", "Zun"), mode=0o700)
        with open(profile.path("config", "Zun", "preferences.json"), "w") as f:
            json.dump(PREFERENCES, f, ensure_ascii=False, indent=2)
        zun = Zun(X, ZUN, profile, args=["--test-no-page"], env={"ZUN_LOG": "info,zun_desktop::input=debug"})
        self.addCleanup(zun.kill)
        X.wait_window(zun.pid)

        def ptt_lines():
            return [line.split("push-to-talk ", 1)[1].strip() for line in zun.stderr().splitlines()
                    if "push-to-talk true" in line or "push-to-talk false" in line]

        # The hook thread starts on its own time: press until the first press is seen.
        def press_once():
            X.run(["xdotool", "keydown", "Control_R"], check=True)
            X.run(["xdotool", "keyup", "Control_R"], check=True)
            return wait_until(lambda: len(ptt_lines()) >= 2, 1.0)

        self.assertTrue(wait_until(press_once, 20, 0), zun.stderr())
        lines = ptt_lines()
        self.assertEqual(lines[:2], ["true", "false"])
        self.assertEqual(lines, ["true", "false"] * (len(lines) // 2))

        zun.signal()
        zun.wait(30)
        log = zun.stderr() + zun.stdout()
        for name in ("Control", "Ctrl", "keycode", "Sağ"):
            self.assertNotIn(name, log)


if __name__ == "__main__":
    unittest.main()
