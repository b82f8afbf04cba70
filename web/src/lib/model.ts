// Pure rules over the chat model: permissions, channel order, moderation, names and
// looks, plan limits, identifiers and program files. The permission sets in a snapshot
// are the signed-in user's own, so every test answers what that user may do.

import type { Channel, GuildMember, GuildSnapshot, Snowflake, User, VoiceState } from './types';

// ---- Permissions --------------------------------------------------------------------

export const PERMISSIONS = {
  VIEW_CHANNEL: 0,
  SEND_MESSAGES: 1,
  READ_MESSAGE_HISTORY: 2,
  ATTACH_FILES: 3,
  EMBED_LINKS: 4,
  ADD_REACTIONS: 5,
  MENTION_EVERYONE: 6,
  MANAGE_MESSAGES: 7,
  CONNECT: 8,
  SPEAK: 9,
  STREAM: 10,
  USE_VOICE_ACTIVITY: 11,
  PRIORITY_SPEAKER: 12,
  MUTE_MEMBERS: 13,
  DEAFEN_MEMBERS: 14,
  MOVE_MEMBERS: 15,
  MANAGE_CHANNELS: 16,
  MANAGE_ROLES: 17,
  MANAGE_GUILD: 18,
  KICK_MEMBERS: 19,
  BAN_MEMBERS: 20,
  CREATE_INVITE: 21,
  MANAGE_WEBHOOKS_AND_BOTS: 22,
  VIEW_AUDIT_LOG: 23,
  ADMINISTRATOR: 24,
} as const;

export type PermissionName = keyof typeof PERMISSIONS;

// The single-bit set of each permission.
export const PERM = Object.fromEntries(
  Object.entries(PERMISSIONS).map(([name, bit]) => [name, 1n << BigInt(bit)]),
) as Record<PermissionName, bigint>;

export function parsePermissions(text: string | null | undefined): bigint {
  return typeof text === 'string' && /^\d+$/.test(text) ? BigInt(text) : 0n;
}

export function hasPermission(set: bigint, wanted: bigint): boolean {
  if ((set & PERM.ADMINISTRATOR) !== 0n) return true;
  return (set & wanted) === wanted;
}

export function permissionString(...bits: bigint[]): string {
  return bits.reduce((all, b) => all | b, 0n).toString();
}

export function permissionsIn(g: GuildSnapshot, channelId: Snowflake): bigint {
  const entry = g.channelPermissions.find((c) => c.channelId === channelId);
  return parsePermissions(entry ? entry.permissions : g.permissions);
}

export function hasChannelPermission(g: GuildSnapshot, channelId: Snowflake, bits: bigint): boolean {
  return hasPermission(permissionsIn(g, channelId), bits);
}

export function hasGuildPermission(g: GuildSnapshot, bits: bigint): boolean {
  return hasPermission(parsePermissions(g.permissions), bits);
}

export function canManageChannels(g: GuildSnapshot): boolean {
  return hasGuildPermission(g, PERM.MANAGE_CHANNELS);
}

// ---- Channels -----------------------------------------------------------------------

export function isTextChannel(c: Channel): boolean {
  return c.kind === 'text' || c.kind === 'announcement';
}

