// The backend outside the shell: a whole simulated system over a sample world, with the
// same operations, results and events as the shell. Everything it hands out is a copy.

import type { Backend, ChannelRequest, ImageKind, InviteOptions, RoleRequest, ShareResult, Unsubscribe } from '../backend';
import { apiError, type ApiError } from '../errors';
import {
  PERM, canDisconnect, canMoveTo, compareSnowflakes, hasPermission, isProgramFile, isVoiceFull, parsePermissions,
  streamAllowed,
} from '../../model';
import type {
  AdminGuild, AdminUser as AdminUserRecord, AudioSettings, Channel, ClientEvent, DmChannel, GuildMember, GuildSnapshot, InlineRect, Invite, Message,
  PresenceUpdate, PttBinding, Relationship, Role, ShareSource, Snapshot, Snowflake, SoundEffect, StatusSetting,
  UpdateStatus, User, UserVolumes, VoiceState,
} from '../../types';
import { between, clone, defaultEnv, pick, timeOrderedId, type DemoEnv } from './env';
import { DEMO_SERVER_URL, IdMaker, OPERATOR_USERNAME, REPLIES, RESERVED_EMAIL, RESERVED_USERNAME, WORKER, buildWorld, type World } from './world';

export const MOCK_KEYS = {
  session: 'zun.mock.session',
  volumes: 'zun.mock.volumes',
  audio: 'zun.mock.audio',
  ptt: 'zun.mock.ptt',
} as const;

export const BOT_LIMITS: Readonly<Record<string, number | null>> = {
  free: 0, standard: 3, pro: 10, community: 25, internal: null,
};

const NOT_CONNECTED_INPUT = 'in-usb-disconnected';
const MUTED_SHARE_WINDOW = 'win-3';
const DOWNLOADS = '/home/demo/İndirilenler';
const INVITE_ALPHABET = 'abcdefghjkmnpqrstuvwxyz23456789';
const TOKEN_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

export function defaultAudioSettings(): AudioSettings {
  return {
    inputDevice: null,
    outputDevice: null,
    echoCancellation: true,
    noiseSuppression: 'standard',
    highPass: true,
    autoGain: true,
    gate: { mode: 'auto' },
    inputGain: 1,
    outputVolume: 1,
  };
}

const AUDIO_DEVICES = {
  inputs: [
    { id: 'in-default', name: 'Mikrofon (Dahili Ses)', isDefault: true },
    { id: 'in-headset', name: 'Kulaklık Mikrofonu (USB)', isDefault: false },
    { id: 'in-webcam', name: 'Web Kamerası Mikrofonu', isDefault: false },
    { id: NOT_CONNECTED_INPUT, name: 'USB Mikrofon (bağlı değil)', isDefault: false },
  ],
  outputs: [
    { id: 'out-default', name: 'Hoparlör (Dahili Ses)', isDefault: true },
    { id: 'out-headset', name: 'Kulaklık (USB)', isDefault: false },
    { id: 'out-hdmi', name: 'Monitör (HDMI)', isDefault: false },
  ],
};

const SHARE_SOURCES: ShareSource[] = [
  { kind: 'screen', id: 'screen-1', title: 'Ekran 1', app: null, primary: true, width: 2560, height: 1440 },
  { kind: 'screen', id: 'screen-2', title: 'Ekran 2', app: null, primary: false, width: 1920, height: 1080 },
  { kind: 'window', id: 'win-1', title: 'Valorant', app: 'VALORANT.exe', primary: false, width: 1920, height: 1080 },
  { kind: 'window', id: 'win-2', title: 'Visual Studio Code', app: 'Code.exe', primary: false, width: 1600, height: 900 },
  { kind: 'window', id: MUTED_SHARE_WINDOW, title: 'Hesap Makinesi', app: 'calc.exe', primary: false, width: 400, height: 600 },
  { kind: 'window', id: 'win-4', title: 'Spotify', app: 'Spotify.exe', primary: false, width: 1280, height: 800 },
];

const RESOLUTION_HEIGHT: Record<string, number> = { '720p': 720, '1080p': 1080, '1440p': 1440, '2160p': 2160, source: 1440 };

const notFound = (what = 'not found') => apiError(40400, what);
const forbidden = (what = 'missing permissions') => apiError(40300, what);
const invalid = (field: string, message: string) => apiError(40000, 'invalid request', { errors: [{ field, message }] });

function dataAddress(file: File | Blob): Promise<string> {
  if (typeof FileReader === 'undefined' || typeof Blob === 'undefined' || !(file instanceof Blob)) return Promise.resolve('');
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : '');
    reader.onerror = () => resolve('');
    reader.readAsDataURL(file);
  });
}

function codePoints(s: string): number {
  let n = 0;
  for (const _ of s) n++;
  return n;
}

export interface DemoOptions {
  env?: Partial<DemoEnv>;
  /** Where `__zunMock` goes; null places it nowhere. */
  global?: object | null;
}

interface FailedSend {
  channelId: string;
  content: string;
  attachmentIds: string[];
}

interface Talk {
  speaking: boolean;
  until: number;
  phase: number;
  gateUntil: number;
  pttDown: boolean;
  pttUntil: number;
}

export class DemoBackend implements Backend {
  readonly kind = 'mock';
  readonly nativePushToTalk = false;

  readonly #env: DemoEnv;
  readonly #eventHandlers = new Set<(e: ClientEvent) => void>();
  readonly #updateHandlers = new Set<(s: UpdateStatus) => void>();
  readonly #timers = new Set<unknown>();
  #ids: IdMaker;
  #world: World | null = null;
  #connection: { state: string; pingMs: number | null; region: string } = { state: 'offline', pingMs: null, region: 'İstanbul' };
  #voice: { state: string; channelId: string | null } = { state: 'idle', channelId: null };
  #mute = false;
  #deaf = false;
  #status: StatusSetting = 'online';
  #presenceVersion = 1;
  #remoteSpeaking = new Map<string, boolean>();
  #watching = new Set<string>();
  #sharing: { width: number; height: number } | null = null;
  #failed = new Map<string, FailedSend>();
  #failedOnce = new Set<string>();
  #failNext = false;
  #invites: Invite[] = [];
  #downloads = new Set<string>();
  #uploads = new Map<string, { id: string; filename: string; contentType: string; size: number; url: string }>();
  #bots = new Map<string, { id: string; user: User; guildId: string; createdAt: number }[]>();
  #lastNudge = new Map<string, number>();
  #micTest = false;
  #levelsSubscribed = false;
  #levelTimer: unknown = null;
  #talk: Talk = { speaking: false, until: 0, phase: 0, gateUntil: 0, pttDown: false, pttUntil: 0 };
  #ownSpeaking = false;
  #lossUntil = 0;

  constructor(options: DemoOptions = {}) {
    this.#env = { ...defaultEnv(), ...options.env };
    this.#ids = new IdMaker(() => this.#env.now());
    const target = options.global === undefined ? globalThis : options.global;
    if (target) {
      Object.defineProperty(target, '__zunMock', {
        value: Object.freeze({
          dropConnection: () => this.dropConnection(),
          failNextMessage: () => this.failNextMessage(),
          incomingMessage: () => this.incomingMessage(),
        }),
        configurable: true,
      });
    }
  }

  // ---- plumbing ---------------------------------------------------------------------

