import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DemoBackend, MOCK_KEYS } from '../../src/lib/bridge/demo/demo';
import { seededRandom } from '../../src/lib/bridge/demo/env';
import type { ClientEvent, GuildSnapshot } from '../../src/lib/types';
import { T0 } from './helpers';

let demo: DemoBackend;
let events: ClientEvent[];

// Runs an operation while fake time moves on until it settles.
async function run<T>(p: Promise<T>, ms = 5000): Promise<T> {
  let done = false;
  let value: T | undefined;
  let error: unknown;
  let failed = false;
  p.then((v) => { done = true; value = v; }, (e) => { done = true; failed = true; error = e; });
  for (let t = 0; t < ms && !done; t += 10) await vi.advanceTimersByTimeAsync(10);
  if (!done) throw new Error('operation did not settle');
  if (failed) throw error;
  return value as T;
}

async function signIn(name = 'deniz'): Promise<void> {
  await run(demo.login('http://127.0.0.1:1', name, 'parola123'));
  await vi.advanceTimersByTimeAsync(600);
}

const snapshot = () => run(demo.getSnapshot());
const gatewayOf = (t: string) => events.filter((e) => e.type === 'gateway' && e.data.t === t).map((e) => (e as { data: { d: unknown } }).data.d);

beforeEach(async () => {
  vi.useFakeTimers({ now: T0 });
  demo = new DemoBackend({ env: { random: seededRandom(42) }, global: null });
  events = [];
  await demo.onEvent((e) => events.push(e));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sign-in', () => {
  it('restores nothing without a stored session, then the stored one', async () => {
    expect(await run(demo.sessionRestore())).toBeNull();
    await signIn('deniz');
    expect(JSON.parse(localStorage.getItem(MOCK_KEYS.session)!)).toEqual({ username: 'deniz', serverUrl: 'http://127.0.0.1:1' });
    const again = new DemoBackend({ env: { random: seededRandom(42) }, global: null });
    expect((await run(again.sessionRestore()))?.username).toBe('deniz');
  });

  it('emits connecting, then the snapshot and connected after 500 ms', async () => {
    await run(demo.login('x', 'deniz', 'parola123'));
    await vi.advanceTimersByTimeAsync(0);
    expect(events.map((e) => e.type)).toEqual(['connection']);
    await vi.advanceTimersByTimeAsync(500);
    expect(events.slice(0, 3).map((e) => e.type)).toEqual(['connection', 'snapshot', 'connection']);
    expect(events[2].data).toMatchObject({ state: 'connected', pingMs: 9 });
  });

  it.each([['', 'parola123'], ['deniz', 'kısa']])('refuses %j / %j with 40100', async (name, password) => {
    await expect(run(demo.login('x', name, password))).rejects.toMatchObject({ code: 40100 });
  });

  it('reports every registration problem at once', async () => {
    await expect(run(demo.register('x', 'a', 'nope', 'short'))).rejects.toMatchObject({
      code: 40000,
      errors: [
        { field: 'username', message: 'invalid' },
        { field: 'email', message: 'not a valid email address' },
        { field: 'password', message: 'too short' },
      ],
    });
  });

  it('builds the same world from the same seed', async () => {
    await signIn();
    const a = await snapshot();
    vi.setSystemTime(T0);
    const other = new DemoBackend({ env: { random: seededRandom(42) }, global: null });
    await run(other.login('x', 'deniz', 'parola123'));
    const b = await run(other.getSnapshot());
    expect(b.guilds.map((g) => g.guild)).toEqual(a.guilds.map((g) => g.guild));
    expect(b.guilds[0].members.length).toBe(15);
    expect(a.guilds.map((g) => g.guild.plan)).toEqual(['internal', 'standard', 'free']);
  });
});

describe('messages', () => {
  let general: string;
  beforeEach(async () => {
    await signIn();
    general = (await snapshot()).guilds[0].channels.find((c) => c.name === 'genel')!.id;
    events.length = 0;
  });

  it('fails "hata" once; a retry and a later resend deliver', async () => {
    const { nonce } = await run(demo.sendMessage(general, 'bir hata var'));
    expect(nonce).toMatch(/^[0-9A-HJKMNP-TV-Z]{26}$/);
    await vi.advanceTimersByTimeAsync(900);
    expect(events.find((e) => e.type === 'messageFailed')?.data).toEqual({ nonce, error: { code: 50000, message: 'internal server error' } });
    await run(demo.retryMessage(nonce));
    await vi.advanceTimersByTimeAsync(800);
    const ack = events.find((e) => e.type === 'messageAck');
    expect(ack?.data).toMatchObject({ nonce, message: { content: 'bir hata var', nonce } });
    expect(gatewayOf('messageCreate')).toHaveLength(1);
    events.length = 0;
    const second = await run(demo.sendMessage(general, 'bir hata var'));
    await vi.advanceTimersByTimeAsync(900);
    expect(events.find((e) => e.type === 'messageAck')?.data).toMatchObject({ nonce: second.nonce });
    await expect(run(demo.retryMessage('unknown'))).rejects.toMatchObject({ code: 40400 });
  });

  it('refuses empty and overlong content', async () => {
    await expect(run(demo.sendMessage(general, '   '))).rejects.toMatchObject({ code: 40000, errors: [{ field: 'content', message: 'length' }] });
    await expect(run(demo.sendMessage(general, '😀'.repeat(4001)))).rejects.toMatchObject({ code: 40000 });
    await run(demo.sendMessage(general, '😀'.repeat(4000)));
  });

  it.each([
    [0, 1],
    [500, 100],
    [null, 50],
    [7, 7],
  ])('clamps the limit %j to %j', async (limit, count) => {
    const list = await run(demo.listMessages(general, null, limit));
    expect(list).toHaveLength(count);
  });

  it('pages older messages before an id, oldest first', async () => {
    const newest = await run(demo.listMessages(general, null, 50));
    const older = await run(demo.listMessages(general, newest[0].id, 50));
    expect(older).toHaveLength(50);
    expect(BigInt(older[49].id) < BigInt(newest[0].id)).toBe(true);
    expect([...older].sort((a, b) => (BigInt(a.id) < BigInt(b.id) ? -1 : 1))).toEqual(older);
  });
});

