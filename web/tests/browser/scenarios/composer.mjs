// The composer against a scripted shell: limits and permissions, keys, mention
// suggestions, drafts, dropped files, tiles, the lightbox and object addresses.

import assert from 'node:assert/strict';
import { FakeShell } from '../harness.mjs';
import { ayse, buildWorld, me, message, openChannel, worldShell } from '../world.mjs';

const log = '[role=log]';
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');
const PNG_URL = 'data:image/png;base64,' + PNG.toString('base64');

async function until(test, ms = 5000) {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((ok) => setTimeout(ok, 20));
  }
}

// Counts the page's object addresses.
async function countObjectUrls(page) {
  await page.addInitScript(() => {
    const made = URL.createObjectURL.bind(URL);
    const gone = URL.revokeObjectURL.bind(URL);
    window.__urls = { made: 0, revoked: 0 };
    URL.createObjectURL = (x) => {
      window.__urls.made++;
      return made(x);
    };
    URL.revokeObjectURL = (x) => {
      window.__urls.revoked++;
      gone(x);
    };
  });
}

export default async function ({ scenario, page, origin, newPage }) {
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);

  await scenario('composer: 4000 code points send, 4001 do not and the counter turns red; no permission, no box', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world);
    await openChannel(page, origin, shell, '205');
    const box = page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' });
    await box.fill('😀' + 'a'.repeat(3999));
    const send = page.getByRole('button', { name: 'Gönder', exact: true });
    assert.equal(await send.isEnabled(), true);
    assert.equal(await page.locator('.counter').textContent(), 'Mesaj çok uzun (4.000/4000)');
    assert.equal(await page.locator('.counter').getAttribute('data-over'), 'false');
    await box.press('End');
    await box.type('b');
    assert.equal(await send.isEnabled(), false);
    assert.equal(await page.locator('.counter').getAttribute('data-over'), 'true');
    const red = await page.locator('.counter').evaluate((el) => getComputedStyle(el).color);
    assert.equal(red, 'rgb(240, 97, 109)');
    await box.press('Enter');
    assert.equal(shell.named('send_message').length, 0);

    await page.click('.list >> text=salt-okunur');
    const ro = page.getByRole('textbox', { name: '#salt-okunur kanalına mesaj gönder' });
    await ro.waitFor();
    assert.equal(await ro.isDisabled(), true);
    assert.equal(await ro.getAttribute('placeholder'), 'Bu kanala mesaj gönderme iznin yok');
    assert.equal(await page.getByRole('button', { name: 'Dosya ekle' }).isDisabled(), true);
  });

  await scenario('keys: Enter sends, Shift+Enter breaks the line, Enter while composing does not send', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, { send_message: ({ args }) => ({ nonce: 'k-' + args.content.length }) });
    await openChannel(page, origin, shell, '205');
    const box = page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' });
    await box.type('bir');
    await box.press('Shift+Enter');
    await box.type('iki');
    assert.equal(await box.inputValue(), 'bir\niki');
    await box.evaluate((el) => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true, cancelable: true })));
    assert.equal(shell.named('send_message').length, 0);
    await box.press('Enter');
    await page.waitForFunction(() => document.querySelector('textarea')?.value === '');
    await until(() => shell.named('send_message').length > 0);
    assert.equal(shell.named('send_message').length, 1);
    assert.equal(shell.named('send_message')[0].args.content, 'bir\niki');
  });

  await scenario('suggestions: Down/Up wrap, Tab inserts "@name ", Escape closes only the list; the token is sent', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, { send_message: { nonce: 'm-1' } });
    await openChannel(page, origin, shell, '205');
    const box = page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' });
    await box.type('selam @');
    const list = page.getByRole('listbox', { name: 'Bahsedilecek kişiler' });
    await list.waitFor();
    const options = list.getByRole('option');
    const count = await options.count();
    assert.equal(count, 5);
    assert.equal(await options.nth(0).getAttribute('aria-selected'), 'true');
    await box.press('ArrowUp');
    assert.equal(await options.nth(count - 1).getAttribute('aria-selected'), 'true');
    await box.press('ArrowDown');
    assert.equal(await options.nth(0).getAttribute('aria-selected'), 'true');
    await box.type('ay');
    await box.press('Escape');
    await list.waitFor({ state: 'detached' });
    assert.equal(await box.inputValue(), 'selam @ay');
    assert.ok(await box.isVisible());
    await box.type('s');
    await list.waitFor();
    await box.press('Tab');
    assert.equal(await box.inputValue(), 'selam @ayse ');
    await box.press('Enter');
    await page.waitForFunction(() => document.querySelector('textarea')?.value === '');
    await until(() => shell.named('send_message').length > 0);
    assert.equal(shell.named('send_message')[0].args.content, `selam <@${ayse.id}>`);
  });

  await scenario('drafts stay with their channel; dropped files show the drop zone and become tiles', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, {
      upload_attachment: ({ headers }) => ({ id: 'd1', filename: decodeURIComponent(headers['x-filename']), contentType: headers['x-content-type'], size: 1, url: '' }),
    });
    await openChannel(page, origin, shell, '205');
    await page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' }).fill('yarım kalan');
    await page.click('.list >> text=kisa');
    const kisa = page.getByRole('textbox', { name: '#kisa kanalına mesaj gönder' });
    await kisa.waitFor();
    assert.equal(await kisa.inputValue(), '');
    await page.click('.list >> text=bos');
    const bos = page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' });
    await bos.waitFor();
    assert.equal(await bos.inputValue(), 'yarım kalan');
    assert.ok(await bos.evaluate((el) => el === document.activeElement));
    await page.locator('.composer').evaluate((el) => {
      const dt = new DataTransfer();
      dt.items.add(new File(['x'], 'not.txt', { type: 'text/plain' }));
      el.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt, bubbles: true, cancelable: true }));
      window.__drop = dt;
    });
    await page.waitForSelector('text=Dosyaları buraya bırak');
    await page.locator('.composer').evaluate((el) => el.dispatchEvent(new DragEvent('drop', { dataTransfer: window.__drop, bubbles: true, cancelable: true })));
    await page.waitForSelector('text=Dosyaları buraya bırak', { state: 'detached' });
    await page.waitForSelector('[data-tile] >> text=not.txt');
  });

  const { page: files, state } = await newPage();
  await files.setViewportSize({ width: 1280, height: 800 });
  files.setDefaultTimeout(10000);
  await countObjectUrls(files);
  await scenario('files: the eleventh is refused, tiles release their previews, the lightbox traps focus', {}, async () => {
    state.current = { options: {}, problems: [] };
    const world = buildWorld();
    let n = 0;
    const shell = worldShell(world, {
      upload_attachment: ({ headers }) => ({ id: 'a' + ++n, filename: decodeURIComponent(headers['x-filename']), contentType: headers['x-content-type'], size: 68, url: PNG_URL, width: 1, height: 1 }),
    });
    shell.answers.send_message = async ({ args }) => {
      const m = { ...message(args.channelId, me.id, args.content, Date.now()), nonce: 'F-1', attachments: args.attachmentIds.map((id) => ({ id, filename: `${id}.png`, contentType: 'image/png', size: 68, url: PNG_URL, width: 1, height: 1 })) };
      setTimeout(() => void FakeShell.emit(files, 'client://event', { type: 'messageAck', data: { nonce: 'F-1', message: m } }), 50);
      return { nonce: 'F-1' };
    };
    await openChannel(files, origin, shell, '205');
    const input = files.locator('input[type=file]');
    await input.setInputFiles(Array.from({ length: 11 }, (_, i) => ({ name: `resim-${i}.png`, mimeType: 'image/png', buffer: PNG })));
    await files.waitForSelector('text=Bir mesaja en fazla 10 dosya eklenebilir');
    assert.equal(await files.locator('[data-tile]').count(), 10);
    await files.waitForFunction(() => !document.body.textContent.includes('Dosyalar yükleniyor'));
    for (const i of [0, 1, 2]) await files.getByRole('button', { name: `Kaldır: resim-${i}.png` }).click();
    assert.equal(await files.locator('[data-tile]').count(), 7);
    assert.deepEqual(await files.evaluate(() => window.__urls), { made: 10, revoked: 3 });
    await files.getByRole('textbox', { name: '#bos kanalına mesaj gönder' }).press('Enter');
    await files.waitForSelector(`${log} [data-state=sent]`);
    assert.equal(await files.locator('[data-tile]').count(), 0);
    assert.deepEqual(shell.named('send_message')[0].args.attachmentIds, ['a4', 'a5', 'a6', 'a7', 'a8', 'a9', 'a10']);
    const image = files.getByRole('button', { name: 'a4.png resmini aç' });
    await image.click();
    const dialog = files.getByRole('dialog', { name: 'a4.png' });
    await dialog.waitFor();
    await files.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Kapat');
    for (let i = 0; i < 4; i++) await files.keyboard.press('Tab');
    assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)));
    await files.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await files.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'a4.png resmini aç');
    const urls = await files.evaluate(() => window.__urls);
    assert.equal(urls.made, urls.revoked, JSON.stringify(urls));
    assert.deepEqual(state.current.problems, []);
  });
  await files.close();
}
