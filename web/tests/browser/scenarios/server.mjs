// The server settings overlay against a scripted shell that records every command: tabs
// by permission, the roles editor (pending values, rollback, moves, keys), members,
// invites and bots (the token never outlives its panel in the DOM or storage).

import assert from 'node:assert/strict';
import { GID, P, ROLE, can, gateway, ipcError, kale, kaleShell, me, openKale, openSettings, overlay, pageNow, perms, until } from '../guildworld.mjs';

const args = (shell, name) => shell.named(name).map((c) => c.args);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TOKEN = 'zun_Gizli.Anahtar-3f9a7c1e5b2d4f6a8c0e';

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  const fresh = () => (state.current = { options: {}, problems: [] });
  const clean = () => assert.deepEqual(state.current.problems, []);
  const nav = () => page.$$eval(`${overlay} nav .item`, (els) => els.map((e) => e.textContent.trim()));
  const permSwitch = (name) => `${overlay} [data-perm="${name}"] [role=switch]`;

  const tabCases = [
    ['KICK_MEMBERS only', perms(P.KICK, P.VIEW), ['Genel bakış', 'Üyeler']],
    ['KICK_MEMBERS and CREATE_INVITE', perms(P.KICK, P.VIEW, P.CREATE_INVITE), ['Genel bakış', 'Üyeler', 'Davetler']],
    ['MANAGE_ROLES and MANAGE_GUILD', perms(P.MANAGE_ROLES, P.MANAGE_GUILD), ['Genel bakış', 'Roller', 'Botlar', 'Üyeler']],
  ];
  for (const [what, mine, want] of tabCases) {
    await scenario(`tabs: ${what}`, {}, async () => {
      fresh();
      const shell = kaleShell(kale({ mine }));
      await openKale(page, origin, shell);
      await openSettings(page);
      assert.deepEqual(await nav(), want);
      if (mine === tabCases[0][1]) {
        await page.click(`${overlay} nav [data-tab="members"]`);
        await page.waitForSelector(`${overlay} button[aria-label="Can kişisini sunucudan at"]`);
        assert.equal(await page.locator(`${overlay} button[aria-label$="için rol seç"]`).count(), 0);
        assert.equal(await page.locator(`${overlay} button[aria-label$="rolünü geri al"]`).count(), 0);
        // Above my rank (Ayşe), myself and nobody else who outranks me get no kick.
        assert.equal(await page.locator(`${overlay} button[aria-label="Ayşe kişisini sunucudan at"]`).count(), 0);
        assert.equal(await page.locator(`${overlay} button[aria-label="Deniz kişisini sunucudan at"]`).count(), 0);
        assert.equal(await page.locator(`${overlay} button[aria-label="Ece kişisini sunucudan at"]`).count(), 0);
        await page.click(`${overlay} button[aria-label="Can kişisini sunucudan at"]`);
        await page.click('[role=alertdialog] button:has-text("Sunucudan at"), .panel[role=dialog] button.danger');
        await page.waitForSelector('.toast >> text="Can sunucudan atıldı"');
        assert.deepEqual(args(shell, 'kick_member'), [{ guildId: GID, userId: can.id }]);
      }
      clean();
    });
  }

  await scenario('keys: Escape closes the overlay and gives the focus back to the server menu opener', {}, async () => {
    fresh();
    await openKale(page, origin, kaleShell(kale()));
    await openSettings(page);
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.tab), 'overview');
    await page.keyboard.press('Escape');
    await page.waitForSelector(overlay, { state: 'detached' });
    await until('the focus on the opener', () => page.evaluate(() => document.activeElement?.classList.contains('header')));
    clean();
  });

  await scenario('overview: Enter saves the name; without MANAGE_GUILD only the note', {}, async () => {
    fresh();
    let shell = kaleShell(kale({ owner: me.id }));
    await openKale(page, origin, shell);
    await openSettings(page);
    assert.equal(await page.isDisabled(`${overlay} button[type=submit]`), true, 'unchanged name');
    await page.fill(`${overlay} input[name="guild-name"]`, '  Yeni Kale ');
    await page.press(`${overlay} input[name="guild-name"]`, 'Enter');
    await page.waitForSelector('.toast >> text="Kaydedildi"');
    assert.deepEqual(args(shell, 'update_guild'), [{ guildId: GID, request: { name: 'Yeni Kale' } }]);

    shell = kaleShell(kale({ mine: perms(P.KICK) }));
    await openKale(page, origin, shell);
    await openSettings(page);
    await page.waitForSelector(`${overlay} >> text=Adı ve görselleri yalnızca "Sunucuyu yönet" izni olanlar değiştirebilir.`);
    assert.equal(await page.locator(`${overlay} input[name="guild-name"]`).count(), 0);
    assert.ok((await page.textContent(`${overlay} [data-row="members"]`)).includes('En fazla 500 kişi'));
    clean();
  });

  await scenario('overview: a GIF icon goes up as it is; a PNG banner goes through the crop dialog', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: me.id }));
    await openKale(page, origin, shell);
    await openSettings(page);
    const gif = Buffer.from('474946383961010001008000000000ffffff21f90401000000002c00000000010001000002024401003b', 'hex');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`${overlay} [data-image="icon"] button`)]);
    await chooser.setFiles({ name: 'kale.gif', mimeType: 'image/gif', buffer: gif });
    await until('the upload', async () => shell.named('set_image').length === 1);
    const call = shell.named('set_image')[0];
    assert.deepEqual([call.headers['x-kind'], call.headers['x-content-type'], call.headers['x-guild-id']], ['icon', 'image/gif', GID]);
    assert.deepEqual(call.body, gif);
    await page.waitForSelector('text=GIF kırpılmadan yüklendi');
    const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000' + '1f15c4890000000d49444154789c6300010000000500010d0a2db40000000049454e44ae426082', 'hex');
    const [again] = await Promise.all([page.waitForEvent('filechooser'), page.click(`${overlay} [data-image="guild-banner"] button`)]);
    await again.setFiles({ name: 'kapak.png', mimeType: 'image/png', buffer: png });
    await page.waitForSelector('h2:has-text("Sunucu kapağını ayarla")');
    await page.click('button:has-text("İptal")');
    await page.waitForSelector('h2:has-text("Sunucu kapağını ayarla")', { state: 'detached' });
    assert.equal(shell.named('set_image').length, 1);
    assert.ok(await page.$(overlay), 'cancelling the crop dialog leaves the overlay open');
    clean();
  });

  await scenario('roles: three quick toggles; the first answer failing keeps the newest pending value', {}, async () => {
    fresh();
    let n = 0;
    let answered = 0;
    const shell = kaleShell(kale({ owner: me.id }), {
      update_role: async () => {
        const mine = ++n;
        await sleep(mine === 1 ? 300 : 1200);
        answered++;
        return mine === 1 ? ipcError(50000, 'boom', 500) : null;
      },
    });
    await openKale(page, origin, shell);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.member}"]`);
    const sw = permSwitch('SPEAK');
    assert.equal(await page.getAttribute(sw, 'aria-checked'), 'false');
    await page.click(sw);
    await page.click(sw);
    await page.click(sw);
    assert.equal(await page.getAttribute(sw, 'aria-checked'), 'true');
    await page.waitForSelector('.toast.error >> text="Sunucuda bir hata oluştu"');
    assert.equal(await page.getAttribute(sw, 'aria-checked'), 'true', 'the failed first answer left the newest value');
    const sent = args(shell, 'update_role').map((a) => [a.roleId, a.request.permissions]);
    assert.deepEqual(sent, [[ROLE.member, P.SPEAK.toString()], [ROLE.member, '0'], [ROLE.member, P.SPEAK.toString()]]);
    await until('every answer', async () => answered === 3);
    clean();
  });

  await scenario('rollback: a failed save restores the stored value and shows the error text', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: me.id }), { update_role: ipcError(40300, 'missing permissions', 403) });
    await openKale(page, origin, shell);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.member}"]`);
    await page.click(permSwitch('STREAM'));
    await page.waitForSelector('.toast.error >> text="Bunun için iznin yok"');
    assert.equal(await page.getAttribute(permSwitch('STREAM'), 'aria-checked'), 'false');
    clean();
  });

  await scenario('roles: a stored update clears the pending value; bits one lacks cannot be granted', {}, async () => {
    fresh();
    // Rank 3 (Yönetici) without KICK_MEMBERS of my own.
    const shell = kaleShell(kale({ myRole: ROLE.admin, mine: perms(P.MANAGE_ROLES, P.VIEW, P.SEND, P.SPEAK) }));
    await openKale(page, origin, shell);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.member}"]`);
    assert.equal(await page.isDisabled(permSwitch('KICK_MEMBERS')), true);
    assert.equal(await page.isDisabled(permSwitch('SPEAK')), false);
    await page.waitForSelector(`${overlay} >> text="Kapalı görünen izinler sende olmadığı için veremeyeceklerin."`);
    await page.click(permSwitch('SPEAK'));
    await gateway(page, 'guildRoleUpdate', { id: ROLE.member, guildId: GID, name: 'Üye', color: 0x1c7f4e, position: 1, permissions: P.SPEAK.toString(), hoist: false });
    assert.equal(await page.getAttribute(permSwitch('SPEAK'), 'aria-checked'), 'true');
    // A role at my own rank is locked: no switches, no name.
    await page.click(`${overlay} button[data-role="${ROLE.admin}"]`);
    await page.waitForSelector(`${overlay} >> text="Bu rol senin en yüksek rolünle aynı seviyede ya da daha üstte, o yüzden değiştiremezsin."`);
    assert.equal(await page.isDisabled(`${overlay} input[name="role-name"]`), true);
    assert.equal(await page.isDisabled(permSwitch('SEND_MESSAGES')), true);
    assert.equal(await page.locator(`${overlay} button[aria-label="Rolü sil"], ${overlay} button:has-text("Rolü sil")`).count(), 0);
    clean();
  });

  await scenario('roles: the lowest editable role cannot move down; a move renumbers only editable roles', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ myRole: ROLE.admin, mine: perms(P.MANAGE_ROLES) }));
    await openKale(page, origin, shell);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.member}"]`);
    assert.equal(await page.isDisabled(`${overlay} button[aria-label="Aşağı taşı"]`), true);
    assert.equal(await page.isDisabled(`${overlay} button[aria-label="Yukarı taşı"]`), false);
    await page.click(`${overlay} button[data-role="${ROLE.mod}"]`);
    assert.equal(await page.isDisabled(`${overlay} button[aria-label="Yukarı taşı"]`), true, 'the neighbour above is not editable');
    await page.click(`${overlay} button[aria-label="Aşağı taşı"]`);
    await until('both moves', async () => shell.named('update_role').length === 2);
    assert.deepEqual(args(shell, 'update_role').map((a) => [a.roleId, a.request]), [[ROLE.member, { position: 2 }], [ROLE.mod, { position: 1 }]]);
    clean();
  });

  await scenario('roles keys: Enter leaves the name field and saves; colour swatches follow the arrows; a new role takes the focus', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: me.id }));
    await openKale(page, origin, shell);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.member}"]`);
    const name = `${overlay} input[name="role-name"]`;
    await page.fill(name, '  Oyuncu ');
    await page.press(name, 'Enter');
    assert.notEqual(await page.evaluate(() => document.activeElement?.getAttribute('name')), 'role-name');
    await until('the name saved', async () => shell.named('update_role').length === 1);
    assert.deepEqual(args(shell, 'update_role')[0].request, { name: 'Oyuncu' });
    await page.fill(name, '   ');
    await page.press(name, 'Enter');
    assert.equal(await page.inputValue(name), 'Üye', 'an empty name restores the old one');
    // Üye is #1C7F4E, in the palette: arrows go to the neighbours and save each.
    await page.focus(`${overlay} .swatch[aria-checked="true"]`);
    await page.keyboard.press('ArrowRight');
    await until('a colour', async () => shell.named('update_role').length === 2);
    assert.deepEqual(args(shell, 'update_role')[1].request, { color: 0xb4541c });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '#b4541c');
    await page.click(`${overlay} button:has-text("Rol oluştur")`);
    await gateway(page, 'guildRoleCreate', { id: '699', guildId: GID, name: 'Yeni rol', color: 0, position: 1, permissions: '0', hoist: false });
    await until('the new role name focused', () => page.evaluate(() => document.activeElement?.getAttribute('name') === 'role-name' && document.activeElement.value === 'Yeni rol'));
    assert.deepEqual(args(shell, 'create_role'), [{ guildId: GID, request: { name: 'Yeni rol' } }]);
    clean();
  });

  await scenario('roles: a picked custom colour is saved; deleting asks first and resets the selection', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: me.id }));
    await openKale(page, origin, shell);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.member}"]`);
    assert.equal(await page.getAttribute(`${overlay} .swatch.custom`, 'aria-checked'), 'false');
    await page.$eval(`${overlay} input[type=color]`, (el) => {
      el.value = '#123456';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await until('the colour', async () => shell.named('update_role').length === 1);
    assert.deepEqual(args(shell, 'update_role')[0], { guildId: GID, roleId: ROLE.member, request: { color: 0x123456 } });
    await page.click(`${overlay} button:has-text("Rolü sil")`);
    await page.waitForSelector('.panel >> text="\"Üye\" rolü silinecek ve kimsede kalmayacak. Emin misin?"');
    await page.click('.panel button.danger');
    await until('the deletion', async () => shell.named('delete_role').length === 1);
    assert.deepEqual(args(shell, 'delete_role'), [{ guildId: GID, roleId: ROLE.member }]);
    await until('the first role selected', () => page.evaluate(() => document.querySelector('[aria-current="true"][data-role]')?.dataset.role === '601'));
    clean();
  });

  await scenario('members: more than 200 matches show 200 rows and the count line; the role menu', {}, async () => {
    fresh();
    const shell = kaleShell(kale({ owner: me.id, extraMembers: 230 }));
    await openKale(page, origin, shell);
    await openSettings(page, 'members');
    await page.fill(`${overlay} input[aria-label="Üye ara"]`, 'OYUNCU');
    await page.waitForSelector(`${overlay} >> text="30 kişi daha var. Aramayı daralt."`);
    assert.equal(await page.locator(`${overlay} li.row`).count(), 200);
    await page.fill(`${overlay} input[aria-label="Üye ara"]`, 'zzz');
    await page.waitForSelector(`${overlay} >> text="Bu aramaya uyan üye yok."`);
    await page.fill(`${overlay} input[aria-label="Üye ara"]`, 'selin');
    await page.click(`${overlay} button[aria-label="Selin için rol seç"]`);
    await page.waitForSelector('[role=menu]');
    const first = await page.evaluate(() => document.activeElement?.textContent.trim());
    assert.equal(first, 'Yönetici');
    await page.keyboard.press('Enter');
    await until('a role given', async () => shell.named('set_member_role').length === 1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role=menu]', { state: 'detached' });
    assert.ok(await page.isVisible(overlay), 'Escape closed only the menu');
    await page.click(`${overlay} button[aria-label="Üye rolünü geri al"]`);
    await until('a role taken', async () => shell.named('set_member_role').length === 2);
    assert.deepEqual(args(shell, 'set_member_role'), [
      { guildId: GID, userId: '105', roleId: ROLE.admin, assigned: true },
      { guildId: GID, userId: '105', roleId: ROLE.member, assigned: false },
    ]);
    clean();
  });

  await scenario('invites: made without MANAGE_GUILD they list under "Bu oturumda oluşturdukların" and go with the tab', {}, async () => {
    fresh();
    const at = await pageNow(page);
    const shell = kaleShell(kale({ mine: perms(P.CREATE_INVITE, P.KICK) }), {}, () => at);
    await openKale(page, origin, shell);
    await openSettings(page, 'invites');
    await page.waitForSelector(`${overlay} >> text="Bu oturumda oluşturdukların"`);
    await page.selectOption(`${overlay} select >> nth=0`, '1800');
    await page.click(`${overlay} button:has-text("Davet oluştur")`);
    await page.waitForSelector(`${overlay} tbody tr`);
    assert.ok((await page.textContent(`${overlay} tbody tr`)).includes('Yeni'));
    assert.ok((await page.textContent(`${overlay} section[aria-label="Yeni davet kodun"]`)).includes('30 dakika sonra geçersiz olur · Herkes kullanabilir'));
    assert.deepEqual(args(shell, 'create_invite').map((a) => a.options), [{ maxAgeSecs: 1800, maxUses: null, channelId: '511' }]);
    await page.click(`${overlay} nav [data-tab="members"]`);
    await page.click(`${overlay} nav [data-tab="invites"]`);
    await page.waitForSelector(`${overlay} >> text="Bu oturumda oluşturdukların"`);
    assert.equal(await page.locator(`${overlay} tbody tr`).count(), 0);
    assert.equal(shell.named('list_invites').length, 0);
    clean();
  });

  await scenario('invites: with MANAGE_GUILD the list, newest first, expiry texts, revoke behind confirm', {}, async () => {
    fresh();
    const now = await pageNow(page);
    const inv = (code, createdAt, expiresAt, uses = 0, maxUses = null) => ({ code, guildId: GID, channelId: null, inviterId: me.id, uses, maxUses, expiresAt, createdAt });
    const shell = kaleShell(kale({ owner: me.id }), {
      list_invites: [inv('eski', now - 9e6, now - 1000, 3, 5), inv('yeni', now - 1000, now + 59.6 * 60_000), inv('kisa', now - 5000, now + 20_000, 2, null)],
    });
    await openKale(page, origin, shell);
    await openSettings(page, 'invites');
    await page.waitForSelector(`${overlay} >> text="Etkin davetler (3)"`);
    const rows = await page.$$eval(`${overlay} tbody tr`, (trs) => trs.map((tr) => [tr.dataset.code, tr.children[2].textContent.trim(), tr.children[3].textContent.trim(), tr.classList.contains('expired')]));
    assert.deepEqual(rows, [['yeni', '0/∞', '1 saat sonra', false], ['kisa', '2/∞', '1 dakika sonra', false], ['eski', '3/5', 'Süresi doldu', true]]);
    await page.click(`${overlay} button[aria-label="yeni davetini iptal et"]`);
    await page.click('.panel[role=alertdialog] button.danger, .panel[role=dialog] button.danger');
    await page.waitForSelector('.toast >> text="Davet iptal edildi"');
    assert.deepEqual(args(shell, 'delete_invite'), [{ code: 'yeni' }]);
    assert.equal(await page.locator(`${overlay} tbody tr`).count(), 2);
    clean();
  });

  await scenario('bots: limit 2 with 2 bots shows the limit in the warning colour and disables the form', {}, async () => {
    fresh();
    const bot = (id, name) => ({ id, guildId: GID, user: { id, username: `${name.toLowerCase()}_bot`, displayName: name, bot: true }, createdAt: Date.now() - 86_400_000 });
    const shell = kaleShell(kale({ owner: me.id }), { list_bots: { bots: [bot('801', 'Morvil'), bot('802', 'Zil')], maxBots: 2 } });
    await openKale(page, origin, shell);
    await openSettings(page, 'bots');
    await page.waitForSelector(`${overlay} [data-limit].full >> text="2/2 bot"`);
    const colours = await page.evaluate(() => [getComputedStyle(document.querySelector('[data-limit]')).color, getComputedStyle(document.documentElement).getPropertyValue('--warn').trim()]);
    const hex = (rgb) => '#' + rgb.match(/\d+/g).slice(0, 3).map((v) => Number(v).toString(16).padStart(2, '0')).join('');
    assert.equal(hex(colours[0]), colours[1].toLowerCase());
    assert.equal(await page.isDisabled(`${overlay} input[name="bot-name"]`), true);
    assert.equal(await page.isDisabled(`${overlay} button[type=submit]`), true);
    await page.waitForSelector(`${overlay} >> text="Planının bot sınırına ulaştın. Yenisini eklemek için birini sil ya da planı yükselt."`);
    clean();
  });

  await scenario('bots: the token shows once; after "Kaydettim" it is in neither the DOM nor a storage', {}, async () => {
    fresh();
    const made = { id: '803', guildId: GID, user: { id: '803', username: 'morvil_bot', displayName: 'Morvil', bot: true }, createdAt: Date.now() };
    const shell = kaleShell(kale({ owner: me.id }), {
      list_bots: { bots: [], maxBots: 3 },
      create_bot: { bot: made, token: TOKEN },
      reset_bot_token: { bot: made, token: TOKEN + 'X' },
      delete_bot: null,
    });
    await openKale(page, origin, shell);
    await openSettings(page, 'bots');
    await page.waitForSelector(`${overlay} >> text="Henüz bot yok."`);
    await page.fill(`${overlay} input[name="bot-name"]`, 'Morvil');
    await page.press(`${overlay} input[name="bot-name"]`, 'Enter');
    await page.waitForSelector(`${overlay} [data-token-panel] >> text="${TOKEN}"`);
    assert.deepEqual(args(shell, 'create_bot'), [{ guildId: GID, name: 'Morvil' }]);
    assert.equal(await page.inputValue(`${overlay} input[name="bot-name"]`), '');
    const leaks = () => page.evaluate((t) => {
      const found = [];
      if (document.documentElement.outerHTML.includes(t)) found.push('dom');
      for (const [name, s] of [['local', localStorage], ['session', sessionStorage]]) {
        for (let i = 0; i < s.length; i++) if ((s.getItem(s.key(i)) ?? '').includes(t) || s.key(i).includes(t)) found.push(name);
      }
      return found;
    }, TOKEN);
    assert.deepEqual(await leaks(), ['dom']);
    await page.click(`${overlay} button:has-text("Kaydettim")`);
    await page.waitForSelector(`${overlay} [data-token-panel]`, { state: 'detached' });
    assert.deepEqual(await leaks(), []);
    // A reset shows a new token once; deleting that bot closes its panel.
    await page.click(`${overlay} button[aria-label="Morvil anahtarını yenile"]`);
    await page.click('.panel[role=alertdialog] button.danger, .panel[role=dialog] button.danger');
    await page.waitForSelector(`${overlay} [data-token-panel] >> text="${TOKEN}X"`);
    await page.click(`${overlay} button[aria-label="Morvil botunu sil"]`);
    await page.click('.panel[role=alertdialog] button.danger, .panel[role=dialog] button.danger');
    await page.waitForSelector('.toast >> text="Bot silindi"');
    await page.waitForSelector(`${overlay} [data-token-panel]`, { state: 'detached' });
    assert.deepEqual(await leaks(), []);
    await page.keyboard.press('Escape');
    await page.waitForSelector(overlay, { state: 'detached' });
    assert.deepEqual(await leaks(), []);
    clean();
  });

  await page.close();
}
