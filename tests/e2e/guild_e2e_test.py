"""Guild administration commands end to end: the page's call over the real transport to
`zun-chat-server`, whose control log shows what went out and whose literal-body faults
shape the answers. Run by CTest with ZUN_BIN and ZUN_CHAT_SERVER set."""

import json
import os
import tempfile
import time
import unittest

from harness import E2E, alive

ENV = None
SCENARIO = {
    "users": [
        {"username": "ayse", "password": "pw-ayse-1"},
        {"username": "mehmet", "password": "pw-mehmet-1"},
        {"username": "zeynep", "password": "pw-zeynep-1"},
    ],
    "guilds": [
        {"name": "Uzak", "owner": "zeynep", "channels": [{"name": "genel", "kind": "text"}]},
    ],
    "invites": [{"guild": "Uzak", "code": "uzakkod"}],
}
FAR_SCENARIO = {
    "users": [{"username": "cem", "password": "pw-cem-1"}],
    "guilds": [{"name": "Başka", "owner": "cem"}],
    "invites": [{"guild": "Başka", "code": "baska"}],
}
NOT_SIGNED_IN = {"code": 10003, "message": "not signed in"}
PROTOCOL = 10005

# Runs in the page: the call answered as [ok, text], so that the keys keep their order.
CALL_TEXT = """
const [name, args, done] = arguments;
fetch('/__ipc/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)})
  .then(async (r) => done([r.ok, await r.text()]))
  .catch((e) => done([false, JSON.stringify('fetch failed: ' + e)]));
"""

# Runs in the page: the call, and the guild ids the page had received when it answered.
CALL_AND_EVENTS = """
const [name, args, done] = arguments;
fetch('/__ipc/' + name, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)})
  .then(async (r) => {
    const text = await r.text();
    const seen = (window.__zunTestEvents || []).filter((e) => e[0] === 'client://event' && e[1].type === 'guild')
      .map((e) => e[1].data.guild.id);
    done([r.ok, text, seen]);
  });
"""


def scenario_file(doc):
    fd, path = tempfile.mkstemp(suffix=".json", dir=ENV.folder)
    with os.fdopen(fd, "w") as f:
        json.dump(doc, f)
    return path


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


