// The message view against a scripted shell: history paging and the welcome entry,
// rollback of failed edits and deletes, hostile text, and the ack that beats the
// command's answer.

import assert from 'node:assert/strict';
import { FakeShell } from '../harness.mjs';
import { buildWorld, ipcError, me, message, openChannel, worldShell } from '../world.mjs';

const log = '[role=log]';
const rowsWith = (page, text) => page.locator(`${log} [role=article]`, { hasText: text });
export default async function ({ scenario, page, origin }) {
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);

  await scenario('history: top of a channel with no more shows the welcome and asks nothing more', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world);
    await openChannel(page, origin, shell, '202');
    await page.waitForSelector(`${log} >> text=kısa 4`);
    await page.waitForSelector('text=#kisa kanalına hoş geldin!');
    await page.locator(log).evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(300);
    const calls = shell.named('list_messages').filter((c) => c.args.channelId === '202');
    assert.equal(calls.length, 1);
    assert.equal(calls[0].args.before, null);
    assert.equal(await page.getAttribute(log, 'aria-label'), '#kisa mesajları');
  });

  await scenario('history: scrolling up loads older rows without moving the visible row', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world);
    const listing = shell.answers.list_messages;
    shell.answers.list_messages = async (call) => {
      if (call.args.before) await new Promise((ok) => setTimeout(ok, 400));
      return listing(call);
    };
    await openChannel(page, origin, shell, '201');
    await page.waitForSelector(`${log} >> text=mesaj 199`);
    // The newest row is at the bottom of the list.
    const last = await rowsWith(page, 'mesaj 199').boundingBox();
    const pane = await page.locator(log).boundingBox();
    assert.ok(last.y + last.height <= pane.y + pane.height && last.y + last.height > pane.y + pane.height - 120, JSON.stringify({ last, pane }));
    // A row in view while older rows load above it.
    const probe = await page.locator(log).evaluate((el) => {
      el.scrollTop = 420;
      const top = el.getBoundingClientRect().top;
      const row = [...el.querySelectorAll('[role=article]')].find((r) => r.getBoundingClientRect().top > top + 150);
      return row.dataset.key;
    });
    const at = () => page.locator(`${log} [data-key="${probe}"]`).evaluate((r) => r.getBoundingClientRect().top);
    const before = await at();
    await page.waitForFunction(() => [...document.querySelectorAll('[role=log] [role=article]')].some((r) => r.textContent.includes('mesaj 149')), null, { timeout: 5000 });
    await page.waitForTimeout(300);
    const after = await at();
    assert.ok(Math.abs(after - before) <= 2, `moved ${after - before} px`);
    assert.ok(shell.named('list_messages').some((c) => c.args.before));
  });

  await scenario('rollback: a failed delete brings the row back; a failed edit keeps the old text with a toast', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, {
      delete_message: ipcError(50000, 'boom'),
      edit_message: ipcError(50000, 'boom'),
    });
    await openChannel(page, origin, shell, '202');
    const own = rowsWith(page, 'kısa 3');
    await own.hover();
    await own.getByRole('button', { name: 'Sil' }).click();
    await page.getByRole('alertdialog').or(page.getByRole('dialog')).getByRole('button', { name: 'Sil' }).click();
    await page.waitForSelector('text=Sunucuda bir hata oluştu');
    await page.waitForTimeout(100);
    assert.equal(await rowsWith(page, 'kısa 3').count(), 1);
    assert.equal(shell.named('delete_message').length, 1);

    await own.hover();
    await own.getByRole('button', { name: 'Düzenle' }).click();
    const area = page.getByRole('textbox', { name: 'Düzenle' });
    assert.equal(await area.inputValue(), 'kısa 3');
    await area.fill('kısa 3 yeni');
    await area.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('[role=log] textarea').length === 0);
    await page.waitForTimeout(200);
    assert.equal(shell.named('edit_message').length, 1);
    assert.equal(shell.named('edit_message')[0].args.content, 'kısa 3 yeni');
    assert.equal(await rowsWith(page, 'kısa 3 yeni').count(), 0);
    assert.equal(await rowsWith(page, 'kısa 3').count(), 1);
  });

  await scenario('edit: same text or blank sends nothing; Escape cancels; Shift+Enter breaks the line', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, { edit_message: null });
    await openChannel(page, origin, shell, '202');
    const own = rowsWith(page, 'kısa 1');
    for (const text of ['kısa 1', '   ']) {
      await own.hover();
      await own.getByRole('button', { name: 'Düzenle' }).click();
      const area = page.getByRole('textbox', { name: 'Düzenle' });
      await area.fill(text);
      await area.press('Enter');
      await area.waitFor({ state: 'detached' });
    }
    await own.hover();
    await own.getByRole('button', { name: 'Düzenle' }).click();
    const area = page.getByRole('textbox', { name: 'Düzenle' });
    await area.press('End');
    await area.press('Shift+Enter');
    await area.type('x');
    assert.equal(await area.inputValue(), 'kısa 1\nx');
    await area.press('Escape');
    await area.waitFor({ state: 'detached' });
    assert.equal(shell.named('edit_message').length, 0);
    assert.ok(await page.getByRole('textbox', { name: '#kisa kanalına mesaj gönder' }).isVisible());
  });

  await scenario('safety: hostile text stays text, nothing runs, an http link goes through open_link', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, { open_link: null });
    await openChannel(page, origin, shell, '204');
    await page.waitForSelector(`${log} >> text=zun.example/notlar`);
    const pageUrl = page.url();
    assert.equal(await page.locator(`${log} .body img, ${log} .body script`).count(), 0);
    assert.ok(await rowsWith(page, '<img src=x onerror=').count());
    assert.ok(await rowsWith(page, '<script>').count());
    await rowsWith(page, 'tıkla').locator('.body').click();
    await page.getByRole('link', { name: 'https://zun.example/notlar' }).click();
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(page.url(), pageUrl);
    assert.deepEqual(shell.named('open_link').map((c) => c.args.url), ['https://zun.example/notlar']);
    assert.equal(await page.locator(`${log} a[href^="javascript"]`).count(), 0);
  });

  await scenario('outbox: an ack that beats the command answer leaves one row', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world);
    shell.answers.send_message = async ({ args }) => {
      const m = { ...message(args.channelId, me.id, args.content, Date.now()), nonce: 'N-1' };
      await FakeShell.emit(page, 'client://event', { type: 'messageAck', data: { nonce: 'N-1', message: m } });
      await FakeShell.emit(page, 'client://event', { type: 'gateway', data: { t: 'messageCreate', d: m } });
      return { nonce: 'N-1' };
    };
    await openChannel(page, origin, shell, '205');
    const box = page.getByRole('textbox', { name: '#bos kanalına mesaj gönder' });
    await box.fill('yarış');
    await box.press('Enter');
    await page.waitForTimeout(400);
    assert.equal(await rowsWith(page, 'yarış').count(), 1);
    assert.equal(await page.locator(`${log} [data-state=sent]`, { hasText: 'yarış' }).count(), 1);
    assert.equal(await box.inputValue(), '');
  });

}
