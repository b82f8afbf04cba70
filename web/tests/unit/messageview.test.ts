// The message view's, member list's and home's pure rules: grouping, the composer's
// counters and mentions, the user menu's items, conversations and friends.

import { describe, expect, it } from 'vitest';
import { encodeMentions } from '../../src/lib/markup';
import { PERM, hasChannelPermission, permissionString } from '../../src/lib/model';
import type { MessageRow } from '../../src/lib/state/chat.svelte';
import type { DmChannel, GuildSnapshot, Relationship } from '../../src/lib/types';
import { buildEntries, estimateSize, GROUP_MS } from '../../src/lib/views/messages/entries';
import {
  MAX_LENGTH, canSend, codePoints, counterState, editToSend, imageBox, insertMention, mentionCandidates, mentionQuery,
  takeFiles, tileId, wrapIndex,
} from '../../src/lib/views/messages/composer';
import { typingText } from '../../src/lib/views/messages/typing';
import { memberEntries, menuPlan } from '../../src/lib/views/members/members';
import { dmServer, dmTitle, friendsList, initialFriendsTab } from '../../src/lib/views/home/home';
import { guild, user } from './helpers';

const ME = 'me';
const noon = new Date(2026, 5, 15, 12, 0, 0).getTime();

function row(key: string, authorId: string, at: number, state: MessageRow['state'] = 'sent', mentions: string[] = []): MessageRow {
  return {
    key, state, nonce: null, error: null, at,
    message: { id: key, channelId: 'c', authorId, content: key, nonce: null, editedAt: null, attachments: [], mentions },
  };
}

describe('grouping and day separators', () => {
  const cases: { name: string; rows: MessageRow[]; grouped: boolean; days: number }[] = [
    { name: '6 min 59 s apart', rows: [row('a', 'x', noon), row('b', 'x', noon + GROUP_MS - 1000)], grouped: true, days: 1 },
    { name: '7 min apart', rows: [row('a', 'x', noon), row('b', 'x', noon + GROUP_MS)], grouped: false, days: 1 },
    { name: 'another author', rows: [row('a', 'x', noon), row('b', 'y', noon + 1000)], grouped: false, days: 1 },
    { name: 'after a failed row', rows: [row('a', 'x', noon, 'failed'), row('b', 'x', noon + 1000)], grouped: false, days: 1 },
    { name: 'after a pending row', rows: [row('a', 'x', noon, 'pending'), row('b', 'x', noon + 1000)], grouped: true, days: 1 },
    {
      name: 'across midnight, a minute apart',
      rows: [row('a', 'x', new Date(2026, 5, 14, 23, 59, 30).getTime()), row('b', 'x', new Date(2026, 5, 15, 0, 0, 30).getTime())],
      grouped: false, days: 2,
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const entries = buildEntries(c.rows, ME, noon);
      const last = entries[entries.length - 1];
      expect(last.kind).toBe('message');
      expect(last.kind === 'message' && last.grouped).toBe(c.grouped);
      expect(entries.filter((e) => e.kind === 'day')).toHaveLength(c.days);
      expect(entries[0]).toEqual({ kind: 'top', key: 'top' });
    });
  }

  it('labels days, keys separators by their row, and marks mentions of me by others only', () => {
    const rows = [
      row('a', 'x', noon - 86_400_000, 'sent', [ME]),
      row('b', ME, noon, 'sent', [ME]),
      row('c', 'y', noon + 1000, 'sent', [ME]),
    ];
    const e = buildEntries(rows, ME, noon);
    expect(e.map((x) => x.key)).toEqual(['top', 'day:a', 'a', 'day:b', 'b', 'c']);
    expect(e.filter((x) => x.kind === 'day').map((x) => x.kind === 'day' && x.label)).toEqual(['Dün', 'Bugün']);
    expect(e.filter((x) => x.kind === 'message').map((x) => x.kind === 'message' && x.mention)).toEqual([true, false, true]);
  });

  it('estimates heights by kind, density and grouping', () => {
    const e = buildEntries([row('a', 'x', noon), row('b', 'x', noon + 1000)], ME, noon);
    expect(e.map((x) => estimateSize(x, true, false))).toEqual([56, 44, 70, 26]);
    expect(e.map((x) => estimateSize(x, false, true))).toEqual([132, 44, 26, 26]);
  });
});

