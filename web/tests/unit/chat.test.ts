import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mergeMessage, type MessageRow } from '../../src/lib/state/chat.svelte';
import { seededRandom } from '../../src/lib/bridge/demo/env';
import type { Message, Snapshot } from '../../src/lib/types';
import { T0, guild, makeStores, message, scriptedBackend, settle, snapshot, textId, user, voiceId, type Scripted } from './helpers';

let s: Scripted;
let st: ReturnType<typeof makeStores>;
const me = user(1);
const other = user(2);

async function signedIn(snap: Snapshot = snapshot([guild(1, 5)])): Promise<void> {
  s.answer('sessionRestore', () => me);
  s.answer('getSnapshot', () => structuredClone(snap));
  s.answer('listMessages', () => []);
  s.answer('getUserVolumes', () => ({}));
  s.answer('adminOverview', () => Promise.reject({ code: 40300, message: 'forbidden' }));
  await st.chat.start();
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  s = scriptedBackend();
  st = makeStores(s.backend);
});

afterEach(() => {
  vi.useRealTimers();
});

const rows = (channelId = textId(1)) => st.chat.peekLog(channelId).items;

describe('start', () => {
  it('shows itself signed out and sets the fatal notice without a core', async () => {
    s.answer('sessionRestore', () => Promise.reject('Command session_restore not found'));
    await st.chat.start();
    expect(st.chat.phase).toBe('signedOut');
    expect(st.chat.fatal?.startsWith('Zun çekirdeği bu sürümde henüz bağlı değil.')).toBe(true);
  });

  it('loads the snapshot, selects the first text channel and opens it', async () => {
    await signedIn();
    expect(st.chat.phase).toBe('ready');
    expect(st.ui.activeChannelId).toBe(textId(1));
    expect(s.named('listMessages')).toEqual([[textId(1), null, 50]]);
    expect(st.chat.peekLog(textId(1)).status).toBe('ready');
    expect(st.chat.isAdmin).toBe(false);
  });

  it('waits for the connected snapshot on a first load', async () => {
    const first = snapshot([guild(1, 5)], { connection: { state: 'connecting' } });
    s.answer('sessionRestore', () => me);
    s.answer('getSnapshot', () => structuredClone(first));
    const started = st.chat.start();
    await settle();
    expect(st.chat.phase).toBe('loading');
    s.emit({ type: 'snapshot', data: snapshot([guild(1, 5), guild(2, 3)]) });
    await started;
    expect(st.chat.phase).toBe('ready');
    expect(st.chat.guilds).toHaveLength(2);
  });

  it('drops a snapshot answer that arrives after sign-out', async () => {
    let answer!: (s: Snapshot) => void;
    s.answer('sessionRestore', () => me);
    s.answer('getSnapshot', () => new Promise((ok) => (answer = ok)));
    const started = st.chat.start();
    await settle();
    s.answer('logout', () => undefined);
    await st.chat.logout();
    answer(snapshot([guild(1, 5)]));
    await started;
    expect(st.chat.phase).toBe('signedOut');
    expect(st.chat.me).toBeNull();
    expect(st.chat.guilds).toEqual([]);
  });
});

