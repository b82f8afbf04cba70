#!/usr/bin/env node
// Benchmark (not a test): a joined voice channel of 40 participants, with a statistics
// sample every second and 20 speaking changes a second, against the same view idle.
// Reports the main thread's busy share (task time over wall time) and the longest task,
// from a timeline trace of each run. Goal: busy ≤ 10 %, no task over 50 ms.
// Chromium runs with its GPU process on a software GL, so that raster leaves the page's
// thread as it does in a desktop web view; ZUN_BENCH_ARGS=--disable-gpu measures the
// headless software path, which rasters on the page's thread.
// Usage: voice_bench.mjs [dist-dir]   (ZUN_BENCH_SECONDS sets the run length, 60 by default;
// ZUN_BENCH_CSS adds a style sheet and ZUN_BENCH_BREAKDOWN=1 prints time by trace event, for
// finding where the time goes)

import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = join(here, '../../web');
const { chromium } = await import(join(web, 'node_modules/playwright-core/index.mjs'));
const { FakeShell } = await import(join(web, 'tests/browser/harness.mjs'));
const { gm, me, u } = await import(join(web, 'tests/browser/world.mjs'));

const dist = resolve(process.argv[2] ?? join(web, 'dist'));
const seconds = Number(process.env.ZUN_BENCH_SECONDS ?? 60);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2' };
const server = createServer((req, res) => {
  let f = resolve(dist, new URL(req.url, 'http://x').pathname.slice(1) || 'index.html');
  if (!f.startsWith(dist) || !existsSync(f) || statSync(f).isDirectory()) f = join(dist, 'index.html');
  res.writeHead(200, { 'content-type': TYPES[f.slice(f.lastIndexOf('.'))] ?? 'application/octet-stream' });
  res.end(readFileSync(f));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const NAMES = ['Ayşe', 'Can', 'Ece', 'Mert', 'Selin', 'Zeynep', 'Emre', 'Defne', 'Kerem', 'Burak'];
const users = [me, ...Array.from({ length: 39 }, (_, i) => u(String(1000 + i), `kullanici${i}`, `${NAMES[i % 10]} ${Math.floor(i / 10) + 1}`))];
const ids = users.map((x) => x.id);
const guild = {
  guild: { id: '500', name: 'Kalabalık', ownerId: me.id, plan: 'internal' },
  channels: [
    { id: '501', guildId: '500', kind: 'text', name: 'genel', position: 0, parentId: null, topic: null, voice: null },
    { id: '510', guildId: '500', kind: 'voice', name: 'Büyük Oda', position: 0, parentId: null, topic: null, voice: { maxUsers: null } },
  ],
  roles: [{ id: '500', name: '@everyone', color: 0, position: 0, permissions: ((1n << 25n) - 1n).toString(), hoist: false }],
  members: users.map((x) => gm('500', x)),
  voiceStates: users.map((x, i) => ({
    guildId: '500', userId: x.id, channelId: '510', selfMute: i % 7 === 3, selfDeaf: i % 11 === 5, serverMute: false, serverDeaf: false,
    streaming: i === 4 || i === 9, movedBy: null, watching: i % 3 === 0 ? [ids[4]] : [], away: i % 9 === 0,
  })),
  permissions: ((1n << 25n) - 1n).toString(),
  channelPermissions: [],
  presences: users.map((x) => ({ userId: x.id, status: 'online', version: 1 })),
  presenceVersion: 1,
};

const shell = new FakeShell({
  set_close_to_tray: null, get_update_status: { state: 'idle' }, 'plugin:app|version': '1', 'plugin:window|is_maximized': false,
  session_restore: me,
  get_snapshot: { me, guilds: [guild], connection: { state: 'connected', pingMs: 12, region: 'İstanbul' }, voice: { state: 'connected', channelId: '510' }, status: 'online', dms: [], relationships: [] },
  list_messages: [], get_user_volumes: {}, admin_overview: { status: 403, body: { code: 40300, message: 'no' } },
  get_audio_settings: { gate: { mode: 'auto' } }, list_audio_devices: { inputs: [], outputs: [] }, get_ptt_binding: null,
  ack_channel: null, set_away: null, play_sound: null,
});

const browser = await chromium.launch({ executablePath: process.env.ZUN_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', ...(process.env.ZUN_BENCH_ARGS ?? '--use-angle=swiftshader --enable-unsafe-swiftshader').split(' ').filter(Boolean)] });

// The page's own timers deliver the events the way the shell does (one call of __zunEvent each).
function drive(ids) {
  let n = 0;
  const speaking = new Set();
  const emit = (type, data) => window.__zunEvent('client://event', { type, data });
  window.__benchTimers = [
    setInterval(() => {
      n++;
      emit('voiceStats', {
        rttMs: 20 + (n % 9), lossInPct: n % 13 === 0 ? 2 : 0, lossOutPct: 0, inKbps: 900 + (n % 5) * 40, outKbps: 60,
        jitterMs: 3 + (n % 4), jitterBufferMs: 24, estimatedLatencyMs: 80 + (n % 7),
        streamIn: { fps: 30, width: 1920, height: 1080, kbps: 2500, lossPct: 0, freezes: 0 },
      });
    }, 1000),
    setInterval(() => {
      const id = ids[Math.floor(Math.random() * ids.length)];
      const on = !speaking.has(id);
      if (on) speaking.add(id);
      else speaking.delete(id);
      emit('speaking', { userId: id, speaking: on });
    }, 50),
  ];
}

async function run(active) {
  const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
  await shell.install(page);
  await page.goto(origin + '/boot.js');
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem('zun.lastGuild', JSON.stringify('500'));
    localStorage.setItem('zun.stats.details', '1');
  });
  await page.goto(origin + '/');
  await page.waitForSelector('[data-phase="ready"]');
  await page.click('.list [data-voice="510"] > .row');
  await page.waitForSelector('ul.grid > li >> nth=39');
  // The statistics popover open as well: its sparklines redraw every second.
  await page.click('section[aria-label="Ses bağlı"] .bars');
  if (process.env.ZUN_BENCH_CSS) await page.addStyleTag({ content: process.env.ZUN_BENCH_CSS });
  await page.waitForTimeout(1000);
  await browser.startTracing(page, { categories: ['toplevel', 'devtools.timeline'] });
  const t0 = Date.now();
  if (active) await page.evaluate(drive, ids);
  await page.waitForTimeout(seconds * 1000);
  const wall = Date.now() - t0;
  if (active) await page.evaluate(() => window.__benchTimers.forEach(clearInterval));
  const trace = JSON.parse((await browser.stopTracing()).toString('utf8'));
  const tile = await page.$eval('ul.grid > li', (e) => e.getBoundingClientRect().width);
  await page.close();

  const events = trace.traceEvents ?? trace;
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.ph === 'X' && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && main.has(`${e.pid}:${e.tid}`));
  // Thread time (tdur) where the trace has it: the machine may be shared, and time spent
  // waiting for a core is not the page's work. Wall durations are reported beside it.
  const cpu = (e) => (e.tdur ?? e.dur ?? 0) / 1000;
  const busy = tasks.reduce((a, e) => a + cpu(e), 0);
  const longest = tasks.reduce((a, e) => Math.max(a, cpu(e)), 0);
  const busyWall = tasks.reduce((a, e) => a + (e.dur ?? 0) / 1000, 0);
  const longestWall = tasks.reduce((a, e) => Math.max(a, (e.dur ?? 0) / 1000), 0);
  if (process.env.ZUN_BENCH_BREAKDOWN) {
    const by = new Map();
    for (const e of events) if (e.ph === 'X' && main.has(`${e.pid}:${e.tid}`) && e.name !== 'RunTask') by.set(e.name, (by.get(e.name) ?? 0) + (e.tdur ?? e.dur ?? 0) / 1000);
    console.log([...by].sort((a, b) => b[1] - a[1]).slice(0, 15).map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join('\n'));
  }
  return { busyShare: busy / wall, longestMs: longest, busyWallShare: busyWall / wall, longestWallMs: longestWall, tasks: tasks.length, wallMs: wall, tileWidth: tile };
}

const fmt = (r) =>
  `busy ${(r.busyShare * 100).toFixed(2)} %, longest task ${r.longestMs.toFixed(1)} ms (thread time; wall: ${(r.busyWallShare * 100).toFixed(2)} %, ${r.longestWallMs.toFixed(1)} ms), ${r.tasks} tasks in ${(r.wallMs / 1000).toFixed(1)} s`;
const idle = await run(false);
const busy = await run(true);
console.log(`voice view, 40 participants, ${seconds} s (1600×1000, statistics popover open):`);
console.log(`  idle:                               ${fmt(idle)}`);
console.log(`  1 Hz statistics + 20 Hz speaking:   ${fmt(busy)}`);
console.log(`  goal: busy ≤ 10 %, no task over 50 ms: ${busy.busyShare <= 0.1 && busy.longestMs <= 50 ? 'met' : 'NOT met'}`);
await browser.close();
server.close();
