// The signed-in user's world as the page sees it: filled from the client core's snapshot
// and kept current by client events. Guild data and message rows are replaced, never
// mutated in place, so the indexes below are rebuilt only when guild data changes.

import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import type { Backend } from '../bridge/backend';
import { errorText, toApiError, type ApiError } from '../bridge/errors';
import { serverUrl } from '../bridge/transport';
import { baseName, compareSnowflakes, displayName, firstTextChannel, isProgramFile, isTextChannel, snowflakeTime } from '../model';
import { texts } from '../texts';
import type {
  Attachment, Channel, ClientEvent, ConnectionStatus, DeviceError, DmChannel, GuildMember, GuildSnapshot, Message,
  PresenceUpdate, Relationship, Role, ShareState, Snapshot, StatusSetting, User, VoiceState, VoiceStatsSample,
  VoiceStatus,
} from '../types';
import type { ShellPrefs } from './shellPrefs.svelte';
import type { Sounds } from './sounds.svelte';
import type { Toasts } from './toasts.svelte';
import type { Ui } from './ui.svelte';

export const PAGE_SIZE = 50;
export const KEEP_SENT_ROWS = 200;
export const FIRST_SNAPSHOT_WAIT_MS = 10_000;
export const TYPING_MS = 8000;
export const TYPING_NOTICE_MS = 7000;
export const VOLUME_SEND_MS = 60;
export const NOTIFY_BODY_MAX = 180;
export const MAX_STATS = 35;
export const MAX_INBOX = 50;

const KNOWN_PLATFORMS = new Set(['windows', 'macos', 'linux', 'ios', 'android']);

export type Phase = 'booting' | 'loading' | 'signedOut' | 'ready';
export type RowState = 'sent' | 'pending' | 'failed';

export interface MessageRow {
  key: string;
  message: Message;
  state: RowState;
  nonce: string | null;
  error: ApiError | null;
  at: number;
}

export class MessageLog {
  items = $state.raw<MessageRow[]>([]);
  status = $state<'idle' | 'loading' | 'ready' | 'error'>('idle');
  loadingOlder = $state(false);
  hasMore = $state(true);
}

const EMPTY_LOG = new MessageLog();

export interface Download {
  path: string;
  name: string;
  executable: boolean;
}

function sentRow(m: Message): MessageRow {
  return { key: m.id, message: m, state: 'sent', nonce: m.nonce ?? null, error: null, at: snowflakeTime(m.id) };
}

// Sent rows in id order, then the rows being sent in the order they were made.
export function mergeMessage(rows: readonly MessageRow[], m: Message): MessageRow[] {
  const sent: MessageRow[] = [];
  const others: MessageRow[] = [];
  for (const r of rows) {
    if (r.state === 'sent') sent.push(r);
    else if (!(m.nonce && r.nonce === m.nonce)) others.push(r);
  }
  let i = sent.length;
  while (i > 0 && compareSnowflakes(sent[i - 1].key, m.id) > 0) i--;
  if (i > 0 && sent[i - 1].key === m.id) sent[i - 1] = { ...sent[i - 1], message: m, nonce: m.nonce ?? sent[i - 1].nonce };
  else sent.splice(i, 0, sentRow(m));
  return others.length ? [...sent, ...others] : sent;
}

const MENTION = /<@(\d+)>/g;

export function mentionIds(content: string): string[] {
  return [...new Set([...content.matchAll(MENTION)].map((m) => m[1]))];
}

type Outcome = { kind: 'ack'; message: Message } | { kind: 'failed'; error: ApiError };

export interface ChatDeps {
  backend: Backend;
  ui: Ui;
  toasts: Toasts;
  sounds: Sounds;
  shellPrefs: ShellPrefs;
}

export class Chat {
  phase = $state<Phase>('booting');
  fatal = $state<string | null>(null);
  me = $state.raw<User | null>(null);
  guilds = $state.raw<GuildSnapshot[]>([]);
  connection = $state.raw<ConnectionStatus>({ state: 'connecting', pingMs: null });
  voice = $state.raw<{ state: VoiceStatus['state']; channelId: string | null }>({ state: 'idle', channelId: null });
  selfMute = $state(false);
  selfDeaf = $state(false);
  levels = $state.raw({ inputDb: -100, voiceDb: -100, speaking: false });
  share = $state.raw<ShareState>({ sharing: false, width: 0, height: 0 });
  shareAudioFailed = $state(false);
  stats = $state.raw<VoiceStatsSample[]>([]);
  deviceError = $state.raw<DeviceError | null>(null);
  speaking = new SvelteSet<string>();
  live = new SvelteSet<string>();
  watching = new SvelteSet<string>();
  presences = new SvelteMap<string, string>();
  platforms = new SvelteMap<string, string[]>();
  presenceVersions = new SvelteMap<string, number>();
  statusSetting = $state<StatusSetting>('online');
  dms = $state.raw<DmChannel[]>([]);
  relationships = $state.raw<Relationship[]>([]);
  isAdmin = $state(false);
  inbox = $state.raw<{ message: Message; at: number }[]>([]);
  inboxUnseen = $state(0);
  typing = new SvelteMap<string, Record<string, number>>();
  unread = new SvelteMap<string, { count: number; mentions: number }>();
  volumes = new SvelteMap<string, { voice: number; stream: number }>();
  logs = new SvelteMap<string, MessageLog>();
  uploads = new SvelteMap<string, number>();
  downloads = new SvelteMap<string, Download>();
  inlineStream = $state<string | null>(null);
  parkedStream = $state.raw<{ userId: string; channelId: string } | null>(null);

  // Per guild, keyed by the members list itself: a guild change that keeps its members
  // (voice states, channels) costs no rebuild.
  readonly #memberMaps = new WeakMap<readonly GuildMember[], Map<string, GuildMember>>();

