// The kit in the page: the crop dialog end to end, toasts, popover placement, the banner.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';

const root = '#app > [data-phase]';
const session = { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) };

// Starts a crop of a generated image; the answer lands in window.__cropped.
function startCrop(page, { type = 'image/png', width = 800, height = 400, kind = 'avatar', broken = false } = {}) {
  return page.evaluate(
    async ([type, width, height, kind, broken]) => {
      let blob;
      if (broken) blob = new Blob(['not an image'], { type: 'image/png' });
      else if (type === 'image/gif') blob = new Blob([new Uint8Array([71, 73, 70, 56, 57, 97, 1, 0, 1, 0, 0, 0, 0, 59])], { type });
      else {
        const c = new OffscreenCanvas(width, height);
        const g = c.getContext('2d');
        g.fillStyle = '#3b6fd9';
        g.fillRect(0, 0, width, height);
        g.fillStyle = '#f5b547';
        g.fillRect(width / 4, height / 4, width / 2, height / 2);
        blob = await c.convertToBlob({ type: 'image/png' });
      }
      window.__cropSource = blob;
      window.__cropped = undefined;
      window.__zunKit.crop(kind, blob).then((f) => {
        window.__cropped = f ? { name: f.name ?? null, type: f.type, size: f.size, same: f === window.__cropSource } : null;
      });
    },
    [type, width, height, kind, broken],
  );
}

const cropped = async (page) => {
  await page.waitForFunction(() => window.__cropped !== undefined, null, { timeout: 10000 });
  return page.evaluate(() => window.__cropped);
};

export default async function ({ scenario, origin, newPage }) {
  await scenario('crop: zoom clamped, wheel and keys, WebP out of chromium', {}, async (page) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await openWith(page, origin);
    await page.waitForSelector(`${root}[data-phase="signedOut"]`);
    await startCrop(page);
    await page.waitForSelector('[role=dialog] >> text=Profil fotoğrafını ayarla');
    await page.waitForSelector('[role=dialog] .stage img');
    const slider = '[role=dialog] input[type=range]';
    assert.equal(await page.getAttribute(slider, 'aria-valuetext'), '%100');
    const stage = await page.$('[role=dialog] .stage');
    const box = await stage.boundingBox();
    await page.mouse.move(box.x + box.width / 2 + 40, box.y + box.height / 2);
    for (let i = 0; i < 6; i++) await page.mouse.wheel(0, -1000);
    await page.waitForTimeout(50);
    assert.equal(await page.inputValue(slider), '4');
    for (let i = 0; i < 6; i++) await page.mouse.wheel(0, 1000);
    await page.waitForTimeout(50);
    assert.equal(await page.inputValue(slider), '1');
    await page.focus('[role=dialog] .stage');
    await page.keyboard.press('+');
    await page.keyboard.press('=');
    assert.equal(await page.getAttribute(slider, 'aria-valuetext'), '%120');
    // Dragging far never uncovers the frame: the image edge stays outside the frame edge.
    await page.mouse.move(box.x + 100, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 900, box.y + 600, { steps: 4 });
    await page.mouse.up();
    const cover = await page.evaluate(() => {
      const img = document.querySelector('[role=dialog] .stage img').getBoundingClientRect();
      const f = document.querySelector('[role=dialog] .frame').getBoundingClientRect();
      return img.left <= f.left + 0.5 && img.top <= f.top + 0.5 && img.right >= f.right - 0.5 && img.bottom >= f.bottom - 0.5;
    });
    assert.equal(cover, true);
    await page.keyboard.press('Enter');
    const out = await cropped(page);
    assert.equal(out.name, 'avatar.webp');
    assert.equal(out.type, 'image/webp');
    assert.equal(await page.$('[role=dialog]'), null);
  });

  await scenario('crop: a GIF goes as it is with the info toast; a broken image is refused', {}, async (page) => {
    await openWith(page, origin);
    await page.waitForSelector(`${root}[data-phase="signedOut"]`);
    await startCrop(page, { type: 'image/gif' });
    const out = await cropped(page);
    assert.equal(out.same, true);
    assert.equal(await page.$('[role=dialog]'), null);
    await page.waitForSelector('[role=status] >> text=GIF kırpılmadan yüklendi');
    assert.ok(await page.$('[role=status] >> text=Hareketli kalsın diye GIF’ler olduğu gibi yüklenir.'));
    await startCrop(page, { broken: true });
    assert.equal(await cropped(page), null);
    await page.waitForSelector('[role=alert] >> text=Bu görsel açılamadı');
  });

  await scenario('crop: an encoder without WebP gives avatar.png', {}, async () => {
    const { page, state } = await newPage();
    try {
      await page.addInitScript(() => {
        const real = HTMLCanvasElement.prototype.toBlob;
        HTMLCanvasElement.prototype.toBlob = function (cb, type, q) {
          return real.call(this, cb, type === 'image/webp' ? 'image/png' : type, q);
        };
      });
      await openWith(page, origin);
      await page.waitForSelector(`${root}[data-phase="signedOut"]`);
      await startCrop(page, { width: 300, height: 300 });
      await page.waitForSelector('[role=dialog] .stage img');
      await page.click('[role=dialog] button:has-text("Uygula")');
      const out = await cropped(page);
      assert.deepEqual([out.name, out.type], ['avatar.png', 'image/png']);
      assert.deepEqual(state.current.problems, []);
    } finally {
      await page.close();
    }
  });

  await scenario('popover at the right edge ends 8 px inside; the banner follows a dropped connection', {}, async (page) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await openWith(page, origin, session);
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.waitForSelector('.channels .row');
    await page.evaluate(() => {
      const row = document.querySelector('.channels .row:not(.voice)');
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 1275, clientY: 790 }));
    });
    const menu = await (await page.waitForSelector('[role=menu]')).boundingBox();
    assert.ok(Math.abs(menu.x + menu.width - (1280 - 8)) <= 1, `right edge at ${menu.x + menu.width}`);
    assert.ok(Math.abs(menu.y + menu.height - (800 - 8)) <= 1, `bottom edge at ${menu.y + menu.height}`);
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__zunMock.dropConnection());
    await page.waitForSelector('[data-banner="reconnecting"] >> text=Bağlantı koptu, yeniden bağlanılıyor…', { timeout: 2500 });
    await page.waitForSelector('[data-banner]', { state: 'detached', timeout: 10000 });
  });
}
