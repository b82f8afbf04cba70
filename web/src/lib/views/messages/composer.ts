// The composer's rules: length in code points, mention suggestions, tiles and sending.

import type { GuildMember } from '../../types';
import { displayName } from '../../model';

export const MAX_LENGTH = 4000;
export const COUNTER_FROM = 3800;
export const MAX_FILES = 10;
export const MAX_SUGGESTIONS = 8;

export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

// null: no counter; 'over': above the limit (danger colour).
export function counterState(length: number): null | 'near' | 'over' {
  if (length <= COUNTER_FROM) return null;
  return length > MAX_LENGTH ? 'over' : 'near';
}

const QUERY = /(^|\s)@([\p{L}\p{N}_.-]{0,32})$/u;

// The "@" query that reaches the caret: where its "@" stands and what was typed after it.
export function mentionQuery(beforeCaret: string): { at: number; query: string } | null {
  const m = QUERY.exec(beforeCaret);
  if (!m) return null;
  return { at: m.index + m[1].length, query: m[2] };
}

const lower = (s: string) => s.toLocaleLowerCase('tr-TR');

export function mentionCandidates(members: readonly GuildMember[], meId: string | null, query: string): GuildMember[] {
  const q = lower(query);
  const out: GuildMember[] = [];
  for (const gm of members) {
    if (gm.user.id === meId) continue;
    if (lower(gm.user.username).startsWith(q) || lower(displayName(gm.user, gm)).startsWith(q)) out.push(gm);
    if (out.length === MAX_SUGGESTIONS) break;
  }
  return out;
}

// Replaces "@query" before the caret with "@username ".
export function insertMention(text: string, caret: number, at: number, username: string): { text: string; caret: number } {
  const inserted = '@' + username + ' ';
  return { text: text.slice(0, at) + inserted + text.slice(caret), caret: at + inserted.length };
}

export function wrapIndex(i: number, n: number): number {
  return n === 0 ? 0 : ((i % n) + n) % n;
}

export function tileId(now: number = Date.now(), random: () => number = Math.random): string {
  let tail = '';
  for (let i = 0; i < 6; i++) tail += Math.floor(random() * 36).toString(36);
  return 'up-' + now.toString(36) + '-' + tail;
}

export interface TileState {
  attachment: unknown | null;
  failed: boolean;
}

export function canSend(text: string, tiles: readonly TileState[], uploading: boolean, allowed: boolean): boolean {
  const hasContent = text.trim() !== '' || tiles.some((t) => t.attachment && !t.failed);
  return allowed && hasContent && !uploading && codePoints(text) <= MAX_LENGTH;
}

// How many of `incoming` files fit beside `existing` tiles.
export function takeFiles<T>(existing: number, incoming: readonly T[]): { taken: T[]; refused: number } {
  const room = Math.max(0, MAX_FILES - existing);
  return { taken: incoming.slice(0, room), refused: Math.max(0, incoming.length - room) };
}

// Edit: what to send for a new text, or null when nothing should be sent.
export function editToSend(before: string, after: string): string | null {
  const t = after.trim();
  return t === '' || t === before ? null : t;
}

export const IMAGE_TYPES = new Set(['image/png', 'image/jpeg', 'image/gif', 'image/webp']);

export function imageBox(width: number | null | undefined, height: number | null | undefined): { width: number; height: number } | null {
  if (!width || !height || width <= 0 || height <= 0) return null;
  const scale = Math.min(400 / width, 300 / height, 1);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}
