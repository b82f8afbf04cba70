"""The session commands end to end: the page's calls over the real transport to the handlers,
then to `zun-chat-server` (`--tls --ca-file` for the https rows), with the session kept in the
keyring of the session bus this test runs in (keyring_session.sh). Run by CTest with ZUN_BIN and
ZUN_CHAT_SERVER set.

Rows that need a live gateway connection (identify, the gateway log, the connection count) skip
when this build's sessions start no gateway connection."""

import json
import os
import re
import socket
import subprocess
import sys
import time
import unittest

import harness
from harness import E2E, ChatServer, alive, free_port

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "apps", "desktop", "tests", "gui"))
from xharness import wait_until  # noqa: E402

ENV = None
ANN = ("ann", " pw-ann-1 ")
BEA = ("bea", "bea-secret-1")
# Every answer and event the page got, and the secrets none of them may hold.
SEEN = []
SECRETS = set()
LOGS = []  # the logs of clients stopped before the end


KEYRING_SESSION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "client-core", "tests", "storage",
                               "keyring_session.sh")


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    if ENV is None:
        return
    logs = LOGS + [c.log() for c in ENV.clients if os.path.exists(c.profile.path("zun.out"))]
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"
    leaked = [s for s in SECRETS if any(s in text for text in logs + [json.dumps(v) for v in SEEN])]
    assert not leaked, "a password or token reached a log, an answer or an event"


class KeyringX:
    """The harness's X server, with this test's session bus added to each client's environment."""

    def __init__(self, x):
        self.x = x

    def env(self, **extra):
        env = self.x.env(**extra)
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        return env


class KeptProfile(harness.Profile):
    """A profile that outlives its client, for a second start on the same stored session."""

    def remove(self):
        pass

    def drop(self):
        harness.Profile.remove(self)


def stop_client(client):
    LOGS.append(client.log())
    client.stop()
    ENV.clients.remove(client)


def start_client(server_url, profile=None, ca_file=None):
    extra = ("--test-ca-file", ca_file) if ca_file else ()
    real = harness.Profile
    if profile is not None:
        harness.Profile = lambda: profile
    try:
        client = harness.Client(KeyringX(ENV.x), ENV.zun, server_url, extra)
    finally:
        harness.Profile = real
    ENV.clients.append(client)
    return client


class TlsChatServer(ChatServer):
    """zun-chat-server --tls, its CA written to a file."""

    def __init__(self, binary, folder):
        self.ca_file = os.path.join(folder, f"ca-{time.monotonic_ns()}.pem")
        self.socket_path = os.path.join(folder, f"control-{time.monotonic_ns()}.sock")
        self.proc = subprocess.Popen([binary, "--tls", "--ca-file", self.ca_file, "--control", self.socket_path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.pid = self.proc.pid
        self.url = self.proc.stdout.readline().strip()
        self.gateway_url = self.proc.stdout.readline().strip()
        if not self.url.startswith("https://127.0.0.1:"):
            raise RuntimeError("zun-chat-server --tls did not start")
        self.conn = socket.socket(socket.AF_UNIX)
        self.conn.connect(self.socket_path)
        self.reader = self.conn.makefile("r")


def new_server(tls=False):
    server = TlsChatServer(ENV.chat_server_bin, ENV.folder) if tls else ChatServer(ENV.chat_server_bin, ENV.folder)
    ENV.servers.append(server)
    users = [{"username": u, "password": p, "email": f"{u}@example.test"} for u, p in (ANN, BEA)]
    assert server.control({"op": "scenario", "scenario": {"users": users}})["ok"]
    for user, password in (ANN, BEA):
        SECRETS.add(password)
    return server


def call(client, name, args=None):
    ok, value = client.invoke(name, args)
    SEEN.append(value)
    return ok, value


def events(client):
    got = client.events()
    SEEN.extend(got)
    return got


def login(client, server, user=ANN, url=None):
    return call(client, "login", {"serverUrl": url or server.url, "username": user[0], "password": user[1]})


def requests(server, method=None, path=None):
    log = server.control({"op": "request_log"})["requests"]
    return [r for r in log if (method is None or r["method"] == method) and (path is None or r["path"] == path)]


def keyring_entry(client):
    """The stored token of the client's profile, or None (`secret-tool lookup` exits 1)."""
    done = subprocess.run(["secret-tool", "search", "--all", "account", "session"], capture_output=True, text=True)
    # The attributes come on standard error, the secrets on standard output.
    for profile in re.findall(r"attribute\.profile = (.*)", done.stderr):
        if profile.startswith(client.profile.root):
            found = subprocess.run(["secret-tool", "lookup", "account", "session", "profile", profile],
                                   capture_output=True, text=True)
            if found.returncode == 0:
                SECRETS.add(found.stdout)
                return found.stdout
    return None


def session_files(client):
    found = []
    for folder, _, files in os.walk(client.profile.root):
        found += [os.path.join(folder, f) for f in files if f == "session.json"]
    return found


def lock_keyring():
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                    "['/org/freedesktop/secrets/aliases/default']"], check=True, capture_output=True)


