#!/usr/bin/env node
// Benchmark (not a test): from the first snapshot's arrival to the channel list painted,
// 100 servers × 50 channels against 5 × 5, under the fake shell. Prints medians of 7 runs.
// Usage: bench-frame.mjs [dist-dir]

import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { FakeShell } from './harness.mjs';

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

const me = { id: '1', username: 'deniz' };
function world(guilds, channels) {
  const list = [];
  for (let g = 0; g < guilds; g++) {
    const gid = String(1000 + g);
    const cat = { id: `${gid}-c`, kind: 'category', name: 'Kanallar', position: 0 };
    const chans = [cat];
    for (let c = 0; c < channels; c++) chans.push({ id: `${gid}-${c}`, kind: c % 5 === 4 ? 'voice' : 'text', name: `kanal-${c}`, position: c, parentId: cat.id, voice: c % 5 === 4 ? { maxUsers: null } : null });
    list.push({
      guild: { id: gid, name: `Sunucu ${g}`, ownerId: '1', plan: 'free' }, channels: chans, roles: [],
      members: [{ member: { userId: '1', nick: null, roleIds: [] }, user: me }], voiceStates: [], permissions: '0', channelPermissions: [],
    });
  }
  return { me, guilds: list, connection: { state: 'connected', pingMs: 5 }, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] };
}

const browser = await chromium.launch({ executablePath: process.env.ZUN_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.addInitScript(() => {
  const real = window.fetch;
  window.fetch = async (...args) => {
    const res = await real(...args);
    if (String(args[0]).includes('get_snapshot')) window.__snapAt = performance.now();
    return res;
  };
});

async function once(snapshot) {
  const shell = new FakeShell({
    set_close_to_tray: null, get_update_status: { state: 'idle' }, 'plugin:app|version': '1', 'plugin:window|is_maximized': false,
    session_restore: me, get_snapshot: snapshot, list_messages: [], get_user_volumes: {},
    get_audio_settings: { gate: { mode: 'auto' } }, list_audio_devices: { inputs: [], outputs: [] }, get_ptt_binding: null, ack_channel: null,
  });
  await page.unrouteAll();
  await shell.install(page);
  await page.goto(origin + '/boot.js');
  await page.evaluate(() => localStorage.setItem('zun.lastGuild', JSON.stringify('1000')));
  await page.goto(origin + '/');
  return page.evaluate(
    () =>
      new Promise((ok) => {
        const poll = () => {
          if (window.__snapAt !== undefined && document.querySelectorAll('.channels .row').length > 0) {
            requestAnimationFrame(() => requestAnimationFrame(() => ok(performance.now() - window.__snapAt)));
          } else requestAnimationFrame(poll);
        };
        poll();
      }),
  );
}

const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
const out = {};
for (const [g, c] of [[5, 5], [100, 50]]) {
  const snap = world(g, c);
  const runs = [];
  for (let i = 0; i < 8; i++) runs.push(await once(snap));
  out[`${g}x${c}`] = median(runs.slice(1));
}
console.log(JSON.stringify(out), `ratio ${(out['100x50'] / out['5x5']).toFixed(2)}`);
await browser.close();
server.close();
