"""The page ↔ shell bridge in the real `zun` under Xvfb + openbox: commands posted by the
page to /__ipc/<name> and client events delivered into it. Test-hook commands stand in for
command groups that are not built yet. Run by CTest with ZUN_BIN set."""

import json
import os
import unittest

from xharness import Profile, XServer, Zun

ZUN = os.environ["ZUN_BIN"]
X = XServer()

# Runs in the page: call(name, body?, headers?) -> [status, parsed answer].
CALL = """
const call = async (name, body, headers) => {
  const r = await fetch('/__ipc/' + encodeURIComponent(name), {
    method: 'POST', headers: headers ?? {'Content-Type': 'application/json'}, body: body ?? '{}'});
  const t = await r.text();
  let v; try { v = JSON.parse(t); } catch { v = t; }
  return [r.status, v];
};
const settle = async (count) => {
  for (let i = 0; i < 500 && window.__zunTestEvents.length < count; ++i) await new Promise(r => setTimeout(r, 20));
  return window.__zunTestEvents;
};
window.__zunTestEvents = [];
"""


def setUpModule():
    X.start()


def tearDownModule():
    X.stop()


def fnv1a(data):
    h = 14695981039346656037
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return str(h)


class BridgeTest(unittest.TestCase):
    def setUp(self):
        self.profile = Profile()
        self.runs = []

    def tearDown(self):
        for z in self.runs:
            z.kill()
        self.profile.remove()

    def page(self, script, args=()):
        z = Zun(X, ZUN, self.profile, ["--server", "http://127.0.0.1:9", "--test-eval", CALL + script, *args])
        self.runs.append(z)
        self.assertEqual(z.wait(90), 0, z.stderr())
        for line in z.stdout().splitlines():
            if line.startswith("zun-test: eval "):
                return json.loads(line[len("zun-test: eval "):]), z
        self.fail("no eval result: " + z.stdout() + z.stderr())

    def test_answers_of_the_acceptance_table(self):
        got, z = self.page("""
          const out = [];
          for (const [name, body, headers] of [
              ['zun_test_noop'], ['Login'], ['login '], ['share_preview'], ['a'.repeat(20)], ['b'.repeat(21)],
              ['send_message', '{"channelId":"1"}'],
              ['send_message', '{"channelId":1,"content":"x"}'],
              ['send_message', 'bytes', {'Content-Type': 'application/octet-stream'}],
              ['send_message', '{"channelId":"1","content":"x","attachmentIds":null}'],
              ['plugin:window|is_maximized'], ['plugin:window|minimize'], ['plugin:app|version'],
              ['plugin:window|maximize'], ['plugin:window|set_title'], ['plugin:window|set_fullscreen'],
              ['plugin:notification|notify'], ['plugin:updater|check'], ['plugin:nothing|at_all'],
              ['zun_test_silent'], ['zun_test_throw']])
            out.push(await call(name, body, headers));
          out.push(await call('plugin:window|start_dragging'));
          return out;""")
        no_answer = [400, "the command ended without an answer"]
        self.assertEqual(got, [
            [200, None],
            [400, "Command Login not found"],
            [400, "Command login  not found"],
            [400, "Command share_preview not found"],
            [400, "Command " + "a" * 20 + " not found"],
            [400, "Command " + "b" * 21 + " not found"],
            [400, "invalid args `content` for command `send_message`: command send_message missing required key content"],
            [400, "invalid args `channelId` for command `send_message`: invalid type: integer `1`, "
                  "expected an unsigned 64-bit integer as a decimal string"],
            [400, "invalid args `channelId` for command `send_message`: command send_message expected a value for "
                  "key channelId but the IPC call used a bytes payload"],
            [400, {"code": 10003, "message": "not signed in"}],
            [200, False],
            [200, None],
            [200, "0.1.21"],
            [400, "Command plugin:window|maximize not allowed by ACL"],
            [400, "Command plugin:window|set_title not allowed by ACL"],
            [400, "Command plugin:window|set_fullscreen not allowed by ACL"],
            [400, "Command plugin:notification|notify not allowed by ACL"],
            [400, "Command plugin:updater|check not allowed by ACL"],
            [400, "Command plugin:nothing|at_all not allowed by ACL"],
            no_answer,
            [400, "the command failed: boom"],
            [400, "no mouse button is pressed"],  # admitted; nothing to drag from
        ])
        self.assertNotIn("channelId", z.stderr())  # arguments never reach the log

    def test_raw_body_arrives_byte_exact_with_its_headers(self):
        got, _ = self.page("""
          const bytes = new Uint8Array(25 * 1024 * 1024);
          for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 131 + (i >> 13)) & 255;
          return await call('zun_test_echo', bytes, {'Content-Type': 'application/octet-stream',
              'x-channel-id': '42', 'x-filename': encodeURIComponent('ağaç "1".png'), 'x-upload-id': 'up-1-abc'});""")
        data = bytes(((i * 131 + (i >> 13)) & 255) for i in range(25 * 1024 * 1024))
        self.assertEqual(got[0], 200)
        self.assertEqual(got[1]["size"], len(data))
        self.assertEqual(got[1]["fnv"], fnv1a(data))
        self.assertEqual(got[1]["headers"], {"x-channel-id": "42", "x-filename": "a%C4%9Fa%C3%A7%20%221%22.png",
                                             "x-upload-id": "up-1-abc"})

    def test_a_body_sent_in_parts_arrives_whole_without_growing_memory(self):
        got, _ = self.page("""
          const bytes = new Uint8Array(25 * 1024 * 1024);
          for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 131 + (i >> 13)) & 255;
          const h = {'Content-Type': 'application/octet-stream', 'x-channel-id': '42', 'x-upload-id': 'up-2'};
          const PART = 1024 * 1024, token = '0123456789abcdef0123456789abcdef';
          const part = (offset, end, kind, t = token, name = 'zun_test_echo') =>
            call(name, bytes.subarray(offset, end), {...h, 'zun-upload': t, 'zun-offset': String(offset), 'zun-part': kind});
          await new Promise(r => setTimeout(r, 300));
          const before = (await call('zun_test_memory', '{"reset":true}'))[1];
          const answers = [];
          for (let o = 0; o < bytes.length; o += PART) {
            const last = o + PART >= bytes.length;
            answers.push(await part(o, o + PART, last ? 'last' : 'more'));
          }
          const after = (await call('zun_test_memory'))[1];
          const t2 = 'fedcba9876543210fedcba9876543210';
          const refused = [
            await part(PART, 2 * PART, 'last'),                 // the upload is over
            await part(0, 10, 'more', t2),
            await part(20, 30, 'more', t2),                    // not where the first part ended
            await part(10, 20, 'more', t2, 'set_image'),       // another command
            await part(0, 10, 'more', t2),                     // begun already
            await part(10, 20, 'last', 'ABC'),
            await part(10, 20, 'maybe'),
            await call('zun_test_echo', bytes.subarray(0, 5), {...h, 'zun-upload': t2}),
          ];
          const rest = await part(10, 25, 'last', t2);
          return {answers: answers.map((a) => a[0] === 200 && (a[1] === null || a[1].size > 0)), last: answers.at(-1),
                  growthKiB: after.peakKiB - before.rssKiB, refused, rest};""")
        data = bytes(((i * 131 + (i >> 13)) & 255) for i in range(25 * 1024 * 1024))
        self.assertEqual(got["answers"], [True] * 25)
        self.assertEqual(got["last"], [200, {"size": len(data), "fnv": fnv1a(data),
                                             "headers": {"x-channel-id": "42", "x-upload-id": "up-2"}}])
        self.assertLess(got["growthKiB"], 10 * 1024)
        self.assertEqual(got["refused"], [
            [400, "the upload's earlier parts are missing"],
            [200, None],
            [400, "the upload's part at 20 does not follow its 10 bytes"],
            [400, "the upload's parts are for another command"],
            [400, "the upload has begun already"],
            [400, "the upload's token is not valid"],
            [400, "zun-part is more or last"],
            [400, "a part of an upload needs zun-upload, zun-offset and zun-part"],
        ])
        self.assertEqual(got["rest"], [200, {"size": 25, "fnv": fnv1a(data[:25]),
                                             "headers": {"x-channel-id": "42", "x-upload-id": "up-2"}}])

    def test_json_arguments_and_results_keep_every_character(self):
        got, _ = self.page("""
          const tricky = '</script><script>alert(1)</script> \\u2028 \\u2029 "q" \\'s\\' \\\\ ğüşİ 😀 \\u0000';
          const big = 'x'.repeat(4 * 1024 * 1024) + tricky;
          const a = await call('zun_test_echo', JSON.stringify({value: tricky}));
          const b = await call('zun_test_echo', JSON.stringify({value: big}));
          const c = await call('zun_test_echo', JSON.stringify({value: 'y'.repeat(9 * 1024 * 1024)}));
          return [a[1] === tricky, b[1] === big, c];""")
        self.assertEqual(got[:2], [True, True])
        self.assertEqual(got[2], [400, "the arguments of command zun_test_echo are larger than 8 MiB"])

    def test_two_calls_of_a_blocking_command_overlap(self):
        got, _ = self.page("""
          const [a, b] = await Promise.all([call('zun_test_block', '{"ms":700}'), call('zun_test_block', '{"ms":700}')]);
          return [a, b];""")
        (sa, a), (sb, b) = got
        self.assertEqual((sa, sb), (200, 200))
        self.assertLess(max(a["started"], b["started"]), min(a["ended"], b["ended"]))

    def test_events_arrive_in_order_and_intact(self):
        got, _ = self.page("""
          await call('zun_test_flood', '{"count":10000}');
          const many = await settle(10000);
          const order = many.every((e, i) => e[0] === 'client://event' && e[1].type === 'error' &&
                                             e[1].data.message === 'storage: ' + i + ':');
          window.__zunTestEvents = [];
          const tricky = '</script> \\u2028 "q" \\\\ 😀';
          await call('zun_test_publish', JSON.stringify({events: [{error: tricky}]}));
          await call('zun_test_flood', '{"count":2,"size":4194304}');
          const rest = await settle(3);
          return [many.length, order, rest[0][1].data.message === 'storage: ' + tricky,
                  rest.slice(1).map(e => e[1].data.message.length), rest[2][1].data.message.slice(0, 12)];""")
        self.assertEqual(got, [10000, True, True, [4194304 + 9, 4194304 + 9], "storage: 1:x"])

    def test_watching_and_voice_events_act_on_the_native_side_first(self):
        got, _ = self.page("""
          const steps = [];
          for (const [events, shown] of [
              [[{watching: {userId: '7', watching: true}}], '7'],
              [[{watching: {userId: '8', watching: false}}], '7'],
              [[{watching: {userId: '7', watching: false}}], '7'],
              [[{voice: [true, true]}, {voice: [true, false]}], null]]) {
            window.__zunTestEvents = [];
            await call('zun_test_publish', JSON.stringify({events, inline: shown}));
            const seen = await settle(events.length);
            steps.push([(await call('zun_test_native'))[1], seen.map(e => e[1].type)]);
          }
          return steps;""")
        self.assertEqual(got, [
            [[], ["watching"]],
            [["viewer.close 8"], ["watching"]],
            [["viewer.close 7", "inline.hide"], ["watching"]],
            [["tray mute=false deafen=true", "tray mute=true deafen=false"], ["voice", "voice"]],
        ])

    def test_calls_from_another_view_or_a_data_page_are_refused(self):
        got, z = self.page("""
          // The same page in a second web view: its calls read refusals.
          const second = await call('zun_test_other_view', JSON.stringify({url: 'zun://app/', script: `
            const out = [];
            for (const name of ['zun_test_noop', 'plugin:window|minimize', 'plugin:window|is_maximized']) {
              const r = await fetch('/__ipc/' + encodeURIComponent(name), {method: 'POST', body: '{}'});
              out.push([r.status, JSON.parse(await r.text())]);
            }
            return [location.href, out];`}));
          // A data: page: the call must not run, so its event never reaches the main page.
          const data = await call('zun_test_other_view', JSON.stringify({url: 'data:text/html,<p>x</p>', script: `
            let sent = 'sent';
            try {
              await fetch('zun://app/__ipc/zun_test_publish', {method: 'POST', mode: 'no-cors',
                body: JSON.stringify({events: [{error: 'from data'}]})});
            } catch { sent = 'failed'; }
            return [location.protocol, sent];`}));
          await new Promise(r => setTimeout(r, 500));
          const leaked = window.__zunTestEvents.length;
          // The main page itself may not go to data: either.
          location.href = 'data:text/html,<p>away</p>';
          await new Promise(r => setTimeout(r, 700));
          const own = await call('zun_test_publish', JSON.stringify({events: [{error: 'from main'}]}));
          const mine = await settle(1);
          return [second, data[1], leaked, location.href, own, mine.map(e => e[1].data.message)];""")
        second, data, leaked, href, own, mine = got
        self.assertEqual(second, [200, ["zun://app/", [
            [400, "Command zun_test_noop not allowed from this page"],
            [400, "Command plugin:window|minimize not allowed by ACL"],
            [400, "Command plugin:window|is_maximized not allowed by ACL"]]]])
        self.assertEqual(data[0], "data:")
        self.assertEqual(leaked, 0)
        self.assertEqual(href, "zun://app/")
        self.assertIn("navigation away from the page refused", z.stderr())
        self.assertEqual([own, mine], [[200, None], ["storage: from main"]])

    def test_the_policy_self_admits_commands_and_page_files_and_refuses_other_hosts(self):
        got, _ = self.page("""
          const violations = [];
          document.addEventListener('securitypolicyviolation', (e) => violations.push(e.blockedURI));
          const policy = document.querySelector('meta[http-equiv]')?.content ?? null;
          const noop = await call('zun_test_noop');
          const page = (await fetch('/index.html')).status;
          let other = 'answered';
          try { await fetch('zun://other/x'); } catch (e) { other = 'refused'; }
          const img = await new Promise((done) => {
            const i = new Image(); i.onload = () => done('loaded'); i.onerror = () => done('refused');
            i.src = 'zun://other/a.png'; });
          await new Promise(r => setTimeout(r, 100));
          return [policy, noop, page, other, img, violations];""")
        self.assertEqual(got[1:5], [[200, None], 200, "refused", "refused"])
        self.assertEqual(sorted(set(got[5])), ["zun://other/a.png", "zun://other/x"])  # the policy, not the host


if __name__ == "__main__":
    unittest.main()