  #now(): number {
    return this.#env.now();
  }

  #rand(low: number, high: number): number {
    return between(this.#env.random, low, high);
  }

  #sleep(ms: number): Promise<void> {
    return new Promise((ok) => this.#env.setTimeout(ok, ms));
  }

  async #answer<T>(ms: number, work: () => T): Promise<T> {
    await this.#sleep(ms);
    return clone(work());
  }

  // A simulation timer: all of them go at sign-in and sign-out.
  #later(ms: number, fn: () => void): void {
    const id = this.#env.setTimeout(() => {
      this.#timers.delete(id);
      fn();
    }, ms);
    this.#timers.add(id);
  }

  #every(ms: number, fn: () => void): void {
    const tick = () => {
      fn();
      this.#later(ms, tick);
    };
    this.#later(ms, tick);
  }

  #cancelTimers(): void {
    for (const id of this.#timers) this.#env.clearTimeout(id);
    this.#timers.clear();
    if (this.#levelTimer !== null) this.#env.clearTimeout(this.#levelTimer);
    this.#levelTimer = null;
  }

  #emit(event: ClientEvent): void {
    const frozen = clone(event);
    queueMicrotask(() => {
      for (const handler of [...this.#eventHandlers]) handler(clone(frozen));
    });
  }

  #gateway(t: string, d: unknown): void {
    this.#emit({ type: 'gateway', data: { t, d } });
  }

  #read<T>(key: string): T | null {
    try {
      const text = this.#env.storage()?.getItem(key);
      return text == null ? null : (JSON.parse(text) as T);
    } catch {
      return null;
    }
  }

  #write(key: string, value: unknown): void {
    try {
      const s = this.#env.storage();
      if (value === undefined) s?.removeItem(key);
      else s?.setItem(key, JSON.stringify(value));
    } catch {
      // storage is best effort
    }
  }

  #w(): World {
    if (!this.#world) throw apiError(40100, 'unauthorized');
    return this.#world;
  }

  #guild(guildId: string): GuildSnapshot {
    const g = this.#w().guilds.find((x) => x.guild.id === guildId);
    if (!g) throw notFound();
    return g;
  }

  #channel(channelId: string): { g: GuildSnapshot | null; c: Channel | null; dm: DmChannel | null } {
    const w = this.#w();
    for (const g of w.guilds) {
      const c = g.channels.find((x) => x.id === channelId);
      if (c) return { g, c, dm: null };
    }
    const dm = w.dms.find((d) => d.id === channelId);
    if (dm) return { g: null, c: null, dm };
    throw notFound();
  }

  #user(userId: string): User {
    const u = this.#w().users.get(userId);
    if (!u) throw notFound();
    return u;
  }

  #need(g: GuildSnapshot, bit: bigint, message = 'missing permissions'): void {
    if (!hasPermission(parsePermissions(g.permissions), bit)) throw forbidden(message);
  }

  // ---- debugging handle -------------------------------------------------------------

  dropConnection(): void {
    if (!this.#world) return;
    this.#connection = { ...this.#connection, state: 'reconnecting', pingMs: null };
    this.#emit({ type: 'connection', data: { ...this.#connection } as any });
    const wasVoice = this.#voice.state === 'connected';
    if (wasVoice) {
      this.#voice.state = 'reconnecting';
      this.#emitVoice();
    }
    this.#later(3000, () => {
      this.#connection = { ...this.#connection, state: 'connected', pingMs: 10 };
      this.#emit({ type: 'connection', data: { ...this.#connection } as any });
      if (wasVoice && this.#voice.state === 'reconnecting') {
        this.#voice.state = 'connected';
        this.#emitVoice();
      }
    });
  }

  failNextMessage(): void {
    this.#failNext = true;
  }

  incomingMessage(): void {
    const w = this.#world;
    if (!w) return;
    const target = w.chatters[0];
    if (!target) return;
    const g = this.#channel(target.channelId).g!;
    const author = pick(this.#env.random, g.members.filter((m) => m.user.id !== w.me.id && !m.user.bot)).user;
    this.#gateway('typingStart', { channelId: target.channelId, userId: author.id });
    this.#later(1500, () => this.#remoteMessage(target.channelId, author.id, pick(this.#env.random, REPLIES)));
  }

  // ---- session ----------------------------------------------------------------------

  async sessionRestore(): Promise<User | null> {
    await this.#sleep(450);
    const stored = this.#read<{ username?: unknown; serverUrl?: unknown }>(MOCK_KEYS.session);
    if (!stored || typeof stored.username !== 'string' || stored.username === '') return null;
    return clone(this.#signIn(stored.username, typeof stored.serverUrl === 'string' ? stored.serverUrl : DEMO_SERVER_URL));
  }

  async login(serverUrl: string, username: string, password: string): Promise<User> {
    await this.#sleep(650);
    if (username.trim() === '' || password.length < 8) throw apiError(40100, 'unauthorized');
    return clone(this.#signIn(username.trim(), serverUrl));
  }

  async register(serverUrl: string, username: string, email: string, password: string): Promise<User> {
    await this.#sleep(700);
    const errors: { field: string; message: string }[] = [];
    if (!/^[\p{L}\p{N}_.-]{2,32}$/u.test(username)) errors.push({ field: 'username', message: 'invalid' });
    else if (username.toLowerCase() === RESERVED_USERNAME) errors.push({ field: 'username', message: 'already taken' });
    const mail = email.trim();
    if (!/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(mail)) errors.push({ field: 'email', message: 'not a valid email address' });
    else if (mail.toLowerCase() === RESERVED_EMAIL) errors.push({ field: 'email', message: 'already taken' });
    if (password.length < 8) errors.push({ field: 'password', message: 'too short' });
    if (errors.length) throw apiError(40000, 'invalid request', { errors });
    return clone(this.#signIn(username, serverUrl));
  }

  async logout(): Promise<void> {
    await this.#sleep(200);
    this.#cancelTimers();
    this.#world = null;
    this.#voice = { state: 'idle', channelId: null };
    this.#connection = { ...this.#connection, state: 'offline', pingMs: null };
    this.#sharing = null;
    this.#watching.clear();
    this.#write(MOCK_KEYS.session, undefined);
  }

  async checkAvailability(_serverUrl: string, username: string, email: string) {
    return this.#answer(150, () => {
      const taken = (name: string) =>
        name.toLowerCase() === RESERVED_USERNAME ||
        [...(this.#world?.users.values() ?? [])].some((u) => u.username.toLowerCase() === name.toLowerCase() && u.id !== this.#world?.me.id);
      const user = username === '' ? null : /^[\p{L}\p{N}_.-]{2,32}$/u.test(username) ? !taken(username) : null;
      const mail = email === '' ? null : /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email.trim()) ? email.trim().toLowerCase() !== RESERVED_EMAIL : null;
      return { username: user, email: mail };
    });
  }

  #signIn(username: string, serverUrl: string): User {
    this.#cancelTimers();
    const world = buildWorld(this.#env.random, this.#now(), username);
    this.#world = world;
    this.#voice = { state: 'idle', channelId: null };
    this.#mute = false;
    this.#deaf = false;
    this.#status = 'online';
    this.#sharing = null;
    this.#watching.clear();
    this.#remoteSpeaking.clear();
    this.#failed.clear();
    this.#invites = [];
    this.#bots.clear();
    this.#write(MOCK_KEYS.session, { username, serverUrl });
    this.#connection = { state: 'connecting', pingMs: null, region: 'İstanbul' };
    this.#emit({ type: 'connection', data: { ...this.#connection } as any });
    this.#later(500, () => {
      this.#connection = { state: 'connected', pingMs: 9, region: 'İstanbul' };
      this.#emit({ type: 'snapshot', data: this.#snapshot() });
      this.#emit({ type: 'connection', data: { ...this.#connection } as any });
      this.#startSimulation();
    });
    return world.me;
  }

  #snapshot(): Snapshot {
    const w = this.#w();
    const version = this.#presenceVersion;
    const guilds = w.guilds.map((g) => ({
      ...g,
      presences: g.members.flatMap((m) => {
        const p = this.#presenceOf(m.user.id);
        return p.status === 'offline' ? [] : [{ userId: m.user.id, status: p.status, version, platforms: p.platforms }];
      }),
      presenceVersion: version,
    }));
    return {
      me: w.me,
      guilds,
      connection: { ...this.#connection } as any,
      voice: { state: this.#voice.state as any, channelId: this.#voice.channelId, selfMute: this.#mute, selfDeaf: this.#deaf },
      status: this.#status,
      dms: w.dms,
      relationships: w.relationships.map((r) => ({
        ...r,
        presence: { userId: r.user.id, ...this.#presenceOf(r.user.id), version },
      })),
    };
  }

  #presenceOf(userId: string): { status: any; platforms: string[] } {
    const w = this.#w();
    if (userId === w.me.id) {
      if (this.#status === 'invisible') return { status: 'offline', platforms: [] };
      return { status: this.#status, platforms: ['windows'] };
    }
    return w.presences.get(userId) ?? { status: 'offline', platforms: [] };
  }

  async getSnapshot(): Promise<Snapshot> {
    await this.#sleep(250);
    if (!this.#world) {
      return clone({ me: null, guilds: [], connection: { ...this.#connection } as any, voice: { state: 'idle', channelId: null }, status: 'online', dms: [], relationships: [] });
    }
    return clone(this.#snapshot());
  }

  async setStatus(status: StatusSetting): Promise<void> {
    await this.#sleep(80);
    const w = this.#w();
    this.#status = status;
    this.#gateway('statusSettingUpdate', status);
    const p = this.#presenceOf(w.me.id);
    this.#gateway('presenceUpdate', { userId: w.me.id, status: p.status, version: ++this.#presenceVersion, platforms: p.platforms });
  }

  async setAway(): Promise<void> {
    await this.#sleep(0);
  }

  // ---- messages ---------------------------------------------------------------------

  async listMessages(channelId: string, before: string | null, limit: number | null): Promise<Message[]> {
    await this.#sleep(before ? this.#rand(350, 650) : this.#rand(120, 260));
    this.#channel(channelId);
    const n = Math.min(100, Math.max(1, Math.floor(limit ?? 50) || 1));
    const all = this.#w().messages.get(channelId) ?? [];
    const end = before ? all.findIndex((m) => compareSnowflakes(m.id, before) >= 0) : all.length;
    const stop = end < 0 ? all.length : end;
    return clone(all.slice(Math.max(0, stop - n), stop));
  }

  async sendMessage(channelId: string, content: string, attachmentIds: string[] = []): Promise<{ nonce: string }> {
    await this.#sleep(15);
    this.#channel(channelId);
    const length = codePoints(content);
    if ((content.trim() === '' && attachmentIds.length === 0) || length > 4000) throw invalid('content', 'length');
    const nonce = timeOrderedId(this.#now(), this.#env.random);
    let fail = false;
    if (this.#failNext) {
      fail = true;
      this.#failNext = false;
    } else if (content.includes('hata') && !this.#failedOnce.has(content)) {
      fail = true;
      this.#failedOnce.add(content);
    }
    const delay = content.toLocaleLowerCase('tr-TR').includes('yavaş') ? 4000 : this.#rand(300, 800);
    const send: FailedSend = { channelId, content, attachmentIds: [...attachmentIds] };
    this.#later(delay, () => (fail ? this.#fail(nonce, send) : this.#deliver(nonce, send)));
    return { nonce };
  }

  #fail(nonce: string, send: FailedSend): void {
    this.#failed.set(nonce, send);
    this.#emit({ type: 'messageFailed', data: { nonce, error: apiError(50000, 'internal server error') } });
  }

  #deliver(nonce: string, send: FailedSend): void {
    const w = this.#world;
    if (!w) return;
    const mentions = [...send.content.matchAll(/<@(\d+)>/g)].map((m) => m[1]).filter((id) => w.users.has(id));
    const message: Message = {
      id: this.#ids.next(WORKER.message),
      channelId: send.channelId,
      authorId: w.me.id,
      content: send.content,
      nonce,
      editedAt: null,
      attachments: send.attachmentIds.flatMap((id) => {
        const a = this.#uploads.get(id);
        return a ? [a] : [];
      }),
      mentions,
    };
    this.#store(message);
    this.#emit({ type: 'messageAck', data: { nonce, message } });
    this.#gateway('messageCreate', message);
    if (this.#env.random() < 0.45) {
      const { g, dm } = this.#channel(send.channelId);
      const others = g ? g.members.filter((m) => m.user.id !== w.me.id && !m.user.bot).map((m) => m.user) : dm?.recipients ?? [];
      if (others.length === 0) return;
      const author = pick(this.#env.random, others);
      this.#later(this.#rand(900, 1600), () => {
        this.#gateway('typingStart', { channelId: send.channelId, userId: author.id });
        this.#later(this.#rand(1800, 3000), () => this.#remoteMessage(send.channelId, author.id, pick(this.#env.random, REPLIES)));
      });
    }
  }

  #store(message: Message): void {
    const w = this.#w();
    const list = w.messages.get(message.channelId) ?? [];
    list.push(message);
    w.messages.set(message.channelId, list);
  }

  #remoteMessage(channelId: string, authorId: string, content: string): void {
    if (!this.#world) return;
    try {
      this.#channel(channelId);
    } catch {
      return;
    }
    const message: Message = {
      id: this.#ids.next(WORKER.message), channelId, authorId, content, nonce: null, editedAt: null, attachments: [], mentions: [],
    };
    this.#store(message);
    this.#gateway('messageCreate', message);
  }

  async retryMessage(nonce: string): Promise<void> {
    await this.#sleep(10);
    const send = this.#failed.get(nonce);
    if (!send) throw notFound();
    this.#failed.delete(nonce);
    this.#later(this.#rand(300, 700), () => this.#deliver(nonce, send));
  }

  async discardMessage(nonce: string): Promise<void> {
    await this.#sleep(10);
    if (!this.#failed.delete(nonce)) throw notFound();
  }

  #findMessage(channelId: string, messageId: string): Message {
    this.#channel(channelId);
    const m = (this.#w().messages.get(channelId) ?? []).find((x) => x.id === messageId);
    if (!m) throw notFound();
    return m;
  }

  async editMessage(channelId: string, messageId: string, content: string): Promise<void> {
    await this.#sleep(120);
    const m = this.#findMessage(channelId, messageId);
    if (m.authorId !== this.#w().me.id) throw forbidden();
    m.content = content;
    m.editedAt = this.#now();
    m.mentions = [...content.matchAll(/<@(\d+)>/g)].map((x) => x[1]).filter((id) => this.#w().users.has(id));
    this.#gateway('messageUpdate', m);
  }

  async deleteMessage(channelId: string, messageId: string): Promise<void> {
    await this.#sleep(120);
    const m = this.#findMessage(channelId, messageId);
    const { g } = this.#channel(channelId);
    if (m.authorId !== this.#w().me.id && !(g && hasPermission(parsePermissions(g.permissions), PERM.MANAGE_MESSAGES))) throw forbidden();
    const list = this.#w().messages.get(channelId)!;
    list.splice(list.indexOf(m), 1);
    this.#gateway('messageDelete', { id: messageId, channelId });
  }

  async sendTyping(channelId: string): Promise<void> {
    await this.#sleep(0);
    this.#channel(channelId);
  }

  async uploadAttachment(channelId: string, file: File | Blob, uploadId: string) {
    this.#channel(channelId);
    const total = file.size;
    for (const share of [0.3, 0.7, 1]) {
      await this.#sleep(200);
      this.#emit({ type: 'uploadProgress', data: { uploadId, sent: Math.round(total * share), total } });
    }
    const name = (file as File).name || 'file';
    // A data address, not an object address: the stored copy must not pin page memory
    // that nothing would ever release.
    const url = await dataAddress(file);
    const a = { id: timeOrderedId(this.#now(), this.#env.random), filename: name, contentType: file.type || 'application/octet-stream', size: total, url };
    this.#uploads.set(a.id, a);
    return clone(a);
  }

  async downloadAttachment(_url: string, filename: string): Promise<string> {
    await this.#sleep(200);
    const path = `${DOWNLOADS}/${filename.replace(/[/\\]/g, '_')}`;
    this.#downloads.add(path);
    return path;
  }

  async openDownloaded(path: string): Promise<void> {
    await this.#sleep(30);
    if (!this.#downloads.has(path)) throw invalid('path', 'not a file Zun downloaded');
    if (isProgramFile(path)) throw invalid('path', 'programs are not opened from chat');
  }

  async revealDownloaded(path: string): Promise<void> {
    await this.#sleep(30);
    if (!this.#downloads.has(path)) throw invalid('path', 'not a file Zun downloaded');
  }

  async downloadsPresent(paths: string[]): Promise<boolean[]> {
    await this.#sleep(0);
    return paths.map((p) => this.#downloads.has(p));
  }

  // ---- guilds -----------------------------------------------------------------------

  #sampleGuild(name: string): GuildSnapshot {
    const w = this.#w();
    const gid = this.#ids.next(WORKER.guild);
    const everyone: Role = { id: gid, guildId: gid, name: '@everyone', color: 0, position: 0, permissions: '0', hoist: false };
    const ch = (kind: string, cname: string, position: number): Channel => ({
      id: this.#ids.next(WORKER.channel), guildId: gid, kind, name: cname, position, parentId: null, topic: null,
      voice: kind === 'voice' ? { maxUsers: null, audioProfile: 'voice', maxBitrateKbps: 96, forcePushToTalk: false } : null,
    });
    const welcome = ch('text', 'hoş-geldin', 0);
    const channels = [welcome, ch('text', 'sohbet', 1), ch('voice', 'Genel', 0), ch('voice', 'Oyun', 1)];
    const owner = [...w.users.values()].find((u) => !u.bot && u.id !== w.me.id)!;
    const g: GuildSnapshot = {
      guild: { id: gid, name, ownerId: owner.id, plan: 'pro', icon: null, banner: null },
      channels,
      roles: [everyone],
      members: [
        { member: { userId: w.me.id, guildId: gid, nick: null, roleIds: [], joinedAt: this.#now() }, user: w.me },
        { member: { userId: owner.id, guildId: gid, nick: null, roleIds: [], joinedAt: this.#now() }, user: owner },
      ],
      voiceStates: [],
      permissions: '0',
      channelPermissions: [],
    };
    everyone.permissions = (parsePermissions(w.guilds[0]?.roles[0]?.permissions) || 0n).toString();
    g.permissions = everyone.permissions;
    w.messages.set(welcome.id, [{
      id: this.#ids.next(WORKER.message), channelId: welcome.id, authorId: owner.id,
      content: `Hoş geldin <@${w.me.id}>! Kendini tanıtır mısın?`, nonce: null, editedAt: null, attachments: [], mentions: [w.me.id],
    }]);
    for (const c of channels) if (!w.messages.has(c.id) && c.kind === 'text') w.messages.set(c.id, []);
    return g;
  }

  async createGuild(name: string): Promise<GuildSnapshot> {
    await this.#sleep(500);
    const trimmed = name.trim();
    if (trimmed.length < 1 || trimmed.length > 100) throw invalid('name', 'length');
    const g = this.#sampleGuild(trimmed);
    g.guild.ownerId = this.#w().me.id;
    g.permissions = (parsePermissions(g.permissions) | PERM.ADMINISTRATOR).toString();
    this.#w().guilds.push(g);
    this.#emit({ type: 'guild', data: g });
    return clone(g);
  }

  async joinInvite(code: string): Promise<GuildSnapshot> {
    await this.#sleep(600);
    const w = this.#w();
    const mine = this.#invites.find((i) => i.code === code);
    if (mine) return clone(this.#guild(mine.guildId));
    if (code.length < 4 || code === 'yok') throw notFound();
    const joined = w.guilds.find((g) => g.guild.name === 'Oyun Gecesi');
    if (joined) return clone(joined);
    const g = this.#sampleGuild('Oyun Gecesi');
    w.guilds.push(g);
    this.#emit({ type: 'guild', data: g });
    return clone(g);
  }

  async previewInvite(code: string, _serverUrl: string | null) {
    return this.#answer(450, () => {
      const mine = this.#invites.find((i) => i.code === code);
      if (mine) {
        const g = this.#guild(mine.guildId);
        return { code, guild: { id: g.guild.id, name: g.guild.name, icon: g.guild.icon ?? null }, memberCount: g.members.length, expiresAt: mine.expiresAt };
      }
      if (code.length < 4 || code === 'yok') throw notFound();
      return { code, guild: { id: '0', name: 'Oyun Gecesi', icon: null }, memberCount: 42, expiresAt: this.#now() + 6 * 86_400_000 };
    });
  }

  async updateGuild(guildId: string, request: { name: string }): Promise<void> {
    await this.#sleep(200);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_GUILD);
    const name = (request.name ?? '').trim();
    if (name.length < 1 || name.length > 100) throw invalid('name', 'length');
    g.guild.name = name;
    this.#gateway('guildUpdate', g.guild);
  }

  async setImage(kind: ImageKind, file: File | Blob | null | undefined, guildId = ''): Promise<void> {
    await this.#sleep(200);
    const w = this.#w();
    const id = file && file.size > 0 ? Array.from({ length: 16 }, () => pick(this.#env.random, [...'0123456789abcdef'])).join('') : null;
    if (kind === 'avatar' || kind === 'banner') {
      w.me[kind] = id;
      this.#gateway('userUpdate', w.me);
    } else {
      const g = this.#guild(guildId);
      this.#need(g, PERM.MANAGE_GUILD);
      if (kind === 'icon') g.guild.icon = id;
      else g.guild.banner = id;
      this.#gateway('guildUpdate', g.guild);
    }
  }

  async createChannel(guildId: string, request: ChannelRequest): Promise<Channel> {
    await this.#sleep(300);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_CHANNELS);
    const name = (request.name ?? '').trim();
    if (name.length < 1 || name.length > 100) throw invalid('name', 'length');
    const kind = request.kind ?? 'text';
    if (request.permissionOverwrites?.length) this.#needOverwriteBits(g, request.permissionOverwrites);
    const top = Math.max(-1, ...g.channels.filter((c) => c.kind === kind).map((c) => c.position));
    const c: Channel = {
      id: this.#ids.next(WORKER.channel), guildId, kind, name, position: top + 1, parentId: request.parentId ?? null,
      topic: kind === 'voice' ? null : request.topic ?? null,
      voice: kind === 'voice' ? { maxUsers: null, audioProfile: 'voice', maxBitrateKbps: 96, forcePushToTalk: false, ...(request.voice ?? {}) } : null,
      permissionOverwrites: request.permissionOverwrites ?? [],
    };
    g.channels.push(c);
    if (kind !== 'voice' && kind !== 'category') this.#w().messages.set(c.id, []);
    this.#gateway('channelCreate', c);
    return clone(c);
  }

  // A new channel's overwrites may only name bits the creator holds (owners and
  // administrators excepted), as for changes to an existing channel.
  #needOverwriteBits(g: GuildSnapshot, list: unknown[]): void {
    this.#need(g, PERM.MANAGE_ROLES);
    const mine = parsePermissions(g.permissions);
    if (g.guild.ownerId === this.#w().me.id || (mine & PERM.ADMINISTRATOR) !== 0n) return;
    let all = 0n;
    for (const o of list) {
      const r = o as { allow?: string; deny?: string };
      all |= parsePermissions(r.allow) | parsePermissions(r.deny);
    }
    if ((all & ~mine) !== 0n) throw forbidden();
  }

  async updateChannel(channelId: string, request: ChannelRequest): Promise<void> {
    await this.#sleep(250);
    const { g, c } = this.#channel(channelId);
    if (!g || !c) throw notFound();
    this.#need(g, PERM.MANAGE_CHANNELS);
    if (request.permissionOverwrites !== undefined) {
      this.#need(g, PERM.MANAGE_ROLES);
      const mine = parsePermissions(g.permissions);
      const privileged = g.guild.ownerId === this.#w().me.id || (mine & PERM.ADMINISTRATOR) !== 0n;
      if (!privileged) {
        const bits = (list: unknown[] | undefined) => {
          let all = 0n;
          for (const o of list ?? []) {
            const r = o as { allow?: string; deny?: string };
            all |= parsePermissions(r.allow) | parsePermissions(r.deny);
          }
          return all;
        };
        const changed = bits(c.permissionOverwrites) ^ bits(request.permissionOverwrites);
        if ((changed & ~mine) !== 0n) throw forbidden();
      }
      c.permissionOverwrites = request.permissionOverwrites;
    }
    if (request.name !== undefined) {
      const name = request.name.trim();
      if (name.length < 1 || name.length > 100) throw invalid('name', 'length');
      c.name = name;
    }
    if (request.parentId !== undefined) c.parentId = request.parentId;
    if (c.kind === 'voice' && request.voice) c.voice = { ...c.voice, ...request.voice };
    if (c.kind !== 'voice' && request.topic !== undefined) c.topic = request.topic;
    this.#gateway('channelUpdate', c);
  }

  async deleteChannel(channelId: string): Promise<void> {
    await this.#sleep(250);
    const { g, c } = this.#channel(channelId);
    if (!g || !c) throw notFound();
    this.#need(g, PERM.MANAGE_CHANNELS);
    if (this.#voice.channelId === channelId) this.#leave();
    g.channels = g.channels.filter((x) => x.id !== channelId);
    g.voiceStates = g.voiceStates.filter((v) => v.channelId !== channelId);
    this.#w().messages.delete(channelId);
    this.#gateway('channelDelete', { id: channelId, guildId: g.guild.id });
  }

  async createRole(guildId: string, request: { name: string }): Promise<Role> {
    await this.#sleep(120);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_ROLES);
    for (const r of g.roles) {
      if (r.id === g.guild.id) continue;
      r.position += 1;
      this.#gateway('guildRoleUpdate', r);
    }
    const role: Role = { id: this.#ids.next(WORKER.role), guildId, name: request.name, color: 0, position: 1, permissions: '0', hoist: false };
    g.roles.push(role);
    this.#gateway('guildRoleCreate', role);
    return clone(role);
  }

  async updateRole(guildId: string, roleId: string, request: RoleRequest): Promise<void> {
    await this.#sleep(80);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_ROLES);
    const r = g.roles.find((x) => x.id === roleId);
    if (!r) throw notFound();
    if (roleId === guildId && (request.name !== undefined || request.position !== undefined)) throw invalid('role', '@everyone');
    if (request.name !== undefined) r.name = request.name;
    if (request.color !== undefined) r.color = request.color & 0xffffff;
    if (request.permissions !== undefined) r.permissions = parsePermissions(request.permissions).toString();
    if (request.hoist !== undefined) r.hoist = request.hoist;
    if (request.position !== undefined) r.position = request.position;
    this.#gateway('guildRoleUpdate', r);
  }

  async deleteRole(guildId: string, roleId: string): Promise<void> {
    await this.#sleep(80);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_ROLES);
    if (roleId === guildId) throw invalid('role', '@everyone');
    if (!g.roles.some((r) => r.id === roleId)) throw notFound();
    g.roles = g.roles.filter((r) => r.id !== roleId);
    for (const m of g.members) m.member.roleIds = m.member.roleIds.filter((id) => id !== roleId);
    this.#gateway('guildRoleDelete', { guildId, roleId });
  }

  async setMemberRole(guildId: string, userId: string, roleId: string, assigned: boolean): Promise<void> {
    await this.#sleep(80);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_ROLES);
    const m = g.members.find((x) => x.user.id === userId);
    if (!m || !g.roles.some((r) => r.id === roleId)) throw notFound();
    const rest = m.member.roleIds.filter((id) => id !== roleId);
    m.member.roleIds = assigned ? [...rest, roleId] : rest;
    this.#gateway('guildMemberUpdate', m.member);
  }

  async kickMember(guildId: string, userId: string): Promise<void> {
    await this.#sleep(120);
    const g = this.#guild(guildId);
    this.#need(g, PERM.KICK_MEMBERS);
    if (userId === this.#w().me.id) throw invalid('userId', 'self');
    if (!g.members.some((m) => m.user.id === userId)) throw notFound();
    g.members = g.members.filter((m) => m.user.id !== userId);
    this.#gateway('guildMemberRemove', { guildId, userId });
  }

  async nudgeMember(guildId: string, userId: string): Promise<void> {
    await this.#sleep(80);
    const g = this.#guild(guildId);
    if (g.guild.ownerId !== this.#w().me.id) throw forbidden();
    if (userId === this.#w().me.id) throw invalid('userId', 'self');
    if (!g.members.some((m) => m.user.id === userId)) throw notFound();
    const key = `${guildId}:${userId}`;
    const now = this.#now();
    const last = this.#lastNudge.get(key);
    if (last !== undefined && now - last < 5000) throw apiError(42900, 'rate limited', { retryAfterMs: 5000 - (now - last) });
    this.#lastNudge.set(key, now);
  }

  async createInvite(guildId: string, options: InviteOptions): Promise<Invite> {
    await this.#sleep(300);
    const g = this.#guild(guildId);
    this.#need(g, PERM.CREATE_INVITE);
    let code = '';
    for (let i = 0; i < 8; i++) code += pick(this.#env.random, [...INVITE_ALPHABET]);
    const invite: Invite = {
      code, guildId, channelId: options.channelId ?? null, inviterId: this.#w().me.id, uses: 0,
      maxUses: options.maxUses ? options.maxUses : null,
      expiresAt: options.maxAgeSecs ? this.#now() + options.maxAgeSecs * 1000 : null,
      createdAt: this.#now(),
    };
    this.#invites.push(invite);
    return clone(invite);
  }

  async listInvites(guildId: string): Promise<Invite[]> {
    return this.#answer(150, () => {
      this.#guild(guildId);
      return this.#invites.filter((i) => i.guildId === guildId);
    });
  }

  async deleteInvite(code: string): Promise<void> {
    await this.#sleep(120);
    const before = this.#invites.length;
    this.#invites = this.#invites.filter((i) => i.code !== code);
    if (this.#invites.length === before) throw notFound();
  }

  #botsOf(guildId: string) {
    let list = this.#bots.get(guildId);
    if (!list) this.#bots.set(guildId, (list = []));
    return list;
  }

  #token(): string {
    let t = 'zun_';
    for (let i = 0; i < 43; i++) t += pick(this.#env.random, [...TOKEN_ALPHABET]);
    return t;
  }

  async listBots(guildId: string) {
    return this.#answer(150, () => {
      const g = this.#guild(guildId);
      const plan = g.guild.plan as string;
      return { bots: this.#botsOf(guildId), maxBots: Object.prototype.hasOwnProperty.call(BOT_LIMITS, plan) ? BOT_LIMITS[plan] : 0 };
    });
  }

  async createBot(guildId: string, name: string) {
    await this.#sleep(250);
    const g = this.#guild(guildId);
    this.#need(g, PERM.MANAGE_WEBHOOKS_AND_BOTS);
    const bots = this.#botsOf(guildId);
    const plan = g.guild.plan as string;
    const limit = Object.prototype.hasOwnProperty.call(BOT_LIMITS, plan) ? BOT_LIMITS[plan] : 0;
    if (limit !== null && bots.length + 1 > limit) {
      throw apiError(40301, 'plan limit exceeded', { key: 'max_bots', limit, requested: bots.length + 1 });
    }
    const base = name.toLowerCase().replace(/[^a-z0-9]/g, '') || 'bot';
    const user: User = { id: this.#ids.next(WORKER.user), username: `${base}_demo`, displayName: name, avatar: null, banner: null, bio: null, bot: true };
    this.#w().users.set(user.id, user);
    const bot = { id: user.id, user, guildId, createdAt: this.#now() };
    bots.push(bot);
    const gm: GuildMember = { member: { userId: user.id, guildId, nick: null, roleIds: [], joinedAt: this.#now() }, user };
    g.members.push(gm);
    this.#gateway('guildMemberAdd', gm);
    return clone({ bot, token: this.#token() });
  }

  async resetBotToken(guildId: string, botId: string) {
    await this.#sleep(200);
    const bot = this.#botsOf(guildId).find((b) => b.id === botId);
    if (!bot) throw notFound();
    return clone({ bot, token: this.#token() });
  }

  async deleteBot(guildId: string, botId: string): Promise<void> {
    await this.#sleep(150);
    const g = this.#guild(guildId);
    const bots = this.#botsOf(guildId);
    if (!bots.some((b) => b.id === botId)) throw notFound();
    this.#bots.set(guildId, bots.filter((b) => b.id !== botId));
    g.members = g.members.filter((m) => m.user.id !== botId);
    this.#gateway('guildMemberRemove', { guildId, userId: botId });
  }

  // ---- people -----------------------------------------------------------------------

  async updateMe(request: { displayName?: string | null; bio?: string | null }): Promise<void> {
    await this.#sleep(200);
    const me = this.#w().me;
    if (request.displayName !== undefined) me.displayName = request.displayName;
    if (request.bio !== undefined) me.bio = request.bio;
    this.#gateway('userUpdate', me);
  }

  async openDm(recipientIds: string[], name: string | null = null): Promise<DmChannel> {
    await this.#sleep(120);
    const w = this.#w();
    const others = recipientIds.filter((id) => id !== w.me.id);
    if (others.length === 0) throw invalid('recipientIds', 'empty');
    const recipients = others.map((id) => this.#user(id));
    if (others.length === 1) {
      const existing = w.dms.find((d) => d.recipients.length === 1 && d.recipients[0].id === others[0]);
      if (existing) return clone(existing);
    }
    const dm: DmChannel = {
      id: this.#ids.next(WORKER.channel), recipients, name, ownerId: others.length > 1 ? w.me.id : null, lastMessageId: null,
    };
    w.dms.unshift(dm);
    w.messages.set(dm.id, []);
    this.#gateway('dmCreate', dm);
    return clone(dm);
  }

  async leaveDm(channelId: string): Promise<void> {
    await this.#sleep(120);
    const w = this.#w();
    if (!w.dms.some((d) => d.id === channelId)) throw notFound();
    w.dms = w.dms.filter((d) => d.id !== channelId);
    this.#gateway('dmDelete', { id: channelId });
  }

  #relate(user: User, kind: Relationship['kind']): Relationship {
    const w = this.#w();
    const r: Relationship = {
      user, kind, since: this.#now(),
      presence: { userId: user.id, ...this.#presenceOf(user.id), version: this.#presenceVersion },
    };
    w.relationships = [...w.relationships.filter((x) => x.user.id !== user.id), r];
    this.#gateway('relationshipAdd', r);
    return r;
  }

  async addFriend(username: string): Promise<Relationship> {
    await this.#sleep(200);
    const w = this.#w();
    const wanted = username.trim().toLowerCase();
    if (wanted === w.me.username.toLowerCase()) throw invalid('username', 'cannot befriend yourself');
    const user = [...w.users.values()].find((u) => !u.bot && u.id !== w.me.id && u.username.toLowerCase() === wanted);
    if (!user) throw notFound();
    const existing = w.relationships.find((r) => r.user.id === user.id);
    if (existing?.kind === 'friend') return clone(existing);
    if (existing?.kind === 'incoming') return clone(this.#relate(user, 'friend'));
    const r = this.#relate(user, 'outgoing');
    this.#later(2500, () => {
      if (this.#world?.relationships.some((x) => x.user.id === user.id && x.kind === 'outgoing')) this.#relate(user, 'friend');
    });
    return clone(r);
  }

  async acceptFriend(userId: string): Promise<Relationship> {
    await this.#sleep(150);
    const r = this.#w().relationships.find((x) => x.user.id === userId && x.kind === 'incoming');
    if (!r) throw notFound();
    return clone(this.#relate(r.user, 'friend'));
  }

  async removeFriend(userId: string): Promise<void> {
    await this.#sleep(150);
    const w = this.#w();
    if (!w.relationships.some((r) => r.user.id === userId)) throw notFound();
    w.relationships = w.relationships.filter((r) => r.user.id !== userId);
    this.#gateway('relationshipRemove', { userId });
  }

  #operator(): void {
    if (this.#w().me.username.toLowerCase() !== OPERATOR_USERNAME) throw forbidden('forbidden');
  }

  // Admin records derived from the sample world by position, so one seed gives one table.
  #guildTraffic(g: GuildSnapshot): { messages: number; files: number; fileBytes: number } {
    const w = this.#w();
    let sample = 0;
    for (const c of g.channels) sample += w.messages.get(c.id)?.length ?? 0;
    const messages = sample * 37 + g.members.length * 11;
    const files = Math.round(messages / 17);
    return { messages, files, fileBytes: files * 1_337_000 };
  }

  #adminGuild(g: GuildSnapshot): AdminGuild {
    const w = this.#w();
    const index = w.guilds.indexOf(g);
    return {
      guild: { id: g.guild.id, name: g.guild.name, plan: g.guild.plan },
      ownerUsername: w.users.get(g.guild.ownerId)?.username ?? '',
      members: g.members.length,
      messages: this.#guildTraffic(g).messages,
      fileBytes: this.#guildTraffic(g).fileBytes,
      createdAt: this.#now() - (index + 2) * 41 * 86_400_000,
    };
  }

  #adminUser(u: User, index: number): AdminUserRecord {
    const w = this.#w();
    const now = this.#now();
    const status = u.id === w.me.id ? 'online' : (w.presences.get(u.id)?.status ?? 'offline');
    const platforms = u.id === w.me.id ? ['linux'] : (w.presences.get(u.id)?.platforms ?? []);
    const address = (n: number) => ({ ip: `192.168.${1 + (n % 3)}.${20 + n}`, port: 40000 + n * 131 });
    const arch = (p: string) => (p === 'ios' || p === 'android' ? 'arm64' : 'x86_64');
    const sessions = u.bot || index % 4 === 3
      ? []
      : (platforms.length ? platforms : ['windows']).map((p, k) => ({
          createdAt: now - (index + k + 1) * 5 * 86_400_000,
          lastUsedAt: now - (index * 47 + k * 13 + 3) * 60_000,
          ...address(index + k),
          userAgent: index % 5 === 2 && k === 0 ? `Zun/0.0.0 (${p}; ${arch(p)})` : `Zun/0.1.${21 - (index % 3)} (${p}; ${arch(p)})`,
        }));
    let uploadBytes = 0;
    for (const list of w.messages.values()) for (const m of list) if (m.authorId === u.id) uploadBytes += 173_000;
    return {
      user: { id: u.id, username: u.username, displayName: u.displayName ?? null, avatar: u.avatar ?? null },
      email: u.bot || index % 6 === 4 ? null : `${u.username}@zun.example`,
      createdAt: now - (index * 9 + 30) * 86_400_000,
      lastSeenAt: status === 'offline' ? now - (index * 97 + 20) * 60_000 : null,
      status,
      guildsOwned: w.guilds.filter((g) => g.guild.ownerId === u.id).length,
      guildsJoined: w.guilds.filter((g) => g.members.some((m) => m.user.id === u.id)).length,
      uploadBytes,
      sessions,
      lastAction: index % 3 === 0 && sessions.length
        ? { at: now - (index * 13 + 2) * 60_000, action: index % 2 ? 'login' : 'message', ...address(index) }
        : null,
    };
  }

  async adminOverview() {
    return this.#answer(200, () => {
      this.#operator();
      const w = this.#w();
      const onlineUsers = [...w.presences.values()].filter((p) => p.status !== 'offline').length + 1;
      let messages = 0;
      let files = 0;
      let fileBytes = 0;
      for (const g of w.guilds) {
        const t = this.#guildTraffic(g);
        messages += t.messages;
        files += t.files;
        fileBytes += t.fileBytes;
      }
      return { users: w.users.size, onlineUsers, guilds: w.guilds.length, messages, files, fileBytes, databaseBytes: 48 * 1024 * 1024 + messages * 640 };
    });
  }

  async adminUsers() {
    return this.#answer(200, () => {
      this.#operator();
      return [...this.#w().users.values()].map((u, i) => this.#adminUser(u, i));
    });
  }

  async adminGuilds() {
    return this.#answer(200, () => {
      this.#operator();
      return this.#w().guilds.map((g) => this.#adminGuild(g));
    });
  }

  async adminSetPlan(guildId: string, plan: string) {
    return this.#answer(200, () => {
      this.#operator();
      if (!Object.prototype.hasOwnProperty.call(BOT_LIMITS, plan)) throw invalid('plan', 'unknown');
      const g = this.#guild(guildId);
      g.guild.plan = plan;
      this.#gateway('guildUpdate', g.guild);
      return this.#adminGuild(g);
    });
  }

  // ---- voice ------------------------------------------------------------------------

  #emitVoice(): void {
    this.#emit({ type: 'voice', data: { state: this.#voice.state as any, channelId: this.#voice.channelId, selfMute: this.#mute, selfDeaf: this.#deaf } });
  }

  #ownState(g: GuildSnapshot): VoiceState | undefined {
    return g.voiceStates.find((v) => v.userId === this.#w().me.id);
  }

  #publishOwn(extra: Partial<VoiceState> = {}): void {
    const w = this.#w();
    if (!this.#voice.channelId) return;
    const { g } = this.#channel(this.#voice.channelId);
    if (!g) return;
    let s = this.#ownState(g);
    if (!s) {
      s = { guildId: g.guild.id, userId: w.me.id, channelId: this.#voice.channelId, selfMute: false, selfDeaf: false, serverMute: false, serverDeaf: false, streaming: false, movedBy: null, watching: [] };
      g.voiceStates.push(s);
    }
    Object.assign(s, { channelId: this.#voice.channelId, selfMute: this.#mute || this.#deaf, selfDeaf: this.#deaf, streaming: this.#sharing !== null, watching: [...this.#watching], movedBy: null }, extra);
    this.#gateway('voiceStateUpdate', s);
  }

  #leave(): void {
    const w = this.#world;
    if (!w || this.#voice.state === 'idle') return;
    if (this.#sharing) {
      this.#sharing = null;
      this.#emit({ type: 'shareState', data: { sharing: false, width: 0, height: 0 } });
      this.#emit({ type: 'stream', data: { userId: w.me.id, live: false } });
    }
    for (const userId of this.#watching) this.#emit({ type: 'watching', data: { userId, watching: false } });
    this.#watching.clear();
    const channelId = this.#voice.channelId;
    if (channelId) {
      for (const g of w.guilds) {
        const s = g.voiceStates.find((v) => v.userId === w.me.id);
        if (!s) continue;
        g.voiceStates = g.voiceStates.filter((v) => v !== s);
        this.#gateway('voiceStateUpdate', { ...s, channelId: null, streaming: false });
      }
    }
    if (this.#ownSpeaking) {
      this.#ownSpeaking = false;
      this.#emit({ type: 'speaking', data: { userId: w.me.id, speaking: false } });
    }
    this.#voice = { state: 'idle', channelId: null };
    this.#emitVoice();
    this.#syncLevels();
  }

  async joinVoice(channelId: string): Promise<void> {
    await this.#sleep(40);
    const { g, c } = this.#channel(channelId);
    if (!g || !c || c.kind !== 'voice') throw invalid('channelId', 'not a voice channel');
    if (!hasPermission(parsePermissions(g.permissions), PERM.CONNECT)) throw forbidden();
    if (this.#voice.channelId !== channelId && isVoiceFull(g, c)) throw apiError(40301, 'channel full', { key: 'maxUsers' });
    this.#leave();
    this.#voice = { state: 'connecting', channelId };
    this.#emitVoice();
    this.#later(this.#rand(450, 800), () => {
      if (this.#voice.channelId !== channelId || this.#voice.state !== 'connecting') return;
      this.#voice.state = 'connected';
      this.#emitVoice();
      this.#publishOwn();
      this.#syncLevels();
    });
  }

  async leaveVoice(): Promise<void> {
    await this.#sleep(40);
    this.#leave();
  }

  async moveVoiceMember(guildId: string, userId: string, channelId: string): Promise<void> {
    await this.#sleep(80);
    const w = this.#w();
    const g = this.#guild(guildId);
    const state = g.voiceStates.find((v) => v.userId === userId && v.channelId);
    if (!state) throw invalid('userId', 'not in voice');
    if (!canMoveTo(g, w.me.id, userId, channelId)) throw forbidden();
    if (userId === w.me.id) {
      this.#gateway('voiceStateUpdate', { ...state, channelId, movedBy: w.me.id });
      this.#voice = { state: 'connecting', channelId };
      state.channelId = channelId;
      this.#emitVoice();
      this.#later(this.#rand(450, 800), () => {
        if (this.#voice.channelId !== channelId) return;
        this.#voice.state = 'connected';
        this.#emitVoice();
        this.#publishOwn();
      });
    } else {
      this.#later(this.#rand(300, 600), () => {
        state.channelId = channelId;
        this.#gateway('voiceStateUpdate', { ...state, movedBy: w.me.id });
      });
    }
  }

  async disconnectVoiceMember(guildId: string, userId: string): Promise<void> {
    await this.#sleep(80);
    const w = this.#w();
    const g = this.#guild(guildId);
    if (!canDisconnect(g, w.me.id, userId)) throw forbidden();
    const state = g.voiceStates.find((v) => v.userId === userId)!;
    if (state.streaming) this.#emit({ type: 'stream', data: { userId, live: false } });
    g.voiceStates = g.voiceStates.filter((v) => v !== state);
    this.#gateway('voiceStateUpdate', { ...state, channelId: null, streaming: false, movedBy: w.me.id });
  }

  async setSelfMute(muted: boolean): Promise<void> {
    await this.#sleep(10);
    this.#mute = muted;
    if (!muted) this.#deaf = false;
    this.#emitVoice();
    if (this.#voice.state === 'connected') this.#publishOwn();
  }

  async setSelfDeaf(deafened: boolean): Promise<void> {
    await this.#sleep(10);
    this.#deaf = deafened;
    this.#emitVoice();
    if (this.#voice.state === 'connected') this.#publishOwn();
  }

  #volumes(): UserVolumes {
    const v = this.#read<UserVolumes>(MOCK_KEYS.volumes);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  }

  #setVolume(userId: string, kind: 'voice' | 'stream', volume: number): void {
    const all = this.#volumes();
    const v = Math.min(2, Math.max(0, Number.isFinite(volume) ? volume : 1));
    const prev = all[userId];
    all[userId] = { voice: prev?.voice ?? 1, stream: prev?.stream ?? 1, [kind]: v } as { voice: number; stream: number };
    this.#write(MOCK_KEYS.volumes, all);
  }

  async setUserVolume(userId: string, volume: number): Promise<void> {
    await this.#sleep(10);
    this.#setVolume(userId, 'voice', volume);
  }

  async setStreamVolume(userId: string, volume: number): Promise<void> {
    await this.#sleep(10);
    this.#setVolume(userId, 'stream', volume);
  }

  async getUserVolumes(): Promise<UserVolumes> {
    return this.#answer(30, () => this.#volumes());
  }

  async setPushToTalk(pressed: boolean): Promise<void> {
    await this.#sleep(0);
    const now = this.#now();
    if (this.#talk.pttDown && !pressed) {
      const gate = this.#audio().gate;
      this.#talk.pttUntil = now + (gate.mode === 'pushToTalk' ? gate.releaseMs : 0);
    }
    this.#talk.pttDown = pressed;
  }

  async getPttBinding(): Promise<PttBinding | null> {
    return this.#answer(30, () => this.#read<{ binding: PttBinding | null }>(MOCK_KEYS.ptt)?.binding ?? null);
  }

  async setPttBinding(binding: PttBinding | null): Promise<void> {
    await this.#sleep(30);
    this.#write(MOCK_KEYS.ptt, { binding });
  }

  async listAudioDevices() {
    return this.#answer(120, () => AUDIO_DEVICES);
  }

  #audio(): AudioSettings {
    const stored = this.#read<Partial<AudioSettings>>(MOCK_KEYS.audio);
    return { ...defaultAudioSettings(), ...(stored && typeof stored === 'object' ? stored : {}) };
  }

  async getAudioSettings(): Promise<AudioSettings> {
    return this.#answer(60, () => this.#audio());
  }

  async setAudioSettings(settings: AudioSettings): Promise<void> {
    await this.#sleep(20);
    const before = this.#audio();
    this.#write(MOCK_KEYS.audio, settings);
    if (settings.inputDevice === NOT_CONNECTED_INPUT && before.inputDevice !== NOT_CONNECTED_INPUT) {
      this.#later(350, () => this.#emit({ type: 'deviceError', data: { input: true, message: 'device not available' } }));
    }
  }

  async setMicTest(enabled: boolean): Promise<void> {
    await this.#sleep(20);
    this.#micTest = enabled;
    this.#syncLevels();
  }

  async subscribeAudioLevels(enabled: boolean): Promise<void> {
    await this.#sleep(0);
    this.#levelsSubscribed = enabled;
    this.#syncLevels();
  }

  async playSound(_sound: SoundEffect): Promise<void> {
    await this.#sleep(0);
  }

  // Levels tick every 50 ms while anything listens to them.
  #syncLevels(): void {
    const wanted = this.#micTest || this.#levelsSubscribed || (this.#world !== null && this.#voice.state === 'connected');
    if (wanted && this.#levelTimer === null) {
      const tick = () => {
        this.#levelTimer = this.#env.setTimeout(tick, 50);
        this.#levelTick();
      };
      this.#levelTimer = this.#env.setTimeout(tick, 50);
    } else if (!wanted && this.#levelTimer !== null) {
      this.#env.clearTimeout(this.#levelTimer);
      this.#levelTimer = null;
    }
  }

  #levelTick(): void {
    const now = this.#now();
    const t = this.#talk;
    if (now >= t.until) {
      t.speaking = !t.speaking;
      t.until = now + (t.speaking ? this.#rand(700, 2600) : this.#rand(900, 3200));
    }
    const s = this.#audio();
    let level: number;
    if (t.speaking) {
      t.phase += this.#rand(0.6, 1.4);
      level = -22 + 8 * Math.sin(t.phase) + this.#rand(-4, 4);
    } else {
      const noise = { off: 6, light: 3, standard: 0, strong: -3 }[s.noiseSuppression] ?? 0;
      level = -60 + this.#rand(-2, 2) + noise;
    }
    level += s.inputGain > 0 ? 20 * Math.log10(s.inputGain) : -100;
    level = Math.min(0, Math.max(-100, level));
    const threshold = s.gate.mode === 'manual' ? s.gate.thresholdDb : -46;
    let open: boolean;
    if (s.gate.mode === 'pushToTalk') open = t.pttDown || now < t.pttUntil;
    else {
      if (level > threshold) t.gateUntil = now + 220;
      open = now < t.gateUntil;
    }
    const speaking = open && !this.#mute && !this.#deaf;
    this.#emit({ type: 'audioLevels', data: { inputDb: level, voiceDb: speaking ? Math.min(0, level + 3) : -100, speaking } });
    if (this.#world && this.#voice.state === 'connected' && speaking !== this.#ownSpeaking) {
      this.#ownSpeaking = speaking;
      this.#emit({ type: 'speaking', data: { userId: this.#world.me.id, speaking } });
    }
  }

  // ---- sharing ----------------------------------------------------------------------

  async listShareSources(): Promise<ShareSource[]> {
    return this.#answer(200, () => SHARE_SOURCES);
  }

  async sharePreview(): Promise<string | null> {
    await this.#sleep(150);
    return null;
  }

  async startScreenShare(
    sourceId: string, _kind: string, resolution: string, fps: number, _content: string, _cursor: boolean, audio: string,
  ): Promise<ShareResult> {
    await this.#sleep(500);
    const w = this.#w();
    if (this.#voice.state !== 'connected' || !this.#voice.channelId) throw apiError(40000, 'not in voice');
    const source = SHARE_SOURCES.find((s) => s.id === sourceId);
    if (!source) throw notFound();
    const { g } = this.#channel(this.#voice.channelId);
    const plan = (g?.guild.plan ?? 'free') as string;
    if (!streamAllowed(plan, resolution, fps)) throw apiError(40301, 'plan limit reached', { key: 'maxStream' });
    const height = resolution === 'auto' ? (plan === 'free' ? 720 : 1080) : RESOLUTION_HEIGHT[resolution] ?? 720;
    const width = Math.round((height * 16) / 9);
    this.#sharing = { width, height };
    const captured = audio !== 'none' && sourceId !== MUTED_SHARE_WINDOW;
    this.#emit({ type: 'shareState', data: { sharing: true, width, height } });
    this.#emit({ type: 'stream', data: { userId: w.me.id, live: true } });
    this.#publishOwn({ streaming: true });
    return { width, height, audio: captured };
  }

  async stopScreenShare(): Promise<void> {
    await this.#sleep(120);
    const w = this.#w();
    if (!this.#sharing) return;
    this.#sharing = null;
    this.#emit({ type: 'shareState', data: { sharing: false, width: 0, height: 0 } });
    this.#emit({ type: 'stream', data: { userId: w.me.id, live: false } });
    this.#publishOwn({ streaming: false });
  }

  async watchStream(userId: string): Promise<void> {
    await this.#sleep(300);
    const w = this.#w();
    const streaming = w.guilds.some((g) => g.voiceStates.some((v) => v.userId === userId && v.channelId && v.streaming));
    if (!streaming) throw notFound('stream not found');
    if (this.#watching.has(userId)) return;
    this.#watching.add(userId);
    this.#emit({ type: 'watching', data: { userId, watching: true } });
  }

  async stopWatching(userId: string): Promise<void> {
    await this.#sleep(60);
    if (!this.#watching.delete(userId)) return;
    this.#emit({ type: 'watching', data: { userId, watching: false } });
  }

  async openStreamWindow(): Promise<void> {}
  async showInlineStream(): Promise<void> {}
  async hideInlineStream(): Promise<void> {}
  async setInlineViewport(_rect: InlineRect | null): Promise<void> {}
  async setFullscreen(): Promise<void> {}

  // ---- shell services ---------------------------------------------------------------

  async setCloseToTray(): Promise<void> {}
  async openLink(url: string): Promise<void> {
    if (typeof window !== 'undefined' && /^https?:/i.test(url)) window.open(url, '_blank', 'noopener,noreferrer');
  }
  async notify(): Promise<void> {}
  async requestAttention(): Promise<void> {}
  async getPermissions() {
    return { screen: true, input: true };
  }
  async requestPermission(): Promise<boolean> {
    return true;
  }
  async getUpdateStatus(): Promise<UpdateStatus> {
    return { state: 'idle' };
  }
  async checkForUpdates(): Promise<void> {
    this.#env.setTimeout(() => {
      for (const h of [...this.#updateHandlers]) h({ state: 'upToDate' });
    }, 400);
  }
  async installUpdate(): Promise<void> {}
  async deferUpdate(): Promise<void> {}
  async minimizeWindow(): Promise<void> {}
  async toggleMaximizeWindow(): Promise<void> {}
  async closeWindow(): Promise<void> {}
  async dragWindow(): Promise<void> {}
  async onWindowMaximized(handler: (maximized: boolean) => void): Promise<Unsubscribe> {
    queueMicrotask(() => handler(false));
    return () => {};
  }
  async appVersion(): Promise<string> {
    return 'demo';
  }

  async onEvent(handler: (event: ClientEvent) => void): Promise<Unsubscribe> {
    this.#eventHandlers.add(handler);
    return () => this.#eventHandlers.delete(handler);
  }

  async onUpdateStatus(handler: (status: UpdateStatus) => void): Promise<Unsubscribe> {
    this.#updateHandlers.add(handler);
    return () => this.#updateHandlers.delete(handler);
  }

  async onInlineFailed(): Promise<Unsubscribe> {
    return () => {};
  }

  // ---- simulation -------------------------------------------------------------------

  #startSimulation(): void {
    const w = this.#world;
    if (!w) return;
    const first = w.guilds[0];
    const setStreaming = (userId: string, on: boolean) => {
      const s = first.voiceStates.find((v) => v.userId === userId && v.channelId);
      if (!s || s.streaming === on) return;
      s.streaming = on;
      this.#gateway('voiceStateUpdate', s);
      this.#emit({ type: 'stream', data: { userId, live: on } });
    };
    this.#later(60, () => setStreaming(w.streamerId, true));
    this.#later(45_000, () => {
      this.#ensureInVoice(first, w.secondStreamerId);
      setStreaming(w.secondStreamerId, true);
    });
    this.#later(165_000, () => setStreaming(w.secondStreamerId, false));
    this.#later(800, () => this.#setRemoteSpeaking(w.musicBotId, true));

    const chance = new Map<string, number>();
    this.#every(320, () => {
      for (const g of w.guilds) {
        for (const s of g.voiceStates) {
          if (!s.channelId || s.userId === w.me.id || s.userId === w.musicBotId) continue;
          if (s.selfMute || s.selfDeaf || s.serverMute) {
            this.#setRemoteSpeaking(s.userId, false);
            continue;
          }
          let p = chance.get(s.userId);
          if (p === undefined) chance.set(s.userId, (p = this.#rand(0.035, 0.19)));
          const speaking = this.#remoteSpeaking.get(s.userId) === true;
          if (!speaking && this.#env.random() < p) this.#setRemoteSpeaking(s.userId, true);
          else if (speaking && this.#env.random() < 0.28) this.#setRemoteSpeaking(s.userId, false);
        }
      }
    });

    this.#every(1000, () => {
      if (this.#voice.state !== 'connected') return;
      const now = this.#now();
      if (now >= this.#lossUntil && this.#env.random() < 0.04) this.#lossUntil = now + this.#rand(2000, 4500);
      const spike = now < this.#lossUntil;
      const rtt = this.#rand(7, 10) + (this.#env.random() < 0.1 ? this.#rand(1, 3) : 0) + (spike ? this.#rand(20, 60) : 0);
      const jitterBufferMs = this.#rand(20, 32);
      const jitterMs = this.#rand(1, 4) + (spike ? this.#rand(5, 15) : 0);
      this.#emit({
        type: 'voiceStats',
        data: {
          rttMs: rtt,
          lossInPct: spike ? this.#rand(2, 8) : 0,
          lossOutPct: spike ? this.#rand(1, 5) : 0,
          inKbps: 40 + (this.#watching.size ? 2500 : 0) + this.#remoteSpeakingCount() * 30,
          outKbps: (this.#ownSpeaking ? 48 : 8) + (this.#sharing ? 4000 : 0),
          jitterMs,
          jitterBufferMs,
          estimatedLatencyMs: 24 + rtt + jitterBufferMs,
          ...(this.#sharing
            ? { shareOut: { fps: spike ? 24 : 30, kbps: spike ? 2600 : 4000, targetKbps: 4500, limitation: spike ? 'bandwidth' : 'none', encoder: 'H.264 (yazılım)' } }
            : {}),
          ...(this.#watching.size ? { streamIn: { fps: spike ? 26 : 30, width: 1920, height: 1080, kbps: 2500, lossPct: spike ? 2.4 : 0, freezes: 0 } } : {}),
        },
      });
    });

    this.#every(5000, () => {
      if (this.#connection.state !== 'connected') return;
      this.#connection.pingMs = Math.round(this.#rand(8, 12));
      this.#emit({ type: 'connection', data: { ...this.#connection } as any });
    });

    const announce = w.guilds[0].channels.find((c) => c.kind === 'announcement');
    const general = w.chatters[0]?.channelId;
    const people = first.members.filter((m) => !m.user.bot && m.user.id !== w.me.id).map((m) => m.user.id);
    if (announce) this.#later(3500, () => this.#remoteMessage(announce.id, people[1], 'Bu akşamki turnuvanın kuralları yayında. Herkes okusun lütfen!'));
    if (general) this.#later(5200, () => this.#remoteMessage(general, people[4], 'Yeni kurs başlıyor: **Strateji 101**, kayıtlar açık.'));
    if (general) this.#later(9000, () => this.#remoteMessage(general, people[2], 'Yayına bekliyorum arkadaşlar!'));

    const chatter = () => {
      this.#later(this.#rand(22_000, 40_000), () => {
        const r = this.#env.random();
        let acc = 0;
        const target = w.chatters.find((c) => (acc += c.weight) > r) ?? w.chatters[0];
        if (target) {
          const author = pick(this.#env.random, people);
          this.#gateway('typingStart', { channelId: target.channelId, userId: author });
          this.#later(this.#rand(2200, 4200), () => this.#remoteMessage(target.channelId, author, pick(this.#env.random, REPLIES)));
        }
        chatter();
      });
    };
    chatter();
  }

  #ensureInVoice(g: GuildSnapshot, userId: string): void {
    if (g.voiceStates.some((v) => v.userId === userId && v.channelId)) return;
    const channel = g.channels.find((c) => c.kind === 'voice');
    if (!channel) return;
    const s: VoiceState = { guildId: g.guild.id, userId, channelId: channel.id, selfMute: false, selfDeaf: false, serverMute: false, serverDeaf: false, streaming: false, movedBy: null, watching: [] };
    g.voiceStates.push(s);
    this.#gateway('voiceStateUpdate', s);
  }

  #remoteSpeakingCount(): number {
    let n = 0;
    for (const v of this.#remoteSpeaking.values()) if (v) n++;
    return n;
  }

  #setRemoteSpeaking(userId: string, speaking: boolean): void {
    if ((this.#remoteSpeaking.get(userId) === true) === speaking) return;
    this.#remoteSpeaking.set(userId, speaking);
    this.#emit({ type: 'speaking', data: { userId, speaking } });
  }
}

export type { ApiError, PresenceUpdate, Message };