function channelOrder(a: Channel, b: Channel): number {
  const av = a.kind === 'voice' ? 1 : 0;
  const bv = b.kind === 'voice' ? 1 : 0;
  if (av !== bv) return av - bv;
  if (a.position !== b.position) return a.position - b.position;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export interface ChannelSection {
  category: Channel | null;
  channels: Channel[];
}

export function channelSections(g: GuildSnapshot): ChannelSection[] {
  const known = g.channels.filter((c) => c.kind !== 'unknown');
  const categories = known.filter((c) => c.kind === 'category').sort(channelOrder);
  const categoryIds = new Set(categories.map((c) => c.id));
  const others = known.filter((c) => c.kind !== 'category');
  const loose = others.filter((c) => !c.parentId || !categoryIds.has(c.parentId)).sort(channelOrder);
  return [
    { category: null, channels: loose },
    ...categories.map((cat) => ({
      category: cat,
      channels: others.filter((c) => c.parentId === cat.id).sort(channelOrder),
    })),
  ];
}

export function firstTextChannel(g: GuildSnapshot): Channel | null {
  for (const section of channelSections(g)) {
    const found = section.channels.find(isTextChannel);
    if (found) return found;
  }
  return null;
}

// ---- Members and moderation ---------------------------------------------------------

export function displayName(user: User | null | undefined, member?: GuildMember | null): string {
  if (!user) return '?';
  return member?.member.nick || user.displayName || user.username;
}

function memberOf(g: GuildSnapshot, userId: Snowflake): GuildMember | undefined {
  return g.members.find((m) => m.user.id === userId || m.member.userId === userId);
}

export function topRolePosition(g: GuildSnapshot, userId: Snowflake): number {
  const gm = memberOf(g, userId);
  if (!gm) return 0;
  let top = 0;
  for (const role of g.roles) {
    if (gm.member.roleIds.includes(role.id) && role.position > top) top = role.position;
  }
  return top;
}

export function canModerate(g: GuildSnapshot, actorId: Snowflake | null | undefined, targetId: Snowflake): boolean {
  if (!actorId) return false;
  if (targetId === g.guild.ownerId) return false;
  if (actorId === g.guild.ownerId) return true;
  return topRolePosition(g, targetId) < topRolePosition(g, actorId);
}

function voiceStateOf(g: GuildSnapshot, userId: Snowflake): VoiceState | undefined {
  return g.voiceStates.find((v) => v.userId === userId && v.channelId);
}

export function isVoiceFull(g: GuildSnapshot, channel: Channel): boolean {
  const max = channel.voice?.maxUsers;
  if (!max) return false;
  return g.voiceStates.filter((v) => v.channelId === channel.id).length >= max;
}

export function canMoveTo(g: GuildSnapshot, actorId: Snowflake, targetId: Snowflake, channelId: Snowflake): boolean {
  const state = voiceStateOf(g, targetId);
  if (!state?.channelId) return false;
  const dest = g.channels.find((c) => c.id === channelId);
  if (!dest || dest.kind !== 'voice' || dest.id === state.channelId) return false;
  if (!hasChannelPermission(g, state.channelId, PERM.MOVE_MEMBERS)) return false;
  if (!hasChannelPermission(g, dest.id, PERM.MOVE_MEMBERS | PERM.CONNECT)) return false;
  if (targetId !== actorId && !canModerate(g, actorId, targetId)) return false;
  return !isVoiceFull(g, dest);
}

export function moveTargets(g: GuildSnapshot, actorId: Snowflake, targetId: Snowflake): Channel[] {
  return channelSections(g)
    .flatMap((s) => s.channels)
    .filter((c) => c.kind === 'voice' && canMoveTo(g, actorId, targetId, c.id));
}

export function canDisconnect(g: GuildSnapshot, actorId: Snowflake, targetId: Snowflake): boolean {
  const state = voiceStateOf(g, targetId);
  if (!state?.channelId || targetId === actorId) return false;
  return hasChannelPermission(g, state.channelId, PERM.MOVE_MEMBERS) && canModerate(g, actorId, targetId);
}

const collator = new Intl.Collator('tr-TR');

export interface VoiceMember {
  state: VoiceState;
  member: GuildMember | undefined;
  user: User | undefined;
  name: string;
}

export function voiceMembers(
  g: GuildSnapshot,
  channelId: Snowflake,
  members: ReadonlyMap<Snowflake, GuildMember>,
): VoiceMember[] {
  return g.voiceStates
    .filter((v) => v.channelId === channelId)
    .map((state) => {
      const member = members.get(state.userId);
      return { state, member, user: member?.user, name: displayName(member?.user, member) };
    })
    .sort((a, b) => collator.compare(a.name, b.name));
}

export function roleColour(color: number | null | undefined): string | null {
  if (!color) return null;
  return '#' + (color & 0xffffff).toString(16).padStart(6, '0');
}

export function memberColour(g: GuildSnapshot, gm: GuildMember): string | null {
  let best: { position: number; color: number } | null = null;
  for (const role of g.roles) {
    if (!role.color || !gm.member.roleIds.includes(role.id)) continue;
    if (!best || role.position > best.position) best = role;
  }
  return best ? roleColour(best.color) : null;
}

export function isOnline(status: string | null | undefined): boolean {
  return status === 'online' || status === 'idle' || status === 'doNotDisturb';
}

export interface MemberGroup {
  id: string;
  label: string;
  members: GuildMember[];
}

export function memberGroups(
  g: GuildSnapshot,
  presenceOf: (userId: Snowflake) => string | null | undefined,
  labels: { owner: string; online: string; offline: string },
): MemberGroup[] {
  const hoisted = g.roles.filter((r) => r.hoist && r.id !== g.guild.id).sort((a, b) => b.position - a.position);
  const owner: GuildMember[] = [];
  const online: GuildMember[] = [];
  const offline: GuildMember[] = [];
  const byRole = new Map<string, GuildMember[]>(hoisted.map((r) => [r.id, []]));
  for (const gm of g.members) {
    if (gm.user.id === g.guild.ownerId) owner.push(gm);
    else if (!isOnline(presenceOf(gm.user.id))) offline.push(gm);
    else {
      const role = hoisted.find((r) => gm.member.roleIds.includes(r.id));
      (role ? byRole.get(role.id)! : online).push(gm);
    }
  }
  const sorted = (list: GuildMember[]) =>
    list.sort((a, b) => collator.compare(displayName(a.user, a), displayName(b.user, b)));
  return [
    { id: 'owner', label: labels.owner, members: sorted(owner) },
    ...hoisted.map((r) => ({ id: r.id, label: r.name, members: sorted(byRole.get(r.id)!) })),
    { id: 'online', label: labels.online, members: sorted(online) },
    { id: 'offline', label: labels.offline, members: sorted(offline) },
  ].filter((group) => group.members.length > 0);
}

// ---- Looks --------------------------------------------------------------------------

export const AVATAR_PALETTE = [
  '#3B6FD9',
  '#0D7F76',
  '#6D4ED8',
  '#1C7F4E',
  '#B4541C',
  '#A23B72',
  '#2F6F9F',
  '#7A5C1E',
] as const;

export function avatarColour(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
}

const LETTER_OR_DIGIT = /^[\p{L}\p{N}]$/u;

function firstCodePoint(text: string): string {
  return String.fromCodePoint(text.codePointAt(0)!);
}

export function initials(name: string): string {
  const trimmed = name.trim();
  if (trimmed === '') return '?';
  const firsts = trimmed
    .split(/\s+/u)
    .map(firstCodePoint)
    .filter((c) => LETTER_OR_DIGIT.test(c));
  if (firsts.length === 0) return firstCodePoint(trimmed);
  const picked = firsts.length === 1 ? firsts[0] : firsts[0] + firsts[firsts.length - 1];
  return picked.toLocaleUpperCase('tr-TR');
}

export function guildInitials(name: string): string {
  const words = name.trim().split(/\s+/u).filter(Boolean);
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map(firstCodePoint)
    .join('')
    .toLocaleUpperCase('tr-TR');
}

// ---- Plans and sharing --------------------------------------------------------------

export type Resolution = '720p' | '1080p' | '1440p' | '2160p' | 'source' | 'auto';

export interface StreamTier {
  height: number;
  fps: number;
}

export const STREAM_TIERS: Readonly<Record<string, readonly StreamTier[]>> = {
  free: [{ height: 720, fps: 30 }],
  standard: [{ height: 1080, fps: 60 }],
  pro: [{ height: 1440, fps: 60 }],
  community: [
    { height: 1440, fps: 60 },
    { height: 2160, fps: 30 },
  ],
  internal: [{ height: Infinity, fps: 60 }],
};

export const STREAMS_PER_PLAN: Readonly<Record<string, number>> = {
  free: 1,
  standard: 2,
  pro: 5,
  community: 10,
  internal: Infinity,
};

export const RESOLUTION_HEIGHTS: Readonly<Record<string, number>> = {
  '720p': 720,
  '1080p': 1080,
  '1440p': 1440,
  '2160p': 2160,
  source: Infinity,
};

export const SERVER_STREAM_CAP: StreamTier = { height: 1080, fps: 30 };

const MiB = 1048576;
const GiB = 1024 * MiB;

export interface PlanLimitRow {
  members: number;
  voice: number;
  fileBytes: number;
  storageBytes: number;
}

export const PLAN_LIMITS: Readonly<Record<string, PlanLimitRow>> = {
  free: { members: 10, voice: 4, fileBytes: 8 * MiB, storageBytes: 250 * MiB },
  standard: { members: 150, voice: 25, fileBytes: 25 * MiB, storageBytes: 2 * GiB },
  pro: { members: 500, voice: 75, fileBytes: 50 * MiB, storageBytes: 10 * GiB },
  community: { members: 2000, voice: 200, fileBytes: 100 * MiB, storageBytes: 25 * GiB },
  internal: { members: Infinity, voice: Infinity, fileBytes: 10 * GiB, storageBytes: Infinity },
};

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function planLimits(
  plan: string,
): (PlanLimitRow & { streams: number; stream: readonly StreamTier[] }) | null {
  if (!own(PLAN_LIMITS, plan)) return null;
  return { ...PLAN_LIMITS[plan], streams: STREAMS_PER_PLAN[plan], stream: STREAM_TIERS[plan] };
}

function heightOf(resolution: string): number | undefined {
  if (resolution === 'auto') return 0;
  return own(RESOLUTION_HEIGHTS, resolution) ? RESOLUTION_HEIGHTS[resolution] : undefined;
}

export function streamAllowed(plan: string, resolution: string, fps: number): boolean {
  const tiers = own(STREAM_TIERS, plan) ? STREAM_TIERS[plan] : [];
  if (resolution === 'auto') return tiers.some((t) => t.fps >= fps);
  const height = heightOf(resolution);
  if (height === undefined) return false;
  return tiers.some((t) => t.height >= height && t.fps >= fps);
}

export function withinServerCap(resolution: string, fps: number): boolean {
  const height = heightOf(resolution);
  return height !== undefined && height <= SERVER_STREAM_CAP.height && fps <= SERVER_STREAM_CAP.fps;
}

export function bestFps(plan: string, resolution: string): number {
  for (const fps of [60, 30, 15]) {
    if (streamAllowed(plan, resolution, fps) && withinServerCap(resolution, fps)) return fps;
  }
  return 15;
}

export function defaultResolution(plan: string): '1080p' | '720p' {
  return streamAllowed(plan, '1080p', 15) && withinServerCap('1080p', 15) ? '1080p' : '720p';
}

// ---- Identifiers --------------------------------------------------------------------

export const SNOWFLAKE_EPOCH = 1767225600000;

export function snowflakeTime(id: string): number {
  if (!/^\d+$/.test(id)) return 0;
  return Number(BigInt(id) >> 22n) + SNOWFLAKE_EPOCH;
}

export function makeSnowflake(ms: number, worker = 0, sequence = 0): string {
  const since = BigInt(Math.max(0, Math.floor(ms) - SNOWFLAKE_EPOCH));
  return ((since << 22n) | (BigInt(worker & 1023) << 12n) | BigInt(sequence & 4095)).toString();
}

export function compareSnowflakes(a: string, b: string): number {
  if (a.length !== b.length) return a.length < b.length ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// ---- Files --------------------------------------------------------------------------

export const BLOCKED_EXTENSIONS: readonly string[] = [
  'exe', 'bat', 'cmd', 'com', 'ps1', 'psm1', 'msi', 'msp', 'scr', 'pif', 'js', 'jse', 'vbs', 'vbe',
  'wsf', 'wsh', 'hta', 'cpl', 'lnk', 'reg', 'jar', 'appref-ms', 'url', 'app', 'command', 'pkg', 'sh', 'tool',
  // Launchers and installers of Linux desktops.
  'desktop', 'appimage', 'run', 'bin', 'deb', 'rpm', 'flatpakref', 'snap', 'py', 'pl',
];

export function isProgramFile(name: string): boolean {
  // Plain lower-casing: under Turkish rules "PIF" would become "pıf" and slip through.
  const cleaned = name.replace(/[. ]+$/, '').toLowerCase();
  if (cleaned.includes(':')) return true;
  const dot = cleaned.lastIndexOf('.');
  return dot >= 0 && BLOCKED_EXTENSIONS.includes(cleaned.slice(dot + 1));
}

export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut >= 0 ? path.slice(cut + 1) : path;
}