def keyring_locked():
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                           "/org/freedesktop/secrets/aliases/default", "--method",
                           "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"],
                          capture_output=True, text=True)
    return "true" in done.stdout or done.returncode != 0


def unlock_keyring():
    subprocess.run(["gnome-keyring-daemon", "--replace", "--unlock", "--components=secrets"],
                   input=os.environ["ZUN_TEST_KEYRING_PASSWORD"], text=True, capture_output=True, check=True)
    assert wait_until(lambda: not keyring_locked(), 10, 0.05), "the keyring did not come back unlocked"


def gateway_up(server, count=1, timeout=10):
    """Waits for `count` gateway connections at the service; skips the row when this build's
    sessions start none."""
    if wait_until(lambda: server.control({"op": "gateway_connections"})["count"] == count, timeout, 0.1):
        return
    if server.control({"op": "gateway_connections"})["count"] == 0:
        raise unittest.SkipTest("no gateway connection in this build")
    raise AssertionError("gateway connections: %d" % server.control({"op": "gateway_connections"})["count"])


class SessionCase(unittest.TestCase):
    """One service and one client; every test starts signed out with nothing stored."""

    @classmethod
    def setUpClass(cls):
        cls.server = new_server()
        cls.client = start_client(cls.server.url)

    def setUp(self):
        self.assertEqual(call(self.client, "logout"), (True, None))
        self.server.control({"op": "clear_faults"})
        self.server.control({"op": "clear_logs"})
        self.client.refresh()


class SignIn(SessionCase):
    def test_login_trims_the_user_name_and_keeps_the_password(self):
        SECRETS.add(" pw ")
        ok, error = login(self.client, self.server, ("  ann  ", " pw "))
        self.assertEqual((ok, error["code"]), (False, 40100))
        ok, info = login(self.client, self.server, ("  ann  ", ANN[1]))
        self.assertTrue(ok, info)
        sent = requests(self.server, "POST", "/v1/auth/login")
        self.assertEqual([json.loads(r["body"]) for r in sent],
                         [{"username": "ann", "password": " pw "}, {"username": "ann", "password": ANN[1]}])
        self.assertNotIn("authorization", sent[0]["headers"])
        self.assertEqual(info["username"], "ann")
        self.assertEqual(info["serverUrl"], self.server.url)
        self.assertEqual(list(info)[-1], "serverUrl")
        self.assertTrue(keyring_entry(self.client))
        self.assertTrue(wait_until(lambda: any(e["type"] == "connection" and e["data"]["state"] == "connecting"
                                               for e in events(self.client)), 10, 0.1))

    def test_invalid_server_urls_send_nothing(self):
        for url, reason in (("ftp://x", "unsupported scheme ftp"), ("", "empty"),
                            ("https://u:p@x", "credentials in the URL")):
            ok, error = call(self.client, "login", {"serverUrl": url, "username": "ann", "password": "pw"})
            self.assertFalse(ok)
            self.assertEqual(error, {"code": 10004, "message": "invalid server URL: " + reason})
        self.assertEqual(requests(self.server), [])
        self.assertEqual(call(self.client, "session_restore"), (True, None))

    def test_a_wrong_password_while_signed_in_keeps_the_session(self):
        ok, info = login(self.client, self.server)
        self.assertTrue(ok, info)
        ok, error = login(self.client, self.server, ("ann", "wrong"))
        self.assertEqual((ok, error["code"]), (False, 40100))
        stored = keyring_entry(self.client)
        self.assertTrue(stored)
        self.assertEqual(call(self.client, "session_restore"), (True, info))
        self.assertEqual(keyring_entry(self.client), stored)
        self.assertEqual(requests(self.server, "POST", "/v1/auth/logout"), [])

    def test_an_answer_that_is_no_auth_response_stores_nothing(self):
        self.server.control({"op": "fault", "pattern": "POST /v1/auth/login", "status": 200, "body": "notJson"})
        ok, error = login(self.client, self.server)
        self.assertFalse(ok)
        self.assertEqual(error["code"], 10005)
        self.assertTrue(error["message"].startswith("unexpected server response: "))
        self.assertEqual(session_files(self.client), [])
        self.assertIsNone(keyring_entry(self.client))
        self.assertEqual(call(self.client, "session_restore"), (True, None))

    def test_register_sends_no_blank_invite_code(self):
        for n, extra in enumerate(({"inviteCode": "   "}, {})):
            user = f"new{n}"
            SECRETS.add("reg-secret-1")
            ok, info = call(self.client, "register", dict({"serverUrl": self.server.url, "username": user,
                                                           "email": "", "password": "reg-secret-1"}, **extra))
            body = json.loads(requests(self.server, "POST", "/v1/auth/register")[-1]["body"])
            self.assertEqual(body, {"username": user, "email": "", "password": "reg-secret-1", "displayName": None})
            self.assertNotIn("inviteCode", body)

    def test_a_locked_keyring_still_signs_in_with_an_error_event(self):
        lock_keyring()
        try:
            ok, info = login(self.client, self.server)
            self.assertTrue(ok, info)
            self.assertTrue(wait_until(lambda: any(e["type"] == "error" for e in events(self.client)), 10, 0.1))
        finally:
            unlock_keyring()

    def test_signing_in_elsewhere_logs_out_of_the_first_server_first(self):
        other = new_server()
        self.assertTrue(login(self.client, self.server)[0])
        first_token = keyring_entry(self.client)
        ok, info = login(self.client, other, BEA)
        self.assertTrue(ok, info)
        self.assertEqual(info["serverUrl"], other.url)
        logouts = requests(self.server, "POST", "/v1/auth/logout")
        self.assertEqual([r["headers"].get("authorization") for r in logouts], ["Bearer " + first_token])
        gateway_up(other)
        identify = [f for f in other.control({"op": "gateway_log"})["frames"]
                    if f["fromClient"] and '"op":"identify"' in f["text"].replace(" ", "")]
        self.assertTrue(identify)