  meId = $derived(this.me?.id ?? null);
  memberIndex = $derived(new Map(this.guilds.map((g) => [g.guild.id, this.#membersOf(g)] as const)));
  userIndex = $derived.by(() => {
    const index = new Map<string, User>();
    for (const members of this.memberIndex.values()) for (const [id, gm] of members) index.set(id, gm.user);
    if (this.me) index.set(this.me.id, this.me);
    return index;
  });
  channelIndex = $derived.by(() => {
    const index = new Map<string, { guild: GuildSnapshot; channel: Channel }>();
    for (const guild of this.guilds) for (const channel of guild.channels) index.set(channel.id, { guild, channel });
    return index;
  });
  activeGuild = $derived(this.guilds.find((g) => g.guild.id === this.deps.ui.activeGuildId) ?? null);
  activeChannel = $derived.by(() => {
    const id = this.deps.ui.activeChannelId;
    return id ? (this.channelIndex.get(id)?.channel ?? null) : null;
  });
  voiceChannel = $derived(this.voice.channelId ? (this.channelIndex.get(this.voice.channelId) ?? null) : null);
  inVoice = $derived(this.voice.state !== 'idle' && this.voice.channelId !== null);
  latestStats = $derived(this.stats.length ? this.stats[this.stats.length - 1] : null);
  pingMs = $derived.by(() => {
    const rtt = this.latestStats?.rttMs;
    if (this.inVoice && typeof rtt === 'number') return Math.round(rtt);
    if (this.connection.state === 'connected' && typeof this.connection.pingMs === 'number') return this.connection.pingMs;
    return null;
  });
  incomingRequests = $derived(this.relationships.filter((r) => r.kind === 'incoming'));

  #orphans = new Map<string, Outcome>();
  #localSeq = 0;
  #typingSentAt = new Map<string, number>();
  #typingSweep: ReturnType<typeof setInterval> | null = null;
  #volumeTimers = new Map<string, ReturnType<typeof setTimeout>>();
  #mutedVolume = new Map<string, number>();
  #muteBeforeDeaf = false;
  #snapshotWaiter: ((s: Snapshot | null) => void) | null = null;
  #parking: Promise<void> | null = null;
  #subscribed = false;
  // Bumped at every sign-out: answers that belong to an earlier session are dropped.
  #session = 0;

  constructor(private readonly deps: ChatDeps) {}

  get #b(): Backend {
    return this.deps.backend;
  }

  #membersOf(g: GuildSnapshot): Map<string, GuildMember> {
    let map = this.#memberMaps.get(g.members);
    if (!map) {
      map = new Map(g.members.map((m) => [m.user.id, m]));
      this.#memberMaps.set(g.members, map);
    }
    return map;
  }

  #error(err: unknown, text?: string): void {
    const e = toApiError(err);
    if (text) this.deps.toasts.error(text, errorText(e));
    else this.deps.toasts.error(errorText(e));
  }

  // ---- start and session ------------------------------------------------------------

  async start(): Promise<void> {
    if (!this.#subscribed) {
      this.#subscribed = true;
      this.#b.onEvent((e) => this.handle(e)).catch(() => {});
      this.#b
        .onInlineFailed((userId) => {
          this.deps.toasts.info(texts.voiceView.inlineFallback);
          void this.popOutStream(String(userId));
        })
        .catch(() => {});
    }
    this.phase = 'booting';
    let user: User | null;
    try {
      user = await this.#b.sessionRestore();
    } catch (err) {
      this.phase = 'signedOut';
      if (toApiError(err).code === 'notImplemented') this.fatal = texts.errors.coreMissing;
      return;
    }
    if (!user) {
      this.phase = 'signedOut';
      return;
    }
    this.me = user;
    await this.loadSnapshot().catch((err) => this.#error(err));
  }

  async login(server: string, username: string, password: string): Promise<void> {
    const user = await this.#b.login(server, username, password);
    this.me = user;
    await this.loadSnapshot();
  }

  async register(server: string, username: string, email: string, password: string): Promise<void> {
    const user = await this.#b.register(server, username, email, password, null);
    this.me = user;
    await this.loadSnapshot();
  }

  defaultServerUrl(): string {
    return serverUrl();
  }

  async logout(): Promise<void> {
    try {
      await this.#b.logout();
    } catch (err) {
      this.#error(err);
    }
    this.#endSession();
  }

  #endSession(): void {
    this.resetState();
    this.deps.ui.resetForLogout();
    this.phase = 'signedOut';
  }

  async loadSnapshot(): Promise<void> {
    const session = this.#session;
    const first = this.phase !== 'ready';
    if (first) this.phase = 'loading';
    let snap: Snapshot;
    try {
      snap = await this.#b.getSnapshot();
    } catch (err) {
      if (session === this.#session) this.phase = 'signedOut';
      throw toApiError(err);
    }
    if (session !== this.#session) return;
    if (first && snap.me && snap.connection?.state !== 'connected') {
      const awaited = await this.#waitForSnapshot();
      if (session !== this.#session) return;
      if (awaited) snap = awaited;
      else if (this.connection.state === 'connected') {
        try {
          snap = await this.#b.getSnapshot();
        } catch {
          // keep the first answer
        }
        if (session !== this.#session) return;
      }
    }
    this.applySnapshot(snap);
    if (!snap.me) return;
    this.phase = 'ready';
    if (first) void this.detectAdmin();
    this.#b
      .getUserVolumes()
      .then((all) => {
        if (session !== this.#session || !all) return;
        for (const [id, v] of Object.entries(all)) this.volumes.set(id, { voice: v.voice, stream: v.stream });
      })
      .catch(() => {});
  }

  #waitForSnapshot(): Promise<Snapshot | null> {
    this.#snapshotWaiter?.(null);
    return new Promise((resolve) => {
      const timer = setTimeout(() => finish(null), FIRST_SNAPSHOT_WAIT_MS);
      const finish = (s: Snapshot | null) => {
        clearTimeout(timer);
        if (this.#snapshotWaiter === finish) this.#snapshotWaiter = null;
        resolve(s);
      };
      this.#snapshotWaiter = finish;
    });
  }

  async detectAdmin(): Promise<void> {
    const session = this.#session;
    try {
      await this.#b.adminOverview();
      if (session === this.#session) this.isAdmin = true;
    } catch {
      if (session === this.#session) this.isAdmin = false;
    }
  }

  applySnapshot(s: Snapshot): void {
    if (!s.me) {
      this.resetState();
      this.phase = 'signedOut';
      return;
    }
    this.me = s.me;
    this.guilds = s.guilds ?? [];
    this.connection = s.connection ?? { state: 'connecting', pingMs: null };
    this.statusSetting = s.status ?? 'online';
    this.dms = s.dms ?? [];
    this.relationships = s.relationships ?? [];
    for (const r of this.relationships) if (r.presence) this.#applyPresence(r.presence);
    for (const g of this.guilds) this.#applyGuildPresences(g);
    if (s.voice) this.#applyVoice(s.voice);
    this.live.clear();
    for (const g of this.guilds) for (const v of g.voiceStates) if (v.streaming && v.channelId) this.live.add(v.userId);
    const dmIds = new Set(this.dms.map((d) => d.id));
    for (const id of [...this.logs.keys()]) if (!this.channelIndex.has(id) && !dmIds.has(id)) this.logs.delete(id);
    this.#ensureSelection();
    const active = this.deps.ui.activeChannelId;
    if (active) void this.openChannel(active);
  }

  resetState(): void {
    this.#session++;
    this.#snapshotWaiter?.(null);
    this.me = null;
    this.guilds = [];
    this.voice = { state: 'idle', channelId: null };
    this.share = { sharing: false, width: 0, height: 0 };
    this.shareAudioFailed = false;
    this.stats = [];
    this.connection = { state: 'connecting', pingMs: null };
    this.selfMute = false;
    this.selfDeaf = false;
    this.deviceError = null;
    for (const c of [this.speaking, this.live, this.watching]) c.clear();
    for (const m of [this.presences, this.platforms, this.presenceVersions, this.typing, this.unread, this.volumes, this.logs]) m.clear();
    this.#orphans.clear();
    this.#typingSentAt.clear();
    if (this.#typingSweep !== null) clearInterval(this.#typingSweep);
    this.#typingSweep = null;
    for (const t of this.#volumeTimers.values()) clearTimeout(t);
    this.#volumeTimers.clear();
    this.#mutedVolume.clear();
    this.parkedStream = null;
    this.inlineStream = null;
    this.relationships = [];
    this.dms = [];
    this.isAdmin = false;
    this.inbox = [];
    this.inboxUnseen = 0;
    this.statusSetting = 'online';
  }

  ensureSelection(): void {
    this.#ensureSelection();
  }

  #ensureSelection(): void {
    if (this.guilds.length === 0) return;
    const ui = this.deps.ui;
    let guild = this.guilds.find((g) => g.guild.id === ui.activeGuildId);
    if (!guild) {
      guild = this.guilds[0];
      ui.setActiveGuild(guild.guild.id);
    }
    const remembered = ui.lastChannels[guild.guild.id];
    const channel = remembered ? guild.channels.find((c) => c.id === remembered) : undefined;
    if (!channel || !isTextChannel(channel)) {
      const first = firstTextChannel(guild);
      if (first) ui.rememberChannel(guild.guild.id, first.id);
    }
  }

  // ---- lookups ----------------------------------------------------------------------

  member(guildId: string, userId: string): GuildMember | null {
    return this.memberIndex.get(guildId)?.get(userId) ?? null;
  }

  user(userId: string): User | null {
    return this.userIndex.get(userId) ?? null;
  }

  guild(guildId: string): GuildSnapshot | null {
    return this.guilds.find((g) => g.guild.id === guildId) ?? null;
  }

  nameIn(guildId: string | null | undefined, userId: string): string {
    const gm = guildId ? this.member(guildId, userId) : null;
    const user = gm?.user ?? this.user(userId) ?? this.relationshipWith(userId)?.user ?? this.#dmUser(userId);
    return user ? displayName(user, gm) : texts.chat.unknownUser;
  }

  #dmUser(userId: string): User | null {
    for (const d of this.dms) for (const u of d.recipients) if (u.id === userId) return u;
    return null;
  }

  presenceOf(userId: string): string {
    if (userId !== this.meId) return this.presences.get(userId) ?? 'offline';
    if (this.connection.state !== 'connected' || this.statusSetting === 'invisible') return 'offline';
    if (this.statusSetting === 'online') return this.presences.get(userId) === 'idle' ? 'idle' : 'online';
    return this.statusSetting;
  }

  platformsOf(userId: string): string[] {
    if (this.presenceOf(userId) === 'offline') return [];
    return this.platforms.get(userId) ?? [];
  }

  onlyOnMobile(userId: string): boolean {
    const list = this.platformsOf(userId);
    return list.length > 0 && list.every((p) => p === 'ios' || p === 'android');
  }

  volumeOf(userId: string): { voice: number; stream: number } {
    return this.volumes.get(userId) ?? { voice: 1, stream: 1 };
  }

  peekLog(channelId: string): MessageLog {
    return this.logs.get(channelId) ?? EMPTY_LOG;
  }

  logFor(channelId: string): MessageLog {
    let log = this.logs.get(channelId);
    if (!log) {
      log = new MessageLog();
      this.logs.set(channelId, log);
    }
    return log;
  }

  guildUnread(guildId: string): { count: number; mentions: number } {
    const g = this.guild(guildId);
    let count = 0;
    let mentions = 0;
    for (const c of g?.channels ?? []) {
      const u = this.unread.get(c.id);
      if (u) {
        count += u.count;
        mentions += u.mentions;
      }
    }
    return { count, mentions };
  }

  typingIn(channelId: string): string[] {
    const now = Date.now();
    const map = this.typing.get(channelId);
    if (!map) return [];
    return Object.entries(map)
      .filter(([id, until]) => until > now && id !== this.meId)
      .map(([id]) => id);
  }

  relationshipWith(userId: string): Relationship | null {
    return this.relationships.find((r) => r.user.id === userId) ?? null;
  }

  // ---- presence ---------------------------------------------------------------------

  #applyGuildPresences(g: GuildSnapshot): void {
    if (!g.presences) return;
    const listed = new Map<string, PresenceUpdate>();
    for (const p of g.presences as PresenceUpdate[]) listed.set(p.userId, p);
    const version = g.presenceVersion ?? 0;
    for (const m of g.members) {
      this.#applyPresence(listed.get(m.user.id) ?? { userId: m.user.id, status: 'offline', version });
    }
  }

  applyPresence(p: PresenceUpdate): void {
    this.#applyPresence(p);
  }

  #applyPresence(p: PresenceUpdate): void {
    const version = typeof p.version === 'number' ? p.version : 0;
    if (version < (this.presenceVersions.get(p.userId) ?? -1)) return;
    this.presenceVersions.set(p.userId, version);
    this.presences.set(p.userId, p.status);
    const platforms = p.status === 'offline' ? [] : (p.platforms ?? []).filter((x) => KNOWN_PLATFORMS.has(x));
    if (platforms.length) this.platforms.set(p.userId, platforms);
    else this.platforms.delete(p.userId);
  }

  // ---- client events ----------------------------------------------------------------

  handle(e: ClientEvent): void {
    if (!e || typeof e !== 'object') return;
    const d = e.data as any;
    switch (e.type) {
      case 'connection':
        this.connection = d;
        if (d?.state === 'connected' && this.#snapshotWaiter) this.#snapshotWaiter(null);
        break;
      case 'snapshot':
        if (this.#snapshotWaiter) this.#snapshotWaiter(d);
        // A snapshot for nobody signed in here is a leftover of an ended session.
        else if (this.phase === 'ready' || this.phase === 'loading') this.applySnapshot(d);
        break;
      case 'guild':
        this.#upsertGuild(d);
        break;
      case 'gateway':
        this.#gateway(d?.t, d?.d);
        break;
      case 'messageAck':
        this.#resolveOutcome(d.nonce, { kind: 'ack', message: { ...d.message, nonce: d.message?.nonce ?? d.nonce } });
        break;
      case 'messageFailed':
        this.#resolveOutcome(d.nonce, { kind: 'failed', error: toApiError(d.error) });
        break;
      case 'voice':
        this.#applyVoice(d);
        break;
      case 'voiceNotice':
        this.#voiceNotice(d);
        break;
      case 'speaking':
        if (d.speaking) this.speaking.add(d.userId);
        else this.speaking.delete(d.userId);
        break;
      case 'audioLevels':
        this.levels = d;
        break;
      case 'stream':
        if (d.live) this.live.add(d.userId);
        else this.#streamEnded(d.userId);
        break;
      case 'shareState':
        this.share = d;
        if (!d.sharing) this.shareAudioFailed = false;
        break;
      case 'watching':
        if (d.watching) this.watching.add(d.userId);
        else {
          this.watching.delete(d.userId);
          if (this.inlineStream === d.userId) {
            this.inlineStream = null;
            this.setStageFullscreen(false);
          }
        }
        break;
      case 'uploadProgress':
        if (this.uploads.has(d.uploadId)) this.uploads.set(d.uploadId, d.total === 0 ? 1 : d.sent / d.total);
        break;
      case 'voiceStats':
        this.stats = [...this.stats, d].slice(-MAX_STATS);
        break;
      case 'deviceError':
        this.deviceError = d;
        this.deps.toasts.error(d.input ? texts.audio.deviceError.input : texts.audio.deviceError.output, texts.audio.deviceErrorHint);
        break;
      case 'error':
        if (toApiError(d).code === 40100 && this.phase === 'ready') {
          this.#endSession();
          this.deps.toasts.error(texts.errors.sessionExpired);
        } else this.deps.toasts.error(errorText(d));
        break;
    }
  }

  #streamEnded(userId: string): void {
    this.live.delete(userId);
    this.watching.delete(userId);
    if (this.parkedStream?.userId === userId) this.parkedStream = null;
  }

  #applyVoice(v: VoiceStatus): void {
    const before = this.voice.state;
    const state = v.state;
    if (state === 'connected' && before === 'connecting') this.deps.sounds.play('join');
    if (state === 'idle' && (before === 'connected' || before === 'reconnecting')) this.deps.sounds.play('leave');
    this.voice = { state, channelId: v.channelId ?? null };
    if (typeof v.selfMute === 'boolean') this.selfMute = v.selfMute;
    if (typeof v.selfDeaf === 'boolean') this.selfDeaf = v.selfDeaf;
    if (state === 'idle') {
      this.stats = [];
      this.share = { sharing: false, width: 0, height: 0 };
      this.shareAudioFailed = false;
      this.watching.clear();
      this.parkedStream = null;
      if (this.meId) this.speaking.delete(this.meId);
    }
  }

  #voiceNotice(n: { kind: string; guildId?: string | null; channelId?: string | null; by?: string | null }): void {
    const name = n.by ? (this.member(n.guildId ?? '', n.by) ? this.nameIn(n.guildId, n.by) : this.user(n.by) ? this.nameIn(null, n.by) : '?') : '?';
    if (n.kind === 'otherDevice') this.deps.toasts.info(texts.voice.otherDevice, texts.voice.otherDeviceDetail);
    else if (n.kind === 'moved') {
      const channel = n.channelId ? (this.channelIndex.get(n.channelId)?.channel.name ?? '?') : '?';
      this.deps.toasts.info(texts.voice.movedBy(name, channel));
    } else if (n.kind === 'disconnected') this.deps.toasts.info(texts.voice.disconnectedBy(name));
  }

  #upsertGuild(g: GuildSnapshot): void {
    const i = this.guilds.findIndex((x) => x.guild.id === g.guild.id);
    this.guilds = i < 0 ? [...this.guilds, g] : this.guilds.map((x, j) => (j === i ? g : x));
    this.#applyGuildPresences(g);
    for (const v of g.voiceStates) if (v.streaming && v.channelId) this.live.add(v.userId);
    this.#ensureSelection();
  }

  #patchGuild(guildId: string | undefined, fn: (g: GuildSnapshot) => GuildSnapshot): boolean {
    const i = this.guilds.findIndex((x) => x.guild.id === guildId);
    if (i < 0) return false;
    const next = [...this.guilds];
    next[i] = fn(this.guilds[i]);
    this.guilds = next;
    return true;
  }

  #gateway(t: string, d: any): void {
    if (d === undefined || d === null) return;
    switch (t) {
      case 'messageCreate':
        this.#messageCreate(d);
        break;
      case 'messageUpdate': {
        const log = this.logs.get(d.channelId);
        if (log && log.items.some((r) => r.state === 'sent' && r.key === d.id)) log.items = mergeMessage(log.items, d);
        break;
      }
      case 'messageDelete': {
        const log = this.logs.get(d.channelId);
        if (log) log.items = log.items.filter((r) => r.key !== d.id);
        break;
      }
      case 'channelCreate':
      case 'channelUpdate':
        this.#patchGuild(d.guildId, (g) => {
          const i = g.channels.findIndex((c) => c.id === d.id);
          return { ...g, channels: i < 0 ? [...g.channels, d] : g.channels.map((c) => (c.id === d.id ? d : c)) };
        });
        break;
      case 'channelDelete':
        this.#patchGuild(d.guildId, (g) => ({
          ...g,
          channels: g.channels.filter((c) => c.id !== d.id),
          voiceStates: g.voiceStates.filter((v) => v.channelId !== d.id),
        }));
        this.logs.delete(d.id);
        this.unread.delete(d.id);
        this.#ensureSelection();
        break;
      case 'guildMemberAdd':
        this.#patchGuild(d.member?.guildId ?? d.guildId, (g) =>
          g.members.some((m) => m.user.id === d.user.id) ? g : { ...g, members: [...g.members, d] },
        );
        break;
      case 'guildMemberRemove':
        this.#patchGuild(d.guildId, (g) => ({ ...g, members: g.members.filter((m) => m.user.id !== d.userId) }));
        break;
      case 'guildMemberUpdate':
        this.#patchGuild(d.guildId, (g) => ({
          ...g,
          members: g.members.map((m) => (m.user.id === d.userId ? { ...m, member: d } : m)),
        }));
        break;
      case 'voiceStateUpdate':
        this.#voiceState(d);
        break;
      case 'presenceUpdate':
        this.#applyPresence(d);
        break;
      case 'statusSettingUpdate':
        this.statusSetting = d;
        break;
      case 'dmCreate':
        this.dms = [d, ...this.dms.filter((x) => x.id !== d.id)];
        break;
      case 'dmUpdate':
        this.dms = this.dms.map((x) => (x.id === d.id ? d : x));
        break;
      case 'dmDelete':
        this.dms = this.dms.filter((x) => x.id !== d.id);
        if (this.deps.ui.dmChannelId === d.id) this.deps.ui.dmChannelId = null;
        break;
      case 'userUpdate':
        this.#userUpdate(d);
        break;
      case 'relationshipAdd': {
        const before = this.relationshipWith(d.user.id);
        this.#putRelationship(d);
        if (d.kind === 'incoming' && before?.kind !== 'incoming' && this.statusSetting !== 'doNotDisturb') this.deps.sounds.play('message');
        break;
      }
      case 'relationshipRemove':
        this.relationships = this.relationships.filter((r) => r.user.id !== d.userId);
        break;
      case 'typingStart':
        this.#typingStart(d.channelId, d.userId);
        break;
      case 'guildCreate':
        this.#upsertGuild(d);
        break;
      case 'guildUpdate':
        this.#patchGuild(d.id, (g) => ({ ...g, guild: d }));
        break;
      case 'guildRoleCreate':
      case 'guildRoleUpdate':
        this.#patchGuild(d.guildId, (g) => {
          const i = g.roles.findIndex((r) => r.id === d.id);
          return { ...g, roles: i < 0 ? [...g.roles, d as Role] : g.roles.map((r) => (r.id === d.id ? d : r)) };
        });
        break;
      case 'guildRoleDelete':
        this.#patchGuild(d.guildId, (g) => ({
          ...g,
          roles: g.roles.filter((r) => r.id !== d.roleId),
          members: g.members.map((m) =>
            m.member.roleIds.includes(d.roleId)
              ? { ...m, member: { ...m.member, roleIds: m.member.roleIds.filter((id) => id !== d.roleId) } }
              : m,
          ),
        }));
        break;
    }
  }

  #putRelationship(r: Relationship): void {
    const i = this.relationships.findIndex((x) => x.user.id === r.user.id);
    this.relationships = i < 0 ? [...this.relationships, r] : this.relationships.map((x, j) => (j === i ? r : x));
    if (r.presence) this.#applyPresence(r.presence);
  }

  #userUpdate(u: User): void {
    if (u.id === this.meId) this.me = { ...this.me!, ...u };
    const next = this.guilds.map((g) => {
      const i = g.members.findIndex((m) => m.user.id === u.id);
      if (i < 0) return g;
      return { ...g, members: g.members.map((m, j) => (j === i ? { ...m, user: u } : m)) };
    });
    if (next.some((g, i) => g !== this.guilds[i])) this.guilds = next;
    if (this.relationships.some((r) => r.user.id === u.id)) {
      this.relationships = this.relationships.map((r) => (r.user.id === u.id ? { ...r, user: u } : r));
    }
  }

  #voiceState(v: VoiceState): void {
    const g = this.guild(v.guildId ?? '');
    if (!g) return;
    const old = g.voiceStates.find((x) => x.userId === v.userId);
    const mine = this.voice.channelId;
    if (this.voice.state === 'connected' && mine && v.userId !== this.meId) {
      if (v.channelId === mine && old?.channelId !== mine) this.deps.sounds.play('userJoin');
      else if (old?.channelId === mine && v.channelId !== mine) this.deps.sounds.play('userLeave');
    }
    this.#patchGuild(g.guild.id, (x) => {
      const rest = x.voiceStates.filter((s) => s.userId !== v.userId);
      return { ...x, voiceStates: v.channelId ? [...rest, v] : rest };
    });
    if (v.streaming && v.channelId) this.live.add(v.userId);
    else this.#streamEnded(v.userId);
    if (!v.channelId) this.speaking.delete(v.userId);
  }

  #typingStart(channelId: string, userId: string): void {
    if (!channelId || userId === this.meId) return;
    this.typing.set(channelId, { ...this.typing.get(channelId), [userId]: Date.now() + TYPING_MS });
    if (this.#typingSweep === null) this.#typingSweep = setInterval(() => this.#sweepTyping(), 1000);
  }

  #sweepTyping(): void {
    const now = Date.now();
    for (const [channelId, map] of [...this.typing]) {
      const alive = Object.entries(map).filter(([, until]) => until > now);
      if (alive.length === 0) this.typing.delete(channelId);
      else if (alive.length !== Object.keys(map).length) this.typing.set(channelId, Object.fromEntries(alive));
    }
    if (this.typing.size === 0 && this.#typingSweep !== null) {
      clearInterval(this.#typingSweep);
      this.#typingSweep = null;
    }
  }

  #stopTyping(channelId: string, userId: string): void {
    const map = this.typing.get(channelId);
    if (!map || !(userId in map)) return;
    const { [userId]: _, ...rest } = map;
    if (Object.keys(rest).length) this.typing.set(channelId, rest);
    else this.typing.delete(channelId);
  }

  #messageCreate(m: Message): void {
    const log = this.logs.get(m.channelId);
    if (log) {
      if (log.status === 'ready') log.items = mergeMessage(log.items, m);
      else if (m.nonce) log.items = log.items.filter((r) => r.nonce !== m.nonce);
    }
    this.#stopTyping(m.channelId, m.authorId);
    const dmIndex = this.dms.findIndex((d) => d.id === m.channelId);
    const isDm = dmIndex >= 0;
    if (dmIndex > 0) this.dms = [this.dms[dmIndex], ...this.dms.filter((_, i) => i !== dmIndex)];
    const me = this.meId;
    if (!me || m.authorId === me) return;
    const ui = this.deps.ui;
    const looking = isDm
      ? ui.homeOpen && ui.dmChannelId === m.channelId && ui.windowFocused
      : ui.activeChannelId === m.channelId && ui.windowFocused && !ui.voiceViewId && !ui.homeOpen;
    if (looking) return;
    const dnd = this.statusSetting === 'doNotDisturb';
    if (!dnd) this.deps.sounds.play('message');
    const mentionsMe = (m.mentions ?? []).includes(me);
    if ((isDm || mentionsMe) && !ui.windowFocused && !dnd && this.deps.shellPrefs.notifyMentions) this.#notify(m, isDm);
    const u = this.unread.get(m.channelId) ?? { count: 0, mentions: 0 };
    this.unread.set(m.channelId, { count: u.count + 1, mentions: u.mentions + (mentionsMe ? 1 : 0) });
    if (mentionsMe && !isDm) {
      this.inbox = [{ message: m, at: Date.now() }, ...this.inbox].slice(0, MAX_INBOX);
      if (!(ui.homeOpen && ui.homeTab === 'inbox' && ui.dmChannelId === null)) this.inboxUnseen++;
    }
  }

  #notify(m: Message, isDm: boolean): void {
    const entry = this.channelIndex.get(m.channelId);
    const guildId = entry?.guild.guild.id ?? null;
    const author = this.nameIn(guildId, m.authorId);
    const title = isDm || !entry ? author : `${author} · #${entry.channel.name}`;
    const text = m.content.replace(/<@(\d+)>/g, (_, id: string) => `@${this.nameIn(guildId, id)}`);
    const body = [...text].slice(0, NOTIFY_BODY_MAX).join('') || texts.files.attach;
    this.#b.notify(title, body).catch(() => {});
  }

  // ---- messages ---------------------------------------------------------------------

  markRead(channelId: string): void {
    this.unread.delete(channelId);
  }

  markInboxSeen(): void {
    this.inboxUnseen = 0;
  }

  async openChannel(channelId: string): Promise<void> {
    this.markRead(channelId);
    const log = this.logFor(channelId);
    if (log.status === 'loading' || log.status === 'ready') return;
    log.status = 'loading';
    const session = this.#session;
    try {
      const list = await this.#b.listMessages(channelId, null, PAGE_SIZE);
      if (session !== this.#session || this.logs.get(channelId) !== log) return;
      let items = log.items.filter((r) => r.state !== 'sent');
      for (const m of list) items = mergeMessage(items, m);
      log.items = items;
      log.hasMore = list.length === PAGE_SIZE;
      log.status = 'ready';
    } catch (err) {
      if (this.logs.get(channelId) !== log) return;
      log.status = 'error';
      this.#error(err);
    }
  }

  async loadOlder(channelId: string): Promise<number> {
    const log = this.logs.get(channelId);
    if (!log || log.loadingOlder || !log.hasMore || log.status !== 'ready') return 0;
    const oldest = log.items.find((r) => r.state === 'sent');
    if (!oldest) {
      log.hasMore = false;
      return 0;
    }
    log.loadingOlder = true;
    try {
      const list = await this.#b.listMessages(channelId, oldest.key, PAGE_SIZE);
      if (this.logs.get(channelId) !== log) return 0;
      const have = new Set(log.items.map((r) => r.key));
      const fresh = list.filter((m) => !have.has(m.id)).map(sentRow);
      log.items = [...fresh, ...log.items];
      log.hasMore = list.length === PAGE_SIZE;
      return fresh.length;
    } catch (err) {
      this.#error(err);
      return 0;
    } finally {
      log.loadingOlder = false;
    }
  }

  trimLog(channelId: string): void {
    const log = this.logs.get(channelId);
    if (!log || log.status !== 'ready' || log.loadingOlder) return;
    const sent = log.items.filter((r) => r.state === 'sent').length;
    if (sent <= KEEP_SENT_ROWS) return;
    let drop = sent - KEEP_SENT_ROWS;
    log.items = log.items.filter((r) => !(r.state === 'sent' && drop-- > 0));
    log.hasMore = true;
  }

  #updateRow(channelId: string, key: string, fn: (r: MessageRow) => MessageRow | null): void {
    const log = this.logs.get(channelId);
    if (!log) return;
    const next: MessageRow[] = [];
    for (const r of log.items) {
      if (r.key !== key) next.push(r);
      else {
        const changed = fn(r);
        if (changed) next.push(changed);
      }
    }
    log.items = next;
  }

  async sendMessage(channelId: string, content: string, attachments: Attachment[] = []): Promise<void> {
    const me = this.me;
    if (!me) return;
    const key = `local:${++this.#localSeq}`;
    const row: MessageRow = {
      key,
      message: {
        id: key, channelId, authorId: me.id, content, nonce: null, editedAt: null, attachments: [...attachments],
        mentions: mentionIds(content),
      },
      state: 'pending',
      nonce: null,
      error: null,
      at: Date.now(),
    };
    const log = this.logFor(channelId);
    log.items = [...log.items, row];
    this.#typingSentAt.delete(channelId);
    try {
      const { nonce } = await this.#b.sendMessage(channelId, content, attachments.map((a) => a.id));
      const current = this.logs.get(channelId);
      if (!current) return;
      if (current.items.some((r) => r.state === 'sent' && r.nonce === nonce)) {
        this.#updateRow(channelId, key, () => null);
        return;
      }
      this.#updateRow(channelId, key, (r) => ({ ...r, nonce, message: { ...r.message, nonce } }));
      const waiting = this.#orphans.get(nonce);
      if (waiting) {
        this.#orphans.delete(nonce);
        this.#resolveOutcome(nonce, waiting);
      }
    } catch (err) {
      this.#updateRow(channelId, key, (r) => ({ ...r, state: 'failed', error: toApiError(err) }));
    }
  }

  #resolveOutcome(nonce: string, outcome: Outcome): void {
    for (const log of this.logs.values()) {
      const row = log.items.find((r) => r.state !== 'sent' && r.nonce === nonce);
      if (!row) continue;
      if (outcome.kind === 'ack') log.items = mergeMessage(log.items, outcome.message);
      else log.items = log.items.map((r) => (r === row ? { ...r, state: 'failed', error: outcome.error } : r));
      return;
    }
    if (outcome.kind === 'ack') {
      const log = this.logs.get(outcome.message.channelId);
      if (log?.items.some((r) => r.state === 'sent' && r.key === outcome.message.id)) return;
    }
    this.#orphans.set(nonce, outcome);
  }

  async retryMessage(channelId: string, key: string): Promise<void> {
    const row = this.logs.get(channelId)?.items.find((r) => r.key === key);
    if (!row || row.state !== 'failed') return;
    if (row.nonce) {
      const nonce = row.nonce;
      this.#updateRow(channelId, key, (r) => ({ ...r, state: 'pending', error: null }));
      try {
        await this.#b.retryMessage(nonce);
        return;
      } catch {
        // the core forgot it: send it anew
      }
    }
    this.#updateRow(channelId, key, () => null);
    await this.sendMessage(channelId, row.message.content, row.message.attachments);
  }

  discardMessage(channelId: string, key: string): void {
    const row = this.logs.get(channelId)?.items.find((r) => r.key === key);
    if (!row) return;
    this.#updateRow(channelId, key, () => null);
    if (row.nonce) this.#b.discardMessage(row.nonce).catch(() => {});
  }

  async editMessage(channelId: string, messageId: string, content: string): Promise<void> {
    const log = this.logs.get(channelId);
    if (!log) return;
    const before = log.items;
    this.#updateRow(channelId, messageId, (r) => ({
      ...r,
      message: { ...r.message, content, editedAt: Date.now(), mentions: mentionIds(content) },
    }));
    try {
      await this.#b.editMessage(channelId, messageId, content);
    } catch (err) {
      log.items = before;
      this.#error(err);
    }
  }

  async deleteMessage(channelId: string, messageId: string): Promise<void> {
    const log = this.logs.get(channelId);
    if (!log) return;
    const before = log.items;
    this.#updateRow(channelId, messageId, () => null);
    try {
      await this.#b.deleteMessage(channelId, messageId);
    } catch (err) {
      log.items = before;
      this.#error(err);
    }
  }

  notifyTyping(channelId: string): void {
    const now = Date.now();
    const last = this.#typingSentAt.get(channelId);
    if (last !== undefined && now - last < TYPING_NOTICE_MS) return;
    this.#typingSentAt.set(channelId, now);
    this.#b.sendTyping(channelId).catch(() => {});
  }

  async uploadFile(channelId: string, file: File | Blob, uploadId: string): Promise<Attachment> {
    this.uploads.set(uploadId, 0);
    try {
      return await this.#b.uploadAttachment(channelId, file, uploadId);
    } finally {
      this.uploads.delete(uploadId);
    }
  }

  // ---- people -----------------------------------------------------------------------

  async addFriend(username: string): Promise<string | null> {
    try {
      this.#putRelationship(await this.#b.addFriend(username));
      return null;
    } catch (err) {
      const e = toApiError(err);
      if (e.code === 40400) return texts.friends.errUnknown;
      if (e.code === 40000) return texts.friends.errSelf;
      return errorText(e);
    }
  }

  async acceptFriend(userId: string): Promise<void> {
    try {
      this.#putRelationship(await this.#b.acceptFriend(userId));
    } catch (err) {
      this.#error(err);
    }
  }

  async removeFriend(userId: string): Promise<void> {
    try {
      await this.#b.removeFriend(userId);
      this.relationships = this.relationships.filter((r) => r.user.id !== userId);
    } catch (err) {
      this.#error(err);
    }
  }

  async openDm(recipientIds: string[]): Promise<void> {
    try {
      const dm = await this.#b.openDm(recipientIds, null);
      if (!this.dms.some((d) => d.id === dm.id)) this.dms = [dm, ...this.dms];
      this.deps.ui.openDm(dm.id);
    } catch (err) {
      this.#error(err);
    }
  }

  async setStatus(status: StatusSetting): Promise<void> {
    const before = this.statusSetting;
    this.statusSetting = status;
    try {
      await this.#b.setStatus(status);
    } catch (err) {
      this.statusSetting = before;
      this.#error(err);
    }
  }

  // ---- voice ------------------------------------------------------------------------

  async joinVoice(channelId: string): Promise<void> {
    if (this.voice.channelId === channelId && this.voice.state !== 'idle') return;
    const before = this.voice;
    this.voice = { state: 'connecting', channelId };
    try {
      await this.#b.joinVoice(channelId);
    } catch (err) {
      this.voice = before.state === 'idle' ? { state: 'idle', channelId: null } : before;
      this.deps.toasts.error(texts.errors.voiceFailed, errorText(err));
    }
  }

  async leaveVoice(): Promise<void> {
    await this.#b.leaveVoice().catch((err) => this.#error(err));
  }

  async moveVoiceMember(guildId: string, userId: string, channelId: string): Promise<void> {
    await this.#b.moveVoiceMember(guildId, userId, channelId).catch((err) => this.#error(err, texts.voiceMod.moveFailed));
  }

  async disconnectVoiceMember(guildId: string, userId: string): Promise<void> {
    await this.#b.disconnectVoiceMember(guildId, userId).catch((err) => this.#error(err, texts.voiceMod.disconnectFailed));
  }

  toggleMute(): void {
    this.deps.sounds.play(this.selfMute || this.selfDeaf ? 'unmute' : 'mute');
    const fail = (err: unknown) => this.#error(err);
    if (this.selfDeaf) {
      this.selfDeaf = false;
      this.selfMute = false;
      this.#b.setSelfDeaf(false).then(() => this.#b.setSelfMute(false)).catch(fail);
    } else {
      this.selfMute = !this.selfMute;
      this.#b.setSelfMute(this.selfMute).catch(fail);
    }
  }

  toggleDeaf(): void {
    this.deps.sounds.play(this.selfDeaf ? 'unmute' : 'mute');
    const fail = (err: unknown) => this.#error(err);
    if (this.selfDeaf) {
      this.selfDeaf = false;
      this.selfMute = this.#muteBeforeDeaf;
      const mute = this.selfMute;
      this.#b.setSelfDeaf(false).then(() => this.#b.setSelfMute(mute)).catch(fail);
    } else {
      this.#muteBeforeDeaf = this.selfMute;
      this.selfMute = true;
      this.selfDeaf = true;
      this.#b.setSelfDeaf(true).catch(fail);
    }
  }

  #setVolume(userId: string, kind: 'voice' | 'stream', volume: number): void {
    const v = Math.min(2, Math.max(0, Number.isFinite(volume) ? volume : 1));
    this.volumes.set(userId, { ...this.volumeOf(userId), [kind]: v });
    if (kind === 'voice' && v > 0) this.#mutedVolume.delete(userId);
    const key = `${kind}:${userId}`;
    const pending = this.#volumeTimers.get(key);
    if (pending !== undefined) clearTimeout(pending);
    this.#volumeTimers.set(
      key,
      setTimeout(() => {
        this.#volumeTimers.delete(key);
        const now = this.volumeOf(userId)[kind];
        const send = kind === 'voice' ? this.#b.setUserVolume(userId, now) : this.#b.setStreamVolume(userId, now);
        send.catch((err) => this.#error(err));
      }, VOLUME_SEND_MS),
    );
  }

  setVoiceVolume(userId: string, volume: number): void {
    this.#setVolume(userId, 'voice', volume);
  }

  setStreamVolume(userId: string, volume: number): void {
    this.#setVolume(userId, 'stream', volume);
  }

  isLocallyMuted(userId: string): boolean {
    return this.volumeOf(userId).voice === 0;
  }

  toggleLocalMute(userId: string): void {
    const current = this.volumeOf(userId).voice;
    if (current > 0) {
      this.#setVolume(userId, 'voice', 0);
      this.#mutedVolume.set(userId, current);
    } else {
      const back = this.#mutedVolume.get(userId) ?? 1;
      this.#mutedVolume.delete(userId);
      this.#setVolume(userId, 'voice', back);
    }
  }

  resetVolumes(userId: string): void {
    this.#setVolume(userId, 'voice', 1);
    this.#setVolume(userId, 'stream', 1);
  }

  // ---- sharing and streams ----------------------------------------------------------

  async startShare(
    sourceId: string, kind: string, resolution: string, fps: number, content: string, cursor: boolean, audio: string,
  ): Promise<boolean> {
    try {
      const r = await this.#b.startScreenShare(sourceId, kind, resolution, fps, content, cursor, audio);
      this.share = { sharing: true, width: r.width, height: r.height };
      this.shareAudioFailed = audio !== 'none' && !r.audio;
      return true;
    } catch (err) {
      this.#error(err);
      return false;
    }
  }

  async stopShare(): Promise<void> {
    try {
      await this.#b.stopScreenShare();
      this.share = { sharing: false, width: 0, height: 0 };
    } catch (err) {
      this.#error(err);
    }
  }

  async watchInline(userId: string): Promise<void> {
    try {
      if (!this.watching.has(userId)) {
        await this.#b.watchStream(userId, false);
        this.watching.add(userId);
      }
      await this.#b.showInlineStream(userId);
      this.inlineStream = userId;
    } catch (err) {
      this.#error(err);
    }
  }

  async popOutStream(userId: string): Promise<void> {
    this.setStageFullscreen(false);
    try {
      await this.#b.openStreamWindow(userId);
    } catch (err) {
      this.#error(err);
    }
    if (this.inlineStream === userId) this.hideInline();
  }

  hideInline(): void {
    this.inlineStream = null;
    this.setStageFullscreen(false);
    this.#b.hideInlineStream().catch(() => {});
  }

  parkInline(): Promise<void> {
    const userId = this.inlineStream;
    if (!userId) return Promise.resolve();
    if (this.inVoice && this.voice.channelId) this.parkedStream = { userId, channelId: this.voice.channelId };
    this.hideInline();
    const run = this.#b
      .stopWatching(userId)
      .catch(() => {})
      .then(() => {
        this.watching.delete(userId);
      });
    this.#parking = run.finally(() => {
      if (this.#parking === tracked) this.#parking = null;
    });
    const tracked = this.#parking;
    return tracked;
  }

  async resumeInline(): Promise<void> {
    const parked = this.parkedStream;
    if (!parked) return;
    this.parkedStream = null;
    if (this.#parking) await this.#parking;
    if (this.voice.channelId !== parked.channelId || this.voice.state === 'idle') return;
    if (this.watching.has(parked.userId)) return;
    const entry = this.channelIndex.get(parked.channelId);
    const streams = entry?.guild.voiceStates.some((v) => v.userId === parked.userId && v.channelId === parked.channelId && v.streaming);
    if (!streams) return;
    await this.watchInline(parked.userId);
  }

  setStageFullscreen(on: boolean): void {
    if (this.deps.ui.stageFullscreen === on) return;
    this.deps.ui.stageFullscreen = on;
    this.#b.setFullscreen(on).catch(() => {});
  }

  async watch(userId: string): Promise<void> {
    if (this.parkedStream?.userId === userId) this.parkedStream = null;
    try {
      await this.#b.watchStream(userId, true);
      this.watching.add(userId);
      const guildId = this.voiceChannel?.guild.guild.id ?? null;
      this.deps.toasts.info(`${this.nameIn(guildId, userId)} yayını ayrı pencerede açıldı`);
    } catch (err) {
      this.#error(err);
    }
  }

  async stopWatching(userId: string): Promise<void> {
    if (this.parkedStream?.userId === userId) this.parkedStream = null;
    if (this.inlineStream === userId) {
      this.inlineStream = null;
      this.setStageFullscreen(false);
    }
    try {
      await this.#b.stopWatching(userId);
    } catch (err) {
      this.#error(err);
    } finally {
      this.watching.delete(userId);
    }
  }

  // ---- downloads --------------------------------------------------------------------

  async downloadAttachment(a: Attachment): Promise<void> {
    if (!a.url) return;
    try {
      const path = await this.#b.downloadAttachment(a.url, a.filename);
      const name = baseName(path);
      const executable = isProgramFile(name);
      const d: Download = { path, name, executable };
      this.downloads.set(a.id, d);
      const f = texts.files;
      this.deps.toasts.show({
        kind: 'success',
        text: f.downloaded(name),
        detail: path,
        actions: [
          ...(executable ? [] : [{ label: f.openFile, run: () => void this.openDownload(d), primary: true }]),
          { label: f.reveal, run: () => void this.revealDownload(d), primary: executable },
        ],
        ...(executable ? { warning: f.executableWarning } : {}),
      });
    } catch (err) {
      this.#error(err);
    }
  }

  async openDownload(d: Download): Promise<void> {
    if (d.executable) return this.revealDownload(d);
    try {
      await this.#b.openDownloaded(d.path);
    } catch (err) {
      await this.#downloadFailed(d, err);
    }
  }

  async revealDownload(d: Download): Promise<void> {
    try {
      await this.#b.revealDownloaded(d.path);
    } catch (err) {
      await this.#downloadFailed(d, err);
    }
  }

  async #downloadFailed(d: Download, err: unknown): Promise<void> {
    await this.refreshDownloads();
    const f = texts.files;
    if ([...this.downloads.values()].some((x) => x.path === d.path)) this.deps.toasts.error(f.openFailed, errorText(err));
    else this.deps.toasts.error(f.gone(d.name), f.goneDetail);
  }

  async refreshDownloads(): Promise<void> {
    const entries = [...this.downloads.entries()];
    if (entries.length === 0) return;
    try {
      const present = await this.#b.downloadsPresent(entries.map(([, d]) => d.path));
      entries.forEach(([id, d], i) => {
        if (present[i] === false && this.downloads.get(id) === d) this.downloads.delete(id);
      });
    } catch {
      // the list stays as it was
    }
  }
}
