// The member list, the user menu and home (friends, inbox, conversations) against a
// scripted shell.

import assert from 'node:assert/strict';
import { FakeShell } from '../harness.mjs';
import { ALL, ayse, bot, buildWorld, can, ece, me, mert, message, openChannel, u, worldShell } from '../world.mjs';

const members = 'aside[aria-label="Üyeler"]';

export default async function ({ scenario, page, origin }) {
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  const row = (name) => page.locator(`${members} button`, { hasText: name });
  const menu = () => page.locator('.usermenu');

  await scenario('members: an offline owner first, dimmed, without a dot; an offline hoisted member under "Çevrimdışı"', {}, async () => {
    const world = buildWorld({ owner: ayse.id, presences: { [ayse.id]: 'offline' } });
    await openChannel(page, origin, worldShell(world), '201');
    await page.waitForSelector(`${members} button`);
    const items = await page.locator(`${members} h3, ${members} button .name`).evaluateAll((els) => els.map((e) => e.textContent.trim()));
    assert.deepEqual(items, ['Sunucu sahibi', 'Ayşe', 'Çevrimiçi — 4', 'Can', 'Deniz', 'DJ Bot', 'Mert', 'Çevrimdışı — 1', 'Ece']);
    const owner = row('Ayşe');
    assert.equal(await owner.evaluate((el) => getComputedStyle(el).opacity), '0.5');
    assert.equal(await owner.locator('.dot').count(), 0);
    assert.equal(await owner.getByLabel('Sunucu sahibi').count(), 1);
    assert.equal(await row('Ece').evaluate((el) => getComputedStyle(el).opacity), '0.5');
    assert.equal(await row('Can').locator('.dot').count(), 1);
    assert.equal(await row('Mert').getAttribute('aria-label'), 'Mert, Boşta');
  });

  await scenario('user menu: 268 px left of the row; a bot gets no message, friendship, nudge or kick', {}, async () => {
    const world = buildWorld();
    await openChannel(page, origin, worldShell(world), '201');
    const target = row('DJ Bot');
    await target.click();
    await menu().waitFor();
    const r = await target.boundingBox();
    const m = await menu().boundingBox();
    assert.ok(Math.abs(m.x - (r.x - 268)) <= 2 && Math.abs(m.y - r.y) <= 2, JSON.stringify({ r, m }));
    assert.equal(m.width, 272);
    const texts = await menu().textContent();
    for (const absent of ['Mesaj gönder', 'Arkadaş ekle', 'Uyandır', 'Sunucudan at']) assert.ok(!texts.includes(absent), absent);
    assert.ok(texts.includes('Roller'));
    assert.ok(texts.includes('Kullanıcı adını kopyala'));
    await page.keyboard.press('Escape');
    await menu().waitFor({ state: 'detached' });
  });

  await scenario('user menu: nudge only for the owner; volume 0 checks "Sessize al"; reset disabled at 100 %', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, { nudge_member: null, set_user_volume: null, set_stream_volume: null, set_member_role: null });
    await openChannel(page, origin, shell, '201');
    await row('Can').click({ button: 'right' });
    await menu().waitFor();
    const reset = menu().getByRole('button', { name: '%100’e sıfırla' });
    assert.equal(await reset.isDisabled(), true);
    const mute = menu().getByRole('menuitemcheckbox', { name: 'Sessize al' });
    assert.equal(await mute.getAttribute('aria-checked'), 'false');
    await menu().getByLabel('Kullanıcı ses seviyesi').fill('0');
    assert.equal(await mute.getAttribute('aria-checked'), 'true');
    assert.equal(await reset.isDisabled(), false);
    await menu().getByRole('menuitemcheckbox', { name: 'Moderatör' }).click();
    await page.waitForTimeout(150);
    assert.deepEqual(shell.named('set_member_role').map((c) => c.args), [{ guildId: '200', userId: can.id, roleId: '300', assigned: true }]);
    assert.ok(await menu().isVisible());
    await menu().getByRole('button', { name: 'Uyandır' }).click();
    await menu().waitFor({ state: 'detached' });
    await page.waitForSelector('text=Can uyandırılıyor…');
    assert.deepEqual(shell.named('nudge_member').map((c) => c.args), [{ guildId: '200', userId: can.id }]);

    const other = buildWorld({ owner: ayse.id });
    await openChannel(page, origin, worldShell(other), '201');
    await row('Can').click();
    await menu().waitFor();
    assert.equal(await menu().getByRole('button', { name: 'Uyandır' }).count(), 0);
    assert.equal(await menu().getByRole('button', { name: 'Sunucudan at' }).count(), 1);
  });

  await scenario('user menu on oneself: the status picker, no volume or moderation', {}, async () => {
    const world = buildWorld();
    const shell = worldShell(world, { set_status: null });
    await openChannel(page, origin, shell, '201');
    await page.click('.list .bar .me');
    await menu().waitFor();
    assert.equal(await menu().getByRole('radiogroup', { name: 'Durum' }).count(), 1);
    assert.equal(await menu().getByRole('slider').count(), 0);
    const texts = await menu().textContent();
    for (const absent of ['Mesaj gönder', 'Sessize al', 'Roller', 'Sunucudan at']) assert.ok(!texts.includes(absent), absent);
    assert.ok(texts.includes('Deniz (sen)'));
    await menu().getByRole('radio', { name: /Rahatsız etmeyin/ }).click();
    await menu().waitFor({ state: 'detached' });
    await page.waitForTimeout(100);
    assert.deepEqual(shell.named('set_status').map((c) => c.args), [{ status: 'doNotDisturb' }]);
  });

  const group = { id: '700', recipients: [me, ayse, can, ece], name: null, ownerId: me.id, lastMessageId: null };
  const single = { id: '701', recipients: [me, can], name: null, ownerId: null, lastMessageId: null };
  function homeShell(relationships, extra = {}) {
    const world = buildWorld();
    world.histories.set('700', [message('700', ayse.id, 'grup selamı', Date.now() - 60_000)]);
    world.histories.set('701', []);
    return worldShell(world, { open_dm: single, ...extra }, { dms: [group, single], relationships });
  }
  const rel = (user, kind) => ({ user, kind, since: 0, presence: { userId: user.id, status: 'online', version: 1 } });

  await scenario('friends: opens on "Bekleyen" with one incoming request, on "Çevrimiçi" without', {}, async () => {
    await openChannel(page, origin, homeShell([rel(can, 'friend'), rel(mert, 'incoming')]), '201');
    await page.click('button[aria-label="Ana sayfa"]');
    const pending = page.getByRole('tab', { name: /Bekleyen/ });
    await pending.waitFor();
    assert.equal(await pending.getAttribute('aria-selected'), 'true');
    await page.waitForSelector('text=Bekleyen — 1');
    await page.waitForSelector('text=Gelen istek · mert');

    await openChannel(page, origin, homeShell([rel(can, 'friend')]), '201');
    await page.click('button[aria-label="Ana sayfa"]');
    const online = page.getByRole('tab', { name: 'Çevrimiçi' });
    await online.waitFor();
    assert.equal(await online.getAttribute('aria-selected'), 'true');
    await page.waitForSelector('text=Çevrimiçi — 1');
  });

  await scenario('friends: adding someone who had asked reads "… ile artık arkadaşsınız"', {}, async () => {
    await openChannel(page, origin, homeShell([rel(mert, 'incoming')], { add_friend: rel(mert, 'friend') }), '201');
    await page.click('button[aria-label="Ana sayfa"]');
    await page.getByRole('tab', { name: 'Arkadaş ekle' }).click();
    const field = page.getByRole('textbox', { name: 'Kullanıcı adı' });
    await field.fill('Mert');
    await page.getByRole('button', { name: 'İstek gönder' }).click();
    await page.waitForSelector('text=Mert ile artık arkadaşsınız');
    assert.equal(await field.inputValue(), '');
  });

  await scenario('home: a four-person group shows 4; a conversation lets one attach', {}, async () => {
    await openChannel(page, origin, homeShell([]), '201');
    await page.click('button[aria-label="Ana sayfa"]');
    const entry = page.locator('[data-dm="700"]');
    await entry.waitFor();
    assert.equal(await entry.locator('.count').textContent(), '4');
    await entry.click();
    await page.waitForSelector('text=4 kişi');
    await page.waitForSelector('[role=log] >> text=grup selamı');
    const title = 'Ayşe, Can, Ece';
    assert.equal(await page.getByRole('region', { name: title }).count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Dosya ekle' }).isEnabled(), true);
    assert.equal(await page.getByRole('textbox', { name: `#${title} kanalına mesaj gönder` }).isEnabled(), true);
  });

  await scenario('inbox: a mention in a vanished channel has no channel line and goes nowhere', {}, async () => {
    await openChannel(page, origin, homeShell([]), '201');
    await page.click('button[aria-label="Ana sayfa"]');
    await page.waitForSelector('text=Arkadaşlar');
    const known = message('201', ayse.id, `<@${me.id}> bak buraya`, Date.now());
    const lost = message('999', can.id, `<@${me.id}> kayıp kanal`, Date.now());
    for (const m of [known, lost]) await FakeShell.emit(page, 'client://event', { type: 'gateway', data: { t: 'messageCreate', d: m } });
    await page.getByRole('button', { name: /Bildirimler/ }).click();
    const entries = page.locator('button[title="Mesaja git"]');
    await entries.first().waitFor();
    assert.equal(await entries.count(), 2);
    const gone = page.locator('button[data-known="false"]');
    assert.equal(await gone.locator('.where').count(), 0);
    assert.equal(await gone.locator('.content').textContent(), '@Deniz kayıp kanal');
    await gone.click();
    await page.waitForTimeout(150);
    assert.equal(await page.locator('main[data-pane="home"]').count(), 1);
    await page.locator('button[data-known="true"]').click();
    await page.waitForSelector('[role=log][aria-label="#genel mesajları"]');
  });
}