describe('composer', () => {
  const astral = '😀';
  it('counts code points: 4000 with an astral character is sendable, 4001 is not and is over', () => {
    const ok = astral + 'a'.repeat(MAX_LENGTH - 1);
    expect(ok.length).toBe(MAX_LENGTH + 1);
    expect(codePoints(ok)).toBe(MAX_LENGTH);
    expect(canSend(ok, [], false, true)).toBe(true);
    expect(counterState(codePoints(ok))).toBe('near');
    const over = ok + 'b';
    expect(canSend(over, [], false, true)).toBe(false);
    expect(counterState(codePoints(over))).toBe('over');
    expect(counterState(3800)).toBeNull();
    expect(counterState(3801)).toBe('near');
  });

  it('sends only with content, no upload running and the permission', () => {
    const done = { attachment: {}, failed: false };
    const failed = { attachment: null, failed: true };
    expect(canSend('  ', [], false, true)).toBe(false);
    expect(canSend('', [done], false, true)).toBe(true);
    expect(canSend('', [failed], false, true)).toBe(false);
    expect(canSend('hi', [done], true, true)).toBe(false);
    expect(canSend('hi', [], false, false)).toBe(false);
  });

  it('keeps the first ten files and refuses the rest', () => {
    expect(takeFiles(9, ['a', 'b', 'c'])).toEqual({ taken: ['a'], refused: 2 });
    expect(takeFiles(10, ['k'])).toEqual({ taken: [], refused: 1 });
    expect(takeFiles(0, ['a'])).toEqual({ taken: ['a'], refused: 0 });
  });

  it('edits to the same text or to blank send nothing', () => {
    expect(editToSend('selam', 'selam')).toBeNull();
    expect(editToSend('selam', '  selam  ')).toBeNull();
    expect(editToSend('selam', '   ')).toBeNull();
    expect(editToSend('selam', ' selam! ')).toBe('selam!');
  });

  it('names tiles "up-" + time in base 36 + six random base-36 characters', () => {
    expect(tileId(36 ** 3, () => 0.5)).toBe('up-1000-iiiiii');
    expect(tileId()).toMatch(/^up-[0-9a-z]+-[0-9a-z]{6}$/);
  });

  it('scales images into 400 × 300 and keeps small ones', () => {
    expect(imageBox(800, 600)).toEqual({ width: 400, height: 300 });
    expect(imageBox(100, 2000)).toEqual({ width: 15, height: 300 });
    expect(imageBox(4000, 1)).toEqual({ width: 400, height: 1 });
    expect(imageBox(120, 80)).toEqual({ width: 120, height: 80 });
    expect(imageBox(null, 80)).toBeNull();
  });

  it('writes who is typing', () => {
    expect(typingText([])).toBe('');
    expect(typingText(['Ece'])).toBe('Ece yazıyor…');
    expect(typingText(['Ece', 'Can'])).toBe('Ece ve Can yazıyor…');
    expect(typingText(['Ece', 'Can', 'Naz'])).toBe('Ece, Can ve Naz yazıyor…');
    expect(typingText(['a', 'b', 'c', 'd'])).toBe('Birkaç kişi yazıyor…');
  });
});

describe('mentions', () => {
  const g = guild(1, 5);
  g.members[1].user = { ...g.members[1].user, username: 'ilker', displayName: 'İlker' };
  g.members[2].user = { ...g.members[2].user, username: 'zeynep', displayName: 'Zeynep' };
  g.members[3].user = { ...g.members[3].user, username: 'iris', displayName: null };
  const me = g.members[0].user.id;

  it('finds the query before the caret: "@" at the start or after a space, up to 32 characters', () => {
    expect(mentionQuery('@')).toEqual({ at: 0, query: '' });
    expect(mentionQuery('selam @ze')).toEqual({ at: 6, query: 'ze' });
    expect(mentionQuery('mail@ze')).toBeNull();
    expect(mentionQuery('@ze yaz')).toBeNull();
    expect(mentionQuery('@' + 'a'.repeat(33))).toBeNull();
    expect(mentionQuery('@a.b_c-d')).toEqual({ at: 0, query: 'a.b_c-d' });
  });

  it('offers members but oneself by user or display name, Turkish lower case, in member order', () => {
    expect(mentionCandidates(g.members, me, 'i').map((m) => m.user.username)).toEqual(['ilker', 'iris']);
    expect(mentionCandidates(g.members, me, 'İL').map((m) => m.user.username)).toEqual(['ilker']);
    expect(mentionCandidates(g.members, me, '').map((m) => m.user.id)).not.toContain(me);
    expect(mentionCandidates(g.members, me, '')).toHaveLength(4);
  });

  it('inserts "@name " and wraps the selection', () => {
    expect(insertMention('selam @ze nasılsın', 9, 6, 'zeynep')).toEqual({ text: 'selam @zeynep  nasılsın', caret: 14 });
    expect(wrapIndex(-1, 3)).toBe(2);
    expect(wrapIndex(3, 3)).toBe(0);
  });

  it('encodes typed names of members as tokens before sending', () => {
    const ilker = g.members[1].user.id;
    expect(encodeMentions('@ilker bak', g.members)).toBe(`<@${ilker}> bak`);
    expect(encodeMentions('@kimse bak', g.members)).toBe('@kimse bak');
  });
});

