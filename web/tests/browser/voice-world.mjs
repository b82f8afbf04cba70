// A scripted server for the voice scenarios: one busy voice channel with a stream, its
// viewers spread over the server, and the shell's answers for voice, stage and sharing.

import { FakeShell, openWith } from './harness.mjs';
import { ALL, gm, me, u } from './world.mjs';

export const root = '#app > [data-phase]';
export const ayse = u('101', 'ayse', 'Ayşe');
export const can = u('102', 'can', 'Can');
export const ece = u('103', 'ece', 'Ece');
export const bot = u('104', 'dj_bot', 'DJ Bot', { bot: true });
export const mert = u('105', 'mert', 'Mert');
export const selin = u('106', 'selin', 'Selin');
export const zeynep = u('107', 'zeynep', 'Zeynep');
const people = [me, ayse, can, ece, bot, mert, selin, zeynep];

const voice = (id, name, position) => ({ id, guildId: '500', kind: 'voice', name, position, parentId: null, topic: null, voice: { maxUsers: null } });
const vs = (userId, channelId, extra = {}) => ({ guildId: '500', userId, channelId, selfMute: false, selfDeaf: false, serverMute: false, serverDeaf: false, streaming: false, movedBy: null, watching: [], ...extra });

export function voiceGuild({ plan = 'pro', perms = ALL, withMe = true, states } = {}) {
  return {
    guild: { id: '500', name: 'Oyun Gecesi', ownerId: ayse.id, plan },
    channels: [
      { id: '501', guildId: '500', kind: 'text', name: 'genel', position: 0, parentId: null, topic: null, voice: null },
      voice('510', 'Lobi', 0), voice('511', 'Sohbet', 1), voice('512', 'Boş Oda', 2),
    ],
    roles: [{ id: '500', name: '@everyone', color: 0, position: 0, permissions: perms, hoist: false }],
    members: people.map((p) => gm('500', p)),
    voiceStates: states ?? [
      ...(withMe ? [vs(me.id, '510')] : []),
      vs(ayse.id, '510', { streaming: true }),
      vs(can.id, '510', { selfMute: true, watching: [ayse.id] }),
      vs(bot.id, '510'),
      vs(mert.id, '510', { selfMute: true, selfDeaf: true }),
      vs(zeynep.id, '510', { serverMute: true, watching: [ayse.id] }),
      vs(ece.id, '511', { watching: [ayse.id], away: true }),
      vs(selin.id, '511'),
    ],
    permissions: perms,
    channelPermissions: [],
    presences: people.map((p) => ({ userId: p.id, status: 'online', version: 1 })),
    presenceVersion: 1,
  };
}

export const SOURCES = [
  { kind: 'screen', id: 'screen-1', title: 'Ekran 1', app: null, primary: true, width: 2560, height: 1440 },
  { kind: 'screen', id: 'screen-2', title: 'Ekran 2', app: null, primary: false, width: 1920, height: 1080 },
  { kind: 'window', id: 'win-1', title: 'Harita Editörü', app: 'editor.exe', primary: false, width: 1600, height: 900 },
  { kind: 'window', id: 'win-2', title: 'Müzik', app: 'player.exe', primary: false, width: 1280, height: 800 },
  { kind: 'window', id: 'win-3', title: '', app: 'notlar.exe', primary: false, width: 800, height: 600 },
];

// A thumbnail drawn in the page's own colours: a data address, as the shell hands them.
export function thumbnail(hue) {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="hsl(${hue},45%,34%)"/><stop offset="1" stop-color="hsl(${hue + 40},50%,16%)"/></linearGradient></defs><rect width="320" height="180" fill="url(#g)"/><rect x="18" y="18" width="120" height="10" rx="5" fill="#ffffff40"/><rect x="18" y="40" width="200" height="8" rx="4" fill="#ffffff26"/><rect x="18" y="56" width="160" height="8" rx="4" fill="#ffffff26"/><rect x="190" y="96" width="112" height="66" rx="8" fill="#ffffff1f"/></svg>`;
  return 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
}

export function voiceShell(guild, extra = {}, snapshotExtra = {}) {
  const inVoice = guild.voiceStates.some((v) => v.userId === me.id && v.channelId);
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    'plugin:window|is_maximized': false,
    session_restore: me,
    get_snapshot: () => ({
      me, guilds: [guild], connection: { state: 'connected', pingMs: 12, region: 'İstanbul' },
      voice: inVoice ? { state: 'connected', channelId: '510', selfMute: false, selfDeaf: false } : { state: 'idle', channelId: null },
      status: 'online', dms: [], relationships: [], ...snapshotExtra,
    }),
    list_messages: [],
    get_user_volumes: {},
    admin_overview: { status: 403, body: { code: 40300, message: 'forbidden' } },
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: { inputs: [], outputs: [] },
    get_ptt_binding: null,
    set_away: null,
    ack_channel: null,
    play_sound: null,
    join_voice: null,
    leave_voice: null,
    watch_stream: null,
    stop_watching: null,
    show_inline_stream: null,
    hide_inline_stream: null,
    open_stream_window: null,
    set_inline_viewport: null,
    set_fullscreen: null,
    list_share_sources: SOURCES,
    share_preview: ({ args }) => thumbnail(SOURCES.findIndex((s) => s.id === args.sourceId) * 55 + 200),
    start_screen_share: { width: 1920, height: 1080, audio: true },
    stop_screen_share: null,
    request_permission: true,
    ...extra,
  });
}

// Opens the page on "Oyun Gecesi" and shows the voice channel "Lobi".
export async function openLobby(page, origin, shell, entries = {}) {
  await page.unrouteAll();
  await shell.install(page);
  await openWith(page, origin, { 'zun.lastGuild': JSON.stringify('500'), 'zun.lastChannels': JSON.stringify({ 500: '501' }), ...entries });
  await page.waitForSelector(`${root}[data-phase="ready"]`);
  await page.click('.list [data-voice="510"] > .row');
  await page.waitForSelector('.voiceview');
}

export const event = (page, type, data) => FakeShell.emit(page, 'client://event', { type, data });

// 35 seconds of statistics: a steady call with one loss spike and a gap in the latency.
export function statsHistory({ sharing = false } = {}) {
  const out = [];
  for (let i = 0; i < 35; i++) {
    const spike = i >= 20 && i < 24;
    out.push({
      rttMs: 18 + (i % 5) * 2 + (spike ? 55 : 0),
      lossInPct: spike ? 2.5 + (i - 20) : 0,
      lossOutPct: spike ? 1.2 : 0,
      inKbps: 420 + (i % 7) * 30,
      outKbps: (sharing ? 4100 : 60) + (i % 4) * 40,
      jitterMs: 3 + (i % 3) + (spike ? 14 : 0),
      jitterBufferMs: 24,
      estimatedLatencyMs: i === 10 ? null : 70 + (i % 5) * 3 + (spike ? 55 : 0),
      ...(sharing ? { shareOut: { fps: 29.6, kbps: 4100, targetKbps: 4500, limitation: i >= 30 ? 'bandwidth' : 'none', encoder: 'H.264 (yazılım)' } } : {}),
    });
  }
  return out;
}
