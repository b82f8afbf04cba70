// Rules of the server settings overlay that need no page: which tabs are offered, who may
// edit which role and grant which bit, role order and moves, pending permission edits,
// member search, plan rows, invite expiry and the bot limit.

import { formatSize } from '../../format';
import {
  PERM, SERVER_STREAM_CAP, canModerate, displayName, hasGuildPermission, planLimits, topRolePosition,
  type PermissionName, type StreamTier,
} from '../../model';
import { texts } from '../../texts';
import type { GuildMember, GuildSnapshot, Role, Snowflake } from '../../types';
import { isOwner, rolesHighestFirst } from '../dialogs/dialogs';

export type ServerTab = 'overview' | 'roles' | 'bots' | 'members' | 'invites';

export interface TabSection {
  label: string | null;
  items: ServerTab[];
}

const has = (g: GuildSnapshot, meId: Snowflake | null, bit: bigint) => isOwner(g, meId) || hasGuildPermission(g, bit);

// The first section is titled with the server's name; the people section appears only
// when one of its tabs does.
export function serverTabs(g: GuildSnapshot, meId: Snowflake | null): TabSection[] {
  const top: ServerTab[] = ['overview'];
  if (has(g, meId, PERM.MANAGE_ROLES)) top.push('roles');
  if (has(g, meId, PERM.MANAGE_GUILD)) top.push('bots');
  const people: ServerTab[] = [];
  if (has(g, meId, PERM.MANAGE_ROLES) || has(g, meId, PERM.KICK_MEMBERS)) people.push('members');
  if (has(g, meId, PERM.CREATE_INVITE)) people.push('invites');
  return people.length ? [{ label: null, items: top }, { label: texts.serverSettings.peopleSection, items: people }] : [{ label: null, items: top }];
}

export function shownServerTab(tab: string, sections: readonly TabSection[]): ServerTab {
  return sections.some((s) => s.items.includes(tab as ServerTab)) ? (tab as ServerTab) : 'overview';
}

export function mayManage(g: GuildSnapshot, meId: Snowflake | null, bit: bigint): boolean {
  return has(g, meId, bit);
}

// ---- Roles --------------------------------------------------------------------------

export function rank(g: GuildSnapshot, meId: Snowflake | null): number {
  return meId ? topRolePosition(g, meId) : 0;
}

export function canEditRole(g: GuildSnapshot, meId: Snowflake | null, role: Pick<Role, 'position'>): boolean {
  if (isOwner(g, meId)) return true;
  return role.position < rank(g, meId);
}

export function mayGrant(g: GuildSnapshot, meId: Snowflake | null, bit: bigint): boolean {
  return has(g, meId, bit);
}

export function mayCreateRoles(g: GuildSnapshot, meId: Snowflake | null): boolean {
  return isOwner(g, meId) || rank(g, meId) >= 1;
}

// The everyone role's name as the roles list shows it, whatever the service calls it.
export const EVERYONE_NAME = '@everyone';

// The roles other than everyone, highest first, then the everyone role.
export function roleList(g: GuildSnapshot): Role[] {
  const others = rolesHighestFirst(g.roles.filter((r) => r.id !== g.guild.id));
  const everyone = g.roles.find((r) => r.id === g.guild.id);
  return everyone ? [...others, everyone] : others;
}

export function memberCountOf(g: GuildSnapshot, role: Role): number {
  if (role.id === g.guild.id) return g.members.length;
  return g.members.filter((m) => m.member.roleIds.includes(role.id)).length;
}

// The neighbour a role would swap with, when the move is allowed.
export function moveTarget(g: GuildSnapshot, meId: Snowflake | null, roleId: Snowflake, step: -1 | 1): Role | null {
  const list = roleList(g).filter((r) => r.id !== g.guild.id);
  const i = list.findIndex((r) => r.id === roleId);
  if (i < 0 || !canEditRole(g, meId, list[i])) return null;
  const other = list[i + step];
  return other && canEditRole(g, meId, other) ? other : null;
}

// After swapping with the neighbour (step -1 is up), every editable role in the new order
// gets its new position: the number of editable roles less its index among them.
export function movePositions(g: GuildSnapshot, meId: Snowflake | null, roleId: Snowflake, step: -1 | 1): { roleId: Snowflake; position: number }[] {
  if (!moveTarget(g, meId, roleId, step)) return [];
  const list = roleList(g).filter((r) => r.id !== g.guild.id);
  const i = list.findIndex((r) => r.id === roleId);
  [list[i], list[i + step]] = [list[i + step], list[i]];
  const editable = list.filter((r) => canEditRole(g, meId, r));
  return editable.map((r, k) => ({ roleId: r.id, position: editable.length - k }));
}

