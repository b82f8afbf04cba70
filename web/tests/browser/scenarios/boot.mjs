// The boot script and the appearance module under the production policy.

import assert from 'node:assert/strict';
import { openWith, pixelAt } from '../harness.mjs';

export default async function ({ scenario, origin, policy }) {
  const withStored = (page, record, options) =>
    openWith(page, origin, { 'zun.appearance': record === null ? null : typeof record === 'string' ? record : JSON.stringify(record) }, options);

  const rootState = (page) =>
    page.evaluate(() => {
      const r = document.documentElement;
      return {
        theme: r.getAttribute('data-theme'),
        accent: r.getAttribute('data-accent'),
        contrast: r.getAttribute('data-contrast'),
        motion: r.getAttribute('data-motion'),
        density: r.getAttribute('data-density'),
        fontSize: r.style.fontSize,
        background: r.style.background,
        stored: localStorage.getItem('zun.appearance'),
      };
    });

  const corner = async (page) => pixelAt(await page.screenshot({ type: 'png' }), 5, 5);

  await scenario('boots under the production policy with the defaults', {}, async (page) => {
    const response = await withStored(page, null);
    if (policy) assert.equal(response.headers()['content-security-policy'], policy);
    await page.waitForSelector('#app > [data-phase] main');
    const s = await rootState(page);
    assert.equal(s.theme, 'gece');
    assert.equal(s.accent, 'mavi');
    assert.equal(s.fontSize, '16px');
    assert.equal(s.background, ''); // the module cleared the boot paint
    assert.deepEqual(JSON.parse(s.stored), {
      theme: 'gece', accent: 'mavi', followSystem: false, fontSize: 16, compact: false, highContrast: false, reducedMotion: false,
    });
    assert.equal(await corner(page), '#0B1220');
    // Both subsets of both families load from the page under font-src.
    const faces = await page.evaluate(async () => {
      const loaded = [];
      for (const family of ['"Inter Variable"', '"JetBrains Mono Variable"']) {
        loaded.push((await document.fonts.load(`16px ${family}`, 'aığş')).length);
      }
      return loaded;
    });
    assert.deepEqual(faces, [2, 2]);
  });

  await scenario('refuses inline scripts', { expectViolation: true }, async (page) => {
    await withStored(page, null);
    await page.waitForSelector('#app main');
    const ran = await page.evaluate(async () => {
      window.__zunExpectViolation = true;
      const s = document.createElement('script');
      s.textContent = 'window.__zunInline = 1';
      document.head.append(s);
      await new Promise((ok) => setTimeout(ok, 50));
      return { inline: window.__zunInline === 1, violation: window.__zunSawViolation ?? null };
    });
    if (policy) assert.deepEqual(ran, { inline: false, violation: 'script-src-elem' });
  });

  await scenario('boot.js alone paints the stored theme', { allowLoadFailures: true }, async (page) => {
    await withStored(page, { theme: 'lacivert', accent: 'mor', fontSize: 18, compact: true }, { blockBundle: true });
    const s = await rootState(page);
    assert.equal(s.theme, 'lacivert');
    assert.equal(s.accent, 'mor');
    assert.equal(s.fontSize, '18px');
    assert.equal(s.density, 'compact');
    assert.equal(await corner(page), '#06101F');
  });

  const bootCases = [
    ['gunduz following a dark system', 'dark', { theme: 'gunduz', followSystem: true }, { theme: 'gece' }, '#0B1220'],
    ['oled following a light system', 'light', { theme: 'oled', followSystem: true }, { theme: 'gunduz' }, '#DFE6F1'],
    ['oled following a dark system', 'dark', { theme: 'oled', followSystem: true }, { theme: 'oled' }, '#000000'],
    ['bad values', 'dark', { theme: 'mavi', accent: 'pembe', fontSize: 11 }, { theme: 'gece', accent: 'mavi', fontSize: '' }, '#0B1220'],
    ['a font size as text', 'dark', { fontSize: '16' }, { fontSize: '' }, '#0B1220'],
    ['truthy flags', 'dark', { highContrast: 1, reducedMotion: 'yes' }, { contrast: 'high', motion: 'reduced' }, '#0B1220'],
    ['broken JSON', 'dark', '{theme:', { theme: 'gece', accent: 'mavi' }, '#0B1220'],
    ['a stored null', 'dark', 'null', { theme: 'gece' }, '#0B1220'],
  ];
  for (const [name, scheme, stored, want, colour] of bootCases) {
    await scenario(`boot.js: ${name}`, { allowLoadFailures: true, scheme }, async (page) => {
      await withStored(page, stored, { blockBundle: true });
      const s = await rootState(page);
      for (const [key, value] of Object.entries(want)) assert.equal(s[key], value, key);
      assert.equal(await corner(page), colour);
    });
  }

  await scenario('the module reads loose flags as off and follows the system live', { scheme: 'dark' }, async (page) => {
    await withStored(page, { theme: 'gunduz', followSystem: true, highContrast: 1, accent: 'mavi' });
    await page.waitForSelector('#app main');
    await page.waitForFunction(() => document.documentElement.style.background === '');
    let s = await rootState(page);
    assert.equal(s.theme, 'gece');
    assert.equal(s.contrast, null);
    assert.equal(JSON.parse(s.stored).highContrast, false);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'gunduz');
    assert.equal(await corner(page), '#DFE6F1');
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent-text').trim());
    assert.equal(accent, '#2f62d9');
  });

  await scenario('a route of the page is served the document', {}, async (page) => {
    await page.goto(origin + '/channels/42');
    await page.waitForSelector('#app > [data-phase] main');
  });
}
