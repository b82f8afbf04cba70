import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  captureKey, captureMouse, deviceOptions, levelPercent, profileChanged, profileRequest, shownTab, thresholdAfterKey,
  thresholdAt, updateBusy, updateLine,
} from '../../src/lib/views/settings/settings';
import { makeStores, scriptedBackend, settle } from './helpers';

describe('settings tabs', () => {
  it.each([
    ['audio', false, 'audio'],
    ['appearance', false, 'appearance'],
    ['general', true, 'general'],
    ['account', false, 'account'],
    ['admin', true, 'admin'],
    ['admin', false, 'account'],
    ['servers', true, 'account'],
    ['', false, 'account'],
  ])('%s for an administrator %s shows %s', (asked, admin, shown) => {
    expect(shownTab(asked, admin)).toBe(shown);
  });
});

describe('level meter and threshold', () => {
  it.each([
    [-100, 0],
    [-80, 0],
    [-40, 50],
    [-20, 75],
    [0, 100],
    [6, 100],
    [NaN, 0],
  ])('places %d dB at %d %%', (db, percent) => {
    expect(levelPercent(db)).toBe(percent);
  });

  it('turns a pointer into a threshold and clamps drags past either end', () => {
    expect(thresholdAt(150, 100, 400)).toBe(-70);
    expect(thresholdAt(300, 100, 400)).toBe(-40);
    expect(thresholdAt(-500, 100, 400)).toBe(-80);
    expect(thresholdAt(5000, 100, 400)).toBe(0);
    expect(thresholdAt(120, 100, 0)).toBe(-80);
  });

  it.each([
    ['ArrowRight', false, -40, -39],
    ['ArrowUp', false, -40, -39],
    ['ArrowRight', true, -40, -35],
    ['ArrowLeft', false, -40, -41],
    ['ArrowDown', true, -40, -45],
    ['Home', false, -40, -80],
    ['End', true, -40, 0],
    ['ArrowRight', true, -2, 0],
    ['ArrowLeft', true, -78, -80],
    ['Enter', false, -40, null],
    ['a', false, -40, null],
  ] as const)('%s (shift %s) from %d gives %s', (key, shift, from, to) => {
    expect(thresholdAfterKey(key, shift, from)).toBe(to);
  });
});

describe('push-to-talk key capture', () => {
  it('gives up on Escape and binds any other key with its label', () => {
    expect(captureKey({ code: 'Escape', key: 'Escape' })).toEqual({ kind: 'cancel' });
    expect(captureKey({ code: 'ControlRight', key: 'Control' })).toEqual({ kind: 'bind', binding: { code: 'ControlRight', label: 'Sağ Ctrl' } });
    expect(captureKey({ code: 'KeyV', key: 'v' })).toEqual({ kind: 'bind', binding: { code: 'KeyV', label: 'V' } });
    // A key without a physical code cannot be held down by the shell's hook.
    expect(captureKey({ code: '', key: 'Process' })).toBeNull();
  });

  it.each([
    [0, null],
    [1, null],
    [2, null],
    [3, { code: 'Mouse4', label: 'Fare 4' }],
    [4, { code: 'Mouse5', label: 'Fare 5' }],
    [-1, null],
  ])('mouse button %i binds %o', (button, binding) => {
    expect(captureMouse(button)).toEqual(binding);
  });
});

describe('profile request', () => {
  const stored = { displayName: 'Deniz', bio: 'Merhaba' };
  it.each([
    ['unchanged name, cleared bio', stored, 'Deniz', '', { bio: null }],
    ['nothing changed but spaces', stored, '  Deniz ', 'Merhaba  ', {}],
    ['new name, trimmed', stored, '  Deniz K. ', 'Merhaba', { displayName: 'Deniz K.' }],
    ['name cleared', stored, '   ', 'Merhaba', { displayName: null }],
    ['both', stored, 'D', 'Selam', { displayName: 'D', bio: 'Selam' }],
    ['absent values count as empty', { displayName: null, bio: undefined }, '', '  ', {}],
    ['first bio', { displayName: null, bio: null }, '', 'Selam', { bio: 'Selam' }],
  ])('%s', (_, from, name, bio, request) => {
    expect(profileRequest(from, name, bio)).toEqual(request);
    expect(profileChanged(from, name, bio)).toBe(Object.keys(request).length > 0);
  });
});

