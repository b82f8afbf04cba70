// Look checks of the message view: the seeded demo world just after midnight in the
// default, compact and "gunduz" looks, another member's menu, the friends view with one
// request, and a failed row beside an image and a file card that the test uploaded.

import assert from 'node:assert/strict';
import { FakeShell, openWith } from '../harness.mjs';
import { AFTER_MIDNIGHT, checkBoxes, encodePng, matchScreen, pin } from '../look.mjs';
import { buildWorld, me, message, openChannel, worldShell } from '../world.mjs';

const root = '#app > [data-phase]';
const session = { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) };
const look = (extra) => ({ 'zun.appearance': JSON.stringify({ theme: 'gece', ...extra }) });
const log = '[role=log]';

function photo(width, height) {
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      data[i] = 40 + Math.round((150 * x) / width);
      data[i + 1] = 90 + Math.round((80 * y) / height);
      data[i + 2] = 200 - Math.round((90 * x) / width);
      data[i + 3] = 255;
    }
  }
  return encodePng({ width, height, data });
}

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await pin(page, 7, AFTER_MIDNIGHT);
  const clean = () => assert.deepEqual(state.current.problems, []);

  const world = async (prefs = {}) => {
    await openWith(page, origin, { ...session, ...look(prefs) });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.waitForSelector(`${log} [role=article]`);
    await page.waitForSelector(`${log} >> text=Bugün`);
    await settled();
  };

  // The demo posts an announcement and two messages in the first 9 s after sign-in and
  // nothing more until 22 s: pictures are taken in between.
  const settled = async () => {
    await page.waitForSelector(`${log} >> text=Yayına bekliyorum arkadaşlar!`, { timeout: 15000 });
    await page.waitForTimeout(200);
    await page.mouse.move(640, 40);
  };

  const boxes = async (compact) => {
    const info = await page.evaluate((compact) => {
      const pane = document.querySelector('.pane').getBoundingClientRect();
      const list = document.querySelector('[role=log]').getBoundingClientRect();
      const rows = [...document.querySelectorAll('[role=log] [role=article]')].filter((r) => {
        const b = r.getBoundingClientRect();
        return b.top >= list.top && b.bottom <= list.bottom;
      });
      return {
        visible: rows.length,
        wrong: rows.filter((r) => (compact ? !!r.querySelector('.face') : r.classList.contains('grouped') === !!r.querySelector('.face'))).length,
        heads: rows.filter((r) => r.querySelector('.face')).length,
        paneBottom: pane.bottom,
      };
    }, compact);
    assert.ok(info.visible >= 10, `only ${info.visible} rows`);
    assert.equal(info.wrong, 0, 'avatars only on group heads');
    if (compact) assert.equal(info.heads, 0);
    await checkBoxes(page, {
      composer: { selector: '.composer', inside: true },
      typing: { selector: '.typing', y: 776, h: 24, inside: true },
      members: { selector: 'aside[aria-label="Üyeler"]', x: 1040, w: 240 },
      pane: { selector: '.pane', x: 312, w: 728 },
    });
    const composer = await page.locator('.composer').boundingBox();
    assert.ok(Math.abs(composer.y + composer.height - 776) <= 2, JSON.stringify(composer));
  };

  await scenario('messages: the seeded world across midnight, grouped rows, "Bugün", the mention row', {}, async () => {
    await world();
    await page.waitForSelector(`${log} .mention`);
    await boxes(false);
    await matchScreen(page, 'messages');
    clean();
  });

  await scenario('messages: compact mode', {}, async () => {
    await world({ compact: true });
    await boxes(true);
    await matchScreen(page, 'messages-compact');
    clean();
  });

  await scenario('messages: "gunduz"', { scheme: 'light' }, async () => {
    await openWith(page, origin, { ...session, 'zun.appearance': JSON.stringify({ theme: 'gunduz' }) });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.waitForSelector(`${log} >> text=Bugün`);
    await settled();
    await boxes(false);
    await matchScreen(page, 'messages-gunduz');
    clean();
  });

  await scenario('the user menu of another member', {}, async () => {
    await world();
    await page.locator('aside[aria-label="Üyeler"] button', { hasText: 'Ayşe' }).click();
    await page.waitForSelector('.usermenu');
    await page.mouse.move(640, 40);
    await matchScreen(page, 'user-menu');
    clean();
  });

  await scenario('friends with one incoming request', {}, async () => {
    await world();
    await page.click('button[aria-label="Ana sayfa"]');
    await page.waitForSelector('text=Bekleyen — 1');
    await page.mouse.move(640, 40);
    await matchScreen(page, 'friends');
    clean();
  });

  await scenario('a failed row with its buttons; an image and a file card uploaded by the test', {}, async () => {
    const w = buildWorld({ now: AFTER_MIDNIGHT });
    w.histories.set('205', [message('205', '101', 'dosyaları buraya atar mısın?', AFTER_MIDNIGHT - 120_000)]);
    const shell = worldShell(w, {
      upload_attachment: ({ headers }) => ({ id: headers['x-upload-id'], filename: decodeURIComponent(headers['x-filename']), contentType: headers['x-content-type'], size: 48_213, url: '', width: null, height: null }),
    });
    const image = 'data:image/png;base64,' + photo(480, 270).toString('base64');
    let n = 0;
    shell.answers.send_message = ({ args }) => {
      const nonce = `n${++n}`;
      if (args.attachmentIds.length) {
        const m = {
          ...message('205', me.id, args.content, AFTER_MIDNIGHT - 30_000), nonce,
          attachments: [
            { id: 'img', filename: 'manzara.png', contentType: 'image/png', size: 48_213, url: image, width: 480, height: 270 },
            { id: 'doc', filename: 'toplantı-notları.pdf', contentType: 'application/pdf', size: 182_944, url: 'https://zun.example/files/doc' },
          ],
        };
        setTimeout(() => void FakeShell.emit(page, 'client://event', { type: 'messageAck', data: { nonce, message: m } }), 30);
      } else {
        setTimeout(() => void FakeShell.emit(page, 'client://event', { type: 'messageFailed', data: { nonce, error: { code: 50000, message: 'boom' } } }), 30);
      }
      return { nonce };
    };
    await page.clock.setFixedTime(AFTER_MIDNIGHT);
    await openChannel(page, origin, shell, '205', look({}));
    await page.locator('input[type=file]').setInputFiles([
      { name: 'manzara.png', mimeType: 'image/png', buffer: photo(480, 270) },
      { name: 'toplantı-notları.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4') },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('[data-tile]').length === 2 && !document.body.textContent.includes('Yükleniyor %'));
    const box = page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' });
    await box.fill('işte dosyalar');
    await box.press('Enter');
    await page.waitForSelector(`${log} [data-state=sent] img`);
    await box.fill('bu da gitmedi');
    await box.press('Enter');
    await page.waitForSelector(`${log} [data-state=failed] >> text=Tekrar dene`);
    await page.waitForTimeout(200);
    await page.mouse.move(640, 40);
    await matchScreen(page, 'message-files');
    clean();
  });
  await page.close();
}
