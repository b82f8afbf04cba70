// Rules of the channel, invite and join dialogs that need no page: channel names, invite
// codes taken from links, and per-role permission overwrites of a channel.

import { PERM, hasGuildPermission, hasPermission, permissionsIn, type PermissionName } from '../../model';
import type { Channel, GuildSnapshot, Role, Snowflake, VoiceSettings } from '../../types';

export const CHANNEL_NAME_MAX = 100;
export const TOPIC_MAX = 1024;
export const GUILD_NAME_MAX = 100;
export const USER_LIMITS = [0, 2, 5, 10, 25, 50, 99] as const;

const codePoints = (s: string) => [...s].length;

// Voice names keep what was typed (trimmed); text names are lower case with one "-" for
// every run of white space.
export function channelNameToSend(input: string, kind: string): string {
  const trimmed = input.trim();
  if (kind === 'voice') return trimmed;
  return trimmed.toLocaleLowerCase('tr-TR').replace(/\s+/gu, '-');
}

export function channelNameValid(name: string): boolean {
  const n = codePoints(name);
  return n >= 1 && n <= CHANNEL_NAME_MAX;
}

// The code in a pasted code or link: cut at "?" or "#", trailing "/" dropped, last segment.
export function inviteCodeFrom(input: string): string {
  let s = input.trim();
  const cut = s.search(/[?#]/);
  if (cut >= 0) s = s.slice(0, cut);
  s = s.replace(/\/+$/, '');
  const slash = s.lastIndexOf('/');
  return slash >= 0 ? s.slice(slash + 1) : s;
}

// ---- Overwrites ---------------------------------------------------------------------

export interface Overwrite {
  target: { type: string; id: Snowflake };
  allow: string;
  deny: string;
}

export type BitState = 'allow' | 'inherit' | 'deny';

const big = (s: unknown) => (typeof s === 'string' && /^\d+$/.test(s) ? BigInt(s) : 0n);

// The channel's overwrites in a form the editor can rely on; unreadable entries are dropped.
export function readOverwrites(list: unknown[] | null | undefined): Overwrite[] {
  const out: Overwrite[] = [];
  for (const raw of list ?? []) {
    const o = raw as Partial<Overwrite> | null;
    const id = o?.target?.id;
    if (!o || typeof id !== 'string') continue;
    out.push({ target: { type: o.target?.type ?? 'role', id }, allow: big(o.allow).toString(), deny: big(o.deny).toString() });
  }
  return out;
}

function find(list: readonly Overwrite[], roleId: Snowflake): Overwrite | undefined {
  return list.find((o) => o.target.type === 'role' && o.target.id === roleId);
}

export function bitState(list: readonly Overwrite[], roleId: Snowflake, bit: bigint): BitState {
  const o = find(list, roleId);
  if (!o) return 'inherit';
  if ((big(o.deny) & bit) !== 0n) return 'deny';
  if ((big(o.allow) & bit) !== 0n) return 'allow';
  return 'inherit';
}

// The bit leaves both sets, then joins the chosen one; an emptied overwrite goes away.
export function setBitState(list: readonly Overwrite[], roleId: Snowflake, bit: bigint, state: BitState): Overwrite[] {
  const o = find(list, roleId);
  let allow = big(o?.allow) & ~bit;
  let deny = big(o?.deny) & ~bit;
  if (state === 'allow') allow |= bit;
  if (state === 'deny') deny |= bit;
  const rest = list.filter((x) => x !== o);
  if (allow === 0n && deny === 0n) return rest;
  const next: Overwrite = { target: { type: 'role', id: roleId }, allow: allow.toString(), deny: deny.toString() };
  return o ? list.map((x) => (x === o ? next : x)) : [...list, next];
}

function signature(list: readonly Overwrite[]): string {
  return list
    .filter((o) => big(o.allow) !== 0n || big(o.deny) !== 0n)
    .map((o) => `${o.target.type}:${o.target.id}:${big(o.allow)}:${big(o.deny)}`)
    .sort()
    .join('|');
}

export function overwritesEqual(a: readonly Overwrite[], b: readonly Overwrite[]): boolean {
  return signature(a) === signature(b);
}

// Private: the everyone role (id = the server's) may not view the channel.
export function isPrivate(list: readonly Overwrite[], guildId: Snowflake): boolean {
  return bitState(list, guildId, PERM.VIEW_CHANNEL) === 'deny';
}

// ---- Who may do what ---------------------------------------------------------------

export const TEXT_BITS: readonly PermissionName[] = ['VIEW_CHANNEL', 'SEND_MESSAGES', 'READ_MESSAGE_HISTORY', 'ATTACH_FILES', 'MANAGE_MESSAGES'];
export const VOICE_BITS: readonly PermissionName[] = ['VIEW_CHANNEL', 'CONNECT', 'SPEAK', 'USE_VOICE_ACTIVITY', 'STREAM', 'MUTE_MEMBERS', 'MOVE_MEMBERS'];

export function offeredBits(kind: string): readonly PermissionName[] {
  return kind === 'voice' ? VOICE_BITS : TEXT_BITS;
}

export function isOwner(g: GuildSnapshot, meId: Snowflake | null | undefined): boolean {
  return !!meId && g.guild.ownerId === meId;
}

// The owner may change any bit; others only bits they hold: in the channel when editing,
// server-wide when creating.
export function mayChangeBit(g: GuildSnapshot, meId: Snowflake | null | undefined, bit: bigint, channelId: Snowflake | null | undefined): boolean {
  if (isOwner(g, meId)) return true;
  const mine = channelId ? permissionsIn(g, channelId) : big(g.permissions);
  return hasPermission(mine, bit);
}

export function showsPermissionEditor(g: GuildSnapshot, meId: Snowflake | null | undefined, channelId: Snowflake | null | undefined): boolean {
  if (isOwner(g, meId)) return true;
  if (!hasGuildPermission(g, PERM.MANAGE_ROLES)) return false;
  return !channelId || hasPermission(permissionsIn(g, channelId), PERM.MANAGE_ROLES);
}

// Highest first; equal positions by identifier (shorter first, then in text order).
export function rolesHighestFirst(roles: readonly Role[]): Role[] {
  return [...roles].sort((a, b) => {
    if (a.position !== b.position) return b.position - a.position;
    if (a.id.length !== b.id.length) return a.id.length - b.id.length;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  });
}

export function categoriesOf(g: GuildSnapshot): Channel[] {
  return g.channels
    .filter((c) => c.kind === 'category')
    .sort((a, b) => a.position - b.position || (a.id.length - b.id.length) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// What a voice channel is saved with: the chosen limit (0 = none) over the channel's own.
export function voiceSettingsFor(limit: number, channel: Channel | null | undefined): VoiceSettings {
  const v = channel?.voice;
  return {
    maxUsers: limit > 0 ? limit : null,
    audioProfile: v?.audioProfile ?? 'voice',
    maxBitrateKbps: v?.maxBitrateKbps ?? 96,
    forcePushToTalk: v?.forcePushToTalk ?? false,
  };
}

// ---- Invite dialog -----------------------------------------------------------------

export const DIALOG_AGES = [3600, 86400, 604800, 0] as const;
export const DIALOG_USES = [0, 1, 5, 10, 25] as const;
export const DEFAULT_AGE = 604800;

// 0 means "no limit", which the service reads as null.
export function nullIfZero(n: number): number | null {
  return n > 0 ? n : null;
}
