// Pure rules of the voice views: connection quality, statistics colours and sparklines,
// viewers of a stream, the stage's device rectangle, and the share sheet's choices.

import {
  STREAMS_PER_PLAN, bestFps, defaultResolution, displayName, streamAllowed, withinServerCap,
} from '../../model';
import { readJson } from '../../state/storage';
import { texts } from '../../texts';
import type { GuildMember, GuildSnapshot, InlineRect, ShareSource, VoiceState, VoiceStatsSample } from '../../types';

// ---- Connection quality --------------------------------------------------------------

export type Quality = 'good' | 'fair' | 'poor' | 'unknown';

export function lossOf(sample: VoiceStatsSample | null | undefined): number {
  if (!sample) return 0;
  const a = finite(sample.lossInPct) ? sample.lossInPct : 0;
  const b = finite(sample.lossOutPct) ? sample.lossOutPct : 0;
  return Math.max(a, b);
}

export function quality(
  voiceState: string, connectionState: string, pingMs: number | null, latest: VoiceStatsSample | null,
): Quality {
  if (voiceState !== 'connected' || connectionState !== 'connected') return 'poor';
  if (pingMs === null) return 'unknown';
  const loss = lossOf(latest);
  if (pingMs > 120 || loss > 5) return 'poor';
  if (pingMs > 60 || loss > 1) return 'fair';
  return 'good';
}

// A CSS colour token.
export function qualityColour(q: Quality, voiceState: string): string {
  if (voiceState === 'connecting' || voiceState === 'reconnecting') return 'var(--warn)';
  return { good: 'var(--ok)', fair: 'var(--warn)', unknown: 'var(--text2)', poor: 'var(--danger)' }[q];
}

export const QUALITY_BARS: Readonly<Record<Quality, number>> = { good: 3, fair: 2, poor: 1, unknown: 0 };

// The three signal bars: bar i at x = 2 + 5.5 i, 3.5 wide, 4 + 4 i high, standing on y = 16.
export function signalBars(q: Quality): { x: number; y: number; width: number; height: number; lit: boolean }[] {
  return [0, 1, 2].map((i) => {
    const height = 4 + 4 * i;
    return { x: 2 + 5.5 * i, y: 16 - height, width: 3.5, height, lit: i < QUALITY_BARS[q] };
  });
}

// ---- Statistics ----------------------------------------------------------------------

export interface ShareOutStats {
  fps: number;
  kbps: number;
  targetKbps: number;
  limitation: 'none' | 'bandwidth' | 'cpu' | 'other' | string;
  encoder: string;
}

export interface StreamInStats {
  fps: number;
  width: number;
  height: number;
  kbps: number;
  lossPct: number;
  freezes: number;
}

export type Tone = 'none' | 'ok' | 'warn' | 'danger';

