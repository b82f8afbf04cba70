import { describe, expect, it } from 'vitest';
import { formatBitrate, formatLoss, formatMbit, formatMs } from '../../src/lib/format';
import type { GuildSnapshot, ShareSource, VoiceStatsSample } from '../../src/lib/types';
import {
  SHARE_DEFAULTS, deviceRect, fpsLock, mergeSharePrefs, othersStreaming, quality, qualityColour, resolutionLock,
  resolvedResolution, runPool, shareRequest, signalBars, sourceDetail, sourceName, sparkline, statTone,
  thumbnailOrder, usableChoice, viewersOf, defaultKind,
} from '../../src/lib/views/voice/voice';

const sample = (s: Partial<VoiceStatsSample>): VoiceStatsSample => ({ rttMs: 10, lossInPct: 0, lossOutPct: 0, ...s });

describe('connection quality', () => {
  it.each([
    ['ping 61 ms, no loss', 61, sample({}), 'fair'],
    ['40 ms with 1.2 % loss', 40, sample({ lossInPct: 1.2 }), 'fair'],
    ['5.1 % outgoing loss', 20, sample({ lossOutPct: 5.1 }), 'poor'],
    ['121 ms', 121, sample({}), 'poor'],
    ['60 ms, 1 % loss', 60, sample({ lossInPct: 1 }), 'good'],
    ['no sample yet', 30, null, 'good'],
    ['no ping', null, sample({}), 'unknown'],
  ] as const)('%s', (_name, ping, latest, want) => {
    expect(quality('connected', 'connected', ping, latest)).toBe(want);
  });

  it('is poor while voice or the connection is not connected', () => {
    expect(quality('reconnecting', 'connected', 10, null)).toBe('poor');
    expect(quality('connected', 'reconnecting', 10, null)).toBe('poor');
  });

  it('colours by quality, and warns while connecting or reconnecting', () => {
    expect(qualityColour('good', 'connected')).toBe('var(--ok)');
    expect(qualityColour('fair', 'connected')).toBe('var(--warn)');
    expect(qualityColour('poor', 'connected')).toBe('var(--danger)');
    expect(qualityColour('unknown', 'connected')).toBe('var(--text2)');
    expect(qualityColour('poor', 'reconnecting')).toBe('var(--warn)');
    expect(qualityColour('poor', 'connecting')).toBe('var(--warn)');
  });

  it('lights bars by quality; unknown lights none', () => {
    const lit = (q: Parameters<typeof signalBars>[0]) => signalBars(q).filter((b) => b.lit).length;
    expect([lit('good'), lit('fair'), lit('poor'), lit('unknown')]).toEqual([3, 2, 1, 0]);
    expect(signalBars('good').map((b) => [b.x, b.y, b.width, b.height])).toEqual([
      [2, 12, 3.5, 4],
      [7.5, 8, 3.5, 8],
      [13, 4, 3.5, 12],
    ]);
  });
});

describe('statistics formats and colours', () => {
  it.each([
    [formatBitrate(999), '999 kbps'],
    [formatBitrate(1000), '1 Mbps'],
    [formatBitrate(999.6), '1 Mbps'],
    [formatBitrate(2540), '2,5 Mbps'],
    [formatLoss(1.25), '%1,3'],
    [formatLoss(0), '%0'],
    [formatLoss(undefined), '—'],
    [formatMs(9.6), '10 ms'],
    [formatMs(null), '—'],
    [formatMbit(4000), '4,0'],
  ])('%s', (got, want) => {
    expect(got).toBe(want);
  });

  it.each([
    [null, 'none'],
    [Number.NaN, 'none'],
    [60, 'ok'],
    [61, 'warn'],
    [120, 'warn'],
    [121, 'danger'],
  ] as const)('c(%s, 60, 120) is %s', (v, tone) => {
    expect(statTone(v, 60, 120)).toBe(tone);
  });
});

