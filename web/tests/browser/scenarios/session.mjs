// The page on the demo backend: sign-in state from the stored demo session, connection loss.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';

const root = '#app > [data-phase]';
const phaseOf = (page) => page.getAttribute(root, 'data-phase');

export default async function ({ scenario, origin }) {
  await scenario('no stored demo session shows the page signed out', {}, async (page) => {
    await openWith(page, origin);
    await page.waitForSelector(`${root}[data-phase="signedOut"]`, { timeout: 3000 });
    await page.waitForSelector('text=Demo modu');
    assert.equal(await page.evaluate(() => localStorage.getItem('zun.mock.session')), null);
  });

  // How fast it gets there is the start-up benchmark's business, not this test's.
  await scenario('a stored demo session is restored', {}, async (page) => {
    await openWith(page, origin, { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) });
    await page.waitForSelector(`${root}[data-phase="ready"]`, { timeout: 20000 });
    assert.equal(await page.getAttribute(root, 'data-connection'), 'connected');
    await page.waitForSelector('text=deniz');
  });

  await scenario('a dropped connection reconnects after 3 s', {}, async (page) => {
    await openWith(page, origin, { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) });
    await page.waitForSelector(`${root}[data-phase="ready"][data-connection="connected"]`, { timeout: 20000 });
    const dropped = await page.evaluate(() => {
      window.__zunMock.dropConnection();
      return performance.now();
    });
    await page.waitForSelector(`${root}[data-connection="reconnecting"]`, { timeout: 10000 });
    await page.waitForSelector(`${root}[data-connection="connected"]`, { timeout: 20000 });
    const back = await page.evaluate(() => performance.now());
    assert.ok(back - dropped >= 2900, `recovered after ${back - dropped} ms`);
    assert.equal(await phaseOf(page), 'ready');
  });

  await scenario('the demo handle is read-only', {}, async (page) => {
    await openWith(page, origin);
    await page.waitForSelector(`${root}[data-phase="signedOut"]`);
    const kept = await page.evaluate(() => {
      try {
        window.__zunMock = null;
      } catch {
        // strict code would throw; the page's own handle stays either way
      }
      return typeof window.__zunMock?.dropConnection === 'function' && window.__zunBackend.kind === 'mock';
    });
    assert.equal(kept, true);
  });
}