describe('member list and user menu', () => {
  function world(): GuildSnapshot {
    const g = guild(2, 6);
    const [owner, mod, plain, bot, away, other] = g.members;
    g.guild.ownerId = owner.user.id;
    g.roles.push({ id: 'r-mod', guildId: g.guild.id, name: 'Moderatör', color: 0x3b6fd9, position: 2, permissions: '0', hoist: true });
    mod.member.roleIds = ['r-mod'];
    away.member.roleIds = ['r-mod'];
    bot.user = { ...bot.user, bot: true };
    void plain;
    void other;
    return g;
  }
  const presence = (g: GuildSnapshot) => (id: string) => (id === g.members[4].user.id || id === g.members[0].user.id ? 'offline' : 'online');

  it('lists an offline owner first and dimmed; an offline hoisted member under "Çevrimdışı"', () => {
    const g = world();
    const e = memberEntries(g, presence(g));
    expect(e.filter((x) => x.kind === 'header').map((x) => x.kind === 'header' && x.label)).toEqual([
      'Sunucu sahibi', 'Moderatör — 1', 'Çevrimiçi — 3', 'Çevrimdışı — 1',
    ]);
    expect(e[1]).toMatchObject({ kind: 'member', key: 'owner:' + g.members[0].user.id, offline: true, owner: true });
    const last = e[e.length - 1];
    expect(last).toMatchObject({ kind: 'member', key: 'offline:' + g.members[4].user.id, offline: true });
  });

  const rows: { name: string; target: number; me: number; perms: bigint; rel?: Relationship['kind']; want: Partial<ReturnType<typeof menuPlan>> }[] = [
    { name: 'a bot: no message, friendship, nudge or kick', target: 3, me: 0, perms: PERM.KICK_MEMBERS | PERM.MANAGE_ROLES, want: { message: false, friendship: null, nudge: false, kick: false, roles: true } },
    { name: 'the owner may nudge', target: 2, me: 0, perms: 0n, want: { nudge: true, message: true, friendship: 'add' } },
    { name: 'others may not nudge', target: 2, me: 1, perms: 0n, want: { nudge: false } },
    { name: 'no kick of the owner', target: 0, me: 1, perms: PERM.KICK_MEMBERS, want: { kick: false, moderation: true } },
    { name: 'an incoming request: accept', target: 2, me: 1, perms: 0n, rel: 'incoming', want: { friendship: 'accept' } },
    { name: 'a friend: static', target: 2, me: 1, perms: 0n, rel: 'friend', want: { friendship: 'friends' } },
    { name: 'an outgoing request: static', target: 2, me: 1, perms: 0n, rel: 'outgoing', want: { friendship: 'sent' } },
    { name: 'oneself: the status picker only', target: 1, me: 1, perms: PERM.ADMINISTRATOR, want: { self: true, volumes: false, moderation: false, message: false, nudge: false, kick: false } },
  ];
  for (const r of rows) {
    it(r.name, () => {
      const g = world();
      g.permissions = permissionString(r.perms);
      const target = g.members[r.target];
      const relationship = r.rel ? { user: target.user, kind: r.rel, since: 0 } : null;
      const plan = menuPlan({ meId: g.members[r.me].user.id, user: target.user, guild: g, member: target, relationship });
      expect(plan).toMatchObject(r.want);
    });
  }
});

describe('home', () => {
  const me = user(1);
  const group: DmChannel = { id: '900', recipients: [me, user(2), user(3), user(4)], name: null, ownerId: me.id };

  it('titles conversations by name, else the others, and counts the group', () => {
    expect(dmTitle(group, me.id)).toBe('u2, u3, u4');
    expect(dmTitle({ ...group, name: 'Takım' }, me.id)).toBe('Takım');
    expect(dmTitle({ id: '1', recipients: [me] }, me.id)).toBe('u1');
  });

  it('builds a server record whose channel lets members send and attach', () => {
    const s = dmServer(group, me.id);
    expect(s.members).toHaveLength(4);
    expect(s.guild.ownerId).toBe(me.id);
    expect(hasChannelPermission(s, group.id, PERM.SEND_MESSAGES | PERM.ATTACH_FILES)).toBe(true);
    expect(hasChannelPermission(s, group.id, PERM.MANAGE_MESSAGES)).toBe(false);
  });

  it('opens on "Bekleyen" with an incoming request, else on "Çevrimiçi"; lists by tab', () => {
    const rels: Relationship[] = [
      { user: { ...user(5), displayName: 'Zehra' }, kind: 'friend', since: 0 },
      { user: { ...user(6), displayName: 'Çağrı' }, kind: 'friend', since: 0 },
      { user: user(7), kind: 'outgoing', since: 0 },
    ];
    expect(initialFriendsTab(rels)).toBe('online');
    expect(initialFriendsTab([...rels, { user: user(8), kind: 'incoming', since: 0 }])).toBe('pending');
    const online = (id: string) => (id === user(5).id ? 'online' : 'offline');
    expect(friendsList(rels, 'all', online).map((r) => r.user.displayName)).toEqual(['Çağrı', 'Zehra']);
    expect(friendsList(rels, 'online', online).map((r) => r.user.displayName)).toEqual(['Zehra']);
    expect(friendsList(rels, 'pending', online).map((r) => r.kind)).toEqual(['outgoing']);
  });
});
