// The settings overlay against a scripted shell (where the commands must be seen) and the
// demo backend: tabs, focus, the audio tab's meter, gate and key capture, the profile card,
// appearance, updates and the admin overview.

import assert from 'node:assert/strict';
import { FakeShell, openWith } from '../harness.mjs';

const root = '#app > [data-phase]';
const overlay = '[role=dialog][aria-label="Ayarlar"]';
const me = { id: '100', username: 'deniz', displayName: 'Deniz', bio: 'Merhaba', avatar: null, banner: null };
const other = { id: '101', username: 'ayse', displayName: 'Ayşe', bio: null, avatar: null, banner: null };
const audioSettings = () => ({
  inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true,
  autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1,
});
const guild = {
  guild: { id: '200', name: 'Alfa', ownerId: '100', plan: 'free' },
  channels: [{ id: '201', guildId: '200', kind: 'text', name: 'genel', position: 0, parentId: null, topic: null, voice: null }],
  roles: [{ id: '200', name: '@everyone', color: 0, position: 0, permissions: '0', hoist: false }],
  members: [me, other].map((user) => ({ member: { userId: user.id, guildId: '200', nick: null, roleIds: [] }, user })),
  voiceStates: [],
  permissions: '0',
  channelPermissions: [],
};
const snapshot = (who) => ({ me: who, guilds: [guild], connection: { state: 'connected', pingMs: 12 }, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] });

const DAY = 86_400_000;
const T0 = Date.UTC(2026, 5, 10, 9, 0);
const overview = { users: 3, onlineUsers: 1, guilds: 2, messages: 12345, files: 42, fileBytes: 3 * 1024 * 1024, databaseBytes: 52 * 1024 * 1024 };
const adminUsers = [
  {
    user: { id: '100', username: 'deniz', displayName: 'Deniz' }, email: 'deniz@ornek.test', createdAt: T0 - 30 * DAY, lastSeenAt: null,
    status: 'online', guildsOwned: 1, guildsJoined: 2, uploadBytes: 2048,
    sessions: [
      { createdAt: T0 - 3 * DAY, lastUsedAt: T0 - DAY, ip: '10.0.0.5', port: 51000, userAgent: 'Zun/1.4.2 (windows; x86_64)' },
      { createdAt: T0 - 2 * DAY, lastUsedAt: T0, ip: '10.0.0.6', port: null, userAgent: 'Zun/1.5.0 (linux; x86_64)' },
    ],
    lastAction: null,
  },
  {
    user: { id: '101', username: 'ayse', displayName: 'Ayşe' }, createdAt: T0 - 300 * DAY, lastSeenAt: T0 - 5 * DAY,
    status: 'offline', guildsOwned: 0, guildsJoined: 1, uploadBytes: 0, sessions: [], lastAction: null,
  },
  {
    user: { id: '102', username: 'can', displayName: null }, email: 'can@ornek.test', createdAt: T0 - 9 * DAY, lastSeenAt: null,
    status: 'idle', guildsOwned: 1, guildsJoined: 1, uploadBytes: 5_000_000,
    sessions: [{ createdAt: T0 - DAY, lastUsedAt: T0 - 3600_000, ip: '192.168.1.9', port: 40000, userAgent: 'Zun/0.0.0 (macos; aarch64)' }],
    lastAction: { at: T0 - 60_000, action: 'login', ip: '192.168.1.9', port: 40001 },
  },
];
const adminGuilds = [
  { guild: { id: '200', name: 'Alfa', plan: 'free' }, ownerUsername: 'deniz', members: 2, messages: 12000, fileBytes: 1024, createdAt: T0 - 20 * DAY },
  { guild: { id: '300', name: 'Beta', plan: 'pro' }, ownerUsername: 'can', members: 1, messages: 345, fileBytes: 0, createdAt: T0 - 2 * DAY },
];