class Https(unittest.TestCase):
    def test_a_schemeless_address_is_reached_over_https(self):
        server = new_server(tls=True)
        hostport = server.url[len("https://"):]
        client = start_client(server.url, ca_file=server.ca_file)
        ok, info = login(client, server, url=hostport)
        self.assertTrue(ok, info)
        self.assertEqual(info["serverUrl"], "https://" + hostport)
        self.assertEqual(len(requests(server, "POST", "/v1/auth/login")), 1)


class Restore(unittest.TestCase):
    """Each row: a sign-in on one start of zun, the stored state shaped, a second start."""

    @classmethod
    def setUpClass(cls):
        cls.server = new_server()

    def setUp(self):
        self.server.control({"op": "clear_faults"})
        self.profile = KeptProfile()
        first = start_client(self.server.url, self.profile)
        ok, self.info = login(first, self.server)
        self.assertTrue(ok, self.info)
        stop_client(first)
        self.server.control({"op": "clear_logs"})

    def tearDown(self):
        client = getattr(self, "client", None)
        if client in ENV.clients:
            stop_client(client)
        self.profile.drop()

    def session_file(self):
        files = [f for f in session_files_of(self.profile)]
        self.assertEqual(len(files), 1)
        return files[0]

    def shape(self, drop_user=False, server_url=None, text=None):
        path = self.session_file()
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
            return
        with open(path) as f:
            stored = json.load(f)
        if drop_user:
            stored.pop("user", None)
        if server_url is not None:
            stored["serverUrl"] = server_url
        with open(path, "w") as f:
            json.dump(stored, f)

    def restore(self):
        client = start_client(self.server.url, self.profile)
        self.client = client
        return call(client, "session_restore")

    def test_a_stored_user_comes_back_without_a_request(self):
        self.assertEqual(self.restore(), (True, self.info))
        self.assertEqual(requests(self.server, path="/v1/users/@me"), [])
        self.assertEqual(session_requests(self.server), [])
        gateway_up(self.server)

    def test_a_live_session_is_answered_as_it_is(self):
        self.assertEqual(self.restore(), (True, self.info))
        self.server.control({"op": "clear_logs"})
        self.assertEqual(call(self.client, "session_restore"), (True, self.info))
        self.assertEqual(session_requests(self.server), [])

    def test_nothing_usable_stored_is_null(self):
        self.shape(text="{not json")
        self.client = start_client(self.server.url, self.profile)
        # The page asks once by itself as it loads; then one call, one warning.
        warnings = lambda: len(re.findall(r"ignoring unreadable", self.client.log()))  # noqa: E731
        wait_until(lambda: warnings() >= 1, 5, 0.1)
        before = warnings()
        self.assertEqual(call(self.client, "session_restore"), (True, None))
        self.assertEqual(warnings(), before + 1)

    def test_no_keyring_entry_is_null(self):
        subprocess.run(["secret-tool", "clear", "account", "session"], check=True)
        self.assertEqual(self.restore(), (True, None))
        self.assertEqual(requests(self.server), [])

    def test_without_a_user_the_server_decides(self):
        rows = [
            ({"status": 401, "code": 40100, "message": "unauthorized"}, (True, None), False),
            ({"status": 401, "body": "empty"}, None, True),
            ({"status": 500, "code": 50000, "message": "boom"}, (False, {"code": 50000, "message": "boom"}), True),
        ]
        for fault, expected, kept in rows:
            with self.subTest(fault=fault):
                self.shape(drop_user=True)
                # The page's own restore as it loads meets the same answer.
                self.server.control(dict({"op": "fault", "pattern": "GET /v1/users/@me", "times": 100}, **fault))
                ok, value = self.restore()
                if expected is not None:
                    self.assertEqual((ok, value), expected)
                else:
                    self.assertFalse(ok)
                    self.assertNotEqual(value.get("code"), 40100)
                self.assertEqual(bool(session_files_of(self.profile)), kept)
                self.server.control({"op": "clear_faults"})
                stop_client(self.client)
                if not kept:
                    break

    def test_without_a_user_and_the_server_down_it_is_kept(self):
        self.shape(drop_user=True, server_url="http://127.0.0.1:%d" % free_port())
        ok, error = self.restore()
        self.assertEqual((ok, error["code"]), (False, 10001))
        self.assertTrue(session_files_of(self.profile))
        # Signing out forgets it all the same.
        self.assertEqual(call(self.client, "logout"), (True, None))
        self.assertEqual(session_files_of(self.profile), [])
        self.assertIsNone(keyring_entry(self.client))

    def test_an_invalid_stored_url_is_cleared(self):
        self.shape(server_url="ftp://somewhere")
        self.assertEqual(self.restore(), (True, None))
        self.assertEqual(session_files_of(self.profile), [])


