// Look checks at 1280×800 with the demo world seeded and the clock pinned: screenshots
// against the references in screens/, and box checks of the frame.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';
import { checkBoxes, matchScreen, pin } from '../look.mjs';

const root = '#app > [data-phase]';
const session = { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) };
const look = (theme) => ({ 'zun.appearance': JSON.stringify({ theme }) });

const FRAME = {
  titlebar: { selector: '.titlebar', x: 0, y: 0, w: 1280, h: 30 },
  rail: { selector: '.rail', x: 0, y: 30, w: 72, h: 770 },
  list: { selector: '.list', x: 72, y: 30, w: 240, h: 770 },
  pane: { selector: '.pane', x: 312, y: 30, w: 728, h: 770 },
  members: { selector: 'aside[aria-label="Üyeler"]', x: 1040, y: 30, w: 240, h: 770 },
  userbar: { selector: '.list .bar', x: 72, y: 744, w: 240, h: 56, inside: true },
};

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await pin(page);
  const clean = () => assert.deepEqual(state.current.problems, []);

  const workspace = async () => {
    await openWith(page, origin, { ...session, ...look('gece') });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.waitForSelector('.people li');
    // The demo's first messages arrive within 9 s of sign-in; the picture waits for them.
    await page.waitForSelector('[role=log] >> text=Yayına bekliyorum arkadaşlar!', { timeout: 15000 });
    await page.mouse.move(1200, 700);
  };

  for (const theme of ['gece', 'gunduz']) {
    await scenario(`sign-in card (${theme})`, {}, async () => {
      await openWith(page, origin, look(theme));
      await page.waitForSelector(`${root}[data-phase="signedOut"]`);
      await page.waitForFunction((t) => document.documentElement.dataset.theme === t, theme);
      await matchScreen(page, `signin-${theme}`);
      await checkBoxes(page, { card: { selector: '.card', w: 384 }, titlebar: { selector: '.titlebar', h: 30 } });
      clean();
    });
  }

  await scenario('workspace frame: regions, sizes, no overlap, no clipped text', {}, async () => {
    await workspace();
    await checkBoxes(page, FRAME);
    await matchScreen(page, 'workspace');
    clean();
  });

  // The two overlays on the same load: the menu closes on Escape before the switcher opens.
  await scenario('workspace with the server menu, then the quick switcher, open', {}, async () => {
    await workspace();
    await page.click('.list .header');
    const menu = await (await page.waitForSelector('[role=menu]')).boundingBox();
    const header = await (await page.$('.list .header')).boundingBox();
    assert.deepEqual([menu.x, menu.y, menu.width], [header.x + 8, header.y + header.height + 4, 224]);
    await page.mouse.move(1200, 700);
    await matchScreen(page, 'server-menu');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role=menu]', { state: 'detached' });
    await page.keyboard.press('Control+k');
    await page.waitForSelector('[role=option]');
    await page.mouse.move(5, 795);
    await matchScreen(page, 'quick-switcher');
    const sheet = await (await page.$('.sheet')).boundingBox();
    assert.ok(Math.abs(sheet.y - 96) <= 2 && sheet.width <= 576, JSON.stringify(sheet));
    clean();
  });

  await scenario('940×600: no horizontal scroll, frame intact', {}, async () => {
    await page.setViewportSize({ width: 940, height: 600 });
    try {
      await workspace();
      await checkBoxes(page, {
        titlebar: { selector: '.titlebar', w: 940, h: 30 },
        rail: { selector: '.rail', w: 72 },
        list: { selector: '.list', w: 240 },
        pane: { selector: '.pane', x: 312, w: 388 },
        members: { selector: 'aside[aria-label="Üyeler"]', x: 700, w: 240 },
      });
      await matchScreen(page, 'workspace-940');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
    clean();
  });
  await page.close();
}
