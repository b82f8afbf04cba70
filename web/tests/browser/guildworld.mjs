// A scripted server for the dialog and server settings scenarios: "Kale" with three ranked
// roles, a category with a text and a voice channel, and members; the shell answers the
// management commands and records every call.

import { FakeShell, openWith } from './harness.mjs';

export const root = '#app > [data-phase]';
export const bit = (n) => 1n << BigInt(n);
export const P = {
  VIEW: bit(0), SEND: bit(1), HISTORY: bit(2), ATTACH: bit(3), MANAGE_MESSAGES: bit(7), CONNECT: bit(8), SPEAK: bit(9),
  STREAM: bit(10), VOICE_ACTIVITY: bit(11), MUTE: bit(13), MOVE: bit(15), MANAGE_CHANNELS: bit(16), MANAGE_ROLES: bit(17),
  MANAGE_GUILD: bit(18), KICK: bit(19), CREATE_INVITE: bit(21), ADMIN: bit(24),
};
export const perms = (...bits) => bits.reduce((a, b) => a | b, 0n).toString();
export const ALL = ((1n << 25n) - 1n).toString();
export const GID = '500';
export const EVERYONE = perms(P.VIEW, P.SEND, P.HISTORY, P.ATTACH, P.CONNECT, P.SPEAK, P.STREAM, P.VOICE_ACTIVITY, P.CREATE_INVITE);

const user = (id, username, displayName) => ({ id, username, displayName, avatar: null, banner: null, bio: null, bot: false });
export const me = user('100', 'deniz', 'Deniz');
export const ayse = user('101', 'ayse', 'Ayşe');
export const can = user('102', 'can', 'Can');
export const ece = user('103', 'ece', 'Ece');
export const mert = user('104', 'mert', 'Mert');
export const selin = user('105', 'selin', 'Selin');

export const ROLE = { admin: '601', mod: '602', member: '603' };
const JOINED = Date.UTC(2026, 2, 4, 12, 0);

// `myRole`: the role that sets my rank; `mine`: my server-wide permission set; `owner`: the owner's id.
export function kale({ owner = ayse.id, mine = ALL, myRole = ROLE.mod, plan = 'pro', extraMembers = 0, overwrites = [] } = {}) {
  const roles = [
    { id: GID, guildId: GID, name: '@everyone', color: 0, position: 0, permissions: EVERYONE, hoist: false },
    { id: ROLE.admin, guildId: GID, name: 'Yönetici', color: 0xd94a5b, position: 3, permissions: ALL, hoist: true },
    { id: ROLE.mod, guildId: GID, name: 'Moderatör', color: 0x3b6fd9, position: 2, permissions: perms(P.KICK, P.MANAGE_ROLES, P.MANAGE_MESSAGES), hoist: true },
    { id: ROLE.member, guildId: GID, name: 'Üye', color: 0x1c7f4e, position: 1, permissions: '0', hoist: false },
  ];
  const gm = (u, roleIds) => ({ member: { userId: u.id, guildId: GID, nick: null, roleIds, joinedAt: JOINED }, user: u });
  const members = [
    gm(me, myRole ? [myRole] : []), gm(ayse, [ROLE.admin]), gm(can, [ROLE.member]), gm(ece, [ROLE.mod]), gm(mert, []), gm(selin, [ROLE.member]),
  ];
  for (let i = 0; i < extraMembers; i++) {
    const n = String(i + 1).padStart(3, '0');
    members.push(gm(user(String(1000 + i), `oyuncu${n}`, `Oyuncu ${n}`), []));
  }
  return {
    guild: { id: GID, name: 'Kale', ownerId: owner, plan, icon: null, banner: null },
    channels: [
      { id: '510', guildId: GID, kind: 'category', name: 'Sohbet', position: 0, parentId: null },
      { id: '511', guildId: GID, kind: 'text', name: 'genel', position: 0, parentId: '510', topic: 'Her şey burada', voice: null, permissionOverwrites: overwrites },
      { id: '512', guildId: GID, kind: 'voice', name: 'Lobi', position: 0, parentId: '510', topic: null, voice: { maxUsers: null, audioProfile: 'voice', maxBitrateKbps: 96, forcePushToTalk: false } },
    ],
    roles,
    members,
    voiceStates: [{ guildId: GID, userId: can.id, channelId: '512', selfMute: false, selfDeaf: false }],
    permissions: mine,
    channelPermissions: [],
    presences: [me, ayse, can, ece, mert, selin].map((u, i) => ({ userId: u.id, status: ['online', 'online', 'idle', 'offline', 'doNotDisturb', 'online'][i], version: 1 })),
    presenceVersion: 1,
  };
}

export const ipcError = (code, message = 'refused', status = 400) => ({ status, body: { code, message } });

// `now`: the page's clock, which a pinned look check may have moved.
export function kaleShell(guild, answers = {}, now = () => Date.now()) {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    'plugin:window|is_maximized': false,
    session_restore: me,
    get_snapshot: () => ({ me, guilds: [guild], connection: { state: 'connected', pingMs: 12 }, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] }),
    list_messages: [],
    get_user_volumes: {},
    admin_overview: ipcError(40300, 'forbidden', 403),
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: { inputs: [], outputs: [] },
    get_ptt_binding: null,
    set_away: null,
    ack_channel: null,
    send_typing: null,
    update_role: null,
    create_role: ({ args }) => ({ id: '699', guildId: GID, name: args.request.name, color: 0, position: 1, permissions: '0', hoist: false }),
    delete_role: null,
    set_member_role: null,
    kick_member: null,
    update_guild: null,
    set_image: null,
    update_channel: null,
    create_channel: ({ args }) => ({ id: '520', guildId: GID, position: 5, ...args.request }),
    list_invites: [],
    create_invite: ({ args }) => ({ code: `kod${Math.random().toString(36).slice(2, 8)}`, guildId: args.guildId, channelId: args.options.channelId, inviterId: me.id, uses: 0, maxUses: args.options.maxUses, expiresAt: args.options.maxAgeSecs ? now() + args.options.maxAgeSecs * 1000 : null, createdAt: now() }),
    delete_invite: null,
    list_bots: { bots: [], maxBots: 3 },
    ...answers,
  });
}

// Opens the page on "Kale" and its text channel.
export async function openKale(page, origin, shell, entries = {}) {
  await page.unrouteAll();
  await shell.install(page);
  await openWith(page, origin, { 'zun.lastGuild': JSON.stringify(GID), 'zun.lastChannels': JSON.stringify({ [GID]: '511' }), ...entries });
  await page.waitForSelector(`${root}[data-phase="ready"]`);
}

export const gateway = (page, t, d) => FakeShell.emit(page, 'client://event', { type: 'gateway', data: { t, d } });

export async function openServerMenu(page) {
  await page.click('.list .header');
  await page.waitForSelector('[role=menu]');
}

export async function openSettings(page, tab = null) {
  await openServerMenu(page);
  await page.click('[role=menu] >> text="Sunucu ayarları"');
  await page.waitForSelector('[role=dialog][aria-label="Kale ayarları"]');
  if (tab) await page.click(`[role=dialog][aria-label="Kale ayarları"] nav [data-tab="${tab}"]`);
}

export const overlay = '[role=dialog][aria-label="Kale ayarları"]';

export async function until(what, test) {
  for (let i = 0; i < 200; i++) {
    if (await test()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`waited in vain for ${what}`);
}

// The page's own time (the browser context's clock may be pinned by another scenario file).
export const pageNow = (page) => page.evaluate(() => Date.now());