def session_requests(server):
    """What a restore might have sent: the user, or anything of the sign-in's."""
    return [r for r in requests(server) if r["path"] == "/v1/users/@me" or r["path"].startswith("/v1/auth/")]


def session_files_of(profile):
    found = []
    for folder, _, files in os.walk(profile.root):
        found += [os.path.join(folder, f) for f in files if f == "session.json"]
    return found


class Availability(SessionCase):
    def availability(self, username, email, url=None):
        return call(self.client, "check_availability",
                    {"serverUrl": url or self.server.url, "username": username, "email": email})

    def test_values_are_trimmed_and_encoded_without_a_token(self):
        self.assertTrue(login(self.client, self.server)[0])
        self.server.control({"op": "clear_logs"})
        for username, email, query in ((" a b ", "x.y@z", "username=a%20b&email=x%2Ey%40z"),
                                       ("  ", "", "username=&email=")):
            self.assertTrue(self.availability(username, email)[0])
            sent = requests(self.server, "GET", "/v1/auth/availability")[-1]
            self.assertEqual(sent["target"], "/v1/auth/availability?" + query)
            self.assertNotIn("authorization", sent["headers"])
        self.assertEqual(self.availability("ann", "free@example.test"), (True, {"username": False, "email": True}))

    def test_an_empty_answer_is_two_nulls(self):
        self.server.control({"op": "fault", "pattern": "GET /v1/auth/availability", "status": 200,
                             "body": "emptyObject"})
        self.assertEqual(self.availability("x", "y"), (True, {"username": None, "email": None}))


