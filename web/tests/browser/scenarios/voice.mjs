// The voice panel, statistics popover, voice channel view, stage and share sheet under the
// scripted shell (what the page sends is what is checked), and the stage on the demo.

import assert from 'node:assert/strict';
import { openWith } from '../harness.mjs';
import { ALL, me } from '../world.mjs';
import { SOURCES, ayse, event, openLobby, root, statsHistory, voiceGuild, voiceShell } from '../voice-world.mjs';

const panel = 'section[aria-label="Ses bağlı"]';
const bars = `${panel} .bars`;
const popover = '[role=dialog][aria-label="Bağlantı"]';
const sheet = '[role=dialog]:has(h2:text-matches("Ne paylaşmak istiyorsun\\\\?|Ekranını paylaş"))';
const stage = 'section.stage';

// Waits for something the page sent to the shell.
async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting for the shell to be called');
    await new Promise((r) => setTimeout(r, 20));
  }
}

const viewports = (shell) => shell.named('set_inline_viewport').map((c) => c.args.rect);

export default async function ({ scenario, origin, page, newPage }) {
  page.setDefaultTimeout(8000);
  await page.setViewportSize({ width: 1280, height: 800 });

  await scenario('voice view: tiles by name with marks, streamer footer with the server\'s viewers', {}, async () => {
    const shell = voiceShell(voiceGuild());
    await openLobby(page, origin, shell);
    const names = await page.$$eval('ul.grid > li .nm', (els) => els.map((e) => e.textContent));
    assert.deepEqual(names, ['Ayşe', 'DJ Bot', 'Deniz', 'Mert', 'Zeynep', 'Can'].sort((a, b) => a.localeCompare(b, 'tr-TR')));
    assert.equal(await page.textContent('.voiceview .head .count'), '6 kişi');
    // Self-, server-mute and deafen marks.
    const marks = async (name) => page.$$eval(`ul.grid > li:has(.nm:text-is("${name}")) .mark`, (els) => els.map((e) => e.title));
    assert.deepEqual(await marks('Mert'), ['Mikrofon kapalı', 'Ses kapalı']);
    assert.deepEqual(await marks('Zeynep'), ['Mikrofon kapalı']);
    assert.deepEqual(await marks('Ayşe'), []);
    // Viewers anywhere in the server; the away one dimmed with its tooltip.
    const foot = 'ul.grid > li:has(.nm:text-is("Ayşe")) .foot';
    assert.equal(await page.textContent(`${foot} .wtext`), '3 kişi izliyor');
    assert.deepEqual(await page.$$eval(`${foot} .vface`, (els) => els.map((e) => [e.title, e.classList.contains('away')])), [
      ['Can', false], ['Zeynep', false], ['Ece şu an başka bir pencerede', true],
    ]);
    // Speaking: a ring on the tile, but not for a muted speaker.
    await event(page, 'speaking', { userId: ayse.id, speaking: true });
    await event(page, 'speaking', { userId: '102', speaking: true });
    await page.waitForSelector('ul.grid > li.talking:has(.nm:text-is("Ayşe"))');
    assert.equal(await page.$$eval('ul.grid > li.talking', (els) => els.length), 1);
    // A click opens the user menu at the pointer.
    const tile = await (await page.$('ul.grid > li:has(.nm:text-is("Mert")) .face')).boundingBox();
    await page.mouse.click(tile.x + 40, tile.y + 30);
    const menu = await (await page.waitForSelector('[role=dialog][aria-label="Mert"], [role=menu]')).boundingBox();
    assert.ok(Math.abs(menu.x - (tile.x + 40)) <= 2, JSON.stringify({ menu, tile }));
    await page.keyboard.press('Escape');
  });

  await scenario('not in the channel: Katıl, join-to-watch, and the empty texts', {}, async () => {
    const shell = voiceShell(voiceGuild({ withMe: false }), { join_voice: { status: 500, body: { code: 10007, message: 'no' } } });
    await openLobby(page, origin, shell);
    await page.waitForSelector('.voiceview .head button:text-is("Katıl")');
    assert.ok(await page.$('ul.grid .foot button:text-is("İzlemek için katıl")'));
    assert.equal(await page.$(panel), null);
    await page.click('.list [data-voice="512"] > .row');
    await page.waitForSelector('.voiceview .empty');
    assert.equal(await page.textContent('.voiceview .empty h3'), 'Kanalda kimse yok');
    assert.equal(await page.textContent('.voiceview .empty p'), 'Katılınca seni burada görürler.');
    assert.equal(await page.textContent('.voiceview .head .count'), 'boş');
  });

  await scenario('voice panel: quality, bars, leave; keys on the statistics popover', {}, async () => {
    const shell = voiceShell(voiceGuild());
    await openLobby(page, origin, shell);
    await page.waitForSelector(panel);
    assert.equal(await page.textContent(`${panel} .where`), 'Lobi / Oyun Gecesi');
    for (const s of statsHistory()) await event(page, 'voiceStats', s);
    // The last sample: 26 ms, no loss: good, three bars.
    assert.equal(await page.getAttribute(bars, 'aria-label'), 'Bağlantı iyi, İstanbul · 26 ms, Bağlantı ayrıntılarını göster');
    const lit = () => page.$$eval(`${bars} rect`, (els) => els.filter((e) => e.getAttribute('fill') !== 'var(--bg4)').length);
    assert.equal(await lit(), 3);
    await event(page, 'voiceStats', { rttMs: 61, lossInPct: 0, lossOutPct: 0 });
    await page.waitForFunction((sel) => document.querySelector(sel).getAttribute('aria-label').startsWith('Bağlantı orta'), bars);
    assert.equal(await lit(), 2);
    await event(page, 'voice', { state: 'reconnecting', channelId: '510' });
    await page.waitForFunction((sel) => document.querySelector(sel).textContent === 'Yeniden bağlanıyor…', `${panel} .state`);
    assert.equal(await page.$eval(`${panel} .state`, (e) => e.style.color), 'var(--warn)');
    await event(page, 'voice', { state: 'connected', channelId: '510' });

    // Enter opens, Escape closes, a press within 300 ms does not reopen.
    await page.focus(bars);
    await page.keyboard.press('Enter');
    await page.waitForSelector(popover);
    const pop = await (await page.$(popover)).boundingBox();
    const btn = await (await page.$(bars)).boundingBox();
    assert.ok(Math.abs(pop.y + pop.height - (btn.y - 6)) <= 1 && pop.width === 288, JSON.stringify({ pop, btn }));
    assert.equal(await page.$$eval(`${popover} svg.spark path:not(.dot)`, (els) => els.length) > 0, true);
    await page.keyboard.press('Escape');
    await page.waitForSelector(popover, { state: 'detached' });
    await page.keyboard.press('Enter');
    await page.waitForTimeout(100);
    assert.equal(await page.$(popover), null);
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');
    await page.waitForSelector(popover);
    // A click on the bars while open closes it and does not reopen it.
    await page.click(bars);
    await page.waitForTimeout(150);
    assert.equal(await page.$(popover), null);

    // The details flag is kept.
    await page.waitForTimeout(300);
    await page.click(bars);
    await page.click(`${popover} .more`);
    await page.waitForSelector(`${popover} .foot`);
    assert.equal(await page.evaluate(() => localStorage.getItem('zun.stats.details')), '1');

    await page.keyboard.press('Escape');
    await page.click(`${panel} button[aria-label="Bağlantıyı kes"]`);
    await until(() => shell.named('leave_voice').length === 1);
  });

  await scenario('share button needs STREAM; sharing box with figures, limitation and audio warning', {}, async () => {
    const noStream = (bits) => (BigInt(bits) & ~(1n << 10n) & ~(1n << 24n)).toString();
    let shell = voiceShell(voiceGuild({ perms: noStream(ALL) }));
    await openLobby(page, origin, shell);
    const share = `${panel} button:has-text("Ekran paylaş")`;
    assert.equal(await page.isDisabled(share), true);
    assert.equal(await page.getAttribute(`${panel} .sharebtn`, 'title'), 'Bunun için iznin yok');

    shell = voiceShell(voiceGuild(), { start_screen_share: { width: 1920, height: 1080, audio: false } });
    await openLobby(page, origin, shell);
    await page.click(share);
    await page.click(`${sheet} .source >> nth=0`);
    await page.click(`${sheet} button:text-is("Paylaşmaya başla")`);
    await page.waitForSelector(`${panel} .sharing`);
    assert.equal(await page.textContent(`${panel} .size`), '1920×1080');
    await page.waitForSelector(`${panel} .warnline:text-is("Yayın sesi alınamadı")`);
    await event(page, 'voiceStats', { rttMs: 20, shareOut: { fps: 29.6, kbps: 3950, targetKbps: 4500, limitation: 'cpu', encoder: 'H.264 (yazılım)' } });
    await page.waitForSelector(`${panel} .out`);
    assert.deepEqual(await page.$$eval(`${panel} .out > span`, (els) => els.map((e) => e.textContent)), ['1920×1080', '30 fps · 4,0/4,5 Mbit', 'İşlemci yetmiyor']);
    assert.equal(await page.getAttribute(`${panel} .out`, 'title'), 'H.264 (yazılım)');
    await page.click(`${panel} button:text-is("Paylaşımı durdur")`);
    await page.waitForSelector(`${panel} .sharing`, { state: 'detached' });
    assert.equal(shell.named('stop_screen_share').length, 1);
  });

  await scenario('share sheet: sources, thumbnails, locks with their tooltips, stored choices, what is sent', {}, async () => {
    const shell = voiceShell(voiceGuild({ plan: 'pro' }), {
      share_preview: ({ args }) => (args.sourceId === 'win-2' ? { status: 500, body: { code: 10005, message: 'capture failed' } } : 'data:image/gif;base64,R0lGODlhAQABAAAAACw='),
    });
    await openLobby(page, origin, shell, { 'zun.sharePrefs': JSON.stringify({ resolution: '1440p', fps: 60, audio: 'app', cursor: false }) });
    await page.click(`${panel} button:has-text("Ekran paylaş")`);
    await page.waitForSelector(`${sheet} .source`);
    assert.equal(shell.named('list_share_sources').length, 1);
    assert.equal(await page.getAttribute(`${sheet} [role=radio]:text-is("Uygulamalar")`, 'aria-checked'), 'true');
    // Windows shown first; the failed one shows the window icon.
    await page.locator(`${sheet} .source img`).nth(1).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.source .thumb svg').length === 1);
    assert.deepEqual(shell.named('share_preview').slice(0, 3).map((c) => c.args.sourceId), ['win-1', 'win-2', 'win-3']);
    assert.equal(await page.$$eval(`${sheet} .source:has-text("Müzik") img`, (e) => e.length), 0);
    assert.deepEqual(await page.$$eval(`${sheet} .sname`, (els) => els.map((e) => e.textContent)), ['Harita Editörü', 'Müzik', 'notlar.exe']);
    await page.click(`${sheet} [role=radio]:text-is("Ekranlar")`);
    assert.deepEqual(await page.$$eval(`${sheet} .sdetail`, (els) => els.map((e) => e.textContent)), ['Ana ekran · 2560×1440', '1920×1080']);
    await page.click(`${sheet} .source >> nth=0`);
    await page.waitForSelector(`${sheet} h2:text-is("Ekranını paylaş")`);

    // The stored 1440p is locked in "pro" (server cap), so the choice is back at auto, 60 at 30.
    const opt = (label) => page.locator(`${sheet} [role=radio]`, { hasText: new RegExp(`^${label}$`) });
    assert.equal(await opt('Otomatik').getAttribute('aria-checked'), 'true');
    assert.equal(await opt('30').getAttribute('aria-checked'), 'true');
    assert.equal(await opt('1440p').getAttribute('title'), 'Yeni sunucuya geçince açılacak');
    assert.equal(await opt('60').getAttribute('title'), 'Yeni sunucuya geçince açılacak');
    // A screen shows the stored app audio as the whole system, and has no app audio choice.
    assert.equal(await opt('Tüm sistem sesi').getAttribute('aria-checked'), 'true');
    assert.equal(await opt('Uygulama sesi').count(), 0);
    // Arrow keys pass over the locked choices.
    await opt('Otomatik').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await opt('1080p').getAttribute('aria-checked'), 'true');
    await page.keyboard.press('ArrowRight');
    assert.equal(await opt('Otomatik').getAttribute('aria-checked'), 'true');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await opt('1080p').getAttribute('aria-checked'), 'true');
    await page.click(`${sheet} button:text-is("Paylaşmaya başla")`);
    await page.waitForSelector(sheet, { state: 'detached' });
    assert.deepEqual(shell.named('start_screen_share').map((c) => c.args), [
      { sourceId: 'screen-1', kind: 'screen', resolution: '1080p', fps: 30, content: 'motion', cursor: false, audio: 'system' },
    ]);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zun.sharePrefs'))), {
      resolution: '1080p', fps: 30, content: 'motion', cursor: false, audio: 'app',
    });
  });

  await scenario('share sheet on a free server: plan tooltip, no window source, limit reached', {}, async () => {
    const states = voiceGuild().voiceStates.map((v) => (v.userId === '106' ? { ...v, streaming: true } : { ...v, streaming: false }));
    const shell = voiceShell(voiceGuild({ plan: 'free', states }), { list_share_sources: SOURCES.filter((s) => s.kind === 'screen') });
    await openLobby(page, origin, shell);
    await page.click(`${panel} button:has-text("Ekran paylaş")`);
    await page.waitForSelector(`${sheet} .source`);
    assert.equal(await page.getAttribute(`${sheet} [role=radio]:text-is("Ekranlar")`, 'aria-checked'), 'true');
    await page.click(`${sheet} .source >> nth=1`);
    const opt = (label) => page.locator(`${sheet} [role=radio]`, { hasText: new RegExp(`^${label}$`) });
    assert.equal(await opt('1080p').getAttribute('title'), 'Sunucunun planı bu seçeneğe izin vermiyor');
    assert.deepEqual(await page.$$eval(`${sheet} [role=radio]:not([aria-disabled])`, (els) => els.map((e) => e.textContent.trim())), [
      'Otomatik', '720p', '15', '30', 'Ses yok', 'Tüm sistem sesi',
    ]);
    // Selin streams in another channel of this server: the one free stream is taken.
    await page.click(`${sheet} button:text-is("Paylaşmaya başla")`);
    await page.waitForSelector('text=Ücretsiz paketinde aynı anda 1 yayın yapılabilir. Biri yayını kapatınca tekrar dene.');
    assert.equal(shell.named('start_screen_share').length, 0);
    assert.ok(await page.$(sheet));
  });

  await scenario('share sheet: a failed listing shows its text; the permission code adds the settings button', {}, async () => {
    let shell = voiceShell(voiceGuild(), { list_share_sources: { status: 500, body: { code: 10005, message: 'x' } } });
    await openLobby(page, origin, shell);
    await page.click(`${panel} button:has-text("Ekran paylaş")`);
    await page.waitForSelector(`${sheet} .failed`);
    assert.equal(await page.$(`${sheet} .failed button`), null);
    shell = voiceShell(voiceGuild(), { list_share_sources: { status: 500, body: { code: 10102, message: 'no permission' } } });
    await openLobby(page, origin, shell);
    await page.click(`${panel} button:has-text("Ekran paylaş")`);
    await page.waitForSelector(`${sheet} .failed button:text-is("Sistem Ayarlarını aç")`);
    assert.match(await page.textContent(`${sheet} .failed p`), /^Ekran paylaşmak için macOS'in Zun'ya ekran kaydı izni vermesi gerekiyor\./);
    await page.click(`${sheet} .failed button`);
    await until(() => shell.named('request_permission').length > 0);
    assert.deepEqual(shell.named('request_permission').map((c) => c.args), [{ kind: 'screen' }]);
  });

  await scenario('stage: device-pixel rectangle, resize, overlays on focus, full screen and Escape, null on unmount', {}, async () => {
    const shell = voiceShell(voiceGuild());
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1.25, mobile: false });
    try {
      await openLobby(page, origin, shell);
      await page.click('ul.grid > li:has(.nm:text-is("Ayşe")) .foot button:text-is("İzle")');
      await page.waitForSelector(stage);
      assert.deepEqual(shell.named('watch_stream').map((c) => c.args), [{ userId: ayse.id, popout: false }]);
      assert.equal(await page.getAttribute(stage, 'aria-label'), 'Ayşe yayını');
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-underlay')), true);
      assert.deepEqual(await page.$$eval('ul.strip .chipname', (els) => els.map((e) => e.textContent)).then((l) => l.length), 6);
      // Fix the stage at 800×450 CSS pixels: at 1.25 it reports 1000×563.
      await page.addStyleTag({ content: 'section.stage{flex:none!important;width:800px!important;height:450px!important}' });
      await page.waitForTimeout(100);
      const box = await page.$eval(stage, (e) => e.getBoundingClientRect().toJSON());
      const last = () => viewports(shell).at(-1);
      assert.deepEqual(last(), { x: Math.round(box.left * 1.25), y: Math.round(box.top * 1.25), width: 1000, height: 563 });
      // A window resize that moves nothing in size still sends a new rectangle when it moves.
      const before = viewports(shell).length;
      await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1100, height: 760, deviceScaleFactor: 1.25, mobile: false });
      await until(() => viewports(shell).length > before);
      const moved = await page.$eval(stage, (e) => e.getBoundingClientRect().toJSON());
      assert.deepEqual(last(), { x: Math.round(moved.left * 1.25), y: Math.round(moved.top * 1.25), width: 1000, height: 563 });

      // Overlays on keyboard focus.
      await page.mouse.move(2, 2);
      await page.waitForFunction((s) => getComputedStyle(document.querySelector(`${s} .tools`)).opacity === '0', stage);
      await page.focus(stage);
      await page.waitForFunction((s) => getComputedStyle(document.querySelector(`${s} .tools`)).opacity === '1', stage);
      // Stream figures while the sample has them.
      await event(page, 'voiceStats', { rttMs: 20, streamIn: { fps: 59.7, width: 1920, height: 1080, kbps: 6200, lossPct: 0.25, freezes: 2 } });
      assert.equal(await page.textContent(`${stage} .figures`), '60 fps · 1920×1080 · 6,2 Mbit · kayıp %0,3 · donma 2');

      // Full screen: the stage alone, no title bar; Escape leaves it.
      await page.click(`${stage} button[aria-label="Tam ekran"]`);
      await page.waitForSelector('.titlebar', { state: 'detached' });
      assert.equal(await page.$('.rail'), null);
      assert.deepEqual(shell.named('set_fullscreen').map((c) => c.args.enabled), [true]);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.titlebar');
      assert.deepEqual(shell.named('set_fullscreen').map((c) => c.args.enabled), [true, false]);

      // Stop watching: the stage goes, null is the last report, the page is opaque again.
      await page.focus(stage);
      await page.click(`${stage} button[aria-label="İzlemeyi bırak"]`);
      await page.waitForSelector(stage, { state: 'detached' });
      await page.waitForTimeout(100);
      assert.equal(last(), null);
      assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-underlay')), false);
      const count = viewports(shell).length;
      await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 1.25, mobile: false });
      await page.waitForTimeout(200);
      assert.equal(viewports(shell).length, count, 'no viewport after unmount');
      assert.deepEqual(shell.named('stop_watching').map((c) => c.args), [{ userId: ayse.id }]);
    } finally {
      await cdp.send('Emulation.clearDeviceMetricsOverride');
      await cdp.detach();
    }
  });

  await scenario('stage: leaving the view parks it (null, attribute gone); pop-out hides it', {}, async () => {
    const shell = voiceShell(voiceGuild());
    await openLobby(page, origin, shell);
    await page.click('ul.grid > li:has(.nm:text-is("Ayşe")) .foot button:text-is("İzle")');
    await page.waitForSelector(stage);
    await page.click('.list button:has-text("genel")');
    await page.waitForSelector(stage, { state: 'detached' });
    assert.equal(viewports(shell).at(-1), null);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-underlay')), false);
    await page.click('.list [data-voice="510"] > .row');
    await page.waitForSelector(stage);
    await page.focus(stage);
    await page.click(`${stage} button[aria-label="Ayrı pencerede aç"]`);
    await page.waitForSelector(stage, { state: 'detached' });
    assert.deepEqual(shell.named('open_stream_window').map((c) => c.args), [{ userId: ayse.id }]);
    assert.equal(viewports(shell).at(-1), null);
  });

  // A page of its own: the scripted shell's start script stays on the page it was put on.
  const demo = await newPage();
  await scenario('demo: a stream on the stage shows the placeholder and reports nothing', {}, async () => {
    const page = demo.page;
    page.setDefaultTimeout(8000);
    await page.setViewportSize({ width: 1280, height: 800 });
    const ipc = [];
    await page.route(/\/__ipc\//, (route) => {
      ipc.push(route.request().url());
      return route.abort();
    });
    await openWith(page, origin, { 'zun.mock.session': JSON.stringify({ username: 'deniz', serverUrl: 'http://127.0.0.1:9' }) });
    await page.waitForSelector(`${root}[data-phase="ready"]`);
    // The busiest channel is full: make room by moving one member out, then join it.
    const lobby = '.list .vblock:has(.row[aria-label^="Lobi"])';
    await page.click(`${lobby} li:has-text("Ayşe") button >> nth=0`);
    await page.click('button:has-text("Kanala taşı")');
    await page.click('button.sub:has-text("Sohbet")');
    await page.waitForFunction((s) => !document.querySelector(`${s} > .row`).disabled, lobby);
    await page.click(`${lobby} > .row`);
    await page.waitForSelector(panel);
    await page.waitForSelector('ul.grid .foot button:text-is("İzle")');
    await page.click('ul.grid .foot button:text-is("İzle")');
    await page.waitForSelector(`${stage} .demo:text-is("Demo: yayın burada oynar")`);
    await page.waitForTimeout(300);
    assert.deepEqual(ipc, []);
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute('data-underlay')), false);
    assert.equal(await page.$$eval('ul.strip > li', (els) => els.length), 5);
    assert.deepEqual(demo.state.current.problems, []);
    void me;
  });
  await demo.page.close();
}
