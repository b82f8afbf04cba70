// A scripted backend for store tests: every call is recorded, answers are set per
// method, and events are pushed by the test.

import type { Backend } from '../../src/lib/bridge/backend';
import { Audio } from '../../src/lib/state/audio.svelte';
import { Chat } from '../../src/lib/state/chat.svelte';
import { Nudges } from '../../src/lib/state/nudges.svelte';
import { ShellPrefs } from '../../src/lib/state/shellPrefs.svelte';
import { Sounds } from '../../src/lib/state/sounds.svelte';
import { Toasts } from '../../src/lib/state/toasts.svelte';
import { Ui } from '../../src/lib/state/ui.svelte';
import { Updates } from '../../src/lib/state/updates.svelte';
import type { ClientEvent, GuildMember, GuildSnapshot, Message, Snapshot, User } from '../../src/lib/types';
import { makeSnowflake } from '../../src/lib/model';

type Answer = (...args: any[]) => unknown;

export interface Scripted {
  backend: Backend;
  calls: { name: string; args: unknown[] }[];
  answer(name: string, fn: Answer): void;
  emit(event: ClientEvent): void;
  named(name: string): unknown[][];
}

export function scriptedBackend(options: { nativePushToTalk?: boolean } = {}): Scripted {
  const calls: { name: string; args: unknown[] }[] = [];
  const answers = new Map<string, Answer>();
  const handlers: ((e: ClientEvent) => void)[] = [];
  const fixed: Record<string, unknown> = {
    kind: 'fake',
    nativePushToTalk: options.nativePushToTalk ?? false,
    onEvent: async (h: (e: ClientEvent) => void) => {
      handlers.push(h);
      return () => {};
    },
  };
  const backend = new Proxy(fixed, {
    get(target, name: string) {
      if (name in target) return target[name];
      if (name === 'then') return undefined;
      return (...args: unknown[]) => {
        calls.push({ name, args });
        const fn = answers.get(name);
        try {
          return Promise.resolve(fn ? fn(...args) : undefined);
        } catch (err) {
          return Promise.reject(err);
        }
      };
    },
  }) as unknown as Backend;
  return {
    backend,
    calls,
    answer: (name, fn) => answers.set(name, fn),
    emit: (event) => {
      for (const h of handlers) h(event);
    },
    named: (name) => calls.filter((c) => c.name === name).map((c) => c.args),
  };
}

export function makeStores(backend: Backend) {
  const ui = new Ui();
  const toasts = new Toasts();
  const sounds = new Sounds(backend);
  const shellPrefs = new ShellPrefs(backend);
  const chat = new Chat({ backend, ui, toasts, sounds, shellPrefs });
  const audio = new Audio(backend, toasts);
  const updates = new Updates(backend, toasts, ui, () => chat.voice.state !== 'idle');
  const nudges = new Nudges(backend, toasts, (guildId, user) => chat.nameIn(guildId, user.id));
  return { ui, toasts, sounds, shellPrefs, chat, audio, updates, nudges };
}

// Let promise chains run without moving fake time.
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

export const T0 = 1_790_000_000_000;

export function user(n: number, extra: Partial<User> = {}): User {
  return { id: makeSnowflake(T0 - 1e9, 1, n), username: `u${n}`, displayName: null, ...extra };
}

// A guild with `members` users (user(1) is the signed-in user), one text and one voice channel.
export function guild(index: number, members: number, extra: Partial<GuildSnapshot> = {}): GuildSnapshot {
  const gid = makeSnowflake(T0 - 1e9, 2, index);
  const list: GuildMember[] = [];
  for (let i = 1; i <= members; i++) {
    const u = user(i);
    list.push({ member: { userId: u.id, guildId: gid, nick: null, roleIds: [] }, user: u });
  }
  return {
    guild: { id: gid, name: `g${index}`, ownerId: user(1).id, plan: 'pro' },
    channels: [
      { id: textId(index), guildId: gid, kind: 'text', name: `t${index}`, position: 0, parentId: null },
      { id: voiceId(index), guildId: gid, kind: 'voice', name: `v${index}`, position: 0, parentId: null, voice: { maxUsers: null } },
    ],
    roles: [{ id: gid, guildId: gid, name: '@everyone', color: 0, position: 0, permissions: '0', hoist: false }],
    members: list,
    voiceStates: [],
    permissions: '0',
    channelPermissions: [],
    ...extra,
  };
}

export const textId = (g: number) => makeSnowflake(T0 - 1e9, 3, g * 2);
export const voiceId = (g: number) => makeSnowflake(T0 - 1e9, 3, g * 2 + 1);

export function snapshot(guilds: GuildSnapshot[], extra: Partial<Snapshot> = {}): Snapshot {
  return {
    me: user(1),
    guilds,
    connection: { state: 'connected', pingMs: 9 },
    voice: { state: 'idle', channelId: null },
    status: 'online',
    dms: [],
    relationships: [],
    ...extra,
  };
}

let seq = 0;
export function message(channelId: string, authorId: string, extra: Partial<Message> = {}): Message {
  return {
    id: makeSnowflake(T0 + seq++, 5, 0),
    channelId, authorId, content: 'merhaba', nonce: null, editedAt: null, attachments: [], mentions: [],
    ...extra,
  };
}
