// Quick switcher: which channels match the typed text, and in what order.

import type { Channel, GuildSnapshot } from '../types';

export const MAX_ROWS = 30;

const FOLD: Record<string, string> = { ç: 'c', ğ: 'g', ı: 'i', ö: 'o', ş: 's', ü: 'u' };

export function normalise(text: string): string {
  return text.toLocaleLowerCase('tr-TR').replace(/[çğıöşü]/g, (c) => FOLD[c]);
}

export function queryOf(input: string): string {
  return normalise(input.trim().replace(/^#/, ''));
}

// q must already be normalised.
export function score(name: string, q: string): number {
  if (q === '') return 1;
  const n = normalise(name);
  const at = n.indexOf(q);
  if (at >= 0) return 100 - at;
  let gaps = 0;
  let prev = -1;
  for (const ch of q) {
    const found = n.indexOf(ch, prev + 1);
    if (found < 0) return 0;
    if (prev >= 0) gaps += found - prev - 1;
    prev = found;
  }
  return Math.max(1, 50 - gaps);
}

export interface Candidate {
  channel: Channel;
  guild: GuildSnapshot;
  score: number;
  mentions: number;
  unread: number;
}

export function rank(
  guilds: readonly GuildSnapshot[],
  input: string,
  unreadOf: (channelId: string) => { count: number; mentions: number } | undefined,
  activeGuildId: string | null,
): Candidate[] {
  const q = queryOf(input);
  const out: Candidate[] = [];
  for (const guild of guilds) {
    for (const channel of guild.channels) {
      if (channel.kind !== 'text' && channel.kind !== 'announcement' && channel.kind !== 'voice') continue;
      const u = unreadOf(channel.id);
      const mentions = u?.mentions ?? 0;
      const unread = u?.count ?? 0;
      let s: number;
      if (q) {
        s = Math.max(score(channel.name, q), 0.4 * score(guild.guild.name, q));
        if (s <= 0) continue;
      } else {
        s = (mentions > 0 ? 300 : unread > 0 ? 200 : 0) + (guild.guild.id === activeGuildId ? 50 : 0) - channel.position;
      }
      out.push({ channel, guild, score: s, mentions, unread });
    }
  }
  // Stable: equal scores keep the servers' and channels' own order.
  return out.sort((a, b) => b.score - a.score).slice(0, MAX_ROWS);
}