export interface PermGroup {
  key: 'general' | 'text' | 'voice' | 'admin';
  bits: { name: PermissionName; text: keyof typeof texts.serverSettings.perm }[];
}

export const PERM_GROUPS: readonly PermGroup[] = [
  { key: 'general', bits: [{ name: 'VIEW_CHANNEL', text: 'view' }, { name: 'CREATE_INVITE', text: 'invite' }] },
  {
    key: 'text',
    bits: [
      { name: 'SEND_MESSAGES', text: 'send' }, { name: 'READ_MESSAGE_HISTORY', text: 'history' },
      { name: 'ATTACH_FILES', text: 'attach' }, { name: 'MANAGE_MESSAGES', text: 'manageMessages' },
    ],
  },
  {
    key: 'voice',
    bits: [
      { name: 'CONNECT', text: 'connect' }, { name: 'SPEAK', text: 'speak' }, { name: 'USE_VOICE_ACTIVITY', text: 'voiceActivity' },
      { name: 'STREAM', text: 'stream' }, { name: 'MUTE_MEMBERS', text: 'mute' }, { name: 'MOVE_MEMBERS', text: 'move' },
    ],
  },
  {
    key: 'admin',
    bits: [
      { name: 'MANAGE_CHANNELS', text: 'manageChannels' }, { name: 'MANAGE_ROLES', text: 'manageRoles' },
      { name: 'MANAGE_GUILD', text: 'manageGuild' }, { name: 'KICK_MEMBERS', text: 'kick' }, { name: 'ADMINISTRATOR', text: 'admin' },
    ],
  },
];

const big = (s: string | null | undefined) => (typeof s === 'string' && /^\d+$/.test(s) ? BigInt(s) : 0n);

// A switch can always be turned off; turning one on needs the right to grant it.
export function permSwitchDisabled(g: GuildSnapshot, meId: Snowflake | null, role: Role, on: boolean, bit: bigint): boolean {
  if (!canEditRole(g, meId, role)) return true;
  return !on && !mayGrant(g, meId, bit);
}

export function lacksSomeListed(g: GuildSnapshot, meId: Snowflake | null): boolean {
  if (isOwner(g, meId)) return false;
  return PERM_GROUPS.some((grp) => grp.bits.some((b) => !mayGrant(g, meId, PERM[b.name])));
}

export function toggledPermissions(current: string, bit: bigint, on: boolean): string {
  const set = big(current);
  return (on ? set | bit : set & ~bit).toString();
}

// Permission edits on their way: the value shown until the answer, tagged with the
// sequence number of the toggle that made it, so an older answer cannot clear a newer one.
export interface Pending {
  value: string;
  seq: number;
}

export type PendingMap = Readonly<Record<Snowflake, Pending>>;

export function pendingDrop(map: PendingMap, roleId: Snowflake, seq: number): PendingMap {
  if (map[roleId]?.seq !== seq) return map;
  const { [roleId]: _gone, ...rest } = map;
  return rest;
}

// Pending values the store has caught up with are no longer needed.
export function pendingSettled(map: PendingMap, roles: readonly Role[]): PendingMap {
  let out: Record<string, Pending> | null = null;
  for (const [id, p] of Object.entries(map)) {
    const stored = roles.find((r) => r.id === id)?.permissions;
    if (stored !== undefined && big(stored) === big(p.value)) {
      out ??= { ...map };
      delete out[id];
    }
  }
  return out ?? map;
}

export function shownPermissions(map: PendingMap, role: Role): string {
  return map[role.id]?.value ?? role.permissions;
}

// ---- Colours ------------------------------------------------------------------------

export const ROLE_PALETTE = [0, 0x3b6fd9, 0x0d9488, 0x6d4ed8, 0x1c7f4e, 0xb4541c, 0xd94a5b, 0xd9a43b, 0x64748b] as const;

export function colourHex(color: number): string {
  return '#' + (color & 0xffffff).toString(16).padStart(6, '0');
}

export function parseColour(hex: string): number | null {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  return m ? parseInt(m[1], 16) : null;
}

// ---- Members ------------------------------------------------------------------------

export const MEMBER_ROWS = 200;
const collator = new Intl.Collator('tr-TR');

export function searchMembers(g: GuildSnapshot, query: string, limit = MEMBER_ROWS): { rows: GuildMember[]; rest: number } {
  const q = query.trim().toLocaleLowerCase('tr-TR');
  const hits = g.members.filter((m) => {
    if (!q) return true;
    return [m.member.nick, m.user.displayName, m.user.username].some((s) => !!s && s.toLocaleLowerCase('tr-TR').includes(q));
  });
  hits.sort((a, b) => collator.compare(displayName(a.user, a), displayName(b.user, b)));
  return { rows: hits.slice(0, limit), rest: Math.max(0, hits.length - limit) };
}

