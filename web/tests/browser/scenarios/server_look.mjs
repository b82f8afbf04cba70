// Look checks of the channel dialog and the server settings overlay: a scripted server for
// the permission screens, the seeded demo for the bot token and the member search.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';
import { checkBoxes, matchScreen, pin } from '../look.mjs';
import { ALL, P, ROLE, kale, kaleShell, openKale, openServerMenu, openSettings, overlay, perms, root } from '../guildworld.mjs';

const session = { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) };
const look = { 'zun.appearance': JSON.stringify({ theme: 'gece' }) };

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await pin(page);
  const clean = () => assert.deepEqual(state.current.problems, []);
  const fresh = () => (state.current = { options: {}, problems: [] });

  await scenario('channel dialog: private on, the advanced editor with a disabled row', {}, async () => {
    fresh();
    // Managing roles and channels without SEND_MESSAGES of my own.
    const mine = perms(P.VIEW, P.HISTORY, P.ATTACH, P.MANAGE_CHANNELS, P.MANAGE_ROLES, P.CREATE_INVITE, P.CONNECT);
    await openKale(page, origin, kaleShell(kale({ mine })), look);
    await openServerMenu(page);
    await page.click('[role=menu] >> text="Kanal oluştur"');
    await page.waitForSelector('[role=dialog] input[name="channel-name"]');
    await page.fill('input[name="channel-name"]', 'Gizli Oda');
    await page.click('[role=dialog] [role=switch]');
    await page.click('[role=dialog] button[aria-expanded="false"]:has-text("Gelişmiş izinler")');
    await page.locator('[role=dialog] li[data-bit="SEND_MESSAGES"]').scrollIntoViewIfNeeded();
    await page.mouse.move(5, 795);
    await matchScreen(page, 'channel-dialog-private');
    clean();
  });

  await scenario('roles tab: a locked role and the permission groups', {}, async () => {
    fresh();
    await openKale(page, origin, kaleShell(kale({ mine: perms(P.MANAGE_ROLES, P.KICK, P.VIEW, P.SEND, P.CREATE_INVITE, P.MANAGE_MESSAGES) })), look);
    await openSettings(page, 'roles');
    await page.click(`${overlay} button[data-role="${ROLE.mod}"]`);
    await page.mouse.move(5, 795);
    await matchScreen(page, 'server-roles-locked');
    clean();
  });

  await scenario('overview tab with the plan rows', {}, async () => {
    fresh();
    await openKale(page, origin, kaleShell(kale({ owner: '100', mine: ALL, plan: 'community' })), look);
    await openSettings(page);
    await page.waitForSelector(`${overlay} [data-row="storage"]`);
    await page.locator(`${overlay} [data-row="storage"]`).scrollIntoViewIfNeeded();
    await page.mouse.move(5, 795);
    await matchScreen(page, 'server-overview');
    await checkBoxes(page, { content: { selector: `${overlay} .content`, inside: true } });
    clean();
  });

  await page.close();

  // The demo runs on a page of its own: the scripted shell's marker stays with its page.
  const demo = await newPage();
  const dpage = demo.page;
  await dpage.setViewportSize({ width: 1280, height: 800 });
  dpage.setDefaultTimeout(10000);
  await pin(dpage);
  const dclean = () => assert.deepEqual(demo.state.current.problems, []);

  await scenario('bots tab with the token panel (demo, seeded)', {}, async () => {
    const page = dpage;
    await openWith(page, origin, { ...session, ...look });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.click('.list .header');
    await page.click('[role=menu] >> text="Sunucu ayarları"');
    await page.click('[role=dialog] nav [data-tab="bots"]');
    await page.waitForSelector('[data-limit]');
    await page.fill('input[name="bot-name"]', 'Morvil');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-token-panel]');
    await page.mouse.move(5, 795);
    await matchScreen(page, 'server-bots-token');
    dclean();
  });

  await scenario('members tab searching (demo, seeded)', {}, async () => {
    const page = dpage;
    await openWith(page, origin, { ...session, ...look });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    await page.click('.list .header');
    await page.click('[role=menu] >> text="Sunucu ayarları"');
    await page.click('[role=dialog] nav [data-tab="members"]');
    await page.fill('[role=dialog] input[type=search]', 'e');
    await page.mouse.move(5, 795);
    await matchScreen(page, 'server-members-search');
    dclean();
  });

  await dpage.close();
}