describe('device options', () => {
  it('names the default device in the first option, or leaves the name out', () => {
    const list = [
      { id: 'a', name: 'USB', isDefault: false },
      { id: 'b', name: 'Dahili', isDefault: true },
    ];
    expect(deviceOptions(list)).toEqual([
      { value: '', label: 'Sistem varsayılanı (Dahili)' },
      { value: 'a', label: 'USB' },
      { value: 'b', label: 'Dahili' },
    ]);
    expect(deviceOptions([{ id: 'a', name: 'USB', isDefault: false }])[0].label).toBe('Sistem varsayılanı');
  });
});

describe('update status line', () => {
  it.each([
    [{ state: 'idle' }, '', false],
    [{ state: 'checking' }, 'Denetleniyor…', true],
    [{ state: 'upToDate', version: '1.2.3' }, 'Zun güncel.', false],
    [{ state: 'downloading', version: '1.3.0', progress: 0.426 }, 'Yeni sürüm indiriliyor… (1.3.0) %43', true],
    [{ state: 'downloading', progress: null }, 'Yeni sürüm indiriliyor…', true],
    [{ state: 'ready', version: '1.3.0' }, 'Yeni sürüm hazır. (1.3.0)', false],
    [{ state: 'installing' }, 'Kuruluyor, Zun birazdan yeniden açılacak…', true],
    [{ state: 'error' }, 'Güncelleme sunucusuna ulaşılamadı, sonra tekrar denenecek.', false],
  ])('%o reads %s', (status, line, busy) => {
    expect(updateLine(status)).toBe(line);
    expect(updateBusy(status)).toBe(busy);
  });
});

describe('audio store as the tab drives it', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const settings = () => ({
    inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true,
    autoGain: true, gate: { mode: 'manual', thresholdDb: -35 }, inputGain: 1, outputVolume: 1,
  });

  it('saves a 2 s volume drag once with the last value; a gate change at once', async () => {
    const s = scriptedBackend();
    s.answer('getAudioSettings', settings);
    s.answer('listAudioDevices', () => ({ inputs: [], outputs: [] }));
    s.answer('getPttBinding', () => null);
    const { audio } = makeStores(s.backend);
    await audio.load();
    for (let t = 0; t <= 2000; t += 20) {
      audio.update({ outputVolume: t / 1000 });
      vi.advanceTimersByTime(20);
    }
    vi.advanceTimersByTime(129);
    expect(s.named('setAudioSettings')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(s.named('setAudioSettings')).toEqual([[{ ...settings(), outputVolume: 2 }]]);
    audio.setGateMode('pushToTalk');
    vi.advanceTimersByTime(0);
    expect(s.named('setAudioSettings')).toHaveLength(2);
    await settle();
  });

  it('manual → push-to-talk → manual keeps the last threshold and release', async () => {
    const s = scriptedBackend();
    s.answer('getAudioSettings', settings);
    s.answer('listAudioDevices', () => ({ inputs: [], outputs: [] }));
    s.answer('getPttBinding', () => null);
    const { audio } = makeStores(s.backend);
    await audio.load();
    audio.setThreshold(-22.4);
    audio.setGateMode('pushToTalk');
    audio.setReleaseMs(460);
    audio.setGateMode('manual');
    expect(audio.settings?.gate).toEqual({ mode: 'manual', thresholdDb: -22 });
    audio.setGateMode('auto');
    audio.setGateMode('pushToTalk');
    expect(audio.settings?.gate).toEqual({ mode: 'pushToTalk', releaseMs: 460 });
  });
});
