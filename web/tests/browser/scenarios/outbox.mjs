// Sending on the demo backend: failed rows with retry and discard, the late "Gönderiliyor…",
// files with download, open and reveal, the program-file warning, and links in a new tab.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';
import { pin } from '../look.mjs';

const root = '#app > [data-phase]';
const session = { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) };
const log = '[role=log]';

export default async function ({ scenario, page, origin }) {
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await pin(page, 11);
  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (...args) => {
      window.__opened.push(args);
      return null;
    };
  });
  const rows = (text) => page.locator(`${log} [role=article]`, { hasText: text });

  async function open(channel) {
    await openWith(page, origin, session);
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.click(`.list >> text="${channel}"`);
    await page.waitForSelector(`${log}[aria-label="#${channel} mesajları"]`);
    return page.getByRole('textbox', { name: `#${channel} kanalına mesaj gönder` });
  }

  await scenario('outbox: "hata" fails with its text; retry delivers once; discard removes; the pending line waits 1.2 s', {}, async () => {
    const box = await open('müzik');
    await box.fill('bu bir hata mesajı');
    await box.press('Enter');
    const failed = rows('bu bir hata mesajı');
    await page.waitForSelector(`${log} [data-state=failed] >> text=Gönderilemedi · Sunucuda bir hata oluştu`);
    await failed.getByRole('button', { name: 'Tekrar dene' }).click();
    await page.waitForSelector(`${log} [data-state=sent] >> text=bu bir hata mesajı`);
    await page.waitForTimeout(300);
    assert.equal(await rows('bu bir hata mesajı').count(), 1);

    await box.fill('ikinci hata');
    await box.press('Enter');
    await page.waitForSelector(`${log} [data-state=failed] >> text=ikinci hata`);
    await rows('ikinci hata').getByRole('button', { name: 'Vazgeç' }).click();
    await rows('ikinci hata').waitFor({ state: 'detached' });

    await box.fill('yavaş giden mesaj');
    await box.press('Enter');
    const line = page.locator(`${log} [data-state=pending] .status span`);
    await line.waitFor({ state: 'attached' });
    await page.waitForTimeout(600);
    assert.equal(await line.isVisible(), false);
    await page.waitForTimeout(900);
    assert.equal(await line.isVisible(), true);
    assert.equal(await line.textContent(), 'Gönderiliyor…');
    await page.waitForSelector(`${log} [data-state=sent] >> text=yavaş giden mesaj`, { timeout: 8000 });
  });

  await scenario('files: an image and a card; download, open and reveal; a program is only revealed', {}, async () => {
    const box = await open('müzik');
    await page.locator('input[type=file]').setInputFiles([
      { name: 'rapor.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 örnek') },
      { name: 'kurulum.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('MZ') },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('[data-tile]').length === 2 && !document.body.textContent.includes('Yükleniyor %'));
    await box.press('Enter');
    const card = (name) => page.locator(`${log} .card`, { hasText: name });
    await card('rapor.pdf').waitFor();
    await card('rapor.pdf').getByRole('button', { name: 'İndir' }).click();
    await card('rapor.pdf').getByText('İndirildi').waitFor();
    await card('rapor.pdf').getByRole('button', { name: 'Aç' }).click();
    await card('rapor.pdf').getByRole('button', { name: 'Klasörde göster' }).click();
    await card('kurulum.exe').getByRole('button', { name: 'İndir' }).click();
    await card('kurulum.exe').getByText('İndirildi').waitFor();
    assert.equal(await card('kurulum.exe').getByRole('button', { name: 'Aç' }).count(), 0);
    await page.waitForSelector(`${log} >> text=Bu bir program dosyası; güvenliğin için Zun açmaz. Klasörde gösterip kendin karar ver.`);
    await card('kurulum.exe').getByRole('button', { name: 'Klasörde göster' }).click();
    await page.waitForTimeout(200);
    assert.equal(await page.locator('text=Dosya açılamadı').count(), 0);
  });

  await scenario('links: an http link opens a new tab without opener; the page stays', {}, async () => {
    await open('oyun');
    const here = page.url();
    const link = page.locator(`${log} a[href^="https://zun.example/"]`).first();
    await link.waitFor();
    await link.click();
    await page.waitForTimeout(150);
    assert.equal(page.url(), here);
    const opened = await page.evaluate(() => window.__opened);
    assert.equal(opened.length, 1);
    assert.match(opened[0][0], /^https:\/\/zun\.example\//);
    assert.equal(opened[0][1], '_blank');
    assert.match(opened[0][2], /noopener/);
  });
}
