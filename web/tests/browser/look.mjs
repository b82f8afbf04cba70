// Look checks: screenshots against stored references, and box checks of the layout.
// A screenshot fails when more than 0.5 % of its pixels differ by more than 24 levels in a
// channel; the new image and a diff are kept next to the test output. ZUN_UPDATE_SCREENS=1
// rewrites the reference instead.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync, inflateSync } from 'node:zlib';
import assert from 'node:assert/strict';

const here = dirname(fileURLToPath(import.meta.url));
export const SCREENS = join(here, 'screens');
export const OUT = process.env.ZUN_SCREENS_OUT ?? join(tmpdir(), 'zun-screens');

// The demo world from one seed at one time: Math.random seeded and Date pinned.
export const PINNED_TIME = Date.UTC(2026, 5, 15, 9, 30, 0);

// Just after midnight: the demo's history crosses into "Bugün".
export const AFTER_MIDNIGHT = Date.UTC(2026, 5, 15, 0, 15, 0);

export async function pin(page, seed = 7, time = PINNED_TIME) {
  await page.clock.setFixedTime(time);
  await page.addInitScript((s) => {
    let a = s >>> 0;
    Math.random = () => {
      a = (a + 0x6d2b79f5) | 0;
      let t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }, seed);
}

// Enough of PNG for a screenshot: 8-bit RGB or RGBA, no interlace; gives RGBA.
export function decodePng(png) {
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
  const out = Buffer.alloc(width * height * 4);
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
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) out[(r * width + x) * 4 + k] = line[x * channels + k];
      out[(r * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    prev = line;
  }
  return { width, height, data: out };
}

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});

function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

export function encodePng({ width, height, data }) {
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, 'ascii');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
    return Buffer.concat([head, body, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let r = 0; r < height; r++) data.copy(raw, r * (width * 4 + 1) + 1, r * width * 4, (r + 1) * width * 4);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

export function compareImages(a, b, level = 24) {
  if (a.width !== b.width || a.height !== b.height) return { share: 1, diff: null };
  const diff = Buffer.alloc(a.data.length);
  let bad = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    const off = Math.abs(a.data[i] - b.data[i]) > level || Math.abs(a.data[i + 1] - b.data[i + 1]) > level || Math.abs(a.data[i + 2] - b.data[i + 2]) > level;
    if (off) bad++;
    const grey = a.data[i] * 0.1;
    diff[i] = off ? 255 : grey;
    diff[i + 1] = off ? 0 : grey;
    diff[i + 2] = off ? 0 : grey;
    diff[i + 3] = 255;
  }
  return { share: bad / (a.width * a.height), diff: { width: a.width, height: a.height, data: diff } };
}

// Settles fonts, animations and the caret before the picture.
export async function settle(page) {
  await page.evaluate(() => document.fonts.ready);
  await page.addStyleTag({ content: '*,*::before,*::after{animation:none!important;transition:none!important;caret-color:transparent!important}' });
  await page.waitForTimeout(60);
}

export async function matchScreen(page, name) {
  await settle(page);
  const shot = await page.screenshot();
  mkdirSync(OUT, { recursive: true });
  writeFileSync(join(OUT, `${name}.png`), shot);
  const ref = join(SCREENS, `${name}.png`);
  if (process.env.ZUN_UPDATE_SCREENS === '1' || !existsSync(ref)) {
    if (process.env.ZUN_UPDATE_SCREENS !== '1') assert.fail(`no reference ${ref}; run with ZUN_UPDATE_SCREENS=1 (image at ${join(OUT, name + '.png')})`);
    mkdirSync(SCREENS, { recursive: true });
    writeFileSync(ref, shot);
    return;
  }
  const { share, diff } = compareImages(decodePng(shot), decodePng(readFileSync(ref)));
  if (diff) writeFileSync(join(OUT, `${name}.diff.png`), encodePng(diff));
  assert.ok(share <= 0.005, `${name}: ${(share * 100).toFixed(2)} % of pixels differ (see ${OUT})`);
}

// Box checks (±2 px): each named region present with the given size, regions without
// overlap, no horizontal scroll, and no clipped text outside elements that declare an ellipsis.
export async function checkBoxes(page, regions) {
  const found = await page.evaluate((sel) => {
    const out = {};
    for (const [name, s] of Object.entries(sel)) {
      const el = document.querySelector(s);
      const r = el?.getBoundingClientRect();
      out[name] = r ? { x: r.left, y: r.top, w: r.width, h: r.height } : null;
    }
    const clipped = [];
    for (const el of document.querySelectorAll('body *')) {
      if (!(el instanceof HTMLElement) || !el.offsetParent) continue;
      const st = getComputedStyle(el);
      if (st.textOverflow === 'ellipsis' || st.overflowX === 'visible') continue;
      const text = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
      if (text && el.scrollWidth > el.clientWidth + 1 && (st.overflowX === 'hidden' || st.overflowX === 'clip')) clipped.push(el.className || el.tagName);
    }
    return { boxes: out, scroll: document.documentElement.scrollWidth > window.innerWidth || document.body.scrollWidth > window.innerWidth, clipped };
  }, Object.fromEntries(Object.entries(regions).map(([k, v]) => [k, v.selector])));
  for (const [name, want] of Object.entries(regions)) {
    const got = found.boxes[name];
    assert.ok(got, `region ${name} missing`);
    for (const k of ['x', 'y', 'w', 'h']) if (want[k] !== undefined) assert.ok(Math.abs(got[k] - want[k]) <= 2, `${name}.${k} = ${got[k]}, want ${want[k]}`);
  }
  const names = Object.keys(regions).filter((n) => !regions[n].inside);
  for (let i = 0; i < names.length; i++) {
    for (let j = i + 1; j < names.length; j++) {
      const a = found.boxes[names[i]], b = found.boxes[names[j]];
      const overlap = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > 2 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > 2;
      assert.ok(!overlap, `${names[i]} overlaps ${names[j]}`);
    }
  }
  assert.equal(found.scroll, false, 'horizontal scroll');
  assert.deepEqual(found.clipped, [], 'clipped text');
  return found.boxes;
}
