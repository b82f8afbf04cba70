import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { keyLabel } from '../../src/lib/state/audio.svelte';
import { startPage } from '../../src/lib/state/page.svelte';
import type { AudioSettings } from '../../src/lib/types';
import { T0, guild, makeStores, scriptedBackend, settle, snapshot, user, type Scripted } from './helpers';

let s: Scripted;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  s = scriptedBackend();
});

afterEach(() => {
  vi.useRealTimers();
});

const settings = (): AudioSettings => ({
  inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true,
  autoGain: true, gate: { mode: 'pushToTalk', releaseMs: 300 }, inputGain: 1, outputVolume: 1,
});

describe('toasts', () => {
  it('shows equal toasts once and keeps at most four', () => {
    const { toasts } = makeStores(s.backend);
    toasts.error('a');
    toasts.error('a');
    expect(toasts.items.map((t) => t.text)).toEqual(['a']);
    toasts.info('a');
    for (const t of ['b', 'c', 'd']) toasts.info(t);
    expect(toasts.items.map((t) => `${t.kind}:${t.text}`)).toEqual(['info:a', 'info:b', 'info:c', 'info:d']);
    vi.advanceTimersByTime(5000);
    expect(toasts.items.map((t) => t.text)).toEqual([]);
  });

  it('times out by kind and replaces a shown toast with the same text and detail', () => {
    const { toasts } = makeStores(s.backend);
    toasts.info('bilgi');
    toasts.error('hata');
    const id = toasts.show({ kind: 'success', text: 'indirildi', detail: '/x' });
    toasts.show({ kind: 'success', text: 'indirildi', detail: '/x' });
    expect(toasts.items.filter((t) => t.text === 'indirildi').map((t) => t.id)).not.toContain(id);
    vi.advanceTimersByTime(5000);
    expect(toasts.items.map((t) => t.text)).toEqual(['hata', 'indirildi']);
    vi.advanceTimersByTime(2000);
    expect(toasts.items.map((t) => t.text)).toEqual(['indirildi']);
  });
});

describe('sounds', () => {
  it('plays three messages within a second once', () => {
    const { sounds } = makeStores(s.backend);
    for (let i = 0; i < 3; i++) {
      sounds.play('message');
      vi.advanceTimersByTime(400);
    }
    expect(s.named('playSound')).toEqual([['message']]);
    vi.advanceTimersByTime(400);
    sounds.play('message');
    expect(s.named('playSound')).toHaveLength(2);
  });

  it('follows the stored categories', () => {
    localStorage.setItem('zun.sounds', '{"toggles":false,"voice":"no"}');
    const { sounds } = makeStores(s.backend);
    sounds.play('mute');
    sounds.play('join');
    sounds.preview('unmute');
    expect(s.named('playSound')).toEqual([['join'], ['unmute']]);
    sounds.set('voice', false);
    expect(JSON.parse(localStorage.getItem('zun.sounds')!)).toEqual({ voice: false, toggles: false, messages: true });
  });
});

describe('stored switches', () => {
  it.each([
    [null, true, true, true],
    ['1', true, true, true],
    ['0', false, false, false],
    ['x', true, false, true],
  ])('%j: close-to-tray %s, mentions %s, nudges %s', (value, tray, mentions, nudges) => {
    if (value !== null) for (const k of ['zun.closeToTray', 'zun.notifyMentions', 'zun.allowNudges']) localStorage.setItem(k, value);
    const st = makeStores(s.backend);
    expect([st.shellPrefs.closeToTray, st.shellPrefs.notifyMentions, st.nudges.allowed]).toEqual([tray, mentions, nudges]);
    st.shellPrefs.init();
    expect(s.named('setCloseToTray')).toEqual([[tray]]);
  });
});

