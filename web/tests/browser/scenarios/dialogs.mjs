// The channel, invite and join-or-create dialogs: against a scripted shell where the
// commands must be seen, and on the demo for joining, creating and the invite codes.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';
import { ALL, GID, P, ROLE, ipcError, kale, kaleShell, openKale, openServerMenu, perms, root, until } from '../guildworld.mjs';

const dialog = '.panel[role=dialog]';
const session = { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) };
const args = (shell, name) => shell.named(name).map((c) => c.args);

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  const fresh = () => (state.current = { options: {}, problems: [] });
  const clean = () => assert.deepEqual(state.current.problems, []);
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('name'));

  async function newChannel(shell) {
    await openKale(page, origin, shell);
    await openServerMenu(page);
    await page.click('[role=menu] >> text="Kanal oluştur"');
    await page.waitForSelector(`${dialog} input[name="channel-name"]`);
  }

  // The invite dialog on "Kale", its first code shown.
  async function openInvite() {
    const shell = kaleShell(kale());
    await openKale(page, origin, shell);
    await openServerMenu(page);
    await page.click('[role=menu] >> text="Davet oluştur"');
    await until('a code', async () => /^kod/.test(await page.textContent(`${dialog} [data-code]`)));
    return shell;
  }

  async function editChannel(shell, name = 'genel') {
    await openKale(page, origin, shell);
    await page.click(`.list button:has-text("${name}")`, { button: 'right' });
    await page.click('[role=menu] >> text="Kanalı düzenle"');
    await page.waitForSelector(`${dialog} input[name="channel-name"]`);
  }

  for (const [typed, kind, sent] of [['  Genel  Sohbet ', 'text', 'genel-sohbet'], ['  Genel  Sohbet ', 'voice', 'Genel  Sohbet'], ['IŞIK İzmir', 'text', 'ışık-izmir']]) {
    await scenario(`channel name: ${JSON.stringify(typed)} as ${kind} is sent as ${JSON.stringify(sent)}`, {}, async () => {
      fresh();
      const shell = kaleShell(kale({ owner: '100' }));
      await newChannel(shell);
      assert.equal(await focused(), 'channel-name');
      if (kind === 'voice') await page.click(`${dialog} [role=radio]:has-text("Ses")`);
      await page.fill('input[name="channel-name"]', typed);
      await page.click(`${dialog} button[type=submit]`);
      await page.waitForSelector(dialog, { state: 'detached' });
      const [a] = args(shell, 'create_channel');
      assert.equal(a.guildId, GID);
      assert.equal(a.request.name, sent);
      assert.equal(a.request.kind, kind);
      assert.equal(a.request.parentId, null);
      assert.equal(a.request.topic, null);
      assert.equal('permissionOverwrites' in a.request, false, 'an untouched editor sends no overwrites');
      if (kind === 'voice') assert.deepEqual(a.request.voice, { maxUsers: null, audioProfile: 'voice', maxBitrateKbps: 96, forcePushToTalk: false });
      await page.waitForSelector(`.toast >> text="${sent} kanalı oluşturuldu"`);
      clean();
    });
  }

  await scenario('channel name: blank keeps the submit disabled; Enter in the field submits', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: '100' }));
    await newChannel(shell);
    assert.equal(await page.isDisabled(`${dialog} button[type=submit]`), true);
    await page.fill('input[name="channel-name"]', 'duyuru');
    await page.keyboard.press('Enter');
    await page.waitForSelector(dialog, { state: 'detached' });
    assert.equal(args(shell, 'create_channel')[0].request.name, 'duyuru');
    clean();
  });

  await scenario('private switch: on then off sends no overwrites; on alone denies the everyone role', {}, async () => {
    fresh();
    let shell = kaleShell(kale({ owner: '100' }));
    await editChannel(shell);
    const sw = `${dialog} [role=switch]`;
    await page.click(sw);
    await page.waitForSelector(`${dialog} >> text="Kimler görebilir ve katılabilir?"`);
    await page.click(sw);
    assert.equal(await page.getAttribute(sw, 'aria-checked'), 'false');
    await page.click(`${dialog} button[type=submit]`);
    await page.waitForSelector(dialog, { state: 'detached' });
    let [a] = args(shell, 'update_channel');
    assert.equal(a.channelId, '511');
    assert.equal('permissionOverwrites' in a.request, false);
    assert.equal(a.request.topic, 'Her şey burada');

    shell = kaleShell(kale({ owner: '100' }));
    await editChannel(shell);
    await page.click(sw);
    await page.click(`${dialog} label:has-text("Üye") input[type=checkbox]`);
    await page.click(`${dialog} button[type=submit]`);
    await page.waitForSelector(dialog, { state: 'detached' });
    [a] = args(shell, 'update_channel');
    const view = P.VIEW.toString();
    assert.deepEqual(
      [...a.request.permissionOverwrites].sort((x, y) => x.target.id.localeCompare(y.target.id)),
      [{ target: { type: 'role', id: GID }, allow: '0', deny: view }, { target: { type: 'role', id: ROLE.member }, allow: view, deny: '0' }],
    );
    clean();
  });

  await scenario('overwrites: a bit one lacks has its three buttons disabled with the tooltip; arrows move the others', {}, async () => {
    fresh();
    const mine = perms(P.VIEW, P.HISTORY, P.ATTACH, P.MANAGE_CHANNELS, P.MANAGE_ROLES, P.CREATE_INVITE);
    const shell = kaleShell(kale({ mine }));
    await newChannel(shell);
    await page.click(`${dialog} button:has-text("Gelişmiş izinler")`);
    const row = (name) => page.locator(`${dialog} li[data-bit="${name}"] [role=radio]`);
    const send = await row('SEND_MESSAGES').evaluateAll((els) => els.map((e) => [e.textContent.trim(), e.getAttribute('aria-disabled'), e.title]));
    assert.deepEqual(send, [
      ['Engelle', 'true', 'Sende olmayan bir izni veremez ya da kaldıramazsın.'],
      ['Rol ayarı', 'true', 'Sende olmayan bir izni veremez ya da kaldıramazsın.'],
      ['İzin ver', 'true', 'Sende olmayan bir izni veremez ya da kaldıramazsın.'],
    ]);
    await row('SEND_MESSAGES').first().click({ force: true });
    assert.equal(await row('SEND_MESSAGES').nth(1).getAttribute('aria-checked'), 'true', 'a disabled row does not change');
    assert.ok(await page.isVisible(`${dialog} >> text="Sende olmayan bir izni veremez ya da kaldıramazsın."`));
    // History: inherit → (ArrowRight) allow, (ArrowRight) wraps to deny.
    await row('READ_MESSAGE_HISTORY').nth(1).focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await row('READ_MESSAGE_HISTORY').nth(2).getAttribute('aria-checked'), 'true');
    await page.keyboard.press('ArrowRight');
    assert.equal(await row('READ_MESSAGE_HISTORY').nth(0).getAttribute('aria-checked'), 'true');
    // The role select marks roles with an overwrite.
    const label = await page.locator(`${dialog} select`).last().evaluate((s) => s.options[s.selectedIndex].textContent);
    assert.equal(label, '@everyone (herkes) •');
    await page.fill('input[name="channel-name"]', 'tarih');
    await page.click(`${dialog} button[type=submit]`);
    await page.waitForSelector(dialog, { state: 'detached' });
    assert.deepEqual(args(shell, 'create_channel')[0].request.permissionOverwrites, [{ target: { type: 'role', id: GID }, allow: '0', deny: P.HISTORY.toString() }]);
    clean();
  });

  await scenario('overwrites: a refused save shows the error text in the dialog, which stays open', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: '100' }), { update_channel: ipcError(40300, 'missing permissions', 403) });
    await editChannel(shell);
    await page.click(`${dialog} [role=switch]`);
    await page.click(`${dialog} button[type=submit]`);
    await page.waitForSelector(`${dialog} [role=alert] >> text="Bunun için iznin yok"`);
    assert.equal(shell.named('update_channel').length, 1);
    await page.click(`${dialog} button:has-text("Vazgeç")`);
    await page.waitForSelector(dialog, { state: 'detached' });
    clean();
  });

  await scenario('join: a pasted link becomes its code; check, preview, join', {}, async () => {
    fresh();
    const joined = { ...kale({ owner: '101' }), guild: { id: '700', name: 'Oyun Gecesi', ownerId: '101', plan: 'free' }, channels: [{ id: '701', guildId: '700', kind: 'text', name: 'sohbet', position: 0, parentId: null }] };
    const shell = kaleShell(kale(), {
      preview_invite: ({ args: a }) => (a.code === 'abc123' ? { code: 'abc123', guild: { id: '700', name: 'Oyun Gecesi', icon: null }, memberCount: 42, expiresAt: Date.UTC(2026, 6, 1, 18, 0) } : ipcError(40400, 'not found', 404)),
      join_invite: () => joined,
    });
    await openKale(page, origin, shell);
    await page.click('button[aria-label="Sunucu oluştur ya da katıl"]');
    await page.waitForSelector(`${dialog} input[name="invite-code"]`);
    assert.equal(await focused(), 'invite-code');
    await page.fill('input[name="invite-code"]', 'yok');
    await page.keyboard.press('Enter');
    await page.waitForSelector(`${dialog} [role=alert] >> text="Bu kod geçersiz ya da süresi dolmuş"`);
    await page.fill('input[name="invite-code"]', 'https://host/i/abc123/?x=1');
    assert.equal(await page.locator(`${dialog} [role=alert]`).count(), 0, 'changing the code clears the error');
    await page.click(`${dialog} button[type=submit]:has-text("Daveti kontrol et")`);
    await page.waitForSelector(`${dialog} [data-preview] >> text="Oyun Gecesi"`);
    assert.ok((await page.textContent(`${dialog} [data-preview]`)).includes('42 üye'));
    assert.deepEqual(args(shell, 'preview_invite').map((a) => [a.code, a.serverUrl]), [['yok', null], ['abc123', null]]);
    await page.click(`${dialog} button[type=submit]:has-text("Sunucuya katıl")`);
    await page.waitForSelector(dialog, { state: 'detached' });
    assert.deepEqual(args(shell, 'join_invite'), [{ code: 'abc123' }]);
    await page.waitForSelector('.toast >> text="Oyun Gecesi sunucusuna katıldın"');
    await page.waitForSelector('.list .header >> text="Oyun Gecesi"');
    clean();
  });

  await scenario('invite dialog: each option change makes a new code, none revoked', {}, async () => {
    fresh();
    const shell = await openInvite();
    assert.equal(shell.named('create_invite').length, 1);
    const code = () => page.textContent(`${dialog} [data-code]`);
    const first = await code();
    await page.selectOption(`${dialog} select >> nth=0`, '3600');
    await until('a second code', async () => (await code()) !== first && /^kod/.test(await code()));
    const second = await code();
    await page.selectOption(`${dialog} select >> nth=1`, '5');
    await until('a third code', async () => ![first, second].includes(await code()));
    await page.click(`${dialog} button:has-text("Yeni kod oluştur")`);
    await until('a fourth call', async () => shell.named('create_invite').length === 4);
    assert.deepEqual(args(shell, 'create_invite').map((a) => [a.guildId, a.options.maxAgeSecs, a.options.maxUses, a.options.channelId]), [
      [GID, 604800, null, '511'], [GID, 3600, null, '511'], [GID, 3600, 5, '511'], [GID, 3600, 5, '511'],
    ]);
    assert.equal(shell.named('delete_invite').length, 0);
    await page.keyboard.press('Escape');
    await page.waitForSelector(dialog, { state: 'detached' });
    clean();
  });

  await scenario('invite dialog: Escape closes it while the focus is on the page body', {}, async () => {
    fresh();
    await openInvite();
    // As when the focused button turns busy and is disabled.
    await page.evaluate(() => document.activeElement?.blur());
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    await page.keyboard.press('Escape');
    await page.waitForSelector(dialog, { state: 'detached' });
    clean();
  });

  await page.close();

  // The demo on its own page: the old codes stay valid, and a new server can be made.
  const demo = await newPage();
  const dpage = demo.page;
  await dpage.setViewportSize({ width: 1280, height: 800 });
  dpage.setDefaultTimeout(10000);

  await scenario('demo: earlier invite codes stay valid; creating a server selects it', {}, async () => {
    await openWith(dpage, origin, session);
    await dpage.waitForSelector(`${root}[data-phase="ready"]`);
    await dpage.click('.list .header');
    await dpage.click('[role=menu] >> text="Davet oluştur"');
    const code = () => dpage.textContent(`${dialog} [data-code]`);
    await until('a code', async () => /^[a-z0-9]{8}$/.test(await code()));
    const first = await code();
    await dpage.selectOption(`${dialog} select >> nth=0`, '86400');
    await until('a second code', async () => (await code()) !== first && /^[a-z0-9]{8}$/.test(await code()));
    const second = await code();
    const previews = await dpage.evaluate(async (codes) => Promise.all(codes.map((c) => window.__zunBackend.previewInvite(c, null).then((p) => p.code))), [first, second]);
    assert.deepEqual(previews, [first, second]);
    await dpage.keyboard.press('Escape');
    await dpage.click('button[aria-label="Sunucu oluştur ya da katıl"]');
    await dpage.click(`${dialog} button:has-text("Kendi sunucunu oluştur")`);
    await dpage.waitForSelector(`${dialog} >> text="Sunucunu oluştur"`);
    assert.equal(await dpage.isDisabled(`${dialog} button[type=submit]`), true);
    await dpage.fill('input[name="guild-name"]', '  Bizim Sunucu ');
    await dpage.keyboard.press('Enter');
    await dpage.waitForSelector(dialog, { state: 'detached' });
    await dpage.waitForSelector('.toast >> text="Bizim Sunucu oluşturuldu"');
    await dpage.waitForSelector('.list .header >> text="Bizim Sunucu"');
    assert.deepEqual(demo.state.current.problems, []);
  });

  await dpage.close();
}
