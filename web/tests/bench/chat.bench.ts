// Event handling cost after a 100-guild snapshot, at 2,000 and at 20,000 members in all:
// lookups go through indexes, so the time per event should not grow with the member count.

import { bench, describe } from 'vitest';
import { makeSnowflake } from '../../src/lib/model';
import type { ClientEvent, GuildMember, GuildSnapshot } from '../../src/lib/types';
import { makeStores, scriptedBackend, snapshot, user } from '../unit/helpers';

const GUILDS = 100;
const EVENTS = 1000;

function world(totalMembers: number) {
  const s = scriptedBackend();
  const st = makeStores(s.backend);
  const per = totalMembers / GUILDS;
  const me = user(1);
  const guilds: GuildSnapshot[] = [];
  for (let g = 0; g < GUILDS; g++) {
    const gid = makeSnowflake(1_790_000_000_000, 2, g);
    const members: GuildMember[] = [{ member: { userId: me.id, guildId: gid, nick: null, roleIds: [] }, user: me }];
    for (let i = 1; i < per; i++) {
      const id = makeSnowflake(1_780_000_000_000 + g, 1, i);
      members.push({ member: { userId: id, guildId: gid, nick: null, roleIds: [] }, user: { id, username: `u${g}-${i}` } });
    }
    guilds.push({
      guild: { id: gid, name: `g${g}`, ownerId: me.id, plan: 'pro' },
      channels: [{ id: makeSnowflake(1_790_000_000_000, 3, g), guildId: gid, kind: 'text', name: `c${g}`, position: 0, parentId: null }],
      roles: [],
      members,
      voiceStates: [],
      permissions: '0',
      channelPermissions: [],
      presences: members.filter((_, i) => i % 3 === 0).map((m) => ({ userId: m.user.id, status: 'online', version: 1 })),
      presenceVersion: 1,
    });
  }
  st.chat.applySnapshot(snapshot(guilds));
  st.chat.phase = 'ready';
  st.ui.windowFocused = false;
  st.shellPrefs.notifyMentions = true;
  // The indexes are built once per guild change; build them before timing events.
  st.chat.member(guilds[0].guild.id, me.id);
  void st.chat.channelIndex.size;
  let version = 2;
  let seq = 0;
  const presence = (): ClientEvent[] =>
    Array.from({ length: EVENTS }, (_, i) => {
      const g = guilds[i % GUILDS];
      const m = g.members[(i * 7) % g.members.length];
      return { type: 'gateway', data: { t: 'presenceUpdate', d: { userId: m.user.id, status: i % 2 ? 'idle' : 'online', version: version++, platforms: ['windows'] } } };
    });
  const messages = (): ClientEvent[] =>
    Array.from({ length: EVENTS }, (_, i) => {
      const g = guilds[(i * 13) % GUILDS];
      const author = g.members[1 + ((i * 11) % (g.members.length - 1))].user.id;
      const id = makeSnowflake(1_790_000_000_000 + seq++, 5, 0);
      return {
        type: 'gateway',
        data: { t: 'messageCreate', d: { id, channelId: g.channels[0].id, authorId: author, content: i % 10 ? 'selam' : `<@${me.id}> bak`, nonce: null, editedAt: null, attachments: [], mentions: i % 10 ? [] : [me.id] } },
      };
    });
  return { st, presence, messages };
}

for (const total of [2000, 20000]) {
  describe(`${total.toLocaleString('en')} members in 100 guilds`, () => {
    const w = world(total);
    bench(`${EVENTS} presence updates`, () => {
      for (const e of w.presence()) w.st.chat.handle(e);
    });
    bench(`${EVENTS} messageCreates`, () => {
      for (const e of w.messages()) w.st.chat.handle(e);
    });
  });
}