describe('sparkline', () => {
  const empty = Array<number | null>(32).fill(null);

  it('draws values in the last 3 of 35 slots at the right end', () => {
    for (const values of [[...empty, 10, 20, 30], [10, 20, 30]]) {
      const { series } = sparkline([values], 20, 14);
      expect(series[0].dots).toEqual([]);
      const xs = series[0].paths[0].match(/[ML]([\d.]+)/g)!.map((m) => Number(m.slice(1)));
      expect(xs).toEqual([188.24, 194.12, 200]);
    }
  });

  it('scales to 1.1 × the larger of the floor and the values', () => {
    expect(sparkline([[5]], 20, 14).max).toBeCloseTo(22);
    expect(sparkline([[5], [50]], 20, 14).max).toBeCloseTo(55);
    // Bottom at h − 1, the maximum at 1.
    const { series } = sparkline([[0, 55]], 50, 14);
    expect(series[0].paths[0]).toBe('M194.12 13L200 2.09');
  });

  it('breaks the line at a gap and draws a lone point as a dot', () => {
    const { series } = sparkline([[1, 2, null, 3, undefined, 4, 5]], 10, 18);
    expect(series[0].paths).toHaveLength(2);
    expect(series[0].dots).toHaveLength(1);
    expect(series[0].dots[0].x).toBeCloseTo((200 / 34) * 31, 1);
  });
});

describe('share locks and choices', () => {
  const open = (plan: string) => ['auto', '720p', '1080p', '1440p', 'source'].filter((r) => !resolutionLock(plan, r).locked);
  const rates = (plan: string, r: string) => [15, 30, 60].filter((f) => !fpsLock(plan, r, f).locked);

  it('free: only 720p or auto, at 15 or 30 fps', () => {
    expect(open('free')).toEqual(['auto', '720p']);
    expect(rates('free', '720p')).toEqual([15, 30]);
    expect(resolutionLock('free', '1080p')).toEqual({ locked: true, byServer: false });
  });

  it('pro: 1440p and source are locked by the server cap', () => {
    expect(open('pro')).toEqual(['auto', '720p', '1080p']);
    expect(resolutionLock('pro', '1440p')).toEqual({ locked: true, byServer: true });
  });

  it.each(['free', 'standard', 'pro', 'community', 'internal'])('60 fps is locked by the server cap on %s', (plan) => {
    expect(fpsLock(plan, 'auto', 60)).toEqual({ locked: true, byServer: true });
  });

  it('falls back: a resolution the plan no longer allows to auto, a frame rate to the best allowed', () => {
    expect(usableChoice('free', '1080p', 30)).toEqual({ resolution: 'auto', fps: 30 });
    expect(usableChoice('standard', '1440p', 60)).toEqual({ resolution: 'auto', fps: 30 });
    expect(usableChoice('pro', '1080p', 15)).toEqual({ resolution: '1080p', fps: 15 });
  });

  it('resolves auto to 1080p on every plan but free', () => {
    expect(['free', 'standard', 'pro', 'community', 'internal'].map((p) => resolvedResolution(p, 'auto'))).toEqual([
      '720p', '1080p', '1080p', '1080p', '1080p',
    ]);
    expect(resolvedResolution('free', '720p')).toBe('720p');
  });

  it('merges stored preferences over the defaults, ignoring values that are no choice', () => {
    expect(mergeSharePrefs(null)).toEqual(SHARE_DEFAULTS);
    expect(mergeSharePrefs('x')).toEqual(SHARE_DEFAULTS);
    expect(mergeSharePrefs({ fps: 15, resolution: '4k', cursor: false, audio: 'system' })).toEqual({
      resolution: 'auto', fps: 15, content: 'motion', cursor: false, audio: 'system',
    });
  });
});

