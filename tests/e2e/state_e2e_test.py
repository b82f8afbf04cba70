"""The message commands end to end: the page's calls over the real transport of
`zun --automation` to `zun-chat-server --control`, whose request log shows what was sent.
Run by CTest with ZUN_BIN and ZUN_CHAT_SERVER set."""

import json
import time
import unittest
import urllib.request

from harness import DEMO_SCENARIO, E2E, alive, wait_until

ENV = None

NOT_SIGNED_IN = {"code": 10003, "message": "not signed in"}
NOT_FOUND = {"code": 40400, "message": "not found"}


def setUpModule():
    global ENV
    ENV = E2E()


def tearDownModule():
    pids = ENV.started_pids()
    ENV.stop()
    assert not [p for p in pids if alive(p)], "processes left behind"


def invalid(field, message):
    return {"code": 40000, "message": "invalid request", "errors": [{"field": field, "message": message}]}


def wait_for(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


class Service:
    """The fake service with the demo scenario, and REST calls as one of its users."""

    def __init__(self):
        self.server = ENV.chat_server("--scenario", DEMO_SCENARIO)
        self.url = self.server.url

    def rest(self, username, method, path, body=None):
        token = self.server.control({"op": "token_of", "username": username})["token"]
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Authorization": "Bearer " + token,
                                              "Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            text = r.read()
            return json.loads(text) if text else None

    def log(self, method=None, prefix=""):
        requests = self.server.control({"op": "request_log"})["requests"]
        return [r for r in requests if (method is None or r["method"] == method) and r["path"].startswith(prefix)]

    def clear(self):
        self.server.control({"op": "clear_logs"})
        self.server.control({"op": "clear_faults"})


class SignedOut(unittest.TestCase):
    """A fresh client before any sign-in."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service()
        cls.client = ENV.client(cls.service.url)

    def test_commands_without_a_session(self):
        c, s = self.client, self.service
        s.clear()
        ok, snap = c.invoke("get_snapshot")
        self.assertTrue(ok)
        self.assertIsNone(snap["me"])
        self.assertEqual(c.invoke("list_messages", {"channelId": "5"}), (False, NOT_SIGNED_IN))
        self.assertEqual(c.invoke("send_message", {"channelId": "5", "content": "hi"}), (False, NOT_SIGNED_IN))
        # Discard looks in the outbox without a session; retry needs one.
        self.assertEqual(c.invoke("discard_message", {"nonce": "01ABC"}), (False, NOT_FOUND))
        self.assertEqual(c.invoke("retry_message", {"nonce": "01ABC"}), (False, NOT_SIGNED_IN))
        # Edit checks the text first.
        self.assertEqual(c.invoke("edit_message", {"channelId": "5", "messageId": "6", "content": " "}),
                         (False, invalid("content", "must not be blank")))
        self.assertEqual(c.invoke("edit_message", {"channelId": "5", "messageId": "6", "content": "ok"}),
                         (False, NOT_SIGNED_IN))
        self.assertEqual(c.invoke("delete_message", {"channelId": "5", "messageId": "6"}), (False, NOT_SIGNED_IN))
        self.assertEqual(c.invoke("send_typing", {"channelId": "5"}), (False, NOT_SIGNED_IN))
        self.assertEqual(c.invoke("set_away", {"away": True}), (True, None))
        self.assertEqual(c.invoke("list_messages", {"channelId": 5}),
                         (False, "invalid args `channelId` for command `list_messages`: invalid type: integer `5`, "
                                 "expected an unsigned 64-bit integer as a decimal string"))
        self.assertEqual(s.log(), [])


class SignedIn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service()
        cls.client = ENV.client(cls.service.url)
        ok, session = cls.client.invoke(
            "zun_test_sign_in", {"serverUrl": cls.service.url, "username": "ayse", "password": "demo-ayse-1"})
        assert ok, session
        guild = cls.service.rest("ayse", "POST", "/v1/guilds", {"name": "e2e"})
        cls.guild_id = guild["guild"]["id"]
        cls.channel = next(ch["id"] for ch in guild["channels"] if ch["name"] == "general")
        cls.history = f"/v1/channels/{cls.channel}/messages"
        invite = cls.service.rest("ayse", "POST", f"/v1/guilds/{cls.guild_id}/invites", {})
        cls.service.rest("mehmet", "POST", "/v1/invites/" + invite["code"])

    def setUp(self):
        self.service.clear()

    def invoke(self, name, args=None):
        return self.client.invoke(name, args)

    def send_and_ack(self, content):
        """Sends through the page and waits for the acknowledgement event: the message."""
        ok, sent = self.invoke("send_message", {"channelId": self.channel, "content": content})
        self.assertTrue(ok, sent)
        nonce = sent["nonce"]

        def ack():
            for e in self.client.events():
                if e["type"] == "messageAck" and e["data"]["nonce"] == nonce:
                    return e["data"]["message"]
            return None
        message = wait_for(ack)
        self.assertIsNotNone(message, "no messageAck")
        return nonce, message

    def fresh_channel(self, name):
        """A channel made after the client's Ready: its history is in no cache yet."""
        made = self.service.rest("ayse", "POST", f"/v1/guilds/{self.guild_id}/channels", {"name": name, "kind": "text"})
        return made["id"], f"/v1/channels/{made['id']}/messages"

    def test_list_messages_query(self):
        cases = [({}, "?limit=50"), ({"before": "123", "limit": 20}, "?before=123&limit=20"),
                 ({"before": "123", "limit": 0}, "?before=123&limit=1"),
                 ({"before": "123", "limit": 500}, "?before=123&limit=100")]
        for n, (extra, query) in enumerate(cases):
            with self.subTest(query=query):
                channel, history = self.fresh_channel(f"sorgu-{n}")
                self.service.clear()
                ok, page = self.invoke("list_messages", {"channelId": channel, **extra})
                self.assertTrue(ok, page)
                self.assertIsInstance(page, list)
                self.assertEqual([r["target"] for r in self.service.log("GET", history)], [history + query])

    def test_list_messages_a_second_call_comes_from_the_store(self):
        ok, snap = self.invoke("get_snapshot")
        if not [g for g in snap["guilds"] if g["guild"]["id"] == self.guild_id]:
            self.skipTest("the store holds the guild's histories once the shell runs the gateway")
        ok, first = self.invoke("list_messages", {"channelId": self.channel})
        self.assertTrue(ok, first)
        self.assertEqual(self.invoke("list_messages", {"channelId": self.channel}), (True, first))
        self.assertEqual(len(self.service.log("GET", self.history)), 1)

    def test_list_messages_not_a_message_array(self):
        self.service.server.control({"op": "fault", "pattern": "GET /v1/channels/*/messages", "status": 200,
                                     "body": "notJson"})
        ok, error = self.invoke("list_messages", {"channelId": self.channel, "before": "1"})
        self.assertFalse(ok)
        self.assertEqual(error["code"], 10005)
        self.assertTrue(error["message"].startswith("unexpected server response: "), error)

    def test_list_messages_across_another_sign_in(self):
        channel, history = self.fresh_channel("baska-oturum")
        try:
            self.service.server.control({"op": "delay", "pattern": "GET /v1/channels/*/messages", "ms": 1500})
            # The call is left running in the page while another user signs in.
            self.client.driver.execute(
                "window.__zunPending = null; fetch('/__ipc/list_messages', {method: 'POST', headers: "
                "{'Content-Type': 'application/json'}, body: JSON.stringify({channelId: arguments[0]})})"
                ".then(async (r) => { window.__zunPending = [r.ok, await r.text()]; }); arguments[1](null)",
                channel)
            self.assertTrue(wait_for(lambda: self.service.log("GET", history)))
            ok, session = self.invoke(
                "zun_test_sign_in", {"serverUrl": self.service.url, "username": "mehmet", "password": "demo-mehmet-1"})
            self.assertTrue(ok, session)
            pending = wait_for(lambda: self.client.driver.execute("arguments[0](window.__zunPending)"))
            self.assertTrue(pending[0], pending)
            self.assertIsInstance(json.loads(pending[1]), list)
            # Nothing of it went into the new session's store: the same page is asked for again.
            self.service.clear()
            ok, page = self.invoke("list_messages", {"channelId": channel})
            self.assertTrue(ok, page)
            self.assertEqual(len(self.service.log("GET", history)), 1)
        finally:
            ok, session = self.invoke(
                "zun_test_sign_in", {"serverUrl": self.service.url, "username": "ayse", "password": "demo-ayse-1"})
            assert ok, session

    def test_send_and_edit_share_the_content_rule(self):
        _, own = self.send_and_ack("to be edited")
        self.service.clear()
        wide = "\u20ac" * 2000 + "\U0001F600" * 2000
        cases = [
            ("", 0, True, invalid("content", "must be 1 to 4000 characters")),
            ("   ", 0, True, invalid("content", "must not be blank")),
            (wide, 0, True, None),
            (wide + "\u20ac", 0, True, invalid("content", "must be 1 to 4000 characters")),
            ("a\tb\nc\rd", 0, True, None),
            ("a\u0007b", 0, True, invalid("content", "control characters")),
            ("a\u0085b", 0, True, invalid("content", "control characters")),
            ("   ", 10, False, None),
            ("fine", 11, False, invalid("attachmentIds", "too many attachments")),
        ]
        for content, attachments, edit_too, refusal in cases:
            with self.subTest(content=content[:8], attachments=attachments):
                self.service.clear()
                ids = [str(i + 1) for i in range(attachments)] if attachments else None
                ok, value = self.invoke("send_message",
                                        {"channelId": self.channel, "content": content, "attachmentIds": ids})
                self.assertEqual(ok, refusal is None, value)
                if refusal is not None:
                    self.assertEqual(value, refusal)
                else:
                    # The outbox posts it later: let it land before the next row clears the log.
                    self.assertTrue(wait_until(lambda: any(value["nonce"] in r["body"] for r in
                                                           self.service.log("POST", self.history)), 10, 0.05))
                if edit_too:
                    ok, value = self.invoke("edit_message", {"channelId": self.channel, "messageId": own["id"],
                                                             "content": content})
                    self.assertEqual((ok, value), (True, None) if refusal is None else (False, refusal))
                if refusal is not None:
                    time.sleep(0.2)
                    self.assertEqual(self.service.log("POST", self.history), [])
                    self.assertEqual(self.service.log("PATCH", self.history), [])

    def test_send_queues_the_content_exactly(self):
        nonce, message = self.send_and_ack("  outer spaces\t ")
        self.assertEqual(len(nonce), 26)
        self.assertIn(nonce[0], "01234567")
        posts = self.service.log("POST", self.history)
        self.assertEqual(len(posts), 1)
        self.assertEqual(json.loads(posts[0]["body"]), {"content": "  outer spaces\t ", "nonce": nonce})
        self.assertEqual(message["content"], "  outer spaces\t ")

    def test_retry_of_a_pending_message_is_not_found(self):
        self.service.server.control({"op": "delay", "pattern": "POST /v1/channels/*/messages", "ms": 1500})
        ok, sent = self.invoke("send_message", {"channelId": self.channel, "content": "slow"})
        self.assertTrue(ok)
        self.assertEqual(self.invoke("retry_message", {"nonce": sent["nonce"]}), (False, NOT_FOUND))
        self.assertEqual(self.invoke("discard_message", {"nonce": sent["nonce"]}), (False, NOT_FOUND))
        self.assertTrue(wait_for(lambda: [e for e in self.client.events()
                                          if e["type"] == "messageAck" and e["data"]["nonce"] == sent["nonce"]]))
        self.assertEqual(len(self.service.log("POST", self.history)), 1)

    def test_a_failed_message_is_retried_or_discarded(self):
        self.service.server.control({"op": "fault", "pattern": "POST /v1/channels/*/messages", "status": 403,
                                     "code": 40300, "message": "no", "times": 2})
        nonces = []
        for text in ("one", "two"):
            ok, sent = self.invoke("send_message", {"channelId": self.channel, "content": text})
            self.assertTrue(ok)
            nonces.append(sent["nonce"])
        self.assertTrue(wait_for(lambda: len([e for e in self.client.events() if e["type"] == "messageFailed"
                                              and e["data"]["nonce"] in nonces]) == 2))
        self.assertEqual(self.invoke("retry_message", {"nonce": nonces[0]}), (True, None))
        self.assertEqual(self.invoke("discard_message", {"nonce": nonces[1]}), (True, None))
        self.assertEqual(self.invoke("discard_message", {"nonce": nonces[1]}), (False, NOT_FOUND))
        self.assertTrue(wait_for(lambda: [e for e in self.client.events()
                                          if e["type"] == "messageAck" and e["data"]["nonce"] == nonces[0]]))

    def test_edit_and_delete_answers(self):
        _, own = self.send_and_ack("edit me")
        self.service.clear()
        path = f"{self.history}/{own['id']}"
        ok, value = self.invoke("edit_message", {"channelId": self.channel, "messageId": own["id"], "content": " new "})
        self.assertEqual((ok, value), (True, None))
        patches = self.service.log("PATCH", path)
        self.assertEqual([p["body"] for p in patches], ['{"content":" new "}'])
        self.service.server.control({"op": "fault", "pattern": "PATCH /v1/channels/*/messages/*", "status": 200,
                                     "body": "empty"})
        ok, error = self.invoke("edit_message", {"channelId": self.channel, "messageId": own["id"], "content": "x"})
        self.assertFalse(ok)
        self.assertEqual(error["code"], 10005)
        self.service.server.control({"op": "fault", "pattern": "DELETE /v1/channels/*/messages/*", "status": 200,
                                     "body": "notJson"})
        self.assertEqual(self.invoke("delete_message", {"channelId": self.channel, "messageId": own["id"]}),
                         (True, None))
        self.assertEqual(self.invoke("delete_message", {"channelId": self.channel, "messageId": own["id"]}),
                         (False, NOT_FOUND))
        deletes = self.service.log("DELETE", path)
        self.assertEqual([(d["body"], "content-type" in d["headers"]) for d in deletes], [("", False)] * 2)

    def test_typing_twice_within_a_second_posts_once(self):
        # A channel of its own: the throttle of other tests' signals does not reach it.
        guild = self.service.rest("ayse", "POST", "/v1/guilds", {"name": "typing"})
        channel = next(ch["id"] for ch in guild["channels"] if ch["name"] == "general")
        self.service.clear()
        self.assertEqual(self.invoke("send_typing", {"channelId": channel}), (True, None))
        time.sleep(1)
        self.assertEqual(self.invoke("send_typing", {"channelId": channel}), (True, None))
        posts = self.service.log("POST", "/v1/channels/")
        self.assertEqual([(p["path"], p["body"]) for p in posts], [(f"/v1/channels/{channel}/typing", "")])

    def test_set_away_without_watched_streams_sends_nothing(self):
        self.assertEqual(self.invoke("set_away", {"away": False}), (True, None))
        self.assertEqual(self.invoke("set_away", {"away": True}), (True, None))
        self.assertEqual(self.invoke("set_away", {"away": True}), (True, None))
        self.assertEqual(self.invoke("set_away", {"away": False}), (True, None))
        time.sleep(0.3)
        self.assertEqual(self.service.log(), [])

    def test_snapshot_signed_in(self):
        # The answer's text as the page reads it: the driver's own JSON would not keep key order.
        ok, text = self.client.driver.execute(
            "fetch('/__ipc/get_snapshot', {method: 'POST', body: '{}'})"
            ".then(async (r) => arguments[0]([r.ok, await r.text()]))")
        self.assertTrue(ok, text)
        snap = json.loads(text, object_pairs_hook=lambda pairs: dict(pairs))
        self.assertEqual(list(snap), ["me", "guilds", "connection", "voice", "status", "dms", "relationships"])
        self.assertEqual((snap["me"]["username"], snap["me"]["serverUrl"]), ("ayse", self.service.url))
        ids = [int(g["guild"]["id"]) for g in snap["guilds"]]
        self.assertEqual(ids, sorted(ids))


if __name__ == "__main__":
    unittest.main()