class Status(SessionCase):
    def test_invisible_reaches_the_page_and_the_gateway(self):
        self.assertTrue(login(self.client, self.server)[0])
        gateway_up(self.server)
        # Presence goes live with the first guild the connection hears of; ann has none yet.
        self.assertTrue(call(self.client, "create_guild", {"name": "Durum"})[0])
        self.assertEqual(call(self.client, "set_status", {"status": "invisible"}), (True, None))
        update = {"type": "gateway", "data": {"t": "statusSettingUpdate", "d": "invisible"}}
        self.assertTrue(wait_until(lambda: update in events(self.client), 10, 0.1), events(self.client))
        want = {"op": "updatePresence", "d": {"status": "invisible"}}
        self.assertTrue(wait_until(lambda: any(f["fromClient"] and json.loads(f["text"]) == want for f in
                                               self.server.control({"op": "gateway_log"})["frames"]), 10, 0.1),
                        [f["text"][:200] for f in self.server.control({"op": "gateway_log"})["frames"]])

    def test_signed_out_it_fails_and_publishes_nothing(self):
        self.assertEqual(call(self.client, "set_status", {"status": "idle"}),
                         (False, {"code": 10003, "message": "not signed in"}))
        time.sleep(0.3)
        self.assertFalse([e for e in events(self.client) if e["type"] == "gateway"])
        self.assertEqual(requests(self.server), [])


class Logout(SessionCase):
    def test_queued_messages_fail_then_offline_then_voice(self):
        self.assertTrue(login(self.client, self.server)[0])
        # The connection settles first, so that only the sign-out's events follow the refresh.
        self.assertTrue(wait_until(lambda: any(e["type"] == "connection" and e["data"]["state"] == "connected"
                                               for e in events(self.client)), 10, 0.1))
        # Every post waits at the service, so the three are still queued when the sign-out comes
        # (long enough for the page's refresh on a busy machine; the sign-out ends the wait).
        self.server.control({"op": "delay", "pattern": "POST /v1/channels/*/messages", "ms": 30000, "times": 10})
        nonces = []
        for text in ("one", "two", "three"):
            ok, value = call(self.client, "send_message", {"channelId": "1", "content": text})
            self.assertTrue(ok, value)
            nonces.append(value["nonce"])
        if nonces[0] == "test-nonce":
            self.skipTest("send_message is the test stand-in in this build")
        self.client.refresh()
        self.assertEqual(call(self.client, "logout"), (True, None))
        self.assertTrue(wait_until(lambda: any(e["type"] == "voice" for e in events(self.client)), 10, 0.1))
        got = [e for e in events(self.client) if e["type"] in ("messageFailed", "connection", "voice")]
        self.assertEqual([e["type"] for e in got][:5], ["messageFailed"] * 3 + ["connection", "voice"])
        self.assertEqual([e["data"]["nonce"] for e in got[:3]], nonces)
        self.assertEqual(got[3]["data"]["state"], "offline")
        self.assertIsNone(keyring_entry(self.client))

    def test_with_the_server_down_it_signs_out(self):
        server = new_server()
        client = start_client(server.url)
        self.assertTrue(login(client, server)[0])
        server.stop()
        ENV.servers.remove(server)
        self.assertEqual(call(client, "logout"), (True, None))
        self.assertEqual(call(client, "session_restore"), (True, None))
        self.assertEqual(session_files(client), [])
        self.assertIsNone(keyring_entry(client))


class Race(SessionCase):
    def test_two_logins_and_a_restore_leave_one_session(self):
        self.server.control({"op": "delay", "pattern": "POST /v1/auth/login", "ms": 200, "times": 2})
        script = """
const done = arguments[arguments.length - 1];
const url = arguments[0];
const call = (name, args) => fetch('/__ipc/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                     body: JSON.stringify(args)}).then((r) => r.ok);
Promise.all([call('login', {serverUrl: url, username: 'ann', password: ' pw-ann-1 '}),
             call('session_restore', {}),
             call('login', {serverUrl: url, username: 'bea', password: 'bea-secret-1'})]).then(done);
"""
        self.assertEqual(self.client.driver.execute(script, self.server.url), [True, True, True])
        ok, info = call(self.client, "session_restore")
        self.assertTrue(ok and info, info)
        logins = len(requests(self.server, "POST", "/v1/auth/login"))
        self.assertEqual(len(requests(self.server, "POST", "/v1/auth/logout")), logins - 1)
        gateway_up(self.server)
        time.sleep(1.5)  # a second connection would have shown by now
        self.assertEqual(self.server.control({"op": "gateway_connections"})["count"], 1)


if __name__ == "__main__":
    # A session bus and an unlocked keyring of the test's own: started here unless the caller
    # already runs inside keyring_session.sh.
    if not os.environ.get("ZUN_TEST_KEYRING_PASSWORD"):
        os.execv(KEYRING_SESSION, [KEYRING_SESSION, sys.executable, os.path.abspath(__file__), *sys.argv[1:]])
    unittest.main(verbosity=2)