describe('share request', () => {
  const screen: ShareSource = { kind: 'screen', id: 's1', title: '', app: null, primary: true, width: 2560, height: 1440 };
  const win: ShareSource = { kind: 'window', id: 'w1', title: 'Editör', app: 'editor.exe', primary: false, width: 800, height: 600 };

  it('refuses when others in the server already use the plan\'s streams', () => {
    expect(shareRequest('free', win, SHARE_DEFAULTS, 1)).toEqual({ ok: false, reason: 'streams' });
    expect(shareRequest('standard', win, SHARE_DEFAULTS, 2)).toEqual({ ok: false, reason: 'streams' });
    expect(shareRequest('standard', win, SHARE_DEFAULTS, 1).ok).toBe(true);
    expect(shareRequest('internal', win, SHARE_DEFAULTS, 500).ok).toBe(true);
  });

  it('never sends what the plan or the server forbids', () => {
    expect(shareRequest('free', win, { ...SHARE_DEFAULTS, resolution: '1080p' }, 0)).toEqual({ ok: false, reason: 'forbidden' });
    expect(shareRequest('internal', win, { ...SHARE_DEFAULTS, fps: 60 }, 0)).toEqual({ ok: false, reason: 'forbidden' });
  });

  it('sends auto as the plan\'s default and app audio as system for a screen', () => {
    expect(shareRequest('free', screen, SHARE_DEFAULTS, 0)).toEqual({
      ok: true, request: { sourceId: 's1', kind: 'screen', resolution: '720p', fps: 30, content: 'motion', cursor: true, audio: 'system' },
    });
    const r = shareRequest('pro', win, SHARE_DEFAULTS, 0);
    expect(r.ok && [r.request.resolution, r.request.audio]).toEqual(['1080p', 'app']);
  });

  it('names and orders sources', () => {
    const second: ShareSource = { ...screen, id: 's2', primary: false, width: 0, height: 0 };
    const all = [win, screen, second, { ...win, id: 'w2', title: '', app: null }];
    expect(all.map((s) => sourceName(s, all))).toEqual(['Editör', 'Ekran 1', 'Ekran 2', 'Adsız pencere']);
    expect(all.map(sourceDetail)).toEqual(['editor.exe', 'Ana ekran · 2560×1440', '', '']);
    expect(thumbnailOrder(all, 'screen').map((s) => s.id)).toEqual(['s1', 's2', 'w1', 'w2']);
    expect(defaultKind([screen])).toBe('screen');
    expect(defaultKind(all)).toBe('window');
  });

  it('fetches with at most three workers', async () => {
    let running = 0;
    let most = 0;
    const done: number[] = [];
    await runPool([1, 2, 3, 4, 5, 6, 7], 3, async (n) => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      done.push(n);
    });
    expect(most).toBe(3);
    expect(done.sort()).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });
});

describe('channel view rules', () => {
  const user = (id: string, name: string) => ({ member: { userId: id, nick: null, roleIds: [] }, user: { id, username: name } });
  const g = {
    guild: { id: 'g', name: 'G', ownerId: 'a', plan: 'free' },
    members: [user('a', 'ayse'), user('b', 'can'), user('c', 'ece'), user('d', 'mert')],
    voiceStates: [
      { userId: 'a', channelId: 'v1', streaming: true, watching: [] },
      { userId: 'b', channelId: 'v1', watching: ['a'] },
      { userId: 'c', channelId: 'v2', watching: ['a'], away: true },
      { userId: 'd', channelId: null, watching: ['a'] },
    ],
  } as unknown as GuildSnapshot;
  const members = new Map(g.members.map((m) => [m.user.id, m]));

  it('finds the viewers of a stream in the whole server, away ones marked', () => {
    expect(viewersOf(g, 'a', members).map((v) => [v.name, v.away])).toEqual([['can', false], ['ece', true]]);
    expect(othersStreaming(g, 'a')).toBe(0);
    expect(othersStreaming(g, 'b')).toBe(1);
  });

  it('reports the stage in device pixels', () => {
    expect(deviceRect({ left: 312.4, top: 78, width: 800, height: 450 }, 1.25)).toEqual({ x: 391, y: 98, width: 1000, height: 563 });
    expect(deviceRect({ left: -4, top: 0, width: 10, height: 10 }, 1)).toEqual({ x: 0, y: 0, width: 10, height: 10 });
  });
});
