"""Bot, direct-message, friend and admin-view commands end to end: the page's call over the
real transport to `zun-chat-server`, whose control log shows what went out and whose
literal-body faults shape the answers. Run by CTest with ZUN_BIN and ZUN_CHAT_SERVER set."""

import json
import os
import tempfile
import unittest

import harness
from harness import E2E, alive

ENV = None
SCENARIO = {
    "users": [
        {"username": "ayse", "password": "pw-ayse-1"},
        {"username": "mehmet", "password": "pw-mehmet-1"},
        {"username": "zeynep", "password": "pw-zeynep-1"},
        {"username": "yonetici", "password": "pw-yonetici-1", "admin": True},
    ],
    "guilds": [{"name": "Botlar", "owner": "ayse", "members": ["mehmet"]}],
    "dms": [{"recipients": ["ayse", "mehmet"]}],
    "relationships": [{"user": "ayse", "other": "zeynep", "kind": "incoming"}],
}
NOT_SIGNED_IN = {"code": 10003, "message": "not signed in"}
PROTOCOL = 10005
USER = {"id": "9", "username": "bot_9", "displayName": "B", "avatar": None, "banner": None, "bio": None, "bot": True}

CALL_TEXT = """
const [name, args, done] = arguments;
fetch('/__ipc/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)})
  .then(async (r) => done([r.ok, await r.text()]))
  .catch((e) => done([false, JSON.stringify('fetch failed: ' + e)]));
"""


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