export function assignableRoles(g: GuildSnapshot, meId: Snowflake | null): Role[] {
  return rolesHighestFirst(g.roles.filter((r) => r.id !== g.guild.id && canEditRole(g, meId, r)));
}

export function memberRoles(g: GuildSnapshot, gm: GuildMember): Role[] {
  return rolesHighestFirst(g.roles.filter((r) => r.id !== g.guild.id && gm.member.roleIds.includes(r.id)));
}

export function canKick(g: GuildSnapshot, meId: Snowflake | null, targetId: Snowflake): boolean {
  if (!meId || targetId === meId || targetId === g.guild.ownerId) return false;
  if (!has(g, meId, PERM.KICK_MEMBERS)) return false;
  return isOwner(g, meId) || canModerate(g, meId, targetId);
}

// ---- Plan ---------------------------------------------------------------------------

export interface PlanRow {
  key: 'members' | 'voice' | 'stream' | 'fileSize' | 'storage';
  label: string;
  value: string;
  extra?: string;
  note?: string;
}

const p = texts.serverSettings.plan;
const grouped = new Intl.NumberFormat('tr-TR');

export function tierText(t: StreamTier): string {
  const res = !Number.isFinite(t.height) ? p.source : t.height >= 2160 ? '4K' : `${t.height}p`;
  return `${res} ${t.fps} fps`;
}

export function planRows(plan: string, memberCount: number, inVoice: number): PlanRow[] | null {
  const l = planLimits(plan);
  if (!l) return null;
  const people = (n: number) => (Number.isFinite(n) ? p.people(grouped.format(n)) : p.unlimited);
  const streams = Number.isFinite(l.streams) ? p.concurrent(l.streams) : p.concurrentUnlimited;
  const overCap = l.stream.some((t) => t.height > SERVER_STREAM_CAP.height || t.fps > SERVER_STREAM_CAP.fps);
  return [
    { key: 'members', label: p.members, value: people(l.members), extra: p.now(memberCount) },
    { key: 'voice', label: p.voice, value: people(l.voice), extra: p.now(inVoice) },
    {
      key: 'stream', label: p.stream, value: `${l.stream.map(tierText).join(p.or)}, ${streams}`,
      note: overCap ? p.serverCap(tierText(SERVER_STREAM_CAP)) : undefined,
    },
    { key: 'fileSize', label: p.fileSize, value: p.perFile(formatSize(l.fileBytes)) },
    { key: 'storage', label: p.storage, value: Number.isFinite(l.storageBytes) ? p.total(formatSize(l.storageBytes)) : p.diskBound },
  ];
}

// ---- Invites ------------------------------------------------------------------------

export const TAB_AGES = [1800, 3600, 21600, 43200, 86400, 604800, 0] as const;
export const TAB_USES = [0, 1, 5, 10, 25, 50, 100] as const;

const relative = new Intl.RelativeTimeFormat('tr-TR', { numeric: 'always' });

export function expiryText(expiresAt: number | null | undefined, now: number): string {
  if (expiresAt === null || expiresAt === undefined) return texts.serverSettings.invites.never;
  const ms = expiresAt - now;
  if (ms <= 0) return texts.serverSettings.invites.expired;
  const minutes = Math.round(ms / 60_000);
  if (minutes < 60) return relative.format(Math.max(1, minutes), 'minute');
  const hours = Math.round(ms / 3_600_000);
  if (hours < 24) return relative.format(hours, 'hour');
  return relative.format(Math.round(ms / 86_400_000), 'day');
}

export function ageLabel(secs: number): string {
  const i = texts.invite;
  if (secs === 0) return texts.serverSettings.invites.never;
  if (secs < 3600) return texts.serverSettings.invites.minutes(secs / 60);
  if (secs < 86400) return i.hours(secs / 3600);
  return i.days(secs / 86400);
}

// ---- Bots ---------------------------------------------------------------------------

export const BOT_NAME_MAX = 32;

export function botsFull(count: number, max: number | null): boolean {
  return max !== null && count >= max;
}

// The label and hint of a permission bit as the roles editor shows them.
export function bitText(name: PermissionName): { label: string; hint: string } {
  for (const grp of PERM_GROUPS) {
    const found = grp.bits.find((b) => b.name === name);
    if (found) return texts.serverSettings.perm[found.text];
  }
  return { label: name, hint: '' };
}
