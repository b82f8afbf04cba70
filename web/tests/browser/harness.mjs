// Shared by the browser scenarios: serves the built page on 127.0.0.1 under the production
// policy, drives Debian's chromium, and fails a case on any console error, policy violation
// or request outside the page. A scripted fake shell stands in for the desktop shell.

import { decodePng } from './look.mjs';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, normalize, resolve, sep } from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.woff2': 'font/woff2' };

function startServer(dist, policy) {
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

// The colour of one pixel of a screenshot, as "#RRGGBB".
export function pixelAt(png, x, y) {
  const { width, data } = decodePng(png);
  const at = (y * width + x) * 4;
  return '#' + [...data.subarray(at, at + 3)].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase();
}

// A desktop shell for the page: answers /__ipc/<name> from a table and records every call.
// `answers[name]` is a value, or a function of the request ({ args, body, headers }) giving
// a value; a value of the form { status, body } is sent as it is. Unknown commands answer
// 404 with the shell's text for them.
export class FakeShell {
  constructor(answers = {}) {
    this.answers = answers;
    this.calls = [];
  }

  async install(page, serverUrl = 'https://chat.test.invalid') {
    await page.route(/\/__ipc\//, async (route) => {
      const req = route.request();
      const url = new URL(req.url());
      const name = decodeURIComponent(url.pathname.slice('/__ipc/'.length));
      const headers = req.headers();
      const buffer = req.postDataBuffer() ?? Buffer.alloc(0);
      const json = (headers['content-type'] ?? '').startsWith('application/json');
      const call = { name, method: req.method(), headers, body: buffer, args: json && buffer.length ? JSON.parse(buffer.toString('utf8')) : null };
      this.calls.push(call);
      let answer = Object.prototype.hasOwnProperty.call(this.answers, name) ? this.answers[name] : undefined;
      if (typeof answer === 'function') answer = await answer(call);
      if (answer === undefined && !Object.prototype.hasOwnProperty.call(this.answers, name)) {
        answer = { status: 404, body: `Command ${name} not found` };
      }
      const framed = answer && typeof answer === 'object' && 'status' in answer && 'body' in answer ? answer : { status: 200, body: answer ?? null };
      await route.fulfill({ status: framed.status, contentType: 'application/json', body: JSON.stringify(framed.body) });
    });
    // Only for this page: set before any of the page's own scripts run.
    await page.addInitScript((url) => {
      window.__ZUN_SHELL__ = Object.freeze({ serverUrl: url });
    }, serverUrl);
  }

  named(name) {
    return this.calls.filter((c) => c.name === name);
  }

  // Delivers an event the way the shell does: one call of the page's global function.
  static emit(page, name, payload) {
    return page.evaluate(([n, p]) => window.__zunEvent(n, p), [name, payload]);
  }
}

export async function runScenarios(files, { dist, policy }) {
  if (!existsSync(join(dist, 'index.html'))) {
    console.error(`no built page in ${dist}`);
    return 1;
  }
  if (!policy) console.warn('no policy file given: serving without one is not what the shell does');
  const server = await startServer(dist, policy);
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
  const context = await browser.newContext({ viewport: { width: 800, height: 500 } });
  let failures = 0;
  let passed = 0;

  // One page per scenario file (a new browser context costs seconds); each case resets
  // the routes and the colour scheme, and stores what it needs. `problems` collects what
  // must never happen.
  async function newPage() {
    const page = await context.newPage();
    const state = { current: { options: {}, problems: [] } };
    page.on('console', (msg) => {
      if (msg.type() !== 'error') return;
      const { options, problems } = state.current;
      if (options.allowLoadFailures && /Failed to load resource|ERR_FAILED/.test(msg.text())) return;
      if (options.expectViolation && /Content Security Policy/.test(msg.text())) return;
      // A command the shell refuses answers with an error status, which chromium logs; the
      // page handles it as a value (admin_overview is refused at every non-admin sign-in).
      if (/Failed to load resource/.test(msg.text()) && new URL(msg.location().url, origin).pathname.startsWith('/__ipc/')) return;
      problems.push(`console error: ${msg.text()}`);
    });
    page.on('pageerror', (err) => state.current.problems.push(`page error: ${err.message}`));
    page.on('request', (req) => {
      // blob: addresses of the page's own origin are the page's own memory.
      if (!req.url().startsWith(origin + '/') && !req.url().startsWith('data:') && !req.url().startsWith(`blob:${origin}/`)) state.current.problems.push(`request outside the page: ${req.url()}`);
    });
    await page.exposeBinding('__zunViolation', (_src, text) => state.current.problems.push(`policy violation: ${text}`));
    await page.addInitScript(() => {
      document.addEventListener('securitypolicyviolation', (e) => {
        if (!window.__zunExpectViolation) window.__zunViolation(`${e.violatedDirective} ${e.blockedURI}`);
        else window.__zunSawViolation = e.violatedDirective;
      });
    });
    return { page, state };
  }

  try {
    for (const file of files) {
      const { page, state } = await newPage();
      const scenario = async (name, options, body) => {
        const started = Date.now();
        state.current = { options, problems: [] };
        try {
          await page.unrouteAll();
          await page.emulateMedia({ colorScheme: options.scheme ?? 'dark' });
          await body(page);
          await page.waitForTimeout(20);
          assert.deepEqual(state.current.problems, []);
          passed++;
          console.log(`ok - ${name} (${Date.now() - started} ms)`);
        } catch (err) {
          failures++;
          console.log(`not ok - ${name}\n  ${String(err?.stack ?? err).split('\n').join('\n  ')}`);
        }
      };
      const mod = await import(file);
      await mod.default({ scenario, page, origin, policy, newPage });
      await page.close();
    }
  } finally {
    await context.close();
    await browser.close();
    server.close();
  }
  console.log(`${passed} passed, ${failures} failed`);
  return failures ? 1 : 0;
}

// Opens the page with local storage set as given (null: empty).
export async function openWith(page, origin, entries = {}, { blockBundle = false, path = '/' } = {}) {
  if (blockBundle) await page.route(/\/assets\/index-.*\.(js|css)$/, (route) => route.abort());
  await page.goto(origin + '/boot.js');
  await page.evaluate((all) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(all)) if (v !== null) localStorage.setItem(k, v);
  }, entries);
  return page.goto(origin + path);
}
