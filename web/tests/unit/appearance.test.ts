import { describe, expect, it } from 'vitest';
import { defaultPrefs, effectiveThemeOf, parsePrefs } from '../../src/lib/state/appearance.svelte';

describe('stored appearance', () => {
  it.each([
    [null, {}],
    ['{', {}],
    ['null', {}],
    ['[1]', {}],
    ['{"theme":"oled","accent":"mor","fontSize":20}', { theme: 'oled', accent: 'mor', fontSize: 20 }],
    ['{"theme":"pembe","accent":"gri","fontSize":11}', {}],
    ['{"fontSize":21}', {}],
    ['{"fontSize":"16"}', {}],
    ['{"fontSize":12.5}', { fontSize: 12.5 }],
    ['{"highContrast":1,"compact":"true","reducedMotion":true,"followSystem":true}', { reducedMotion: true, followSystem: true }],
    ['{"theme":"toString"}', {}],
  ])('%s', (raw, changed) => {
    expect(parsePrefs(raw)).toEqual({ ...defaultPrefs(), ...changed });
  });
});

describe('effective theme', () => {
  it.each([
    ['gunduz', false, false, 'gunduz'],
    ['oled', false, true, 'oled'],
    ['gunduz', true, false, 'gece'],
    ['oled', true, false, 'oled'],
    ['oled', true, true, 'gunduz'],
    ['lacivert', true, true, 'gunduz'],
  ] as const)('%s, follow %s, light %s', (theme, followSystem, light, expected) => {
    expect(effectiveThemeOf({ ...defaultPrefs(), theme, followSystem }, light)).toBe(expected);
  });
});
