// The workspace frame against a scripted shell: rail, channel list, menus, drags, switcher,
// shortcuts, title bar and banner.

import assert from 'node:assert/strict';
import { FakeShell, openWith } from '../harness.mjs';

const root = '#app > [data-phase]';
const u = (id, username, displayName = null) => ({ id, username, displayName });
const me = u('100', 'deniz', 'Deniz');
const people = [me, u('101', 'ayse', 'Ayşe'), u('102', 'can', 'Can'), u('103', 'ece', 'Ece')];
const gm = (gid, user) => ({ member: { userId: user.id, guildId: gid, nick: null, roleIds: [] }, user });
const vs = (gid, userId, channelId, extra = {}) => ({ guildId: gid, userId, channelId, selfMute: false, selfDeaf: false, serverMute: false, serverDeaf: false, streaming: false, ...extra });
const ch = (gid, id, kind, name, position, parentId = null, maxUsers = null) => ({ id, guildId: gid, kind, name, position, parentId, topic: null, voice: kind === 'voice' ? { maxUsers } : null });

// Alfa: no permissions at all, a full voice channel with two others.
const alfa = {
  guild: { id: '200', name: 'Alfa', ownerId: '101', plan: 'free' },
  channels: [ch('200', '209', 'category', 'Kanallar', 0), ch('200', '201', 'text', 'a-genel', 0, '209'), ch('200', '204', 'text', 'a-ikinci', 1, '209'), ch('200', '202', 'voice', 'a-dolu', 1, '209', 2), ch('200', '203', 'voice', 'a-bos', 2, '209')],
  roles: [{ id: '200', name: '@everyone', color: 0, position: 0, permissions: '0', hoist: false }],
  members: people.map((p) => gm('200', p)),
  voiceStates: [vs('200', '101', '202'), vs('200', '102', '202')],
  permissions: '0',
  channelPermissions: [],
};
// Beta: ours, every permission; we sit in a full one-seat channel.
const ALL = ((1n << 25n) - 1n).toString();
const beta = {
  guild: { id: '210', name: 'Beta', ownerId: '100', plan: 'pro' },
  channels: [ch('210', '219', 'category', 'Sesler', 1), ch('210', '211', 'text', 'b-genel', 0), ch('210', '212', 'voice', 'b-dolu', 0, '219', 1), ch('210', '213', 'voice', 'b-bos', 1, '219'), ch('210', '214', 'voice', 'b-tek', 2, '219', 1)],
  roles: [{ id: '210', name: '@everyone', color: 0, position: 0, permissions: ALL, hoist: false }],
  members: people.map((p) => gm('210', p)),
  voiceStates: [vs('210', '100', '212'), vs('210', '103', '214', { streaming: true })],
  permissions: ALL,
  channelPermissions: [],
};

function shell(guilds) {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    'plugin:window|is_maximized': false,
    'plugin:window|minimize': null,
    'plugin:window|toggle_maximize': null,
    'plugin:window|close': null,
    'plugin:window|start_dragging': null,
    session_restore: me,
    get_snapshot: { me, guilds, connection: { state: 'connected', pingMs: 12 }, voice: { state: 'connected', channelId: guilds.length ? '212' : null }, status: 'online', dms: [], relationships: [] },
    list_messages: [],
    get_user_volumes: {},
    admin_overview: { status: 403, body: { code: 40300, message: 'forbidden' } },
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: { inputs: [], outputs: [] },
    get_ptt_binding: null,
    set_away: null,
    join_voice: null,
    move_voice_member: null,
    delete_channel: null,
    ack_channel: null,
  });
}

const emit = (page, event) => FakeShell.emit(page, 'client://event', event);
const row = (name) => `.channels button[aria-label^="${name}"]`;

