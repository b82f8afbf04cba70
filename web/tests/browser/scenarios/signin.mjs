// The sign-in card: tab order, checks on the page, the server's refusals, availability, and
// the server URL every request names. Demo backend, and the fake shell where calls must be seen.

import assert from 'node:assert/strict';
import { FakeShell, openWith } from '../harness.mjs';

const root = '#app > [data-phase]';
const SERVER = 'https://chat.test.invalid';
const me = { id: '100', username: 'deniz', displayName: 'Deniz' };

function shell() {
  return new FakeShell({
    set_close_to_tray: null,
    get_update_status: { state: 'idle' },
    'plugin:app|version': '1.2.3',
    'plugin:window|is_maximized': false,
    session_restore: null,
    get_audio_settings: { inputDevice: null, outputDevice: null, echoCancellation: true, noiseSuppression: 'standard', highPass: true, autoGain: true, gate: { mode: 'auto' }, inputGain: 1, outputVolume: 1 },
    list_audio_devices: { inputs: [], outputs: [] },
    get_ptt_binding: null,
  });
}

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el?.id || el?.textContent?.trim() || el?.tagName;
  });

async function tabOrder(page, n) {
  const seen = [await focused(page)];
  for (let i = 1; i < n; i++) {
    await page.keyboard.press('Tab');
    seen.push(await focused(page));
  }
  return seen;
}

const lineOf = (page, field) => page.textContent(`#auth-${field}-line`);
const formError = (page) => page.textContent('form .box.danger').catch(() => null);

