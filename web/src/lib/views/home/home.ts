// Home's rules: conversation titles and their server records, the friends tabs and lists.

import { PERM, displayName, permissionString } from '../../model';
import type { DmChannel, GuildSnapshot, Relationship } from '../../types';

export const DM_PERMISSIONS = permissionString(
  PERM.VIEW_CHANNEL, PERM.SEND_MESSAGES, PERM.READ_MESSAGE_HISTORY, PERM.ATTACH_FILES, PERM.EMBED_LINKS, PERM.ADD_REACTIONS,
);

export function dmTitle(dm: DmChannel, meId: string | null): string {
  if (dm.name) return dm.name;
  const others = dm.recipients.filter((u) => u.id !== meId);
  if (others.length) return others.map((u) => u.displayName || u.username).join(', ');
  return dm.recipients[0]?.username ?? '';
}

export function dmOthers(dm: DmChannel, meId: string | null) {
  return dm.recipients.filter((u) => u.id !== meId);
}

export function dmServer(dm: DmChannel, meId: string | null): GuildSnapshot {
  const title = dmTitle(dm, meId);
  return {
    guild: { id: dm.id, name: title, ownerId: dm.ownerId ?? '0', plan: 'free' },
    channels: [{ id: dm.id, guildId: dm.id, kind: 'text', name: title, position: 0, parentId: null, topic: null, permissionOverwrites: [] }],
    roles: [],
    members: dm.recipients.map((user) => ({ member: { userId: user.id, guildId: dm.id, nick: null, roleIds: [] }, user })),
    voiceStates: [],
    permissions: DM_PERMISSIONS,
    channelPermissions: [{ channelId: dm.id, permissions: DM_PERMISSIONS }],
  };
}

export type FriendsTab = 'online' | 'all' | 'pending' | 'add';

export function initialFriendsTab(relationships: readonly Relationship[]): FriendsTab {
  return relationships.some((r) => r.kind === 'incoming') ? 'pending' : 'online';
}

const collator = new Intl.Collator('tr-TR');

export function friendsList(relationships: readonly Relationship[], tab: FriendsTab, presenceOf: (id: string) => string): Relationship[] {
  const byName = (a: Relationship, b: Relationship) => collator.compare(displayName(a.user), displayName(b.user));
  if (tab === 'pending') return relationships.filter((r) => r.kind !== 'friend').sort(byName);
  const friends = relationships.filter((r) => r.kind === 'friend').sort(byName);
  return tab === 'online' ? friends.filter((r) => presenceOf(r.user.id) !== 'offline') : friends;
}

export const PREVIEW_MAX = 240;

export function cut(text: string, max = PREVIEW_MAX): string {
  const chars = [...text];
  return chars.length <= max ? text : chars.slice(0, max).join('');
}
