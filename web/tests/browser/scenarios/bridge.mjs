// Inside the shell: the marker picks the native backend, commands go to /__ipc/<name> of a
// scripted fake shell, events come through the page's one global function.

import assert from 'node:assert/strict';
import { FakeShell, openWith } from '../harness.mjs';

const root = '#app > [data-phase]';
const me = { id: '100', username: 'deniz', displayName: 'Deniz' };
const guild = {
  guild: { id: '200', name: 'Oyun', ownerId: '100', plan: 'pro' },
  channels: [{ id: '300', guildId: '200', kind: 'text', name: 'genel', position: 0, parentId: null }],
  roles: [],
  members: [{ member: { userId: '100', guildId: '200', nick: null, roleIds: [] }, user: me }],
  voiceStates: [],
  permissions: '0',
  channelPermissions: [],
};

function shell(extra = {}) {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    session_restore: me,
    get_snapshot: { me, guilds: [guild], connection: { state: 'connected', pingMs: 12 }, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] },
    list_messages: [],
    get_user_volumes: {},
    admin_overview: { status: 403, body: { code: 40300, message: 'forbidden' } },
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: { inputs: [], outputs: [] },
    get_ptt_binding: null,
    set_away: null,
    open_stream_window: null,
    hide_inline_stream: null,
    set_image: null,
    upload_attachment: (call) => ({ id: 'a1', filename: decodeURIComponent(call.headers['x-filename']), contentType: call.headers['x-content-type'], size: call.body.length, url: '' }),
    ...extra,
  });
}

export default async function ({ scenario, origin, newPage }) {
  // The marker is an init script, so this file works on a page of its own.
  await scenario('the native backend signs in through the shell', {}, async (page) => {
    const fake = shell();
    const { page: own, state } = await newPage();
    try {
      await fake.install(own);
      await openWith(own, origin);
      await own.waitForSelector(`${root}[data-phase="ready"][data-connection="connected"]`, { timeout: 3000 });
      assert.equal(await own.evaluate(() => window.__zunBackend.kind), 'native');
      assert.equal(await own.evaluate(() => typeof window.__zunMock), 'undefined');
      const names = fake.calls.map((c) => c.name);
      for (const n of ['set_close_to_tray', 'session_restore', 'get_snapshot', 'list_messages', 'get_audio_settings']) assert.ok(names.includes(n), n);
      assert.deepEqual(fake.named('set_close_to_tray')[0].args, { enabled: true });
      assert.deepEqual(fake.named('list_messages')[0].args, { channelId: '300', before: null, limit: 50 });
      assert.ok(fake.calls.every((c) => c.method === 'POST'));
      assert.ok(fake.calls.every((c) => c.headers['content-type'] === 'application/json'));
      assert.deepEqual(state.current.problems, []);
    } finally {
      await own.close();
    }
    await page.waitForTimeout(1);
  });

  await scenario('raw bodies, window commands, unknown commands and the three events', {}, async (page) => {
    const fake = shell();
    const { page: own, state } = await newPage();
    try {
      await fake.install(own);
      await openWith(own, origin);
      await own.waitForSelector(`${root}[data-phase="ready"]`, { timeout: 3000 });

      const results = await own.evaluate(async () => {
        const b = window.__zunBackend;
        const upload = await b.uploadAttachment('300', new File([new Uint8Array([1, 2, 3])], 'ödev 1.pdf', { type: 'application/pdf' }), 'up-1');
        await b.setImage('guild-banner', null, '200');
        await b.minimizeWindow().catch((e) => e);
        const version = await b.appVersion();
        const missing = await b.leaveDm('1').catch((e) => e);
        return { upload, version, missing };
      });
      assert.deepEqual(results.upload, { id: 'a1', filename: 'ödev 1.pdf', contentType: 'application/pdf', size: 3, url: '' });
      assert.equal(results.version, '1.2.3');
      assert.deepEqual(results.missing, { code: 'notImplemented', message: 'Command leave_dm not found' });

      const [upload] = fake.named('upload_attachment');
      assert.equal(upload.headers['content-type'], 'application/octet-stream');
      assert.equal(upload.headers['x-filename'], '%C3%B6dev%201.pdf');
      assert.equal(upload.headers['x-upload-id'], 'up-1');
      assert.deepEqual([...upload.body], [1, 2, 3]);
      const [banner] = fake.named('set_image');
      assert.equal(banner.body.length, 0);
      assert.equal(banner.headers['x-kind'], 'guild-banner');
      assert.equal(banner.headers['x-guild-id'], '200');
      assert.equal(fake.named('plugin:window|minimize').length, 1);

      // "client://event": the connection state shows on the root.
      await FakeShell.emit(own, 'client://event', { type: 'connection', data: { state: 'reconnecting', pingMs: null } });
      await own.waitForSelector(`${root}[data-connection="reconnecting"]`, { timeout: 1000 });
      // "update://status": every subscriber gets the payload.
      await own.evaluate(() => window.__zunBackend.onUpdateStatus((s) => (window.__lastUpdate = s)));
      await FakeShell.emit(own, 'update://status', { state: 'ready', version: '1.3.0' });
      assert.deepEqual(await own.evaluate(() => window.__lastUpdate), { state: 'ready', version: '1.3.0' });
      // "inline://failed": the chat store opens the stream in its own window instead.
      await FakeShell.emit(own, 'inline://failed', '555');
      for (let i = 0; i < 50 && fake.named('open_stream_window').length === 0; i++) await own.waitForTimeout(20);
      assert.deepEqual(fake.named('open_stream_window').map((c) => c.args), [{ userId: '555' }]);
      // The page's event function cannot be replaced by other scripts.
      const replaced = await own.evaluate(() => {
        try {
          window.__zunEvent = () => {};
        } catch {
          return false;
        }
        return window.__zunEvent.toString().includes('{}');
      });
      assert.equal(replaced, false);
      assert.deepEqual(state.current.problems, []);
    } finally {
      await own.close();
    }
    await page.waitForTimeout(1);
  });
}
