"""./run.sh --smoke: signs a demo user in through the page, as the end-to-end tests do, and
prints the outcome. Runs on the caller's X display with a throwaway profile.

    smoke_sign_in.py ZUN SERVER_URL DISPLAY USERNAME PASSWORD
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class Display:
    def __init__(self, display):
        self.display = display

    def env(self, **extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display}
        # An X server with access control (xvfb-run) lets in only holders of its cookie.
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            if os.environ.get(name):
                env[name] = os.environ[name]
        env.update(extra)
        return env


def main():
    zun, url, display, username, password = sys.argv[1:6]
    client = harness.Client(Display(display), zun, url)
    try:
        ok, value = client.invoke("login", {"serverUrl": url, "username": username, "password": password})
    finally:
        client.stop()
    if not ok:
        print(f"smoke: sign-in failed: {value}")
        return 1
    print(f"smoke: signed in as {value['username']} at {value['serverUrl']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