describe('audio', () => {
  it('moves the old binding into the shell once and removes it', async () => {
    localStorage.setItem('zun.pttBinding', JSON.stringify({ code: 'Space', label: 'Boşluk' }));
    s.answer('getAudioSettings', settings);
    s.answer('listAudioDevices', () => ({ inputs: [], outputs: [] }));
    s.answer('getPttBinding', () => null);
    const { audio } = makeStores(s.backend);
    await audio.load();
    expect(s.named('setPttBinding')).toEqual([[{ code: 'Space', label: 'Boşluk' }]]);
    expect(localStorage.getItem('zun.pttBinding')).toBeNull();
    expect(audio.pttBinding).toEqual({ code: 'Space', label: 'Boşluk' });
    expect(audio.lastReleaseMs).toBe(300);
    await audio.load(true);
    expect(s.named('setPttBinding')).toHaveLength(1);
  });

  it("discards the old binding when the shell has one", async () => {
    localStorage.setItem('zun.pttBinding', JSON.stringify({ code: 'Space', label: 'Boşluk' }));
    s.answer('getAudioSettings', settings);
    s.answer('listAudioDevices', () => ({ inputs: [], outputs: [] }));
    s.answer('getPttBinding', () => ({ code: 'KeyV', label: 'V' }));
    const { audio } = makeStores(s.backend);
    await audio.load();
    expect(s.named('setPttBinding')).toEqual([]);
    expect(localStorage.getItem('zun.pttBinding')).toBeNull();
    expect(audio.pttBinding).toEqual({ code: 'KeyV', label: 'V' });
  });

  it.each([[false, 1], [true, 0]])('native push-to-talk %s sends %i presses from the page', async (native, count) => {
    s = scriptedBackend({ nativePushToTalk: native });
    s.answer('getAudioSettings', settings);
    s.answer('listAudioDevices', () => ({ inputs: [], outputs: [] }));
    s.answer('getPttBinding', () => ({ code: 'KeyV', label: 'V' }));
    const { audio } = makeStores(s.backend);
    await audio.load();
    expect(audio.handlePttKey('KeyV', true)).toBe(!native);
    expect(audio.handlePttKey('KeyV', true)).toBe(!native);
    expect(audio.handlePttKey('KeyB', true)).toBe(false);
    expect(s.named('setPushToTalk')).toEqual(native ? [] : [[true]]);
    audio.releasePtt();
    expect(s.named('setPushToTalk')).toHaveLength(count * 2);
  });

  it('saves a 2 s slider drag once, 150 ms after it stops', async () => {
    s.answer('getAudioSettings', () => ({ ...settings(), gate: { mode: 'auto' } }));
    s.answer('listAudioDevices', () => ({ inputs: [], outputs: [] }));
    s.answer('getPttBinding', () => null);
    const { audio } = makeStores(s.backend);
    await audio.load();
    for (let t = 0; t < 2000; t += 16) {
      audio.setThreshold(-60 + t / 100);
      vi.advanceTimersByTime(16);
    }
    expect(s.named('setAudioSettings')).toEqual([]);
    vi.advanceTimersByTime(133); // 149 ms after the last move
    expect(s.named('setAudioSettings')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(s.named('setAudioSettings')).toEqual([[{ ...settings(), gate: { mode: 'manual', thresholdDb: -40 } }]]);
    audio.setGateMode('pushToTalk');
    vi.advanceTimersByTime(0);
    expect(s.named('setAudioSettings').at(-1)).toEqual([{ ...settings(), gate: { mode: 'pushToTalk', releaseMs: 200 } }]);
  });

  it.each([
    ['Space', ' ', 'Boşluk'],
    ['AltRight', 'AltGraph', 'Alt Gr'],
    ['Backquote', '"', '`'],
    ['KeyQ', 'q', 'Q'],
    ['Digit7', '7', '7'],
    ['Numpad5', '5', 'Num 5'],
    ['NumpadAdd', '+', 'Num Add'],
    ['F13', 'F13', 'F13'],
    ['Semicolon', 'ş', 'Ş'],
    ['Quote', 'i', 'İ'],
    ['IntlBackslash', 'Unidentified', 'IntlBackslash'],
    ['ArrowLeft', 'ArrowLeft', 'Sol ok'],
  ])('labels %s (%s) as %s', (code, key, label) => {
    expect(keyLabel({ code, key })).toBe(label);
  });
});

describe('away rule', () => {
  it('is not away with a pop-out stream, away with an inline one', async () => {
    s.answer('sessionRestore', () => user(1));
    s.answer('getSnapshot', () => snapshot([guild(1, 3)]));
    s.answer('listMessages', () => []);
    const st = makeStores(s.backend);
    const stop = startPage({ backend: s.backend, appearance: { init: () => {} }, ...st });
    await settle(20);
    flushSync();
    await settle();
    expect(st.chat.phase).toBe('ready');
    expect(s.named('getAudioSettings')).toHaveLength(1);
    expect(s.named('setAway').at(-1)).toEqual([false]);
    st.chat.watching.add(user(2).id);
    st.ui.windowFocused = false;
    flushSync();
    await settle();
    expect(s.named('setAway').at(-1)).toEqual([false]);
    st.chat.inlineStream = user(2).id;
    flushSync();
    await settle();
    expect(s.named('setAway').at(-1)).toEqual([true]);
    st.chat.watching.clear();
    st.chat.inlineStream = null;
    flushSync();
    await settle();
    expect(s.named('setAway').at(-1)).toEqual([true]);
    st.ui.windowFocused = true;
    flushSync();
    await settle();
    expect(s.named('setAway').at(-1)).toEqual([false]);
    // Shell preferences, then nudges and updates, then the chat's start.
    const order = s.calls.map((c) => c.name);
    expect(order.indexOf('setCloseToTray')).toBeLessThan(order.indexOf('onUpdateStatus'));
    expect(order.indexOf('onUpdateStatus')).toBeLessThan(order.indexOf('sessionRestore'));
    stop();
  });
});

describe('updates', () => {
  it('asks before installing in voice, installs at once outside', async () => {
    const st = makeStores(s.backend);
    st.updates.status = { state: 'ready', version: '1.1.0' };
    st.chat.voice = { state: 'connected', channelId: '1' };
    const asking = st.updates.install();
    await settle();
    expect(st.ui.confirmRequest).toMatchObject({
      title: 'Güncelleme hazır', body: 'Zun yeniden başlarken sesten çıkacaksın. Birkaç saniye sürer.', confirmLabel: 'Yeniden başlat',
    });
    expect(s.named('installUpdate')).toEqual([]);
    st.ui.confirmRequest!.resolve(false);
    await asking;
    expect(s.named('installUpdate')).toEqual([]);
    const again = st.updates.install();
    await settle();
    st.ui.confirmRequest!.resolve(true);
    await again;
    expect(s.named('installUpdate')).toHaveLength(1);
    st.chat.voice = { state: 'idle', channelId: null };
    await st.updates.install();
    expect(s.named('installUpdate')).toHaveLength(2);
    expect(st.ui.confirmRequest).toBeNull();
  });

  it('keeps a status event that comes before the answer to its first query', async () => {
    let push!: (v: unknown) => void;
    s.answer('onUpdateStatus', (h: (v: unknown) => void) => {
      push = h;
      return () => {};
    });
    // The shell read the status before the update was found; the events overtake the answer.
    s.answer('getUpdateStatus', () => {
      push({ state: 'checking' });
      push({ state: 'ready', version: '2.0.0', restartIn: 10 });
      return { state: 'idle' };
    });
    const st = makeStores(s.backend);
    await st.updates.init();
    expect(st.updates.status).toEqual({ state: 'ready', version: '2.0.0', restartIn: 10 });
  });

  it('follows the status events and clears the countdown on defer', async () => {
    let push!: (v: unknown) => void;
    s.answer('onUpdateStatus', (h: (v: unknown) => void) => {
      push = h;
      return () => {};
    });
    s.answer('getUpdateStatus', () => ({ state: 'ready', version: '2.0.0', restartIn: 30 }));
    s.answer('appVersion', () => '1.0.0');
    const st = makeStores(s.backend);
    await st.updates.init();
    expect(st.updates.version).toBe('1.0.0');
    st.updates.defer();
    expect(st.updates.status).toEqual({ state: 'ready', version: '2.0.0', restartIn: null });
    push({ state: 'installing' });
    expect(st.updates.status).toEqual({ state: 'installing' });
  });
});

describe('nudges', () => {
  it('plays, asks for attention and toasts, unless turned off', async () => {
    s.answer('sessionRestore', () => user(1));
    s.answer('getSnapshot', () => snapshot([guild(1, 3)]));
    const st = makeStores(s.backend);
    st.nudges.init();
    await st.chat.start();
    await settle();
    const from = user(2);
    s.emit({ type: 'gateway', data: { t: 'nudge', d: { guildId: guild(1, 3).guild.id, from } } });
    expect(s.named('playSound')).toEqual([['nudge']]);
    expect(s.named('requestAttention')).toHaveLength(1);
    expect(st.toasts.items.at(-1)?.text).toBe('u2 seni uyandırmaya çalışıyor');
    vi.advanceTimersByTime(9999);
    expect(st.toasts.items).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(st.toasts.items).toHaveLength(0);
    st.nudges.setAllowed(false);
    s.emit({ type: 'gateway', data: { t: 'nudge', d: { guildId: '1', from } } });
    expect(s.named('playSound')).toHaveLength(1);
    expect(localStorage.getItem('zun.allowNudges')).toBe('0');
  });
});
