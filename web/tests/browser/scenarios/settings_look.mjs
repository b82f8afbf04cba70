// Look checks of the settings overlay: screenshots against the references in screens/ and
// box checks, with a scripted shell so that levels, statuses and tables hold still.

import assert from 'node:assert/strict';
import { FakeShell, openWith } from '../harness.mjs';
import { checkBoxes, matchScreen, pin, PINNED_TIME } from '../look.mjs';

const root = '#app > [data-phase]';
const overlay = '[role=dialog][aria-label="Ayarlar"]';
const me = { id: '100', username: 'deniz', displayName: 'Deniz', bio: null, avatar: null, banner: null };
const u = (id, username, displayName) => ({ id, username, displayName });
const people = [me, u('101', 'ayse', 'Ayşe'), u('102', 'can', 'Can'), u('103', 'ece', 'Ece'), u('104', 'mert', null)];
const guild = (id, name, ownerId) => ({
  guild: { id, name, ownerId, plan: 'free' },
  channels: [{ id: String(Number(id) + 1), guildId: id, kind: 'text', name: 'genel', position: 0, parentId: null, topic: null, voice: null }],
  roles: [{ id, name: '@everyone', color: 0, position: 0, permissions: '0', hoist: false }],
  members: people.map((user) => ({ member: { userId: user.id, guildId: id, nick: null, roleIds: [] }, user })),
  voiceStates: [],
  permissions: '0',
  channelPermissions: [],
});

const MIN = 60_000;
const DAY = 86_400_000;
const T = PINNED_TIME;
const ua = (p, v, arch = 'x86_64') => `Zun/${v} (${p}; ${arch})`;
const session = (agoMin, ip, port, agent, daysOld = 3) => ({ createdAt: T - daysOld * DAY, lastUsedAt: T - agoMin * MIN, ip, port, userAgent: agent });
const adminUsers = [
  { user: people[0], email: 'deniz@ornek.test', createdAt: T - 210 * DAY, lastSeenAt: null, status: 'online', guildsOwned: 2, guildsJoined: 3, uploadBytes: 48_300_000, sessions: [session(2, '85.105.12.40', 51822, ua('linux', '1.4.2')), session(900, '85.105.12.40', 49110, ua('windows', '1.4.1'), 20)], lastAction: { at: T - 2 * MIN, action: 'message', ip: '85.105.12.40', port: 51822 } },
  { user: people[1], email: 'ayse@ornek.test', createdAt: T - 180 * DAY, lastSeenAt: null, status: 'idle', guildsOwned: 1, guildsJoined: 2, uploadBytes: 9_100_000, sessions: [session(35, '176.88.4.21', 60311, ua('windows', '1.4.2'))], lastAction: null },
  { user: people[2], email: null, createdAt: T - 400 * DAY, lastSeenAt: T - 3 * DAY - 125 * MIN, status: 'offline', guildsOwned: 0, guildsJoined: 1, uploadBytes: 0, sessions: [], lastAction: null },
  { user: people[3], email: 'ece@ornek.test', createdAt: T - 12 * DAY, lastSeenAt: null, status: 'doNotDisturb', guildsOwned: 0, guildsJoined: 2, uploadBytes: 1_250_000, sessions: [session(8, '31.223.9.7', null, ua('macos', '0.0.0', 'aarch64'))], lastAction: null },
  { user: people[4], email: 'mert@ornek.test', createdAt: T - 2 * DAY, lastSeenAt: T - 26 * 60 * MIN, status: 'offline', guildsOwned: 0, guildsJoined: 1, uploadBytes: 512, sessions: [session(1560, '78.160.2.90', 40022, 'garbled%%;;')], lastAction: null },
];
const adminGuilds = [
  { guild: { id: '200', name: 'Oyun Gecesi', plan: 'pro' }, ownerUsername: 'deniz', members: 48, messages: 183_402, fileBytes: 2_400_000_000, createdAt: T - 200 * DAY },
  { guild: { id: '300', name: 'Kod Kulübü', plan: 'free' }, ownerUsername: 'ayse', members: 12, messages: 9_870, fileBytes: 310_000_000, createdAt: T - 90 * DAY },
  { guild: { id: '400', name: 'Aile', plan: 'community' }, ownerUsername: 'deniz', members: 6, messages: 1_204, fileBytes: 42_000_000, createdAt: T - 30 * DAY },
];