class GuildE2E(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ENV.chat_server("--scenario", scenario_file(SCENARIO))
        cls.far = ENV.chat_server("--scenario", scenario_file(FAR_SCENARIO))
        cls.client = ENV.client(cls.server.url)
        cls.signed_in = False

    # --- helpers

    def call(self, name, args):
        ok, text = self.client.driver.execute(CALL_TEXT, name, args)
        return ok, (json.loads(text) if text != "" else None)

    def call_events(self, name, args):
        ok, text, seen = self.client.driver.execute(CALL_AND_EVENTS, name, args)
        return ok, json.loads(text), seen

    def ok(self, name, args):
        ok, value = self.call(name, args)
        self.assertTrue(ok, f"{name} {args}: {value}")
        return value

    def sign_in(self, username="ayse", password="pw-ayse-1"):
        ok, value = self.call("zun_test_sign_in",
                              {"serverUrl": self.server.url, "username": username, "password": password})
        self.assertTrue(ok, value)

    def ensure_signed_in(self):
        if not GuildE2E.signed_in:
            self.sign_in()
            GuildE2E.signed_in = True
            guild = self.ok("create_guild", {"name": "Kahve"})
            GuildE2E.guild = guild["guild"]["id"]
            GuildE2E.channel = next(c["id"] for c in guild["channels"] if c["kind"] == "text") \
                if guild["channels"] else None
        self.server.control({"op": "clear_logs"})
        self.server.control({"op": "clear_faults"})

    def requests(self, server=None):
        return [r for r in (server or self.server).control({"op": "request_log"})["requests"]
                if not r["path"].startswith("/v1/gateway")]

    def only_request(self):
        log = self.requests()
        self.assertEqual(len(log), 1, log)
        self.server.control({"op": "clear_logs"})
        return log[0]

    def literal(self, pattern, status, body):
        self.assertEqual(self.server.control({"op": "fault", "pattern": pattern, "status": status, "literal": body}),
                         {"ok": True})

    def sent(self, name, args):
        """The one request the call sent: (method, target, body or None, headers)."""
        self.call(name, args)
        r = self.only_request()
        return r["method"], r["target"], (r["body"] if r["body"] != "" else None), r["headers"]

    def refused(self, name, args):
        ok, value = self.call(name, args)
        self.assertFalse(ok)
        self.assertIsInstance(value, str, value)
        self.assertTrue(value.startswith("invalid args `"), value)
        self.assertEqual(self.requests(), [])
        return value

    # --- signed out (runs first: names sort before the others)

    def test_0_signed_out_nothing_is_sent_and_arguments_fail_first(self):
        self.server.control({"op": "clear_logs"})
        self.assertEqual(self.call("create_guild", {"name": "x"}), (False, NOT_SIGNED_IN))
        self.assertEqual(self.call("kick_member", {"guildId": "1", "userId": "2"}), (False, NOT_SIGNED_IN))
        self.assertEqual(self.call("preview_invite", {"code": "baska"}), (False, NOT_SIGNED_IN))
        ok, value = self.call("create_channel", {"guildId": 1, "request": {"kind": "text", "name": "x"}})
        self.assertFalse(ok)
        self.assertTrue(value.startswith("invalid args `guildId` for command `create_channel`"), value)
        self.assertEqual(self.requests(), [])

    def test_0_signed_out_preview_goes_to_the_named_server_without_a_token(self):
        self.far.control({"op": "clear_logs"})
        preview = self.ok("preview_invite", {"code": " baska\u00a0", "serverUrl": self.far.url + "/?a=1#frag"})
        self.assertEqual((preview["code"], preview["guildName"], preview["memberCount"]), ("baska", "Başka", 1))
        self.assertEqual(list(preview), ["code", "guildId", "guildName", "memberCount", "expiresAt"])
        log = self.requests(self.far)
        self.assertEqual([(r["method"], r["target"]) for r in log], [("GET", "/v1/invites/baska")])
        self.assertNotIn("authorization", log[0]["headers"])
        self.assertEqual(self.call("preview_invite", {"code": "baska", "serverUrl": "ftp://x.y"}),
                         (False, {"code": 10004, "message": "invalid server URL: unsupported scheme ftp"}))
        # Without a scheme the preview goes out over https, which this plain server cannot speak.
        ok, error = self.call("preview_invite", {"code": "baska", "serverUrl": self.far.url[len("http://"):]})
        self.assertFalse(ok)
        self.assertNotIn(error["code"], (10004, 10003))
        self.assertEqual([r for r in self.requests(self.far) if r["target"] == "/v1/invites/baska"], log)

    # --- guilds and channels

    def test_create_guild_trims_and_publishes_the_guild_before_answering(self):
        self.ensure_signed_in()
        ok, snapshot, seen = self.call_events("create_guild", {"name": "\t x \u3000"})
        self.assertTrue(ok, snapshot)
        self.assertEqual(snapshot["guild"]["name"], "x")
        self.assertIn(snapshot["guild"]["id"], seen)
        self.assertEqual(list(snapshot), ["guild", "channels", "roles", "members", "voiceStates", "permissions",
                                          "channelPermissions", "presences", "presenceVersion"])
        r = self.only_request()
        self.assertEqual((r["method"], r["target"], r["body"]), ("POST", "/v1/guilds", '{"name":"x"}'))
        self.call("create_guild", {"name": "\t\u00a0\u3000"})
        self.assertEqual(self.only_request()["body"], '{"name":""}')

    def test_join_invite_publishes_the_guild_before_answering(self):
        self.ensure_signed_in()
        ok, snapshot, seen = self.call_events("join_invite", {"code": " uzakkod "})
        self.assertTrue(ok, snapshot)
        self.assertEqual(snapshot["guild"]["name"], "Uzak")
        self.assertIn(snapshot["guild"]["id"], seen)
        r = self.only_request()
        self.assertEqual((r["method"], r["target"], r["body"]), ("POST", "/v1/invites/uzakkod", ""))
        self.assertNotIn("content-type", r["headers"])

    def test_a_sign_out_during_the_request_keeps_the_guild_out_of_the_store(self):
        self.ensure_signed_in()
        # The server makes the guild at once and drips its answer while the session changes hands.
        self.server.control({"op": "slow_drip", "pattern": "POST /v1/guilds", "bytes": 16, "ms": 60})
        self.client.driver.execute("""
            const done = arguments[0];
            window.__late = null;
            fetch('/__ipc/create_guild', {method: 'POST', body: JSON.stringify({name: 'geç'})})
              .then(async (r) => { window.__late = [r.ok, JSON.parse(await r.text())]; });
            done(null);""")
        self.sign_in("mehmet", "pw-mehmet-1")
        GuildE2E.signed_in = False
        late = None
        for _ in range(100):
            late = self.client.driver.execute("arguments[0](window.__late)")
            if late:
                break
            time.sleep(0.1)
        self.assertTrue(late and late[0], late)
        self.assertEqual(late[1]["guild"]["name"], "geç")
        time.sleep(0.5)
        guilds = [e["data"]["guild"]["id"] for e in self.client.events() if e["type"] == "guild"]
        self.assertNotIn(late[1]["guild"]["id"], guilds)

    def test_update_guild_sends_only_what_is_given_and_the_name_unchanged(self):
        self.ensure_signed_in()
        g = self.guild
        for request, body in [({}, "{}"), ({"name": None}, "{}"), ({"name": "  dolgu  "}, '{"name":"  dolgu  "}')]:
            self.assertEqual(self.sent("update_guild", {"guildId": g, "request": request})[2], body)
        self.assertEqual(self.sent("update_guild", {"guildId": "+" + g, "request": {}})[1], "/v1/guilds/" + g)
        self.refused("update_guild", {"guildId": int(g), "request": {}})

    def test_channel_bodies(self):
        self.ensure_signed_in()
        g = self.guild
        method, target, body, headers = self.sent("create_channel",
                                                  {"guildId": "00" + g, "request": {"kind": "text", "name": "k"}})
        self.assertEqual((method, target), ("POST", f"/v1/guilds/{g}/channels"))
        self.assertEqual(body, '{"kind":"text","name":"k","parentId":null,"position":null,"topic":null,'
                               '"voice":null,"permissionOverwrites":null}')
        self.assertEqual(headers["content-type"], "application/json")
        self.assertTrue(headers["authorization"].startswith("Bearer "))
        body = self.sent("create_channel", {"guildId": g, "request": {"kind": "forum", "name": "k"}})[2]
        self.assertTrue(body.startswith('{"kind":"unknown",'), body)
        channel = self.ok("create_channel", {"guildId": g, "request": ["text", "yeni"]})
        self.assertEqual(list(channel), ["id", "guildId", "kind", "name", "parentId", "position", "topic", "voice",
                                         "permissionOverwrites"])
        self.server.control({"op": "clear_logs"})
        c = channel["id"]
        self.assertEqual(self.sent("update_channel", {"channelId": c, "request": {"topic": None}})[1:3],
                         ("/v1/channels/" + c, '{"topic":null}'))
        self.assertEqual(self.sent("update_channel", {"channelId": c, "request": {"name": None}})[2], "{}")
        self.refused("create_channel", {"guildId": g, "request": {"kind": "text", "name": "k", "position": 2147483648}})
        self.refused("update_channel", {"channelId": c, "request": {
            "voice": {"audioProfile": "voice", "maxBitrateKbps": None}}})
        self.refused("delete_channel", {"channelId": int(c)})
        self.literal("DELETE /v1/channels/*", 200, "<html>tamam</html>")
        self.assertEqual(self.call("delete_channel", {"channelId": c}), (True, None))

    # --- roles and members

    def test_role_bodies(self):
        self.ensure_signed_in()
        g = self.guild
        five = '{"name":"r","permissions":null,"color":null,"hoist":null,"mentionable":null}'
        self.assertEqual(self.sent("create_role", {"guildId": g, "request": {"name": "r"}})[2], five)
        self.assertEqual(self.sent("create_role", {"guildId": g, "request": ["r"]})[2], five)
        for bad in [{"name": "r", "color": -1}, {"name": "r", "color": 4294967296}, {"name": "r", "color": 1.5},
                    {"name": "r", "permissions": 8}, [], ["r", None, None, None, None, None]]:
            self.refused("create_role", {"guildId": g, "request": bad})
        role = self.ok("create_role", {"guildId": g, "request": {"name": "rol", "hoist": True}})
        self.assertEqual(list(role), ["id", "guildId", "name", "color", "position", "permissions", "hoist",
                                      "mentionable"])
        self.server.control({"op": "clear_logs"})
        r = role["id"]
        for request, body in [({}, "{}"), ({k: None for k in ("name", "permissions", "color", "hoist",
                                                               "mentionable", "position")}, "{}"),
                              ({"mentionable": True, "name": "n"}, '{"name":"n","mentionable":true}'),
                              ([], "{}")]:
            method, target, sent, _ = self.sent("update_role", {"guildId": g, "roleId": r, "request": request})
            self.assertEqual((method, target, sent), ("PATCH", f"/v1/guilds/{g}/roles/{r}", body))
        self.refused("update_role", {"guildId": g, "roleId": r, "request": [None] * 7})

    def test_members_and_deletes_answer_null_for_any_success_body(self):
        self.ensure_signed_in()
        g = self.guild
        invite = self.ok("create_invite", {"guildId": g})
        self.server.control({"op": "clear_logs"})
        for case in [("delete_role", {"guildId": g, "roleId": "0042"}, "DELETE", f"/v1/guilds/{g}/roles/42"),
                     ("kick_member", {"guildId": g, "userId": "+42"}, "DELETE", f"/v1/guilds/{g}/members/42"),
                     ("nudge_member", {"guildId": g, "userId": "42"}, "POST", f"/v1/guilds/{g}/members/42/nudge"),
                     ("delete_invite", {"code": invite["code"]}, "DELETE", "/v1/invites/" + invite["code"])]:
            name, args, method, target = case
            self.literal(method + " " + target, 200, "not json at all")
            self.assertEqual(self.call(name, args), (True, None), name)
            r = self.only_request()
            self.assertEqual((r["method"], r["target"], r["body"]), (method, target, ""))
            self.assertNotIn("content-type", r["headers"])

    # --- invites

    def test_invite_bodies_and_answers(self):
        self.ensure_signed_in()
        g = self.guild
        three_nulls = '{"maxUses":null,"maxAgeSecs":null,"channelId":null}'
        self.assertEqual(self.sent("create_invite", {"guildId": g})[2], three_nulls)
        self.assertEqual(self.sent("create_invite", {"guildId": g, "options": {"maxUses": 0}})[2],
                         '{"maxUses":0,"maxAgeSecs":null,"channelId":null}')
        self.assertEqual(self.sent("create_invite", {"guildId": g, "options": [5]})[2],
                         '{"maxUses":5,"maxAgeSecs":null,"channelId":null}')
        self.refused("create_invite", {"guildId": g, "options": {"maxUses": 2 ** 32}})
        self.refused("create_invite", {"guildId": g, "options": {"maxAgeSecs": -1}})
        invite = self.ok("create_invite", {"guildId": g, "options": {"maxUses": 3}})
        self.assertEqual(list(invite), ["code", "guildId", "channelId", "inviterId", "maxUses", "uses", "expiresAt",
                                        "createdAt"])
        self.assertIn(invite["code"], [i["code"] for i in self.ok("list_invites", {"guildId": g})])
        self.literal(f"GET /v1/guilds/{g}/invites", 200, "[] \r\n\t ")
        self.assertEqual(self.call("list_invites", {"guildId": g}), (True, []))
        self.literal(f"GET /v1/guilds/{g}/invites", 200, "[]x")
        ok, error = self.call("list_invites", {"guildId": g})
        self.assertEqual((ok, error["code"]), (False, PROTOCOL))
        self.assertTrue(error["message"].startswith("unexpected server response: "), error)
        for name, args, pattern in [("create_invite", {"guildId": g}, "POST /v1/guilds/*/invites"),
                                    ("list_invites", {"guildId": g}, "GET /v1/guilds/*/invites"),
                                    ("join_invite", {"code": "uzakkod"}, "POST /v1/invites/*"),
                                    ("preview_invite", {"code": "uzakkod"}, "GET /v1/invites/*")]:
            for status in (204, 200):
                self.literal(pattern, status, "")
                ok, error = self.call(name, args)
                self.assertEqual((ok, error["code"]), (False, PROTOCOL), (name, status, error))

    def test_invite_codes_in_paths(self):
        self.ensure_signed_in()
        rows = [(" ab-c.d ", "ab-c.d", "%20ab%2Dc%2Ed%20"),
                ("ğ", "%C4%9F", "%C4%9F"),
                ("https://x.y/i/abc", "https%3A%2F%2Fx.y%2Fi%2Fabc", "https%3A%2F%2Fx%2Ey%2Fi%2Fabc"),
                (" \t\u00a0", "", "%20%09%C2%A0"),
                (".", "%2E", "%2E"),
                ("..", "%2E%2E", "%2E%2E")]
        for code, trimmed, deleted in rows:
            for name, method, path in [("join_invite", "POST", "/v1/invites/" + trimmed),
                                       ("preview_invite", "GET", "/v1/invites/" + trimmed),
                                       ("delete_invite", "DELETE", "/v1/invites/" + deleted)]:
                got = self.sent(name, {"code": code})
                self.assertEqual(got[:2], (method, path), (name, code))
                if name == "preview_invite":
                    self.assertNotIn("authorization", got[3])

    def test_signed_in_preview_never_carries_the_token(self):
        self.ensure_signed_in()
        self.far.control({"op": "clear_logs"})
        self.ok("preview_invite", {"code": "uzakkod"})
        self.ok("preview_invite", {"code": "baska", "serverUrl": self.far.url})
        for r in self.requests() + self.requests(self.far):
            self.assertNotIn("authorization", r["headers"])
        self.assertEqual(len(self.requests()), 1)

    def test_set_member_role_puts_or_deletes(self):
        self.ensure_signed_in()
        g = self.guild
        role = self.ok("create_role", {"guildId": g, "request": {"name": "üye"}})["id"]
        me = self.ok("create_guild", {"name": "tmp"})["guild"]["ownerId"]
        self.server.control({"op": "clear_logs"})
        args = {"guildId": g, "userId": me, "roleId": role}
        member = self.ok("set_member_role", dict(args, assigned=True))
        self.assertEqual(list(member), ["userId", "guildId", "nick", "roleIds", "joinedAt"])
        self.assertIn(role, member["roleIds"])
        self.assertNotIn(role, self.ok("set_member_role", dict(args, assigned=False))["roleIds"])
        self.assertEqual([(r["method"], r["body"]) for r in self.requests()], [("PUT", ""), ("DELETE", "")])
        self.server.control({"op": "clear_logs"})
        self.refused("set_member_role", dict(args, assigned="true"))


if __name__ == "__main__":
    unittest.main()
