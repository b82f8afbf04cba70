// The member list's entries and what the user menu offers, as pure rules.

import { PERM, hasGuildPermission, isOnline, memberGroups } from '../../model';
import type { GuildMember, GuildSnapshot, Relationship, User } from '../../types';
import { texts } from '../../texts';

export type MemberEntry =
  | { kind: 'header'; key: string; label: string }
  | { kind: 'member'; key: string; member: GuildMember; offline: boolean; owner: boolean };

export function memberEntries(g: GuildSnapshot, presenceOf: (userId: string) => string | null | undefined): MemberEntry[] {
  const m = texts.members;
  const out: MemberEntry[] = [];
  for (const group of memberGroups(g, presenceOf, { owner: m.owner, online: m.online, offline: m.offline })) {
    const label = group.id === 'owner' ? group.label : m.group(group.label, group.members.length);
    out.push({ kind: 'header', key: 'h:' + group.id, label });
    for (const member of group.members) {
      const owner = group.id === 'owner';
      const offline = group.id === 'offline' || (owner && !isOnline(presenceOf(member.user.id)));
      out.push({ kind: 'member', key: group.id + ':' + member.user.id, member, offline, owner });
    }
  }
  return out;
}

export const MEMBER_ESTIMATES = { header: 40, member: 44 } as const;

export type Friendship = 'add' | 'accept' | 'friends' | 'sent' | null;

export interface MenuPlan {
  self: boolean;
  message: boolean;
  friendship: Friendship;
  nudge: boolean;
  volumes: boolean;
  roles: boolean;
  kick: boolean;
  moderation: boolean;
}

export function menuPlan(args: {
  meId: string | null;
  user: User | null;
  guild: GuildSnapshot | null;
  member: GuildMember | null;
  relationship: Relationship | null;
}): MenuPlan {
  const { meId, user, guild, member, relationship } = args;
  const self = user !== null && user.id === meId;
  const bot = !!user?.bot;
  const known = user !== null;
  const others = known && !self;
  const friendship: Friendship = !others || bot
    ? null
    : relationship?.kind === 'friend'
      ? 'friends'
      : relationship?.kind === 'outgoing'
        ? 'sent'
        : relationship?.kind === 'incoming'
          ? 'accept'
          : 'add';
  const inGuild = guild !== null && member !== null && others;
  const manageRoles = guild !== null && hasGuildPermission(guild, PERM.MANAGE_ROLES);
  const kickMembers = guild !== null && hasGuildPermission(guild, PERM.KICK_MEMBERS);
  const roles = inGuild && manageRoles && guild!.roles.some((r) => r.id !== guild!.guild.id);
  const kick = inGuild && kickMembers && user!.id !== guild!.guild.ownerId && !bot;
  return {
    self,
    message: others && !bot,
    friendship,
    nudge: inGuild && !bot && guild!.guild.ownerId === meId,
    volumes: others,
    roles,
    kick,
    moderation: inGuild && (manageRoles || kickMembers),
  };
}