export default async function ({ scenario, origin, newPage }) {
  const fake = shell([beta, alfa]);
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await fake.install(page);
  const clean = () => assert.deepEqual(state.current.problems, []);
  const open = async (entries = { 'zun.lastGuild': JSON.stringify('210') }) => {
    fake.calls.length = 0;
    await openWith(page, origin, entries);
    await page.waitForSelector(`${root}[data-phase="ready"]`, { timeout: 10000 });
  };

  await scenario('no permissions: no channel menu, no "+", a server menu that only says so', {}, async () => {
    await open();
    await page.click('[data-guild="200"]');
    await page.waitForSelector('.header[aria-label="Alfa, Sunucu menüsü"]');
    await page.click(row('a-genel'), { button: 'right' });
    assert.equal(await page.$('[role=menu]'), null);
    assert.equal(await page.$('.cat-add'), null);
    await page.click('.header');
    const items = await page.$$eval('[role=menu] > *', (els) => els.map((e) => e.textContent.trim()));
    assert.deepEqual(items, ['Bunun için iznin yok']);
    await page.keyboard.press('Escape');
    assert.equal(await page.$('[role=menu]'), null);
    clean();
  });

  await scenario('a full voice channel: closed to outsiders, open to who is inside', {}, async () => {
    await open();
    await page.click('[data-guild="200"]');
    assert.equal(await page.isDisabled(row('a-dolu')), true);
    assert.equal(await page.textContent(`${row('a-dolu')} .count`), '2/2');
    assert.equal(await page.getAttribute(row('a-bos'), 'aria-label'), 'a-bos ses kanalı, boş');
    await page.click('[data-guild="210"]');
    assert.equal(await page.isDisabled(row('b-dolu')), false);
    await page.click(row('b-dolu'));
    await page.waitForSelector('[data-pane="voice"]');
    assert.equal(fake.named('join_voice').length, 0);
    await page.click(row('b-bos'));
    await page.waitForTimeout(50);
    assert.deepEqual(fake.named('join_voice').map((c) => c.args), [{ channelId: '213' }]);
    clean();
  });

  await scenario('drags: oneself onto a full channel refused, another user moved', {}, async () => {
    await open();
    const person = (name) => `.person:has-text("${name}")`;
    assert.equal(await page.getAttribute(person('Ece'), 'draggable'), 'true');
    assert.equal(await page.getAttribute(person('Ece'), 'title'), 'Başka bir sesli kanala sürükleyerek taşı');
    await page.dragAndDrop(person('Deniz'), '[data-voice="214"]');
    await page.waitForTimeout(50);
    assert.equal(fake.named('join_voice').length, 0);
    await page.dragAndDrop(person('Ece'), '[data-voice="214"]');
    await page.waitForTimeout(50);
    assert.equal(fake.named('move_voice_member').length, 0);
    await page.dragAndDrop(person('Ece'), '[data-voice="213"]');
    await page.waitForTimeout(50);
    assert.deepEqual(fake.named('move_voice_member').map((c) => c.args), [{ guildId: '210', userId: '103', channelId: '213' }]);
    clean();
  });

  await scenario('unread counts: "99+", pills only where something is unread', {}, async () => {
    await open();
    await page.evaluate(() => {
      for (let i = 0; i < 120; i++) {
        window.__zunEvent('client://event', {
          type: 'gateway',
          data: { t: 'messageCreate', d: { id: String(5000 + i), channelId: '204', authorId: '101', content: 'x', nonce: null, editedAt: null, attachments: [], mentions: i < 101 ? ['100'] : [] } },
        });
      }
    });
    assert.equal(await page.textContent('[data-guild="200"] .badge'), '99+');
    assert.equal(await page.getAttribute('.item:has([data-guild="200"]) .pill', 'data-pill'), 'unread');
    assert.equal(await page.getAttribute('.item:has([data-guild="210"]) .pill', 'data-pill'), 'active');
    assert.match(await page.getAttribute('[data-guild="200"]', 'aria-label'), /^Alfa, 101 bahsetme$/);
    await page.click('[data-guild="200"]');
    assert.equal(await page.textContent(`${row('a-ikinci')} .pillcount`), '99+');
    assert.match(await page.getAttribute(row('a-ikinci'), 'aria-label'), /^a-ikinci, 101 bahsetme$/);
    assert.equal(await page.$(`${row('a-genel')} .pillcount`), null);
    await emit(page, { type: 'gateway', data: { t: 'messageCreate', d: { id: '6000', channelId: '211', authorId: '101', content: 'x', nonce: null, editedAt: null, attachments: [], mentions: [] } } });
    assert.equal(await page.getAttribute('.item:has([data-guild="210"]) .pill', 'data-pill'), 'unread');
    clean();
  });

  await scenario('rail and rows are Tab-reachable and Enter activates', {}, async () => {
    await open();
    await page.focus('.rail .home');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.guild), '210');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.guild), '200');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-guild="200"][aria-current="page"]');
    await page.focus(row('a-genel'));
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${row('a-genel')}[aria-current="page"]`);
    clean();
  });

  await scenario('quick switcher: order, "#" ignored, Down/Up clamp, Enter picks; Ctrl+K in a field', {}, async () => {
    await open();
    await emit(page, { type: 'gateway', data: { t: 'messageCreate', d: { id: '7000', channelId: '201', authorId: '101', content: 'x', nonce: null, editedAt: null, attachments: [], mentions: ['100'] } } });
    await page.keyboard.press('Control+k');
    await page.waitForSelector('[role=dialog][aria-label="Hızlı geçiş"] input:focus');
    const names = await page.$$eval('[role=option] .name', (els) => els.map((e) => e.textContent));
    assert.deepEqual(names.slice(0, 2), ['a-genel', 'b-genel']);
    // Ctrl+K inside the field closes it again.
    await page.keyboard.press('Control+k');
    assert.equal(await page.$('[role=option]'), null);
    await page.keyboard.press('Control+k');
    await page.keyboard.type('#b-gen');
    assert.equal(await page.textContent('[role=option][aria-selected=true] .name'), 'b-genel');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.getAttribute('[role=option][aria-selected=true]', 'data-index'), '0');
    await page.fill('[role=dialog] input', 'b-');
    const count = (await page.$$('[role=option]')).length;
    for (let i = 0; i < count + 3; i++) await page.keyboard.press('ArrowDown');
    assert.equal(await page.getAttribute('[role=option][aria-selected=true]', 'data-index'), String(count - 1));
    await page.fill('[role=dialog] input', 'b-bos');
    await page.keyboard.press('Enter');
    assert.equal(await page.$('[role=option]'), null);
    await page.waitForTimeout(50);
    assert.deepEqual(fake.named('join_voice').map((c) => c.args), [{ channelId: '213' }]);
    await page.keyboard.press('Control+k');
    await page.keyboard.type('sonuc-yok-qq');
    assert.equal(await page.textContent('.empty'), 'Sonuç yok');
    await page.keyboard.press('Escape');
    assert.equal(await page.$('[aria-label="Hızlı geçiş"]'), null);
    clean();
  });

  await scenario('Escape inside a text field leaves menus open; outside it closes them', {}, async () => {
    await open();
    await page.click(row('b-genel'), { button: 'right' });
    await page.waitForSelector('[role=menu][aria-label="b-genel"]');
    await page.evaluate(() => {
      const input = document.createElement('input');
      input.id = 'probe';
      document.body.append(input);
      input.focus();
    });
    await page.keyboard.press('Escape');
    assert.ok(await page.$('[role=menu]'));
    await page.evaluate(() => {
      document.getElementById('probe').remove();
      document.body.focus();
    });
    await page.keyboard.press('Escape');
    assert.equal(await page.$('[role=menu]'), null);
    clean();
  });

  await scenario('channel menu: delete asks, focus goes back, the command is sent', {}, async () => {
    await open();
    await page.click(row('b-genel'), { button: 'right' });
    await page.waitForSelector('[role=menu] >> text=Kanalı sil');
    const items = await page.$$eval('[role=menu] [role=menuitem]', (els) => els.map((e) => e.textContent.trim()));
    assert.deepEqual(items, ['Kanalı düzenle', 'Kanalı sil', 'Kanal kimliğini kopyala']);
    await page.click('[role=menuitem]:has-text("Kanalı sil")');
    await page.waitForSelector('[role=alertdialog]');
    assert.equal(await page.textContent('[role=alertdialog] .body'), '#b-genel kanalı ve içindeki tüm mesajlar silinecek. Emin misin?');
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Sil');
    // Tab wraps inside the dialog both ways.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Kapat');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Sil');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(100);
    assert.deepEqual(fake.named('delete_channel').map((c) => c.args), [{ channelId: '211' }]);
    assert.notEqual(await page.evaluate(() => document.activeElement.tagName), 'BODY');
    clean();
  });

  await scenario('Escape closes a dialog without reaching the window; focus returns', {}, async () => {
    await open();
    await page.click(row('b-genel'), { button: 'right' });
    await page.click('[role=menuitem]:has-text("Kanalı sil")');
    await page.waitForSelector('[role=alertdialog]');
    await page.evaluate(() => {
      window.__escapes = 0;
      window.addEventListener('keydown', (e) => e.key === 'Escape' && window.__escapes++);
    });
    await page.keyboard.press('Escape');
    assert.equal(await page.$('[role=alertdialog]'), null);
    assert.equal(await page.evaluate(() => window.__escapes), 0);
    await page.waitForTimeout(50);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'b-genel');
    assert.equal(fake.named('delete_channel').length, 0);
    clean();
  });

  await scenario('title bar: minimize, maximize, close, drag and double press reach the shell', {}, async () => {
    await open();
    await page.click('button[aria-label="Küçült"]');
    await page.click('button[aria-label="Büyüt"]');
    await page.click('button[aria-label="Kapat"]');
    await page.mouse.click(400, 15);
    await page.mouse.dblclick(400, 15);
    await page.waitForTimeout(100);
    const names = fake.calls.map((c) => c.name).filter((n) => n.startsWith('plugin:window|') && n !== 'plugin:window|is_maximized');
    assert.deepEqual(names, [
      'plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close',
      'plugin:window|start_dragging', 'plugin:window|start_dragging', 'plugin:window|toggle_maximize',
    ]);
    clean();
  });

  await scenario('banner: offline and connecting texts', {}, async () => {
    await open();
    assert.equal(await page.$('[data-banner]'), null);
    await emit(page, { type: 'connection', data: { state: 'offline', pingMs: null } });
    assert.equal((await page.textContent('[data-banner="offline"]')).trim(), 'Çevrimdışısın. Mesajların bağlantı gelince gönderilecek.');
    await emit(page, { type: 'connection', data: { state: 'connecting', pingMs: null } });
    assert.equal((await page.textContent('[data-banner="connecting"]')).trim(), 'Bağlanılıyor…');
    await emit(page, { type: 'connection', data: { state: 'connected', pingMs: 9 } });
    assert.equal(await page.$('[data-banner]'), null);
    clean();
  });

  await scenario('zero servers: the empty state, not an empty list', {}, async () => {
    fake.answers.get_snapshot = { ...fake.answers.get_snapshot, guilds: [], voice: { state: 'idle', channelId: null } };
    await open({});
    await page.waitForSelector('text=Henüz bir sunucuda değilsin');
    assert.equal(await page.$('.list'), null);
    assert.ok(await page.$('button:has-text("Kendi sunucunu oluştur")'));
    assert.ok(await page.$('button:has-text("Davet koduyla katıl")'));
    clean();
  });
  await scenario('a ready update: the rail button and the counting notice', {}, async () => {
    fake.answers.get_update_status = { state: 'ready', version: '1.3.0', restartIn: 30 };
    fake.answers.install_update = null;
    fake.answers.defer_update = null;
    try {
      await open();
      const label = 'Güncelleme hazır (1.3.0): yeniden başlatmak için tıkla';
      await page.waitForSelector(`.rail button[aria-label="${label}"]`);
      const notice = '[role=alert]:has-text("Zun 1.3.0 sürümüne güncelleniyor")';
      await page.waitForSelector(notice);
      const first = await page.textContent(notice);
      await page.waitForFunction((sel) => !document.querySelector('.notice')?.textContent.includes(sel), first.match(/, (\d+) saniye/)[0], { timeout: 5000 });
      await page.click(`${notice} button:has-text("Sonra")`);
      assert.equal(await page.$(notice), null);
      await page.click(`.rail button[aria-label="${label}"]`);
      await page.waitForTimeout(100);
      assert.equal(fake.named('defer_update').length, 1);
      assert.equal(fake.named('install_update').length, 1);
    } finally {
      fake.answers.get_update_status = { state: 'idle' };
    }
    clean();
  });
  await page.close();
}