describe('sending', () => {
  beforeEach(() => signedIn());

  it('applies an ack that came before the answer once the nonce is known', async () => {
    let answer!: (v: { nonce: string }) => void;
    s.answer('sendMessage', () => new Promise((ok) => (answer = ok)));
    const sending = st.chat.sendMessage(textId(1), 'selam');
    await settle();
    expect(rows().map((r) => r.state)).toEqual(['pending']);
    const sent = message(textId(1), me.id, { content: 'selam', nonce: 'N1' });
    s.emit({ type: 'messageAck', data: { nonce: 'N1', message: sent } });
    expect(rows().map((r) => r.state)).toEqual(['pending']);
    answer({ nonce: 'N1' });
    await sending;
    expect(rows().map((r) => [r.state, r.key])).toEqual([['sent', sent.id]]);
  });

  it("keeps one row when the gateway's copy comes before the ack", async () => {
    s.answer('sendMessage', () => ({ nonce: 'N2' }));
    await st.chat.sendMessage(textId(1), 'selam');
    const sent = message(textId(1), me.id, { content: 'selam', nonce: 'N2' });
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: sent } });
    s.emit({ type: 'messageAck', data: { nonce: 'N2', message: sent } });
    expect(rows().map((r) => [r.state, r.key])).toEqual([['sent', sent.id]]);
  });

  it("drops the pending row when the gateway's copy came before the answer", async () => {
    let answer!: (v: { nonce: string }) => void;
    s.answer('sendMessage', () => new Promise((ok) => (answer = ok)));
    const sending = st.chat.sendMessage(textId(1), 'selam');
    await settle();
    const sent = message(textId(1), me.id, { content: 'selam', nonce: 'N3' });
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: sent } });
    answer({ nonce: 'N3' });
    await sending;
    s.emit({ type: 'messageAck', data: { nonce: 'N3', message: sent } });
    expect(rows().map((r) => r.key)).toEqual([sent.id]);
  });

  it('marks a failure and resends a failed row without a nonce', async () => {
    s.answer('sendMessage', () => Promise.reject({ code: 40000, message: 'invalid' }));
    await st.chat.sendMessage(textId(1), 'selam');
    expect(rows()[0]).toMatchObject({ state: 'failed', error: { code: 40000 } });
    s.answer('sendMessage', () => ({ nonce: 'N4' }));
    await st.chat.retryMessage(textId(1), rows()[0].key);
    expect(rows().map((r) => [r.state, r.nonce])).toEqual([['pending', 'N4']]);
  });

  it('keeps the invariant over random sends, answers, outcomes and copies', async () => {
    const random = seededRandom(3);
    const channel = textId(1);
    const answers: { nonce: string; resolve: () => void }[] = [];
    const known = new Map<string, Message>();
    let n = 0;
    s.answer('sendMessage', () => {
      const nonce = `R${n++}`;
      return new Promise((ok) => answers.push({ nonce, resolve: () => ok({ nonce }) }));
    });
    s.answer('retryMessage', () => undefined);
    const flight: Promise<void>[] = [];
    const outcomes: string[] = [];
    for (let step = 0; step < 200; step++) {
      const r = random();
      if (r < 0.3) flight.push(st.chat.sendMessage(channel, `m${step}`));
      else if (r < 0.5 && answers.length) answers.splice(Math.floor(random() * answers.length), 1)[0].resolve();
      else if (r < 0.9 && n > 0) {
        const nonce = `R${Math.floor(random() * n)}`;
        const kind = random();
        if (kind < 0.5) {
          const m = known.get(nonce) ?? message(channel, me.id, { content: nonce, nonce });
          known.set(nonce, m);
          s.emit({ type: 'messageAck', data: { nonce, message: m } });
          outcomes.push(nonce);
        } else if (kind < 0.8) {
          const m = known.get(nonce) ?? message(channel, me.id, { content: nonce, nonce });
          known.set(nonce, m);
          s.emit({ type: 'gateway', data: { t: 'messageCreate', d: m } });
        } else if (!known.has(nonce)) {
          s.emit({ type: 'messageFailed', data: { nonce, error: { code: 50000, message: 'x' } } });
        }
      } else {
        const failed = rows(channel).find((x) => x.state === 'failed');
        if (failed) flight.push(st.chat.retryMessage(channel, failed.key));
      }
      await settle(3);
      checkInvariant(rows(channel));
    }
    for (const a of answers.splice(0)) a.resolve();
    await Promise.all(flight);
    checkInvariant(rows(channel));
    // Every delivered message shows exactly once, and nothing delivered is still pending.
    const keys = rows(channel).map((r) => r.key);
    expect(known.size).toBeGreaterThan(10);
    expect(rows(channel).some((r) => r.state !== 'sent')).toBe(true);
    for (const m of known.values()) expect(keys.filter((k) => k === m.id)).toHaveLength(1);
    for (const r of rows(channel)) if (r.state !== 'sent' && r.nonce) expect(known.has(r.nonce)).toBe(false);
  });
});

