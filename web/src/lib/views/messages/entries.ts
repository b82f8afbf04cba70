// The message list's entries: the top entry, day separators and message rows with their
// grouping. Pure, so the rules can be tested without a page.

import { formatDayLabel } from '../../format';
import type { MessageRow } from '../../state/chat.svelte';

export const GROUP_MS = 420_000;

export type Entry =
  | { kind: 'top'; key: 'top' }
  | { kind: 'day'; key: string; label: string }
  | { kind: 'message'; key: string; row: MessageRow; grouped: boolean; mention: boolean };

function dayOf(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function buildEntries(rows: readonly MessageRow[], meId: string | null, now: number = Date.now()): Entry[] {
  const out: Entry[] = [{ kind: 'top', key: 'top' }];
  let prev: MessageRow | null = null;
  for (const row of rows) {
    const newDay = !prev || dayOf(prev.at) !== dayOf(row.at);
    if (newDay) out.push({ kind: 'day', key: 'day:' + row.key, label: formatDayLabel(row.at, now) });
    const grouped =
      !newDay &&
      prev !== null &&
      prev.message.authorId === row.message.authorId &&
      prev.state !== 'failed' &&
      row.at - prev.at < GROUP_MS;
    const mention = meId !== null && row.message.authorId !== meId && (row.message.mentions ?? []).includes(meId);
    out.push({ kind: 'message', key: row.key, row, grouped, mention });
    prev = row;
  }
  return out;
}

export const ESTIMATES = { topMore: 56, topWelcome: 132, day: 44, compact: 26, head: 70 } as const;

export function estimateSize(entry: Entry, hasMore: boolean, compact: boolean): number {
  if (entry.kind === 'top') return hasMore ? ESTIMATES.topMore : ESTIMATES.topWelcome;
  if (entry.kind === 'day') return ESTIMATES.day;
  return compact || entry.grouped ? ESTIMATES.compact : ESTIMATES.head;
}