export default async function ({ scenario, origin, newPage }) {
  await scenario('tab order, and register adds the e-mail and the repeat', {}, async (page) => {
    await openWith(page, origin);
    await page.waitForSelector(`${root}[data-phase="signedOut"]`);
    await page.focus('#auth-username');
    assert.deepEqual(await tabOrder(page, 4), ['auth-username', 'auth-password', 'Giriş yap', 'Hesabın yok mu? Kayıt ol']);
    await page.keyboard.press('Enter');
    await page.focus('#auth-username');
    assert.deepEqual(await tabOrder(page, 6), ['auth-username', 'auth-email', 'auth-password', 'auth-password2', 'Kayıt ol', 'Zaten hesabın var mı? Giriş yap']);
    assert.equal(await page.getAttribute('#auth-password', 'autocomplete'), 'new-password');
    assert.equal(await lineOf(page, 'username'), '2–32 karakter: harf, rakam, _ . -');
  });

  await scenario('switching modes keeps the values and drops the errors', {}, async (page) => {
    await openWith(page, origin);
    await page.fill('#auth-username', 'deniz');
    await page.fill('#auth-password', 'short');
    await page.click('button[type=submit]');
    assert.equal(await lineOf(page, 'password'), 'Şifre 8–128 karakter olmalı');
    assert.equal(await page.getAttribute('#auth-password', 'aria-invalid'), 'true');
    await page.click('text=Hesabın yok mu? Kayıt ol');
    await page.click('text=Zaten hesabın var mı? Giriş yap');
    assert.equal(await page.inputValue('#auth-username'), 'deniz');
    assert.equal(await page.inputValue('#auth-password'), 'short');
    assert.equal(await lineOf(page, 'password'), '');
    assert.equal(await page.getAttribute('#auth-password', 'aria-invalid'), null);
  });

  await scenario('demo sign-in with Enter opens the first server and channel', {}, async (page) => {
    await openWith(page, origin);
    await page.fill('#auth-username', '  deniz ');
    await page.fill('#auth-password', 'parola123');
    await page.press('#auth-password', 'Enter');
    await page.waitForSelector('button[type=submit][aria-busy=true]', { timeout: 1000 });
    await page.waitForSelector(`${root}[data-phase="ready"]`, { timeout: 10000 });
    const first = await page.evaluate(() => document.querySelector('[data-guild]')?.getAttribute('data-guild'));
    assert.equal(await page.getAttribute(`[data-guild="${first}"]`, 'aria-current'), 'page');
    await page.waitForSelector('.channels .row[aria-current="page"]');
    const rows = await page.$$eval('.channels .row:not(.voice)', (els) => els.map((e) => e.getAttribute('aria-current')));
    assert.equal(rows[0], 'page');
  });

  const fake = shell();
  const { page: own, state } = await newPage();
  await fake.install(own, SERVER);
  const fresh = async () => {
    fake.calls.length = 0;
    await openWith(own, origin);
    await own.waitForSelector(`${root}[data-phase="signedOut"]`);
  };
  const clean = () => assert.deepEqual(state.current.problems.filter((p) => !/Failed to load resource/.test(p)), []);

  await scenario('a 7-character password is refused on the page and nothing is sent', {}, async () => {
    await fresh();
    await own.fill('#auth-username', 'deniz');
    await own.fill('#auth-password', '1234567');
    await own.press('#auth-password', 'Enter');
    assert.equal(await lineOf(own, 'password'), 'Şifre 8–128 karakter olmalı');
    await own.waitForTimeout(100);
    assert.equal(fake.named('login').length, 0);
    clean();
  });

  await scenario('bad user names get the pattern text and no availability call', {}, async () => {
    await fresh();
    fake.answers.check_availability = { username: true, email: null };
    await own.click('text=Hesabın yok mu? Kayıt ol');
    for (const name of ['de niz', 'a'.repeat(33)]) {
      await own.fill('#auth-username', name);
      await own.focus('#auth-email');
      await own.waitForTimeout(50);
      assert.notEqual(await lineOf(own, 'username'), 'Kullanılabilir');
      await own.click('button[type=submit]');
      assert.equal(await lineOf(own, 'username'), 'Kullanıcı adı 2–32 karakter olmalı; harf, rakam, _ . - kullanılabilir');
    }
    assert.equal(fake.named('check_availability').length, 0);
    await own.fill('#auth-username', 'deniz');
    await own.focus('#auth-email');
    await own.waitForSelector('#auth-username-line.ok');
    assert.equal(await lineOf(own, 'username'), 'Kullanılabilir');
    assert.deepEqual(fake.named('check_availability')[0].args, { serverUrl: SERVER, username: 'deniz', email: '' });
    clean();
  });

  await scenario('an availability answer for a changed field is ignored', {}, async () => {
    await fresh();
    let release;
    const gate = new Promise((ok) => (release = ok));
    fake.answers.check_availability = async () => {
      await gate;
      return { username: false, email: null };
    };
    await own.click('text=Hesabın yok mu? Kayıt ol');
    await own.fill('#auth-username', 'alinmis');
    await own.focus('#auth-email');
    await own.fill('#auth-username', 'baska');
    release();
    await own.waitForTimeout(150);
    assert.equal(fake.named('check_availability').length, 1);
    assert.equal(await lineOf(own, 'username'), '2–32 karakter: harf, rakam, _ . -');
    clean();
  });

  await scenario('a taken e-mail refusal shows under the field and as the form error', {}, async () => {
    await fresh();
    fake.answers.check_availability = { username: true, email: true };
    fake.answers.register = { status: 400, body: { code: 40000, message: 'validation', errors: [{ field: 'email', message: 'email already taken' }] } };
    await own.click('text=Hesabın yok mu? Kayıt ol');
    await own.fill('#auth-username', 'deniz');
    await own.fill('#auth-email', 'deniz@ornek.com');
    await own.fill('#auth-password', 'parola123');
    await own.fill('#auth-password2', 'parola123');
    await own.click('button[type=submit]');
    await own.waitForSelector('form .box.danger');
    assert.equal(await lineOf(own, 'email'), 'Bu e-postayla zaten bir hesap var');
    assert.equal((await formError(own)).trim(), 'Bu e-postayla zaten bir hesap var');
    const args = fake.named('register')[0].args;
    assert.deepEqual(args, { serverUrl: SERVER, username: 'deniz', email: 'deniz@ornek.com', password: 'parola123', inviteCode: null });
    clean();
  });

  await scenario('a refused login names the marker server and shows the one form error', {}, async () => {
    await fresh();
    fake.answers.login = { status: 401, body: { code: 40100, message: 'unauthorized' } };
    await own.fill('#auth-username', ' deniz ');
    await own.fill('#auth-password', 'yanlis123');
    await own.press('#auth-password', 'Enter');
    await own.waitForSelector('form .box.danger');
    assert.equal((await formError(own)).trim(), 'Kullanıcı adı, e-posta veya şifre hatalı');
    assert.equal(await lineOf(own, 'username'), '');
    assert.deepEqual(fake.named('login')[0].args, { serverUrl: SERVER, username: 'deniz', password: 'yanlis123' });
    assert.equal(await own.getAttribute('button[type=submit]', 'aria-busy'), null);
    clean();
  });
  await own.close();
}