class SocialE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fd, path = tempfile.mkstemp(suffix=".json", dir=ENV.folder)
        with os.fdopen(fd, "w") as f:
            json.dump(SCENARIO, f)
        cls.server = ENV.chat_server("--scenario", path)
        # Every log level, libcurl's own lines included, so that a token would show if logged.
        profile_env = harness.Profile.env
        harness.Profile.env = lambda self: dict(profile_env(self), ZUN_LOG="trace")
        try:
            cls.client = ENV.client(cls.server.url)
        finally:
            harness.Profile.env = profile_env
        cls.user = None

    # --- helpers

    def call(self, name, args=None):
        ok, text = self.client.driver.execute(CALL_TEXT, name, args or {})
        return ok, (json.loads(text) if text != "" else None), text

    def ok(self, name, args=None):
        ok, value, _ = self.call(name, args)
        self.assertTrue(ok, f"{name} {args}: {value}")
        return value

    def sign_in(self, username):
        if SocialE2E.user != username:
            ok, session, _ = self.call("zun_test_sign_in", {"serverUrl": self.server.url, "username": username,
                                                             "password": f"pw-{username}-1"})
            self.assertTrue(ok, session)
            SocialE2E.user = username
        self.server.control({"op": "clear_logs"})
        self.server.control({"op": "clear_faults"})

    def requests(self):
        return [r for r in self.server.control({"op": "request_log"})["requests"]
                if not r["path"].startswith("/v1/gateway")]

    def only_request(self):
        log = self.requests()
        self.assertEqual(len(log), 1, log)
        self.server.control({"op": "clear_logs"})
        return log[0]

    def sent(self, name, args):
        self.call(name, args)
        r = self.only_request()
        return r["method"], r["target"], r["body"], r["headers"]

    def literal(self, pattern, status, body):
        self.assertEqual(self.server.control({"op": "fault", "pattern": pattern, "status": status, "literal": body}),
                         {"ok": True})

    def refused(self, name, args):
        ok, value, _ = self.call(name, args)
        self.assertFalse(ok)
        self.assertTrue(isinstance(value, str) and value.startswith("invalid args `"), value)
        self.assertEqual(self.requests(), [])

    # --- signed out (first)

    def test_0_signed_out(self):
        self.server.control({"op": "clear_logs"})
        for name, args in [("add_friend", {"username": "  ann\u00a0"}), ("add_friend", {"username": "\t "}),
                           ("list_bots", {"guildId": "1"}), ("leave_dm", {"channelId": "1"}),
                           ("admin_overview", {})]:
            self.assertEqual(self.call(name, args)[:2], (False, NOT_SIGNED_IN), name)
        self.refused("delete_bot", {"guildId": "1", "botId": 2})
        self.assertEqual(self.requests(), [])

    # --- admin (signed in as the administrator, then as a user)

    def test_1_admin_views(self):
        self.sign_in("yonetici")
        overview = self.ok("admin_overview")
        self.assertEqual(list(overview), ["users", "onlineUsers", "guilds", "messages", "files", "fileBytes",
                                          "databaseBytes"])
        guilds = self.ok("admin_guilds")
        SocialE2E.guild_id = next(g["guild"]["id"] for g in guilds if g["guild"]["name"] == "Botlar")
        users = self.ok("admin_users")
        self.assertEqual(list(users[0]), ["user", "email", "createdAt", "lastSeenAt", "status", "guildsOwned",
                                          "guildsJoined", "uploadBytes", "sessions", "lastAction"])
        g = self.guild_id
        for plan in ["free", "standard", "pro", "community", "internal"]:
            self.server.control({"op": "clear_logs"})
            answer = self.ok("admin_set_plan", {"guildId": g, "plan": plan})
            self.assertEqual(answer["guild"]["plan"], plan)
            r = self.only_request()
            self.assertEqual((r["method"], r["target"], r["body"]), ("PATCH", f"/v1/admin/guilds/{g}",
                                                                     json.dumps({"plan": plan}, separators=(",", ":"))))
        self.refused("admin_set_plan", {"guildId": g, "plan": "gold"})
        for name in ["admin_users", "admin_guilds"]:
            self.literal("GET /v1/admin/**", 200, "[]")
            self.assertEqual(self.call(name)[:2], (True, []))
        session = {"createdAt": 1, "lastUsedAt": 2}
        self.literal("GET /v1/admin/users", 200, json.dumps([{
            "user": USER, "email": None, "createdAt": 1, "status": "offline", "guildsOwned": 0, "guildsJoined": 0,
            "uploadBytes": 0, "sessions": [session], "lastSeenAt": None}]))
        text = self.call("admin_users")[2]
        self.assertIn('"sessions":[{"createdAt":1,"lastUsedAt":2,"ip":null,"port":null,"userAgent":null}]', text)
        self.assertIn('"lastSeenAt":null', text)
        self.assertTrue(text.endswith('"lastAction":null}]'), text)
        self.literal("GET /v1/admin/overview", 200, json.dumps({k: 1 for k in list(overview)[:-1]}))
        ok, error, _ = self.call("admin_overview")
        self.assertEqual((ok, error["code"]), (False, PROTOCOL))

    def test_2_a_non_administrator_gets_the_api_error_and_no_data(self):
        self.sign_in("ayse")
        for name, args in [("admin_overview", {}), ("admin_users", {}), ("admin_guilds", {}),
                           ("admin_set_plan", {"guildId": self.guild_id, "plan": "pro"})]:
            ok, error, _ = self.call(name, args)
            self.assertFalse(ok)
            self.assertEqual(error["code"] // 100, 403, error)
            self.assertEqual(set(error) - {"code", "message", "key", "errors", "retryAfterMs"}, set())

    # --- bots

    def test_3_bots(self):
        self.sign_in("ayse")
        g = self.guild_id
        for plan in ["free", "standard", "pro", "community", "internal"]:
            self.server.control({"op": "plan_limit", "plan": plan, "key": "max_bots", "value": 3})
        self.server.control({"op": "clear_logs"})
        created = self.ok("create_bot", {"guildId": g, "name": " \t\u00a0Bot 1\u00a0 "})
        r = self.only_request()
        self.assertEqual((r["method"], r["target"], r["body"]), ("POST", f"/v1/guilds/{g}/bots", '{"name":"Bot 1"}'))
        self.assertEqual(list(created), ["bot", "token"])
        self.assertEqual(list(created["bot"]), ["user", "guildId", "creatorId", "createdAt"])
        bot = created["bot"]["user"]["id"]
        self.call("create_bot", {"guildId": g, "name": "\u3000\t"})
        self.assertEqual(self.only_request()["body"], '{"name":""}')
        reset = self.ok("reset_bot_token", {"guildId": g, "botId": "00" + bot})
        r = self.only_request()
        self.assertEqual((r["method"], r["target"], r["body"]), ("POST", f"/v1/guilds/{g}/bots/{bot}/token", ""))
        self.assertNotIn("content-type", r["headers"])
        self.assertNotEqual(reset["token"], created["token"])
        # A plan limited to three bots refuses the fourth.
        self.ok("create_bot", {"guildId": g, "name": "Bot 2"})
        self.ok("create_bot", {"guildId": g, "name": "Bot 3"})
        ok, error, _ = self.call("create_bot", {"guildId": g, "name": "Bot 4"})
        self.assertEqual((ok, error["code"], error.get("key")), (False, 40301, "max_bots"), error)
        listed = self.ok("list_bots", {"guildId": g})
        self.assertEqual(list(listed), ["bots", "maxBots"])
        self.assertEqual(len(listed["bots"]), 3)
        # The token was in the page's results only: no log line, no file of the profile holds it.
        for token in (created["token"], reset["token"]):
            self.assertNotIn(token, self.client.log())
            for folder, _, files in os.walk(self.client.profile.root):
                for name in files:
                    try:
                        with open(os.path.join(folder, name), "rb") as f:
                            self.assertNotIn(token.encode(), f.read(), os.path.join(folder, name))
                    except OSError:
                        pass
        self.assertIn("base::http", self.client.log())  # the trace level was on
        self.server.control({"op": "clear_logs"})
        self.literal(f"DELETE /v1/guilds/{g}/bots/*", 200, '{"deleted":true}')
        self.assertEqual(self.call("delete_bot", {"guildId": g, "botId": bot})[:2], (True, None))
        self.literal(f"GET /v1/guilds/{g}/bots", 200, json.dumps({"bots": [{"user": USER, "guildId": g,
                                                                            "createdAt": 5}]}))
        self.assertEqual(self.call("list_bots", {"guildId": g})[2],
                         json.dumps({"bots": [{"user": USER, "guildId": g, "creatorId": None, "createdAt": 5}],
                                     "maxBots": None}, separators=(",", ":")))
        self.literal(f"GET /v1/guilds/{g}/bots", 200, '{"bots":[],"maxBots":3}x')
        self.assertEqual(self.call("list_bots", {"guildId": g})[1]["code"], PROTOCOL)
        self.server.control({"op": "clear_logs"})
        self.refused("list_bots", {"guildId": int(g)})
        self.refused("reset_bot_token", {"guildId": g, "botId": int(bot)})

    # --- direct messages and friends

    def test_4_direct_messages(self):
        self.sign_in("ayse")
        for args, body in [({"recipientIds": []}, '{"recipientIds":[]}'),
                           ({"recipientIds": ["7", "3", "7"]}, '{"recipientIds":["7","3","7"]}'),
                           ({"recipientIds": ["7"], "name": None}, '{"recipientIds":["7"]}'),
                           ({"recipientIds": ["7"], "name": ""}, '{"recipientIds":["7"],"name":""}')]:
            method, target, sent, headers = self.sent("open_dm", args)
            self.assertEqual((method, target, sent), ("POST", "/v1/users/@me/dms", body))
            self.assertEqual(headers["content-type"], "application/json")
        self.literal("POST /v1/users/@me/dms", 200, json.dumps({"id": "5", "recipients": [USER]}))
        self.assertEqual(self.call("open_dm", {"recipientIds": ["9"]})[2],
                         json.dumps({"id": "5", "recipients": [USER], "ownerId": None, "name": None,
                                     "lastMessageId": None}, separators=(",", ":")))
        for body in ["", "<html>"]:
            self.literal("DELETE /v1/users/@me/dms/*", 200, body)
            self.assertEqual(self.call("leave_dm", {"channelId": "+7"})[:2], (True, None))
        self.server.control({"op": "clear_logs"})
        self.assertEqual(self.sent("leave_dm", {"channelId": "007"})[:2], ("DELETE", "/v1/users/@me/dms/7"))

    def test_5_friends(self):
        self.sign_in("ayse")
        for name, body in [("  zeynep\u00a0", '{"username":"zeynep"}'), (" \t\u3000", '{"username":""}')]:
            self.assertEqual(self.sent("add_friend", {"username": name})[2], body)
        outgoing = self.ok("add_friend", {"username": "mehmet"})
        self.assertEqual((list(outgoing)[:3], outgoing["kind"]), (["user", "kind", "since"], "outgoing"))
        self.server.control({"op": "clear_logs"})
        self.literal("PUT /v1/users/@me/relationships/*", 200,
                     json.dumps({"user": USER, "kind": "friend", "since": 3}))
        self.assertEqual(self.call("accept_friend", {"userId": "+7"})[2],
                         json.dumps({"user": USER, "kind": "friend", "since": 3}, separators=(",", ":")))
        r = self.only_request()
        self.assertEqual((r["method"], r["target"], r["body"]), ("PUT", "/v1/users/@me/relationships/7", ""))
        self.assertNotIn("content-type", r["headers"])
        for body in ["", "not json"]:
            self.literal("DELETE /v1/users/@me/relationships/*", 200, body)
            self.assertEqual(self.call("remove_friend", {"userId": "007"})[:2], (True, None))
        self.assertEqual([r["target"] for r in self.requests()], ["/v1/users/@me/relationships/7"] * 2)

    def test_6_answers_without_a_record_fail_and_refusals_pass_through(self):
        self.sign_in("ayse")
        for name, args, pattern in [("open_dm", {"recipientIds": ["7"]}, "POST /v1/users/@me/dms"),
                                    ("add_friend", {"username": "x"}, "POST /v1/users/@me/relationships"),
                                    ("accept_friend", {"userId": "7"}, "PUT /v1/users/@me/relationships/*")]:
            self.literal(pattern, 204, "")
            ok, error, _ = self.call(name, args)
            self.assertEqual((ok, error["code"]), (False, PROTOCOL), name)
        for name, args, pattern in [("open_dm", {"recipientIds": ["7"]}, "POST /v1/users/@me/dms"),
                                    ("leave_dm", {"channelId": "7"}, "DELETE /v1/users/@me/dms/*"),
                                    ("add_friend", {"username": "x"}, "POST /v1/users/@me/relationships"),
                                    ("accept_friend", {"userId": "7"}, "PUT /v1/users/@me/relationships/*"),
                                    ("remove_friend", {"userId": "7"}, "DELETE /v1/users/@me/relationships/*")]:
            self.assertEqual(self.server.control({"op": "fault", "pattern": pattern, "status": 404, "code": 40400,
                                                  "message": "yok"}), {"ok": True})
            ok, error, _ = self.call(name, args)
            self.assertEqual((ok, error["code"]), (False, 40400), name)


if __name__ == "__main__":
    unittest.main()