describe('limits', () => {
  let g: GuildSnapshot[];
  beforeEach(async () => {
    await signIn();
    g = (await snapshot()).guilds;
  });

  it('refuses a second nudge within 5 s with the rest of the time', async () => {
    const target = g[0].members.find((m) => !m.user.bot && m.user.id !== g[0].guild.ownerId)!.user.id;
    await run(demo.nudgeMember(g[0].guild.id, target));
    await vi.advanceTimersByTimeAsync(1200);
    await expect(run(demo.nudgeMember(g[0].guild.id, target))).rejects.toMatchObject({ code: 42900, retryAfterMs: 5000 - 1200 - 80 });
    await vi.advanceTimersByTimeAsync(5000);
    await run(demo.nudgeMember(g[0].guild.id, target));
  });

  it('refuses joining a full voice channel with maxUsers', async () => {
    const lobby = g[0].channels.find((c) => c.name === 'Lobi')!;
    expect(g[0].voiceStates.filter((v) => v.channelId === lobby.id)).toHaveLength(5);
    await expect(run(demo.joinVoice(lobby.id))).rejects.toMatchObject({ code: 40301, key: 'maxUsers' });
    const text = g[0].channels.find((c) => c.kind === 'text')!;
    await expect(run(demo.joinVoice(text.id))).rejects.toMatchObject({ code: 40000 });
  });
});

describe('bots', () => {
  it('refuses the fourth bot on a "standard" guild', async () => {
    await signIn('admin');
    const g = (await snapshot()).guilds;
    await run(demo.adminSetPlan(g[0].guild.id, 'standard'));
    for (let i = 0; i < 3; i++) await run(demo.createBot(g[0].guild.id, `Yardımcı ${i}!`));
    await expect(run(demo.createBot(g[0].guild.id, 'dördüncü'))).rejects.toMatchObject({
      code: 40301, key: 'max_bots', limit: 3, requested: 4,
    });
    const listed = await run(demo.listBots(g[0].guild.id));
    expect(listed.maxBots).toBe(3);
    expect(listed.bots.map((b) => b.user.username)).toEqual(['yardmc0_demo', 'yardmc1_demo', 'yardmc2_demo']);
  });

  it('answers a demo token of the fixed shape', async () => {
    await signIn();
    const g = (await snapshot()).guilds[0];
    const { token } = await run(demo.createBot(g.guild.id, '!!!'));
    expect(token).toMatch(/^zun_[A-Za-z0-9_-]{43}$/);
  });
});

describe('audio', () => {
  it('reports the unplugged input 350 ms after it is chosen', async () => {
    const settings = await run(demo.getAudioSettings());
    const devices = await run(demo.listAudioDevices());
    const unplugged = devices.inputs.find((d) => d.name.includes('bağlı değil'))!;
    await run(demo.setAudioSettings({ ...settings, inputDevice: unplugged.id }));
    await vi.advanceTimersByTimeAsync(340);
    expect(events.filter((e) => e.type === 'deviceError')).toEqual([]);
    await vi.advanceTimersByTimeAsync(20);
    expect(events.filter((e) => e.type === 'deviceError').map((e) => e.data)).toEqual([{ input: true, message: 'device not available' }]);
  });

  it('keeps the defaults and the stored volumes clamped', async () => {
    expect(await run(demo.getAudioSettings())).toMatchObject({ noiseSuppression: 'standard', gate: { mode: 'auto' }, inputGain: 1 });
    await run(demo.setUserVolume('5', 3));
    await run(demo.setStreamVolume('5', -1));
    expect(await run(demo.getUserVolumes())).toEqual({ '5': { voice: 2, stream: 0 } });
  });
});

describe('copies', () => {
  it('never shares objects with the world', async () => {
    await signIn();
    const first = await snapshot();
    first.guilds[0].guild.name = 'değişti';
    first.guilds[0].members.length = 0;
    first.me!.username = 'başkası';
    const second = await snapshot();
    expect(second.guilds[0].guild.name).toBe('Oyun Kulübü');
    expect(second.guilds[0].members).toHaveLength(15);
    expect(second.me!.username).toBe('deniz');
  });

  it('gives every event handler its own copy', async () => {
    await signIn();
    const seen: ClientEvent[] = [];
    await demo.onEvent((e) => {
      if (e.type === 'voice') (e.data as { state: string }).state = 'bozuk';
    });
    await demo.onEvent((e) => seen.push(e));
    const g = (await snapshot()).guilds[1];
    const room = g.channels.find((c) => c.kind === 'voice')!;
    await run(demo.joinVoice(room.id));
    await vi.advanceTimersByTimeAsync(0);
    expect(seen.filter((e) => e.type === 'voice').map((e) => (e.data as { state: string }).state)).toEqual(['connecting']);
  });
});

describe('connection', () => {
  it('drops and recovers after 3 s', async () => {
    await signIn();
    events.length = 0;
    demo.dropConnection();
    await vi.advanceTimersByTimeAsync(0);
    expect(events.filter((e) => e.type === 'connection').map((e) => e.data)).toEqual([{ state: 'reconnecting', pingMs: null, region: 'İstanbul' }]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(events.filter((e) => e.type === 'connection').at(-1)?.data).toMatchObject({ state: 'connected', pingMs: 10 });
  });
});