function shell() {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.4.2',
    'plugin:window|is_maximized': false,
    session_restore: me,
    get_snapshot: { me, guilds: [guild('200', 'Oyun Gecesi', '100'), guild('300', 'Kod Kulübü', '101')], connection: { state: 'connected', pingMs: 12 }, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] },
    list_messages: [],
    get_user_volumes: {},
    admin_overview: { users: 5, onlineUsers: 3, guilds: 3, messages: 194_476, files: 1_873, fileBytes: 2_752_000_000, databaseBytes: 412_000_000 },
    admin_users: adminUsers,
    admin_guilds: adminGuilds,
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'manual', thresholdDb: -50 }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: {
      inputs: [{ id: 'in-1', name: 'Dahili Mikrofon', isDefault: true }, { id: 'in-2', name: 'USB Kulaklık Mikrofonu', isDefault: false }],
      outputs: [{ id: 'out-1', name: 'Hoparlör (Dahili Ses)', isDefault: true }],
    },
    get_ptt_binding: null,
    set_audio_settings: null,
    subscribe_audio_levels: null,
    get_permissions: { screen: true, input: true },
    set_away: null,
    ack_channel: null,
  });
}

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await pin(page);
  const fake = shell();
  await fake.install(page);
  const clean = () => assert.deepEqual(state.current.problems, []);

  const open = async (tab, look = 'gece') => {
    state.current = { options: {}, problems: [] };
    await openWith(page, origin, { 'zun.appearance': JSON.stringify({ theme: look }) });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.waitForTimeout(100);
    await page.click('button[aria-label="Kullanıcı ayarları"]');
    await page.waitForSelector(overlay);
    if (tab !== 'audio') await page.click(`${overlay} nav [data-tab="${tab}"]`);
    await page.mouse.move(5, 795);
  };

  const frame = async (contentWidth) => {
    const boxes = await checkBoxes(page, {
      titlebar: { selector: '.titlebar', h: 30 },
      nav: { selector: `${overlay} nav`, y: 30 },
      content: { selector: `${overlay} .content`, y: 30, w: contentWidth },
    });
    assert.ok(boxes.nav.w >= 232, `nav ${boxes.nav.w}`);
  };

  await scenario('audio tab in manual mode: meter, threshold handle and the tinted part', {}, async () => {
    await open('audio');
    await page.waitForSelector(`${overlay} [role=slider][aria-label="Eşik"]`);
    await FakeShell.emit(page, 'client://event', { type: 'audioLevels', data: { inputDb: -24, voiceDb: -22, speaking: true } });
    await frame(816);
    const track = await (await page.$(`${overlay} [role=slider]`)).boundingBox();
    const handle = await (await page.$(`${overlay} [role=slider] .handle`)).boundingBox();
    const tint = await (await page.$(`${overlay} [role=slider] .tint`)).boundingBox();
    // −50 dB sits at 37.5 % of the track; the tint runs from there to the end.
    assert.ok(Math.abs(handle.x + handle.width / 2 - (track.x + track.width * 0.375)) <= 1.5, JSON.stringify({ track, handle }));
    assert.ok(Math.abs(tint.x - (track.x + track.width * 0.375)) <= 1.5 && Math.abs(tint.x + tint.width - (track.x + track.width)) <= 1.5);
    await matchScreen(page, 'settings-audio-manual');
    clean();
  });

  await scenario('appearance tab with the preview, then gunduz and turuncu chosen through the controls', {}, async () => {
    await open('appearance');
    await frame(816);
    await matchScreen(page, 'settings-appearance');
    await page.click(`${overlay} [role=radio][data-value="gunduz"]`);
    await page.click(`${overlay} [role=radio][aria-label="Turuncu"]`);
    const token = (name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim().toUpperCase(), name);
    assert.equal(await token('--bg0'), '#DFE6F1');
    assert.equal(await token('--accent'), '#B4541C');
    await page.mouse.move(5, 795);
    await matchScreen(page, 'settings-appearance-gunduz');
    clean();
  });

  await scenario('general tab with the updates block in "ready"', {}, async () => {
    await open('general');
    await FakeShell.emit(page, 'update://status', { state: 'ready', version: '1.5.0' });
    await page.waitForSelector(`${overlay} .updates button:has-text("Yeniden başlat")`);
    await frame(816);
    await matchScreen(page, 'settings-general-ready');
    clean();
  });

  await scenario('admin tab with both tables at the 72 rem width', {}, async () => {
    await page.setViewportSize({ width: 1600, height: 1000 });
    try {
      await open('admin');
      await page.waitForSelector(`${overlay} table.guilds`);
      await frame(1232);
      const users = await (await page.$(`${overlay} table.users`)).boundingBox();
      assert.ok(users.width >= 1150, `users table ${users.width}`);
      await matchScreen(page, 'settings-admin');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    clean();
  });
  await page.close();
}