function shell({ admin }) {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    'plugin:window|is_maximized': false,
    session_restore: me,
    get_snapshot: snapshot(me),
    list_messages: [],
    get_user_volumes: {},
    admin_overview: admin ? overview : { status: 403, body: { code: 40300, message: 'forbidden' } },
    admin_users: adminUsers,
    admin_guilds: adminGuilds,
    admin_set_plan: ({ args }) => ({ ...adminGuilds.find((g) => g.guild.id === args.guildId), guild: { ...adminGuilds.find((g) => g.guild.id === args.guildId).guild, plan: args.plan } }),
    get_audio_settings: audioSettings(),
    list_audio_devices: { inputs: [{ id: 'in-1', name: 'Dahili Mikrofon', isDefault: true }], outputs: [] },
    get_ptt_binding: null,
    set_ptt_binding: null,
    set_audio_settings: null,
    set_mic_test: null,
    subscribe_audio_levels: null,
    get_permissions: { screen: true, input: true },
    set_away: null,
    ack_channel: null,
    update_me: null,
    set_image: null,
    logout: null,
    login: other,
    play_sound: null,
    install_update: null,
    check_for_updates: null,
  });
}

const args = (fake, name) => fake.named(name).map((c) => c.args);
const settingsTab = (page) => page.getAttribute(`${overlay} .main`, 'data-tab');
const navItems = (page) => page.$$eval(`${overlay} nav button`, (els) => els.map((e) => e.textContent.trim()));
const switchFor = (label) => `${overlay} div:has(> .text > .label:text-is("${label}")) > [role=switch]`;
const until = async (what, test) => {
  for (let i = 0; i < 200; i++) {
    if (await test()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`waited in vain for ${what}`);
};

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  const clean = () => assert.deepEqual(state.current.problems, []);
  let fake = null;
  const open = async ({ admin = false, tab = null, entries = {} } = {}) => {
    // This page is the file's own: each case starts with no problems and routes of its own.
    state.current = { options: {}, problems: [] };
    await page.unrouteAll();
    fake = shell({ admin });
    await fake.install(page);
    await openWith(page, origin, entries);
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    if (admin) await until('the admin check', async () => fake.named('admin_overview').length > 0);
    await page.waitForTimeout(50);
    await page.click('button[aria-label="Kullanıcı ayarları"]');
    await page.waitForSelector(overlay);
    if (tab) await page.click(`${overlay} nav [data-tab="${tab}"]`);
  };

  await scenario('tabs: admin only for administrators, focus on the selected item, Tab kept inside, Escape closes', {}, async () => {
    await open();
    assert.deepEqual(await navItems(page), ['Hesap', 'Ses', 'Görünüm', 'Genel']);
    assert.equal(await settingsTab(page), 'audio');
    await page.waitForFunction(() => document.activeElement?.dataset.tab === 'audio');
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press(i % 7 === 6 ? 'Shift+Tab' : 'Tab');
      assert.ok(await page.evaluate((sel) => document.querySelector(sel).contains(document.activeElement), overlay), `focus left the overlay after ${i + 1} presses`);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector(overlay, { state: 'detached' });
    await until('the unsubscription', async () => args(fake, 'subscribe_audio_levels').at(-1)?.enabled === false);
    clean();
  });

  await scenario('asking for the admin tab without being an administrator shows the account tab', {}, async () => {
    await open({ admin: true, tab: 'admin' });
    assert.deepEqual(await navItems(page), ['Hesap', 'Ses', 'Görünüm', 'Genel', 'Yönetim']);
    assert.equal(await settingsTab(page), 'admin');
    // Sign out (behind the confirm) and in again as someone the shell does not call an administrator.
    await page.click(`${overlay} nav [data-tab="account"]`);
    await page.click(`${overlay} button:has-text("Çıkış yap")`);
    await page.click('[role=alertdialog] button:has-text("Vazgeç")');
    assert.equal(fake.named('logout').length, 0);
    await page.click(`${overlay} button:has-text("Çıkış yap")`);
    await page.click('[role=alertdialog] button:has-text("Çıkış yap")');
    await page.waitForSelector(`${root}[data-phase="signedOut"]`);
    assert.equal(fake.named('logout').length, 1);
    assert.equal(await page.$(overlay), null);
    fake.answers.admin_overview = { status: 403, body: { code: 40300, message: 'forbidden' } };
    fake.answers.get_snapshot = snapshot(other);
    // The tab memory still says admin.
    await page.fill('#auth-username', 'ayse');
    await page.fill('#auth-password', 'parola123');
    await page.click('button[type=submit]');
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await until('the admin check', async () => fake.named('admin_overview').length >= 2);
    await page.waitForTimeout(50);
    await page.keyboard.press('Control+,');
    await page.waitForSelector(overlay);
    assert.equal(await settingsTab(page), 'account');
    assert.deepEqual(await navItems(page), ['Hesap', 'Ses', 'Görünüm', 'Genel']);
    assert.equal(await page.getAttribute(`${overlay} nav [aria-current=page]`, 'data-tab'), 'account');
    clean();
  });

  await scenario('audio tab: levels while shown, the mic test stopped on leaving, gate modes sent at once', {}, async () => {
    await open({ tab: 'general' });
    await page.click(`${overlay} nav [data-tab="audio"]`);
    await page.waitForSelector(`${overlay} [role=meter][aria-label="Mikrofon seviyesi"]`);
    await until('the level subscription', async () => args(fake, 'subscribe_audio_levels').at(-1)?.enabled === true);
    await page.click(`${overlay} button:has-text("Mikrofonu dene")`);
    await page.waitForSelector(`${overlay} button:has-text("Denemeyi durdur")`);
    assert.deepEqual(args(fake, 'set_mic_test'), [{ enabled: true }]);
    await FakeShell.emit(page, 'client://event', { type: 'audioLevels', data: { inputDb: -20, voiceDb: -18, speaking: true } });
    assert.equal((await page.textContent(`${overlay} .meter .state`)).trim(), 'Konuşuyorsun');
    assert.equal(await page.getAttribute(`${overlay} .meter .fill`, 'style'), 'width: 75%;');
    await page.click(`${overlay} [role=radio]:has-text("Manuel")`);
    await until('the gate change', async () => args(fake, 'set_audio_settings').length === 1);
    assert.deepEqual(args(fake, 'set_audio_settings')[0].settings.gate, { mode: 'manual', thresholdDb: -50 });
    await page.click(`${overlay} nav [data-tab="appearance"]`);
    await until('the unsubscription', async () => args(fake, 'subscribe_audio_levels').at(-1)?.enabled === false);
    assert.deepEqual(args(fake, 'set_mic_test'), [{ enabled: true }, { enabled: false }]);
    clean();
  });

  await scenario('threshold: drags clamp at −80 and 0 dB, arrows step by 1 or 5, Home and End jump', {}, async () => {
    await open({ tab: 'audio' });
    await page.click(`${overlay} [role=radio]:has-text("Manuel")`);
    const slider = `${overlay} [role=slider][aria-label="Eşik"]`;
    await page.waitForSelector(slider);
    const box = await (await page.$(slider)).boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width / 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x - 300, y, { steps: 4 });
    assert.equal(await page.getAttribute(slider, 'aria-valuenow'), '-80');
    await page.mouse.move(box.x + box.width + 400, y, { steps: 4 });
    assert.equal(await page.getAttribute(slider, 'aria-valuenow'), '0');
    await page.mouse.move(box.x + box.width * 0.25, y, { steps: 2 });
    await page.mouse.up();
    assert.equal(await page.getAttribute(slider, 'aria-valuenow'), '-60');
    assert.equal(await page.getAttribute(slider, 'aria-valuetext'), '-60 dB');
    await page.focus(slider);
    const steps = [['ArrowRight', -59], ['ArrowUp', -58], ['Shift+ArrowRight', -53], ['ArrowLeft', -54], ['Shift+ArrowDown', -59], ['End', 0], ['ArrowUp', 0], ['Home', -80], ['Shift+ArrowLeft', -80]];
    for (const [key, want] of steps) {
      await page.keyboard.press(key);
      assert.equal(await page.getAttribute(slider, 'aria-valuenow'), String(want), key);
    }
    assert.equal(await page.getAttribute(slider, 'aria-valuetext'), '-80 dB');
    assert.equal((await page.textContent(`${overlay} .value-line`)).trim(), 'Eşik: -80 dB');
    await until('the threshold save', async () => args(fake, 'set_audio_settings').at(-1)?.settings.gate.thresholdDb === -80);
    clean();
  });

  await scenario('gate: manual → push-to-talk → manual brings back the last threshold and release', {}, async () => {
    await open({ tab: 'audio' });
    await page.click(`${overlay} [role=radio]:has-text("Manuel")`);
    const slider = `${overlay} [role=slider][aria-label="Eşik"]`;
    await page.focus(slider);
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+ArrowLeft');
    assert.equal(await page.getAttribute(slider, 'aria-valuenow'), '-5');
    await page.click(`${overlay} [role=radio]:has-text("Bas-konuş")`);
    const release = `${overlay} input[type=range][aria-valuetext$=" ms"]`;
    await page.waitForSelector(release);
    assert.equal(await page.inputValue(release), '200');
    await page.focus(release);
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    assert.equal(await page.inputValue(release), '260');
    await page.click(`${overlay} [role=radio]:has-text("Manuel")`);
    assert.equal(await page.getAttribute(slider, 'aria-valuenow'), '-5');
    await page.click(`${overlay} [role=radio]:has-text("Otomatik")`);
    await page.click(`${overlay} [role=radio]:has-text("Bas-konuş")`);
    assert.equal(await page.inputValue(release), '260');
    assert.equal(await page.getAttribute(release, 'aria-valuetext'), '260 ms');
    await until('the last gate', async () => args(fake, 'set_audio_settings').at(-1)?.settings.gate.releaseMs === 260);
    clean();
  });

  await scenario('key capture: plain clicks never bind, Mouse4 and right Ctrl do, Escape cancels, keys are swallowed', {}, async () => {
    await open({ tab: 'audio' });
    await page.click(`${overlay} [role=radio]:has-text("Bas-konuş")`);
    const capture = `${overlay} .capture button.key`;
    await page.click(capture);
    assert.equal((await page.textContent(`${capture} .bound`)).trim(), 'Bir tuşa bas… (Esc: vazgeç)');
    const heading = await (await page.$(`${overlay} h2`)).boundingBox();
    for (const button of ['left', 'middle', 'right']) await page.mouse.click(heading.x + 4, heading.y + 4, { button });
    assert.equal(await page.getAttribute(capture, 'aria-pressed'), 'true');
    assert.equal(fake.named('set_ptt_binding').length, 0);
    // The fourth button, as the input system delivers it.
    const cdp = await page.context().newCDPSession(page);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await cdp.send('Input.dispatchMouseEvent', { type, x: heading.x + 4, y: heading.y + 4, button: 'back', buttons: type === 'mousePressed' ? 8 : 0, clickCount: 1 });
    }
    await until('the mouse binding', async () => fake.named('set_ptt_binding').length === 1);
    assert.deepEqual(args(fake, 'set_ptt_binding'), [{ binding: { code: 'Mouse4', label: 'Fare 4' } }]);
    assert.equal((await page.textContent(`${capture} kbd`)).trim(), 'Fare 4');
    assert.equal(page.url().endsWith('/'), true);

    await page.click(capture);
    await page.keyboard.press('ControlRight');
    await until('the key binding', async () => fake.named('set_ptt_binding').length === 2);
    assert.deepEqual(args(fake, 'set_ptt_binding')[1], { binding: { code: 'ControlRight', label: 'Sağ Ctrl' } });
    assert.equal((await page.textContent(`${capture} kbd`)).trim(), 'Sağ Ctrl');

    // Escape ends the capture only: the overlay stays and the binding too.
    await page.click(capture);
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute(capture, 'aria-pressed'), 'false');
    assert.ok(await page.$(overlay));
    assert.equal(fake.named('set_ptt_binding').length, 2);

    // Ctrl+K arriving while capturing binds K and opens no quick switcher.
    await page.click(capture);
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', modifiers: 2, key: 'k', code: 'KeyK', windowsVirtualKeyCode: 75 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', modifiers: 2, key: 'k', code: 'KeyK', windowsVirtualKeyCode: 75 });
    await until('the K binding', async () => fake.named('set_ptt_binding').length === 3);
    assert.deepEqual(args(fake, 'set_ptt_binding')[2], { binding: { code: 'KeyK', label: 'K' } });
    assert.equal(await page.$('[aria-label="Hızlı geçiş"]'), null);
    await page.click(`${overlay} .capture button[aria-label="Sil"]`);
    await until('the clearing', async () => fake.named('set_ptt_binding').length === 4);
    assert.deepEqual(args(fake, 'set_ptt_binding')[3], { binding: null });
    assert.equal((await page.textContent(`${capture} .bound`)).trim(), 'Atanmadı');
    await cdp.detach();
    clean();
  });

  await scenario('profile: only the changed keys are sent; a GIF avatar goes up as it is, a PNG through the crop', {}, async () => {
    await open({ tab: 'account' });
    const card = `${overlay} section[aria-label="Profil"]`;
    const save = `${card} button:has-text("Kaydet")`;
    assert.equal(await page.isDisabled(save), true);
    assert.equal(await page.inputValue(`${card} input[type=text]`), 'Deniz');
    await page.fill(`${card} textarea`, '   ');
    assert.equal(await page.isDisabled(save), false);
    await page.click(save);
    await until('the profile save', async () => fake.named('update_me').length === 1);
    assert.deepEqual(args(fake, 'update_me'), [{ request: { bio: null } }]);

    const gif = Buffer.from('474946383961010001008000000000ffffff21f90401000000002c00000000010001000002024401003b', 'hex');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`${card} button[aria-label="Profil fotoğrafını değiştir"]`)]);
    await chooser.setFiles({ name: 'kedi.gif', mimeType: 'image/gif', buffer: gif });
    await until('the upload', async () => fake.named('set_image').length === 1);
    const call = fake.named('set_image')[0];
    assert.equal(call.headers['x-kind'], 'avatar');
    assert.equal(call.headers['x-content-type'], 'image/gif');
    assert.deepEqual(call.body, gif);
    assert.equal(await page.$('[role=dialog][aria-label="Profil fotoğrafını ayarla"], h2:has-text("Profil fotoğrafını ayarla")'), null);
    await page.waitForSelector('text=GIF kırpılmadan yüklendi');

    const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000' + '1f15c4890000000d49444154789c6300010000000500010d0a2db40000000049454e44ae426082', 'hex');
    const [again] = await Promise.all([page.waitForEvent('filechooser'), page.click(`${card} button:has-text("Kapak görselini değiştir")`)]);
    await again.setFiles({ name: 'kapak.png', mimeType: 'image/png', buffer: png });
    await page.waitForSelector('h2:has-text("Kapak görselini ayarla")');
    await page.click('button:has-text("İptal")');
    await page.waitForSelector('h2:has-text("Kapak görselini ayarla")', { state: 'detached' });
    assert.equal(fake.named('set_image').length, 1);
    assert.ok(await page.$(overlay));
    clean();
  });

  await scenario('general: the Linux wording, the switches, and the updates block', {}, async () => {
    await open({ tab: 'general' });
    assert.match(await page.textContent(overlay), /masaüstü bildirimi çıkar/);
    assert.doesNotMatch(await page.textContent(overlay), /Windows/);
    await page.click(switchFor('Kapatınca sistem tepsisinde çalışmaya devam et'));
    await until('close to tray', async () => args(fake, 'set_close_to_tray').at(-1)?.enabled === false);
    assert.equal((await page.textContent(`${overlay} .updates .version`)).trim(), 'Sürüm 1.2.3');
    await FakeShell.emit(page, 'update://status', { state: 'downloading', version: '1.3.0', progress: 0.5 });
    assert.equal((await page.textContent(`${overlay} .updates .line`)).trim(), 'Yeni sürüm indiriliyor… (1.3.0) %50');
    assert.equal(await page.getAttribute(`${overlay} .updates button`, 'aria-busy'), 'true');
    await FakeShell.emit(page, 'update://status', { state: 'ready', version: '1.3.0' });
    await page.click(`${overlay} .updates button:has-text("Yeniden başlat")`);
    await until('the install', async () => fake.named('install_update').length === 1);
    clean();
  });

  await scenario('admin: counters, users and their sessions, plans, and a failed refresh keeping the data', {}, async () => {
    await open({ admin: true, tab: 'admin' });
    await page.waitForSelector(`${overlay} table.users`);
    const counters = await page.$$eval(`${overlay} .counter`, (els) => els.map((e) => [e.dataset.counter, e.querySelector('.cvalue').textContent.trim()]));
    assert.deepEqual(counters, [['users', '3'], ['online', '1'], ['guilds', '2'], ['messages', '12.345'], ['files', '42 · 3,0 MB'], ['database', '52 MB']]);
    const cell = (id, n) => page.textContent(`${overlay} tr[data-user="${id}"] td:nth-child(${n})`).then((t) => t.trim());
    assert.equal(await cell('101', 2), 'yok (eski hesap)');
    assert.equal(await cell('101', 5), '—');
    assert.equal(await cell('101', 6), '—');
    assert.equal(await cell('100', 5), 'Linux · 1.5.0');
    assert.equal(await page.getAttribute(`${overlay} tr[data-user="100"] .client`, 'title'), 'Zun/1.5.0 (linux; x86_64)');
    assert.equal(await cell('100', 6), '10.0.0.6');
    assert.equal(await cell('102', 5), 'macOS');
    assert.equal(await cell('102', 6), '192.168.1.9:40001');
    assert.equal(await cell('102', 4), 'Boşta');
    await page.click(`${overlay} tr[data-user="101"]`);
    assert.equal((await page.textContent(`${overlay} tr[data-details="101"]`)).trim(), 'Açık oturum yok.');
    await page.click(`${overlay} tr[data-user="102"] td:nth-child(3)`);
    assert.equal(await page.$(`${overlay} tr[data-details="101"]`), null);
    const details = await page.textContent(`${overlay} tr[data-details="102"]`);
    assert.match(details, /^\s*Son işlem: login · .+ · 192\.168\.1\.9:40001/);
    assert.match(details, /Açık oturumlar \(1\)/);
    assert.match(details, /192\.168\.1\.9:40000 · macOS · giriş .+ · son kullanım /);

    const plan = `${overlay} select[aria-label="Alfa: Paket"]`;
    await page.selectOption(plan, 'free');
    await page.waitForTimeout(50);
    assert.equal(fake.named('admin_set_plan').length, 0);
    await page.selectOption(plan, 'community');
    await page.waitForSelector('text=Alfa artık Topluluk paketinde');
    assert.deepEqual(args(fake, 'admin_set_plan'), [{ guildId: '200', plan: 'community' }]);
    fake.answers.admin_set_plan = { status: 403, body: { code: 40300, message: 'forbidden' } };
    await page.selectOption(plan, 'internal');
    await until('the refused change', async () => fake.named('admin_set_plan').length === 2);
    await page.waitForSelector('text=Bunun için iznin yok');
    await until('the stored plan shown again', async () => (await page.inputValue(plan)) === 'community');

    fake.answers.admin_users = { status: 500, body: { code: 50000, message: 'boom' } };
    fake.answers.admin_overview = { ...overview, users: 999 };
    await page.click(`${overlay} button:has-text("Yenile")`);
    await page.waitForSelector(`${overlay} .failed:has-text("Yönetim bilgileri yüklenemedi.")`);
    assert.equal((await page.textContent(`${overlay} [data-counter="users"] .cvalue`)).trim(), '3');
    assert.equal(await page.$$eval(`${overlay} table.users tbody tr.row`, (r) => r.length), 3);
    assert.equal(await page.inputValue(plan), 'community');
    clean();
  });

  await scenario('appearance: every control applies at once, survives a reload, and the arrows move the choice', {}, async () => {
    await open({ tab: 'appearance', entries: { 'zun.appearance': JSON.stringify({ theme: 'gece' }) } });
    const rootAttr = (name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
    const token = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim().toLowerCase(), name);
    await page.click(`${overlay} [role=radio][data-value="gunduz"]`);
    assert.equal(await rootAttr('data-theme'), 'gunduz');
    assert.equal(await token('--bg0'), '#dfe6f1');
    await page.click(`${overlay} [role=radio][aria-label="Turuncu"]`);
    assert.equal(await rootAttr('data-accent'), 'turuncu');
    assert.equal(await token('--accent'), '#b4541c');
    await page.focus(`${overlay} input[type=range]`);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.documentElement.style.fontSize), '18px');
    for (const label of ['Sıkışık görünüm', 'Yüksek kontrast', 'Hareketi azalt']) {
      await page.click(switchFor(label));
    }
    assert.deepEqual([await rootAttr('data-density'), await rootAttr('data-contrast'), await rootAttr('data-motion')], ['compact', 'high', 'reduced']);

    await page.reload();
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    assert.deepEqual(
      [await rootAttr('data-theme'), await rootAttr('data-accent'), await rootAttr('data-density'), await rootAttr('data-contrast'), await rootAttr('data-motion')],
      ['gunduz', 'turuncu', 'compact', 'high', 'reduced'],
    );
    assert.equal(await page.evaluate(() => document.documentElement.style.fontSize), '18px');

    await page.click('button[aria-label="Kullanıcı ayarları"]');
    await page.click(`${overlay} nav [data-tab="appearance"]`);
    await page.focus(`${overlay} [role=radio][data-value="gunduz"]`);
    await page.keyboard.press('ArrowRight');
    assert.equal(await rootAttr('data-theme'), 'gece');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.value), 'gece');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await rootAttr('data-theme'), 'oled');
    await page.focus(`${overlay} [role=radio][aria-label="Turuncu"]`);
    await page.keyboard.press('ArrowRight');
    assert.equal(await rootAttr('data-accent'), 'mavi');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await rootAttr('data-accent'), 'yesil');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Yeşil');
    await page.click(switchFor('Sistemi takip et'));
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'gunduz');
    clean();
  });

  // The demo backend: the not-connected microphone reports a device error.
  await page.close();
  await scenario('demo: the not-connected input shows the danger box, choosing another clears it', {}, async (page) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await openWith(page, origin, { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.click('button[aria-label="Kullanıcı ayarları"]');
    const input = `${overlay} select >> nth=0`;
    await page.waitForSelector(input);
    await page.selectOption(input, { label: 'USB Mikrofon (bağlı değil)' });
    await page.waitForSelector(`${overlay} .box.danger:has-text("Mikrofon açılamadı")`);
    assert.match(await page.textContent(`${overlay} .box.danger`), /Cihazın bağlı olduğundan emin ol ya da başka bir cihaz seç\./);
    await page.selectOption(input, '');
    await page.waitForSelector(`${overlay} .box.danger`, { state: 'detached' });
  });
}
