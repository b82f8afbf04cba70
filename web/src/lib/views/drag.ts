// The one voice drag in progress on the page.

import { PERM, canModerate, canMoveTo, hasChannelPermission, isVoiceFull } from '../model';
import type { Channel, GuildSnapshot } from '../types';

export interface VoiceDrag {
  guildId: string;
  userId: string;
  fromChannelId: string;
}

export const voiceDrag: { current: VoiceDrag | null } = { current: null };

export function canDrag(g: GuildSnapshot, meId: string | null, userId: string, channelId: string): boolean {
  if (!meId) return false;
  if (userId === meId) return true;
  return hasChannelPermission(g, channelId, PERM.MOVE_MEMBERS) && canModerate(g, meId, userId);
}

export function canDrop(g: GuildSnapshot, meId: string | null, drag: VoiceDrag | null, target: Channel): boolean {
  if (!drag || !meId || drag.guildId !== g.guild.id || target.kind !== 'voice' || target.id === drag.fromChannelId) return false;
  if (drag.userId === meId) return hasChannelPermission(g, target.id, PERM.CONNECT) && !isVoiceFull(g, target);
  return canMoveTo(g, meId, drag.userId, target.id);
}
