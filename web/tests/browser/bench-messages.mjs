#!/usr/bin/env node
// Benchmark (not a test), one run under the scripted shell in chromium:
// - channel switch to 200 messages: p50/p95 over 50 switches (click to the newest row painted);
// - scroll frame times while the 200-row list scrolls up a step per frame;
// - member list of 2,000 against 20 members: opening the list, medians of 15 (goal: ratio ≤ 2).
// Usage: bench-messages.mjs [dist-dir]

import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { ALL, gm, me, message, u, worldShell } from './world.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.argv[2] ?? join(here, '../../dist'));
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const server = createServer((req, res) => {
  let f = resolve(dist, new URL(req.url, 'http://x').pathname.slice(1) || 'index.html');
  if (!f.startsWith(dist) || !existsSync(f) || statSync(f).isDirectory()) f = join(dist, 'index.html');
  res.writeHead(200, { 'content-type': TYPES[f.slice(f.lastIndexOf('.'))] ?? 'application/octet-stream' });
  res.end(readFileSync(f));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const now = Date.now();
const text = (id, name) => ({ id, kind: 'text', name, position: Number(id) % 10, parentId: null, topic: null, voice: null });
function guild(id, name, count) {
  const members = [gm(id, me)];
  for (let i = 1; i < count; i++) members.push(gm(id, u(String(10_000 + Number(id) * 10_000 + i), `uye${i}`, `Üye ${i}`)));
  const presences = members.map((m, i) => ({ userId: m.user.id, status: i % 3 === 0 ? 'offline' : 'online', version: 1 }));
  return {
    guild: { id, name, ownerId: me.id, plan: 'pro' },
    channels: [text(id + '1', 'a'), text(id + '2', 'b')],
    roles: [{ id, name: '@everyone', color: 0, position: 0, permissions: ALL, hoist: false }],
    members, voiceStates: [], permissions: ALL, channelPermissions: [], presences, presenceVersion: 1,
  };
}
const small = guild('2', 'Küçük', 20);
const big = guild('3', 'Büyük', 2000);
const histories = new Map();
for (const g of [small, big]) {
  for (const c of g.channels) {
    const list = [];
    for (let i = 0; i < 200; i++) list.push(message(c.id, g.members[1 + (i % 7)].user.id, `mesaj ${i} **kalın** ve \`kod\` https://zun.example/${i}`, now - (200 - i) * 150_000));
    histories.set(c.id, list);
  }
}
const world = { histories, guild: small };
const shell = worldShell(world, {}, {});
shell.answers.get_snapshot = () => ({ me, guilds: [small, big], connection: { state: 'connected', pingMs: 5 }, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] });
shell.answers.list_messages = ({ args }) => (args.before ? [] : histories.get(args.channelId) ?? []);

const browser = await chromium.launch({ executablePath: process.env.ZUN_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await shell.install(page);
await page.goto(origin + '/boot.js');
await page.evaluate(() => {
  localStorage.clear();
  localStorage.setItem('zun.lastGuild', JSON.stringify('2'));
  localStorage.setItem('zun.lastChannels', JSON.stringify({ 2: '21', 3: '31' }));
});
await page.goto(origin + '/');
await page.waitForSelector('[role=log] [role=article]');

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const round = (x) => Math.round(x * 10) / 10;

// Channel switches: click to the newest row of the other channel painted.
const switchTimes = [];
for (let i = 0; i < 51; i++) {
  const name = i % 2 === 0 ? 'b' : 'a';
  const last = histories.get(i % 2 === 0 ? '22' : '21').at(-1).id;
  const ms = await page.evaluate(
    ([n, key]) =>
      new Promise((ok) => {
        const row = [...document.querySelectorAll('.list .row')].find((r) => r.textContent.trim() === n);
        const start = performance.now();
        row.click();
        const poll = () => {
          if (document.querySelector(`[role=log] [data-key="${key}"]`)) requestAnimationFrame(() => ok(performance.now() - start));
          else requestAnimationFrame(poll);
        };
        poll();
      }),
    [name, last],
  );
  if (i > 0) switchTimes.push(ms);
  await page.waitForTimeout(30);
}

// Scroll frames: a 200-row list scrolled up 60 px per frame for 150 frames.
await page.waitForTimeout(300);
const frames = await page.evaluate(
  () =>
    new Promise((ok) => {
      const el = document.querySelector('[role=log]');
      el.scrollTop = el.scrollHeight;
      const times = [];
      let last = performance.now();
      let n = 0;
      const step = () => {
        const t = performance.now();
        times.push(t - last);
        last = t;
        el.scrollTop -= 60;
        if (++n < 150) requestAnimationFrame(step);
        else ok(times.slice(1));
      };
      requestAnimationFrame(step);
    }),
);

// Member lists: hide and show the list; time from the toggle to its rows painted.
async function memberOpen(guildId) {
  await page.click(`.rail button[data-guild="${guildId}"]`);
  await page.waitForSelector('aside[aria-label="Üyeler"] button');
  const runs = [];
  for (let i = 0; i < 16; i++) {
    await page.click('button[aria-label="Üye listesini göster/gizle"]');
    await page.waitForSelector('aside[aria-label="Üyeler"]', { state: 'detached' });
    const ms = await page.evaluate(
      () =>
        new Promise((ok) => {
          const start = performance.now();
          document.querySelector('button[aria-label="Üye listesini göster/gizle"]').click();
          const poll = () => {
            if (document.querySelector('aside[aria-label="Üyeler"] button')) requestAnimationFrame(() => ok(performance.now() - start));
            else requestAnimationFrame(poll);
          };
          poll();
        }),
    );
    if (i > 0) runs.push(ms);
  }
  return pct(runs, 50);
}
const m20 = await memberOpen('2');
const m2000 = await memberOpen('3');
const rendered = await page.evaluate(() => document.querySelectorAll('aside[aria-label="Üyeler"] button').length);

console.log(JSON.stringify({
  switch200: { p50: round(pct(switchTimes, 50)), p95: round(pct(switchTimes, 95)), n: switchTimes.length },
  scrollFrames: { p50: round(pct(frames, 50)), p95: round(pct(frames, 95)), max: round(Math.max(...frames)), n: frames.length },
  members: { m20: round(m20), m2000: round(m2000), ratio: round(m2000 / m20), rowsRenderedOf2000: rendered },
}));
await browser.close();
server.close();