function checkInvariant(list: readonly MessageRow[]): void {
  const firstUnsent = list.findIndex((r) => r.state !== 'sent');
  const sent = firstUnsent < 0 ? list : list.slice(0, firstUnsent);
  const rest = firstUnsent < 0 ? [] : list.slice(firstUnsent);
  expect(rest.every((r) => r.state !== 'sent')).toBe(true);
  for (let i = 1; i < sent.length; i++) expect(BigInt(sent[i - 1].key) < BigInt(sent[i].key)).toBe(true);
  const localKeys = rest.map((r) => Number(r.key.slice('local:'.length)));
  expect([...localKeys].sort((a, b) => a - b)).toEqual(localKeys);
  expect(new Set(list.map((r) => r.key)).size).toBe(list.length);
  const nonces = list.filter((r) => r.nonce).map((r) => r.nonce);
  expect(new Set(nonces).size).toBe(nonces.length);
}

describe('history', () => {
  it('trims a long log to 200 sent rows and has more again', async () => {
    const history = Array.from({ length: 250 }, () => message(textId(1), other.id));
    await signedIn();
    const log = st.chat.logFor(textId(1));
    for (const m of history) log.items = mergeMessage(log.items, m);
    log.hasMore = false;
    st.chat.trimLog(textId(1));
    expect(log.items).toHaveLength(200);
    expect(log.items[0].key).toBe(history[50].id);
    expect(log.hasMore).toBe(true);
  });

  it('loads an errored log again but a ready one never', async () => {
    s.answer('sessionRestore', () => me);
    s.answer('getSnapshot', () => snapshot([guild(1, 5)]));
    s.answer('listMessages', () => Promise.reject({ code: 10001, message: '' }));
    await st.chat.start();
    await settle();
    expect(st.chat.peekLog(textId(1)).status).toBe('error');
    s.answer('listMessages', () => [message(textId(1), other.id)]);
    await st.chat.openChannel(textId(1));
    await st.chat.openChannel(textId(1));
    expect(s.named('listMessages')).toHaveLength(2);
    expect(st.chat.peekLog(textId(1)).hasMore).toBe(false);
  });
});

describe('presence', () => {
  beforeEach(() => signedIn());
  it.each([
    [[{ status: 'idle', version: 5 }, { status: 'online', version: 4 }], 'idle'],
    [[{ status: 'idle', version: 5 }, { status: 'doNotDisturb', version: 5 }], 'doNotDisturb'],
    [[{ status: 'idle', version: 1 }, { status: 'online' }], 'idle'],
    [[{ status: 'idle' }, { status: 'online', version: 0 }], 'online'],
  ] as [{ status: string; version?: number }[], string][])('%j gives %s', (updates, expected) => {
    for (const u of updates) s.emit({ type: 'gateway', data: { t: 'presenceUpdate', d: { userId: other.id, ...u } } });
    expect(st.chat.presenceOf(other.id)).toBe(expected);
  });

  it('fills unlisted members as offline with the guild version', async () => {
    const g = guild(3, 4, { presences: [{ userId: user(2).id, status: 'online', version: 7, platforms: ['ios', 'beos'] }], presenceVersion: 7 });
    s.emit({ type: 'guild', data: g });
    expect(st.chat.presenceOf(user(2).id)).toBe('online');
    expect(st.chat.onlyOnMobile(user(2).id)).toBe(true);
    expect(st.chat.presenceOf(user(3).id)).toBe('offline');
    expect(st.chat.presenceVersions.get(user(3).id)).toBe(7);
  });
});