function finite(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

// c(value, warn, bad)
export function statTone(value: number | null | undefined, warn: number, bad: number): Tone {
  if (!finite(value)) return 'none';
  if (value > bad) return 'danger';
  if (value > warn) return 'warn';
  return 'ok';
}

export const TONE_COLOUR: Readonly<Record<Tone, string>> = {
  none: 'var(--text3)', ok: 'var(--ok)', warn: 'var(--warn)', danger: 'var(--danger)',
};

export const LIMITS = { ping: [60, 120], loss: [1, 5], jitter: [30, 60] } as const;
export const FLOORS = { ping: 20, loss: 2, bitrate: 64, jitter: 10, latency: 80 } as const;
export const SLOTS = 35;
export const SPARK_WIDTH = 200;

export interface SparkSeries {
  paths: string[];
  dots: { x: number; y: number }[];
}

export interface Sparkline {
  max: number;
  series: SparkSeries[];
}

const round2 = (v: number) => Math.round(v * 100) / 100;

// Series share one scale; the newest value of each sits at the right end, missing values
// break the line, and a lone point becomes a dot.
export function sparkline(all: readonly (readonly (number | null | undefined)[])[], floor: number, h: number): Sparkline {
  let top = floor;
  for (const s of all) for (const v of s) if (finite(v) && v > top) top = v;
  const max = 1.1 * top;
  const step = SPARK_WIDTH / (SLOTS - 1);
  const series = all.map((values) => {
    const recent = values.slice(-SLOTS);
    const first = SLOTS - recent.length;
    const runs: { x: number; y: number }[][] = [];
    let run: { x: number; y: number }[] = [];
    recent.forEach((v, i) => {
      if (!finite(v)) {
        if (run.length) runs.push(run);
        run = [];
        return;
      }
      const x = round2((first + i) * step);
      const y = round2(h - 1 - (Math.min(Math.max(v, 0), max) / max) * (h - 2));
      run.push({ x, y });
    });
    if (run.length) runs.push(run);
    return {
      paths: runs.filter((r) => r.length > 1).map((r) => r.map((p, i) => `${i ? 'L' : 'M'}${p.x} ${p.y}`).join('')),
      dots: runs.filter((r) => r.length === 1).map((r) => r[0]),
    };
  });
  return { max, series };
}

// ---- Channel view --------------------------------------------------------------------

export function inChannel(g: GuildSnapshot, channelId: string): VoiceState[] {
  return g.voiceStates.filter((v) => v.channelId === channelId);
}

export interface Viewer {
  userId: string;
  name: string;
  avatar: string | null;
  away: boolean;
}

// The server's voice users, other than the streamer, who watch the streamer.
export function viewersOf(g: GuildSnapshot, streamerId: string, members: ReadonlyMap<string, GuildMember>): Viewer[] {
  const out: Viewer[] = [];
  for (const v of g.voiceStates) {
    if (!v.channelId || v.userId === streamerId || !v.watching?.includes(streamerId)) continue;
    const gm = members.get(v.userId);
    out.push({ userId: v.userId, name: displayName(gm?.user, gm), avatar: gm?.user.avatar ?? null, away: !!v.away });
  }
  return out;
}

// The stage's rectangle in device pixels.
export function deviceRect(r: { left: number; top: number; width: number; height: number }, ratio: number): InlineRect {
  const px = (v: number) => Math.max(0, Math.round(v * ratio));
  return { x: px(r.left), y: px(r.top), width: px(r.width), height: px(r.height) };
}

// ---- Share sheet ---------------------------------------------------------------------

export const SHARE_PREFS_KEY = 'zun.sharePrefs';
export const STATS_DETAILS_KEY = 'zun.stats.details';

export const RESOLUTIONS = ['auto', '720p', '1080p', '1440p', 'source'] as const;
export const FRAME_RATES = [15, 30, 60] as const;
export const CONTENTS = ['motion', 'detail'] as const;
export const AUDIO_CHOICES = ['none', 'app', 'system'] as const;

export interface SharePrefs {
  resolution: string;
  fps: number;
  content: string;
  cursor: boolean;
  audio: string;
}

export const SHARE_DEFAULTS: Readonly<SharePrefs> = { resolution: 'auto', fps: 30, content: 'motion', cursor: true, audio: 'app' };

// Stored preferences over the defaults; a stored value that is not one of the choices is ignored.
export function mergeSharePrefs(stored: unknown): SharePrefs {
  const s = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const pick = <T>(value: unknown, allowed: readonly T[], fallback: T): T => (allowed.includes(value as T) ? (value as T) : fallback);
  return {
    resolution: pick(s.resolution, RESOLUTIONS as readonly string[], SHARE_DEFAULTS.resolution),
    fps: pick(s.fps, FRAME_RATES as readonly number[], SHARE_DEFAULTS.fps),
    content: pick(s.content, CONTENTS as readonly string[], SHARE_DEFAULTS.content),
    cursor: typeof s.cursor === 'boolean' ? s.cursor : SHARE_DEFAULTS.cursor,
    audio: pick(s.audio, AUDIO_CHOICES as readonly string[], SHARE_DEFAULTS.audio),
  };
}

export function readSharePrefs(): SharePrefs {
  return mergeSharePrefs(readJson(SHARE_PREFS_KEY));
}

export interface Lock {
  locked: boolean;
  // true: the server's cap is the limit; false: the plan is.
  byServer: boolean;
}

export function resolutionLock(plan: string, resolution: string): Lock {
  const byServer = !withinServerCap(resolution, 15);
  return { locked: byServer || !streamAllowed(plan, resolution, 15), byServer };
}

export function fpsLock(plan: string, resolution: string, fps: number): Lock {
  const byServer = !withinServerCap(resolution, fps);
  return { locked: byServer || !streamAllowed(plan, resolution, fps), byServer };
}

// The choice made usable for the plan: an unusable resolution becomes `auto`, an unusable
// frame rate the best one allowed.
export function usableChoice(plan: string, resolution: string, fps: number): { resolution: string; fps: number } {
  const res = resolutionLock(plan, resolution).locked ? 'auto' : resolution;
  return { resolution: res, fps: fpsLock(plan, res, fps).locked ? bestFps(plan, res) : fps };
}

export function resolvedResolution(plan: string, resolution: string): string {
  return resolution === 'auto' ? defaultResolution(plan) : resolution;
}

// What a screen shows for a stored `app` audio choice (and sends).
export function shownAudio(kind: string, audio: string): string {
  return kind === 'screen' && audio === 'app' ? 'system' : audio;
}

export function streamLimit(plan: string): number {
  return Object.prototype.hasOwnProperty.call(STREAMS_PER_PLAN, plan) ? STREAMS_PER_PLAN[plan] : STREAMS_PER_PLAN.free;
}

// Users other than `meId` streaming anywhere in the server.
export function othersStreaming(g: GuildSnapshot | null | undefined, meId: string | null): number {
  if (!g) return 0;
  return g.voiceStates.filter((v) => v.channelId && v.streaming && v.userId !== meId).length;
}

export interface ShareRequest {
  sourceId: string;
  kind: string;
  resolution: string;
  fps: number;
  content: string;
  cursor: boolean;
  audio: string;
}

// The request to send, or why none goes: the concurrent-stream limit, or a choice the plan
// or the server forbids (never sent, whatever the controls showed).
export function shareRequest(
  plan: string, source: ShareSource, prefs: SharePrefs, others: number,
): { ok: true; request: ShareRequest } | { ok: false; reason: 'streams' | 'forbidden' } {
  if (others >= streamLimit(plan)) return { ok: false, reason: 'streams' };
  const resolution = resolvedResolution(plan, prefs.resolution);
  if (!streamAllowed(plan, resolution, prefs.fps) || !withinServerCap(resolution, prefs.fps)) return { ok: false, reason: 'forbidden' };
  return {
    ok: true,
    request: {
      sourceId: source.id, kind: source.kind, resolution, fps: prefs.fps, content: prefs.content, cursor: prefs.cursor,
      audio: shownAudio(source.kind, prefs.audio),
    },
  };
}

export function defaultKind(sources: readonly ShareSource[]): 'window' | 'screen' {
  return sources.some((s) => s.kind === 'window') ? 'window' : 'screen';
}

// Thumbnails to fetch: the shown kind first, then the rest, each in list order.
export function thumbnailOrder(sources: readonly ShareSource[], shown: string): ShareSource[] {
  return [...sources.filter((s) => s.kind === shown), ...sources.filter((s) => s.kind !== shown)];
}

// Runs `work` over `items` with at most `workers` at a time.
export async function runPool<T>(items: readonly T[], workers: number, work: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const one = async () => {
    while (next < items.length) {
      const item = items[next++];
      await work(item);
    }
  };
  await Promise.all(Array.from({ length: Math.min(workers, items.length) }, one));
}

// "Ekran 2", a window's title or application, or "Adsız pencere".
export function sourceName(source: ShareSource, sources: readonly ShareSource[]): string {
  if (source.kind === 'screen') return texts.share.screenName(sources.filter((s) => s.kind === 'screen').indexOf(source) + 1);
  return source.title || source.app || texts.share.untitled;
}

export function sourceDetail(source: ShareSource): string {
  if (source.kind === 'screen') {
    const parts = [];
    if (source.primary) parts.push(texts.share.primary);
    if (source.width > 0 && source.height > 0) parts.push(texts.share.sharingSize(String(source.width), String(source.height)));
    return parts.join(' · ');
  }
  return source.app && source.app !== source.title ? source.app : '';
}
