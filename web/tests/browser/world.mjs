// A small scripted world for the message, member and home scenarios: identifiers made
// like the service's, a few users, one server with channels for each case, and the
// shell's answers over it.

import { FakeShell, openWith } from './harness.mjs';

const EPOCH = 1767225600000n;
let seq = 0;
export function snowflake(ms, worker = 5) {
  return ((BigInt(Math.floor(ms)) - EPOCH) << 22n | (BigInt(worker) << 12n) | BigInt(seq++ & 4095)).toString();
}

export const ALL = ((1n << 25n) - 1n).toString();
export const PERM = { VIEW: 1n, SEND: 2n, HISTORY: 4n, ATTACH: 8n, MANAGE_MESSAGES: 1n << 7n, MANAGE_ROLES: 1n << 17n, KICK: 1n << 19n };
export const perms = (...bits) => bits.reduce((a, b) => a | b, 0n).toString();

export const u = (id, username, displayName = null, extra = {}) => ({ id, username, displayName, avatar: null, banner: null, bio: null, bot: false, ...extra });
export const me = u('100', 'deniz', 'Deniz');
export const ayse = u('101', 'ayse', 'Ayşe');
export const can = u('102', 'can', 'Can');
export const ece = u('103', 'ece', 'Ece');
export const bot = u('104', 'dj_bot', 'DJ Bot', { bot: true });
export const mert = u('105', 'mert', 'Mert');

export const gm = (gid, user, roleIds = [], nick = null) => ({ member: { userId: user.id, guildId: gid, nick, roleIds }, user });
const ch = (id, name, position, topic = null) => ({ id, guildId: '200', kind: 'text', name, position, parentId: null, topic, voice: null });

export function message(channelId, authorId, content, at, extra = {}) {
  return { id: snowflake(at), channelId, authorId, content, nonce: null, editedAt: null, attachments: [], mentions: [...content.matchAll(/<@(\d+)>/g)].map((m) => m[1]), ...extra };
}

// The channels of the server "Alfa": a long history, a short one, a read-only one, one
// with hostile text, and an empty one for sending.
export function buildWorld({ owner = me.id, guildPerms = ALL, presences = {}, now = Date.now() } = {}) {
  const histories = new Map();
  const long = [];
  const people = [ayse, can, ece, me];
  for (let i = 0; i < 200; i++) long.push(message('201', people[Math.floor(i / 3) % 4].id, `mesaj ${i}`, now - (200 - i) * 240_000));
  histories.set('201', long);
  histories.set('202', [0, 1, 2, 3, 4].map((i) => message('202', i % 2 ? me.id : ayse.id, `kısa ${i}`, now - (5 - i) * 60_000)));
  histories.set('203', [message('203', ayse.id, 'sadece okunur', now - 60_000)]);
  histories.set('204', [
    message('204', ayse.id, '<img src=x onerror="window.__pwned=1">', now - 50_000),
    message('204', ayse.id, '<script>window.__pwned=2</script>', now - 40_000),
    message('204', ayse.id, '[tıkla](javascript:window.__pwned=3) javascript:window.__pwned=4', now - 30_000),
    message('204', ayse.id, 'bak: https://zun.example/notlar', now - 20_000),
  ]);
  histories.set('205', []);
  const guild = {
    guild: { id: '200', name: 'Alfa', ownerId: owner, plan: 'pro' },
    channels: [ch('201', 'genel', 0, 'Her şey burada'), ch('202', 'kisa', 1), ch('203', 'salt-okunur', 2), ch('204', 'zararli', 3), ch('205', 'bos', 4)],
    roles: [
      { id: '200', name: '@everyone', color: 0, position: 0, permissions: guildPerms, hoist: false },
      { id: '300', name: 'Moderatör', color: 0x3b6fd9, position: 2, permissions: '0', hoist: true },
      { id: '301', name: 'Botlar', color: 0x6d4ed8, position: 1, permissions: '0', hoist: false },
    ],
    members: [gm('200', me), gm('200', ayse, ['300']), gm('200', can), gm('200', ece, ['300']), gm('200', bot, ['301']), gm('200', mert)],
    voiceStates: [],
    permissions: guildPerms,
    channelPermissions: [{ channelId: '203', permissions: perms(PERM.VIEW, PERM.HISTORY, PERM.ATTACH) }],
    presences: Object.entries({ [me.id]: 'online', [ayse.id]: 'online', [can.id]: 'online', [ece.id]: 'offline', [bot.id]: 'online', [mert.id]: 'idle', ...presences })
      .map(([userId, status]) => ({ userId, status, version: 1 })),
    presenceVersion: 1,
  };
  return { now, histories, guild };
}

export function worldShell(world, extra = {}, snapshotExtra = {}) {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    'plugin:window|is_maximized': false,
    session_restore: me,
    get_snapshot: () => ({
      me, guilds: [world.guild], connection: { state: 'connected', pingMs: 12 }, voice: { state: 'idle', channelId: null },
      status: 'online', dms: [], relationships: [], ...snapshotExtra,
    }),
    list_messages: ({ args }) => {
      const all = world.histories.get(args.channelId) ?? [];
      const end = args.before ? all.findIndex((m) => BigInt(m.id) >= BigInt(args.before)) : all.length;
      const stop = end < 0 ? all.length : end;
      return all.slice(Math.max(0, stop - (args.limit ?? 50)), stop);
    },
    get_user_volumes: {},
    admin_overview: { status: 403, body: { code: 40300, message: 'forbidden' } },
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: { inputs: [], outputs: [] },
    get_ptt_binding: null,
    set_away: null,
    ack_channel: null,
    send_typing: null,
    ...extra,
  });
}

export const root = '#app > [data-phase]';

// Opens the page on the server "Alfa" and the given channel.
export async function openChannel(page, origin, shell, channelId, entries = {}) {
  await page.unrouteAll();
  await shell.install(page);
  await openWith(page, origin, {
    'zun.lastGuild': JSON.stringify('200'),
    'zun.lastChannels': JSON.stringify({ 200: channelId }),
    ...entries,
  });
  await page.waitForSelector(`${root}[data-phase="ready"]`);
}

export async function switchChannel(page, name) {
  await page.click(`.list >> text="${name}"`);
}

export function ipcError(code, message, status = 500) {
  return { status, body: { code, message } };
}