describe('typing', () => {
  beforeEach(() => signedIn());
  it('expires an indicator after 8 s and stops sweeping', async () => {
    s.emit({ type: 'gateway', data: { t: 'typingStart', d: { channelId: textId(1), userId: other.id } } });
    s.emit({ type: 'gateway', data: { t: 'typingStart', d: { channelId: textId(1), userId: me.id } } });
    expect(st.chat.typingIn(textId(1))).toEqual([other.id]);
    vi.advanceTimersByTime(7900);
    expect(st.chat.typingIn(textId(1))).toEqual([other.id]);
    vi.advanceTimersByTime(1100);
    expect(st.chat.typingIn(textId(1))).toEqual([]);
    expect(st.chat.typing.size).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('sends the own notice at most once per 7 s, and again after a send', async () => {
    s.answer('sendMessage', () => ({ nonce: 'T1' }));
    st.chat.notifyTyping(textId(1));
    vi.advanceTimersByTime(6900);
    st.chat.notifyTyping(textId(1));
    expect(s.named('sendTyping')).toHaveLength(1);
    vi.advanceTimersByTime(100);
    st.chat.notifyTyping(textId(1));
    expect(s.named('sendTyping')).toHaveLength(2);
    await st.chat.sendMessage(textId(1), 'x');
    st.chat.notifyTyping(textId(1));
    expect(s.named('sendTyping')).toHaveLength(3);
  });

  it('drops the indicator when the author sends', async () => {
    s.emit({ type: 'gateway', data: { t: 'typingStart', d: { channelId: textId(1), userId: other.id } } });
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: message(textId(1), other.id) } });
    expect(st.chat.typingIn(textId(1))).toEqual([]);
  });
});

describe('voice', () => {
  beforeEach(() => signedIn());

  it('sends a volume 60 ms after the last change', async () => {
    for (let i = 0; i < 5; i++) {
      st.chat.setVoiceVolume(other.id, 0.5 + i * 0.1);
      vi.advanceTimersByTime(40);
    }
    expect(s.named('setUserVolume')).toEqual([]);
    expect(st.chat.volumeOf(other.id).voice).toBeCloseTo(0.9);
    vi.advanceTimersByTime(20);
    expect(s.named('setUserVolume')).toEqual([[other.id, 0.9]]);
    st.chat.setStreamVolume(other.id, 5);
    vi.advanceTimersByTime(60);
    expect(s.named('setStreamVolume')).toEqual([[other.id, 2]]);
  });

  it.each([
    [true, true],
    [false, false],
  ])('deafen and undeafen with mute %s leaves mute %s', async (muted, after) => {
    if (muted) st.chat.toggleMute();
    st.chat.toggleDeaf();
    expect([st.chat.selfMute, st.chat.selfDeaf]).toEqual([true, true]);
    st.chat.toggleDeaf();
    await settle();
    expect([st.chat.selfMute, st.chat.selfDeaf]).toEqual([after, false]);
    expect(s.named('setSelfMute').at(-1)).toEqual([after]);
  });

  it('restores the previous voice state when a join fails', async () => {
    s.answer('joinVoice', () => Promise.reject({ code: 40301, message: 'channel full', key: 'maxUsers' }));
    await st.chat.joinVoice('555');
    expect(st.chat.voice).toEqual({ state: 'idle', channelId: null });
    expect(st.toasts.items.at(-1)).toMatchObject({ text: 'Ses kanalına bağlanılamadı', detail: 'Sunucunun planı buna izin vermiyor' });
  });
});

describe('session end', () => {
  it('ends the session on 40100 with nothing of it left', async () => {
    await signedIn();
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: message('999', other.id) } });
    st.chat.setVoiceVolume(other.id, 0.3);
    expect(st.chat.unread.size).toBe(1);
    s.emit({ type: 'error', data: { code: 40100, message: 'unauthorized' } });
    expect(st.chat.phase).toBe('signedOut');
    expect(st.chat.logs.size).toBe(0);
    expect(st.chat.unread.size).toBe(0);
    expect(st.chat.volumes.size).toBe(0);
    expect(st.toasts.items.at(-1)?.text).toBe('Oturumunun süresi doldu, tekrar giriş yap');
    vi.advanceTimersByTime(100);
    expect(s.named('setUserVolume')).toEqual([]);
  });

  it('shows other errors as toasts', async () => {
    await signedIn();
    s.emit({ type: 'error', data: { code: 10001, message: 'x' } });
    expect(st.chat.phase).toBe('ready');
    expect(st.toasts.items.at(-1)?.text).toBe('Sunucuya ulaşılamıyor');
  });
});

