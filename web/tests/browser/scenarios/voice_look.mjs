// Look checks of the voice views at 1280×800: screenshots against the references in
// screens/ and box checks. The scripted shell holds speaking and figures still; the stage
// picture is the demo's, with its placeholder.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';
import { checkBoxes, matchScreen, pin } from '../look.mjs';
import { me } from '../world.mjs';
import { ayse, bot, event, openLobby, root, statsHistory, voiceGuild, voiceShell } from '../voice-world.mjs';

const panel = 'section[aria-label="Ses bağlı"]';
const sheet = '[role=dialog]:has(h2)';

export default async function ({ scenario, origin, newPage }) {
  const { page, state } = await newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.setDefaultTimeout(10000);
  await pin(page);
  const clean = () => assert.deepEqual(state.current.problems, []);
  const look = { 'zun.appearance': JSON.stringify({ theme: 'gece' }) };

  await scenario('the busiest voice channel, joined: rings, marks, a streamer footer with viewers', {}, async () => {
    state.current = { options: {}, problems: [] };
    await openLobby(page, origin, voiceShell(voiceGuild()), look);
    await event(page, 'speaking', { userId: ayse.id, speaking: true });
    await event(page, 'speaking', { userId: bot.id, speaking: true });
    await page.waitForSelector('ul.grid > li.talking >> nth=1');
    await page.mouse.move(1200, 790);
    const count = await page.$$eval('ul.grid > li', (els) => els.length);
    const tiles = Object.fromEntries(Array.from({ length: count }, (_, i) => [`tile${i}`, { selector: `ul.grid > li:nth-child(${i + 1})` }]));
    const boxes = await checkBoxes(page, { titlebar: { selector: '.titlebar', h: 30 }, header: { selector: '.voiceview .head', h: 48 }, ...tiles });
    const rem = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
    for (const [name, b] of Object.entries(boxes)) if (name.startsWith('tile')) assert.ok(b.w >= 17 * rem, `${name} ${b.w}`);
    // A grid: more than one tile on the first row.
    assert.ok(boxes.tile1.y === boxes.tile0.y && boxes.tile1.x > boxes.tile0.x);
    await matchScreen(page, 'voice-channel');
    clean();
  });

  await scenario('the voice panel while sharing, with the statistics popover expanded', {}, async () => {
    state.current = { options: {}, problems: [] };
    await openLobby(page, origin, voiceShell(voiceGuild()), { ...look, 'zun.stats.details': '1' });
    await page.click(`${panel} button:has-text("Ekran paylaş")`);
    await page.click(`${sheet} [role=radio]:text-is("Ekranlar")`);
    await page.click(`${sheet} .source >> nth=0`);
    await page.click(`${sheet} button:text-is("Paylaşmaya başla")`);
    await page.waitForSelector(`${panel} .sharing`);
    await event(page, 'stream', { userId: me.id, live: true });
    for (const s of statsHistory({ sharing: true })) await event(page, 'voiceStats', s);
    await page.waitForSelector(`${panel} .limit`);
    await page.click(`${panel} .bars`);
    await page.waitForSelector('.voice-stats .foot');
    assert.ok((await page.$$('.voice-stats svg.spark path:not(.dot)')).length >= 6);
    await page.mouse.move(1200, 790);
    await matchScreen(page, 'voice-panel-sharing');
    clean();
  });

  await scenario('the share sheet: picking, then the options with locked choices', {}, async () => {
    state.current = { options: {}, problems: [] };
    await openLobby(page, origin, voiceShell(voiceGuild({ plan: 'pro' })), look);
    await page.click(`${panel} button:has-text("Ekran paylaş")`);
    await page.waitForFunction(() => document.querySelectorAll('.source img').length === 3);
    await page.mouse.move(1200, 790);
    await checkBoxes(page, { sheet: { selector: '[role=dialog]:has(.sources)', w: 576 } });
    await matchScreen(page, 'share-pick');
    await page.click(`${sheet} .source >> nth=0`);
    await page.waitForSelector(`${sheet} [role=radio][aria-disabled]`);
    await page.click(`${sheet} button.advanced`);
    await page.mouse.move(1200, 790);
    await matchScreen(page, 'share-options');
    clean();
  });
  await page.close();

  // The demo: its busiest channel is full, so one member is moved out first.
  const demo = await newPage();
  await demo.page.setViewportSize({ width: 1280, height: 800 });
  demo.page.setDefaultTimeout(10000);
  await pin(demo.page);
  await scenario('stage mode on the demo: placeholder and the participant strip', {}, async () => {
    const p = demo.page;
    await openWith(p, origin, { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }), ...look });
    await p.waitForSelector(`${root}[data-phase="ready"]`);
    const lobby = '.list .vblock:has(.row[aria-label^="Lobi"])';
    await p.click(`${lobby} li:has-text("Ayşe") button >> nth=0`);
    await p.click('button:has-text("Kanala taşı")');
    await p.click('button.sub:has-text("Sohbet")');
    await p.waitForFunction((s) => !document.querySelector(`${s} > .row`).disabled, lobby);
    await p.click(`${lobby} > .row`);
    await p.click('ul.grid .foot button:text-is("İzle")');
    await p.waitForSelector('section.stage .demo');
    // Muted, so that the demo's own talk leaves no ring that comes and goes.
    await p.click('button[aria-label="Mikrofonu kapat"]');
    await p.mouse.move(1200, 790);
    await p.waitForTimeout(300);
    await checkBoxes(p, { stage: { selector: 'section.stage' }, strip: { selector: 'ul.strip' } });
    await matchScreen(p, 'voice-stage-demo');
    assert.deepEqual(demo.state.current.problems, []);
  });
  await demo.page.close();
}
