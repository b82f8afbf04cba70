#!/usr/bin/env node
// Drives Debian's chromium against the built page, served on 127.0.0.1 under the
// production policy. Fails on any policy violation or console error.
// Usage: run.mjs [dist-dir] [policy-file]

import { readFileSync, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, normalize, resolve, sep, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(process.argv[2] ?? join(here, '../../dist'));
const policyFile = process.argv[3];
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`no built page in ${dist}`);
  process.exit(1);
}
const policy = policyFile ? readFileSync(policyFile, 'utf8') : null;
if (!policy) console.warn('no policy file given: serving without one is not what the shell does');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.woff2': 'font/woff2' };

function startServer() {
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let path = normalize(decodeURIComponent(url.pathname)).replace(/^[/\\]+/, '');
    let file = resolve(dist, path || 'index.html');
    if (!file.startsWith(dist + sep) || !existsSync(file) || statSync(file).isDirectory()) file = join(dist, 'index.html');
    const type = TYPES[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream';
    const headers = { 'content-type': type, 'cache-control': 'no-store' };
    if (file.endsWith('.html') && policy) headers['content-security-policy'] = policy;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

// Enough of PNG for a screenshot: 8-bit RGB or RGBA, no interlace.
function pixelAt(png, x, y) {
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < png.length) {
    const len = png.readUInt32BE(at);
    const type = png.toString('ascii', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      assert.equal(data[8], 8, 'bit depth');
      channels = { 2: 3, 6: 4 }[data[9]];
      assert.ok(channels, 'colour type');
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = [];
  let prev = Buffer.alloc(stride);
  for (let r = 0; r < height; r++) {
    const filter = raw[r * (stride + 1)];
    const line = Buffer.from(raw.subarray(r * (stride + 1) + 1, (r + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 0xff;
    }
    rows.push(line);
    prev = line;
  }
  const px = rows[y].subarray(x * channels, x * channels + 3);
  return '#' + [...px].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
}

const server = await startServer();
const origin = `http://127.0.0.1:${server.address().port}`;
// playwright gives every launch a fresh temporary profile (its own --user-data-dir).
const browser = await chromium.launch({
  executablePath: process.env.ZUN_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', '--no-first-run',
  ],
});

let failures = 0;
let passed = 0;

// One page serves every case (a new browser context costs seconds); each case resets
// the routes, the colour scheme and local storage. `problems` collects what must never happen.
const context = await browser.newContext({ viewport: { width: 800, height: 500 } });
const page = await context.newPage();
let current = { options: {}, problems: [] };
page.on('console', (msg) => {
  if (msg.type() !== 'error') return;
  const { options, problems } = current;
  if (options.allowLoadFailures && /Failed to load resource|ERR_FAILED/.test(msg.text())) return;
  if (options.expectViolation && /Content Security Policy/.test(msg.text())) return;
  problems.push(`console error: ${msg.text()}`);
});
page.on('pageerror', (err) => current.problems.push(`page error: ${err.message}`));
page.on('request', (req) => {
  if (!req.url().startsWith(origin + '/') && !req.url().startsWith('data:')) current.problems.push(`request outside the page: ${req.url()}`);
});
await page.exposeBinding('__zunViolation', (_src, text) => current.problems.push(`policy violation: ${text}`));
await page.addInitScript(() => {
  document.addEventListener('securitypolicyviolation', (e) => {
    if (!window.__zunExpectViolation) window.__zunViolation(`${e.violatedDirective} ${e.blockedURI}`);
    else window.__zunSawViolation = e.violatedDirective;
  });
});

async function scenario(name, options, body) {
  const started = Date.now();
  current = { options, problems: [] };
  try {
    await page.unrouteAll();
    await page.emulateMedia({ colorScheme: options.scheme ?? 'dark' });
    await body(page);
    await page.waitForTimeout(20);
    assert.deepEqual(current.problems, []);
    passed++;
    console.log(`ok - ${name} (${Date.now() - started} ms)`);
  } catch (err) {
    failures++;
    console.log(`not ok - ${name}\n  ${String(err?.stack ?? err).split('\n').join('\n  ')}`);
  }
}

async function withStored(page, record, { blockBundle = false } = {}) {
  if (blockBundle) await page.route(/\/assets\/index-.*\.(js|css)$/, (route) => route.abort());
  await page.goto(origin + '/boot.js');
  await page.evaluate((text) => {
    localStorage.clear();
    if (text !== null) localStorage.setItem('zun.appearance', text);
  }, record === null ? null : typeof record === 'string' ? record : JSON.stringify(record));
  return page.goto(origin + '/');
}

const rootState = (page) =>
  page.evaluate(() => {
    const r = document.documentElement;
    return {
      theme: r.getAttribute('data-theme'),
      accent: r.getAttribute('data-accent'),
      contrast: r.getAttribute('data-contrast'),
      motion: r.getAttribute('data-motion'),
      density: r.getAttribute('data-density'),
      fontSize: r.style.fontSize,
      background: r.style.background,
      stored: localStorage.getItem('zun.appearance'),
    };
  });

const corner = async (page) => pixelAt(await page.screenshot({ type: 'png' }), 5, 5);

try {
  await scenario('boots under the production policy with the defaults', {}, async (page) => {
    const response = await withStored(page, null);
    if (policy) assert.equal(response.headers()['content-security-policy'], policy);
    await page.waitForSelector('text=Oturum açılıyor…');
    const s = await rootState(page);
    assert.equal(s.theme, 'gece');
    assert.equal(s.accent, 'mavi');
    assert.equal(s.fontSize, '16px');
    assert.equal(s.background, ''); // the module cleared the boot paint
    assert.deepEqual(JSON.parse(s.stored), {
      theme: 'gece', accent: 'mavi', followSystem: false, fontSize: 16, compact: false, highContrast: false, reducedMotion: false,
    });
    assert.equal(await corner(page), '#0B1220');
    // Both subsets of both families load from the page under font-src.
    const faces = await page.evaluate(async () => {
      const loaded = [];
      for (const family of ['"Inter Variable"', '"JetBrains Mono Variable"']) {
        loaded.push((await document.fonts.load(`16px ${family}`, 'aığş')).length);
      }
      return loaded;
    });
    assert.deepEqual(faces, [2, 2]);
  });

  await scenario('refuses inline scripts', { expectViolation: true }, async (page) => {
    await withStored(page, null);
    await page.waitForSelector('#app main');
    const ran = await page.evaluate(async () => {
      window.__zunExpectViolation = true;
      const s = document.createElement('script');
      s.textContent = 'window.__zunInline = 1';
      document.head.append(s);
      await new Promise((ok) => setTimeout(ok, 50));
      return { inline: window.__zunInline === 1, violation: window.__zunSawViolation ?? null };
    });
    if (policy) assert.deepEqual(ran, { inline: false, violation: 'script-src-elem' });
  });

  await scenario('boot.js alone paints the stored theme', { allowLoadFailures: true }, async (page) => {
    await withStored(page, { theme: 'lacivert', accent: 'mor', fontSize: 18, compact: true }, { blockBundle: true });
    const s = await rootState(page);
    assert.equal(s.theme, 'lacivert');
    assert.equal(s.accent, 'mor');
    assert.equal(s.fontSize, '18px');
    assert.equal(s.density, 'compact');
    assert.equal(await corner(page), '#06101F');
  });

  const bootCases = [
    ['gunduz following a dark system', 'dark', { theme: 'gunduz', followSystem: true }, { theme: 'gece' }, '#0B1220'],
    ['oled following a light system', 'light', { theme: 'oled', followSystem: true }, { theme: 'gunduz' }, '#DFE6F1'],
    ['oled following a dark system', 'dark', { theme: 'oled', followSystem: true }, { theme: 'oled' }, '#000000'],
    ['bad values', 'dark', { theme: 'mavi', accent: 'pembe', fontSize: 11 }, { theme: 'gece', accent: 'mavi', fontSize: '' }, '#0B1220'],
    ['a font size as text', 'dark', { fontSize: '16' }, { fontSize: '' }, '#0B1220'],
    ['truthy flags', 'dark', { highContrast: 1, reducedMotion: 'yes' }, { contrast: 'high', motion: 'reduced' }, '#0B1220'],
    ['broken JSON', 'dark', '{theme:', { theme: 'gece', accent: 'mavi' }, '#0B1220'],
    ['a stored null', 'dark', 'null', { theme: 'gece' }, '#0B1220'],
  ];
  for (const [name, scheme, stored, want, colour] of bootCases) {
    await scenario(`boot.js: ${name}`, { allowLoadFailures: true, scheme }, async (page) => {
      await withStored(page, stored, { blockBundle: true });
      const s = await rootState(page);
      for (const [key, value] of Object.entries(want)) assert.equal(s[key], value, key);
      assert.equal(await corner(page), colour);
    });
  }

  await scenario('the module reads loose flags as off and follows the system live', { scheme: 'dark' }, async (page) => {
    await withStored(page, { theme: 'gunduz', followSystem: true, highContrast: 1, accent: 'mavi' });
    await page.waitForSelector('#app main');
    await page.waitForFunction(() => document.documentElement.style.background === '');
    let s = await rootState(page);
    assert.equal(s.theme, 'gece');
    assert.equal(s.contrast, null);
    assert.equal(JSON.parse(s.stored).highContrast, false);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'gunduz');
    assert.equal(await corner(page), '#DFE6F1');
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent-text').trim());
    assert.equal(accent, '#2f62d9');
  });

  await scenario('a route of the page is served the document', {}, async (page) => {
    await page.goto(origin + '/channels/42');
    await page.waitForSelector('text=Oturum açılıyor…');
  });
} finally {
  await context.close();
  await browser.close();
  server.close();
}

console.log(`${passed} passed, ${failures} failed`);
process.exit(failures ? 1 : 0);