describe('incoming messages', () => {
  beforeEach(() => signedIn());

  it('counts nothing in the active channel with focus', () => {
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: message(textId(1), other.id, { mentions: [me.id] }) } });
    expect(st.chat.unread.size).toBe(0);
    expect(s.named('playSound')).toEqual([]);
  });

  it('plays, notifies and counts a mention without focus', () => {
    st.ui.windowFocused = false;
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: message(textId(1), other.id, { content: `selam <@${me.id}>`, mentions: [me.id] }) } });
    expect(s.named('playSound')).toEqual([['message']]);
    expect(s.named('notify')).toEqual([['u2 · #t1', 'selam @u1']]);
    expect(st.chat.unread.get(textId(1))).toEqual({ count: 1, mentions: 1 });
    expect(st.chat.inboxUnseen).toBe(1);
  });
});

describe('streams', () => {
  const streamer = user(3);
  const inVoice = (streaming: boolean) => {
    const g = guild(1, 5);
    g.voiceStates = [
      { guildId: g.guild.id, userId: me.id, channelId: voiceIdOf(), selfMute: false, selfDeaf: false },
      { guildId: g.guild.id, userId: streamer.id, channelId: voiceIdOf(), streaming },
    ];
    return snapshot([g], { voice: { state: 'connected', channelId: voiceIdOf() } });
  };

  it('stops an inline stream when its stage is left and resumes it on return', async () => {
    await signedIn(inVoice(true));
    expect(st.chat.live.has(streamer.id)).toBe(true);
    await st.chat.watchInline(streamer.id);
    expect(s.named('watchStream')).toEqual([[streamer.id, false]]);
    expect(st.chat.inlineStream).toBe(streamer.id);
    const parking = st.chat.parkInline();
    expect(st.chat.inlineStream).toBeNull();
    const resuming = st.chat.resumeInline();
    await Promise.all([parking, resuming]);
    expect(s.named('stopWatching')).toEqual([[streamer.id]]);
    expect(s.named('watchStream')).toHaveLength(2);
    expect(st.chat.inlineStream).toBe(streamer.id);
    expect(st.chat.watching.has(streamer.id)).toBe(true);
  });

  it('does not resume a stream that ended meanwhile', async () => {
    await signedIn(inVoice(true));
    await st.chat.watchInline(streamer.id);
    await st.chat.parkInline();
    s.emit({ type: 'gateway', data: { t: 'voiceStateUpdate', d: { guildId: guild(1, 5).guild.id, userId: streamer.id, channelId: voiceIdOf(), streaming: false } } });
    await st.chat.resumeInline();
    expect(s.named('watchStream')).toHaveLength(1);
    expect(st.chat.parkedStream).toBeNull();
  });

  it('names the mover in a voice notice', async () => {
    await signedIn();
    s.emit({ type: 'voiceNotice', data: { kind: 'moved', guildId: guild(1, 5).guild.id, channelId: voiceIdOf(), by: user(2).id } });
    s.emit({ type: 'voiceNotice', data: { kind: 'disconnected', by: '404' } });
    expect(st.toasts.items.map((t) => t.text)).toEqual(['u2 seni v1 kanalına taşıdı', '? seni sesten çıkardı']);
  });
});

describe('optimistic edits', () => {
  it('restores the rows when an edit fails', async () => {
    const mine = message(textId(1), me.id, { content: 'ilk' });
    await signedIn();
    s.emit({ type: 'gateway', data: { t: 'messageCreate', d: mine } });
    s.answer('editMessage', () => Promise.reject({ code: 40300, message: 'missing permissions' }));
    const editing = st.chat.editMessage(textId(1), mine.id, `yeni <@${other.id}>`);
    expect(rows()[0].message).toMatchObject({ content: `yeni <@${other.id}>`, mentions: [other.id] });
    await editing;
    expect(rows()[0].message.content).toBe('ilk');
    expect(st.toasts.items.at(-1)?.text).toBe('Bunun için iznin yok');
  });
});

function voiceIdOf(): string {
  return voiceId(1);
}
