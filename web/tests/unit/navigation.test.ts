import { describe, expect, it } from 'vitest';
import { PERM, permissionString } from '../../src/lib/model';
import type { GuildSnapshot } from '../../src/lib/types';
import { canDrag, canDrop } from '../../src/lib/views/drag';
import { normalise, queryOf, rank, score } from '../../src/lib/views/switcher';
import { guild, user, voiceId } from './helpers';

describe('quick switcher scoring', () => {
  it('folds Turkish letters after a Turkish lower case', () => {
    expect(normalise('IŞIK Çağrı Ödül Üşü İz')).toBe('isik cagri odul usu iz');
    expect(queryOf('  #Genel ')).toBe('genel');
    expect(queryOf('##a')).toBe('#a');
  });

  it.each([
    ['genel', '', 1],
    ['genel', 'gen', 100],
    ['müzik-odası', 'odasi', 94],
    ['genel', 'gnl', 48],
    ['genel', 'gx', 0],
    ['abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789', 'a9', 1],
  ])('score(%s, %s) = %d', (name, q, want) => {
    expect(score(name, q)).toBe(want);
  });

  const a: GuildSnapshot = guild(1, 1);
  const b: GuildSnapshot = guild(2, 1, { guild: { id: 'gb', name: 'Genel Sunucu', ownerId: 'x', plan: 'free' } });
  a.channels = [
    { id: 'a1', kind: 'text', name: 'sohbet', position: 0 },
    { id: 'a2', kind: 'text', name: 'oyun', position: 1 },
    { id: 'a3', kind: 'voice', name: 'Lobi', position: 0 },
    { id: 'a4', kind: 'category', name: 'Genel', position: 0 },
  ];
  b.channels = [
    { id: 'b1', kind: 'text', name: 'genel', position: 0 },
    { id: 'b2', kind: 'announcement', name: 'duyurular', position: 1 },
    { id: 'b3', kind: 'text', name: 'random', position: 2 },
  ];
  const unread = new Map([
    ['b3', { count: 2, mentions: 0 }],
    ['b2', { count: 1, mentions: 1 }],
  ]);

  it('without a query: mentions, then unread, then the active server, by position', () => {
    const rows = rank([a, b], '', (id) => unread.get(id), a.guild.id);
    expect(rows.map((r) => r.channel.id)).toEqual(['b2', 'b3', 'a1', 'a3', 'a2', 'b1']);
    expect(rows.map((r) => r.score)).toEqual([299, 198, 50, 50, 49, 0]);
  });

  it('with a query: the channel name, or 0.4 of the server name; categories never', () => {
    const rows = rank([a, b], '#gen', () => undefined, null);
    expect(rows[0]).toMatchObject({ score: 100 });
    expect(rows[0].channel.id).toBe('b1');
    expect(rows.slice(1).map((r) => r.score)).toEqual([40, 40]);
    expect(rows.some((r) => r.channel.kind === 'category')).toBe(false);
    expect(rank([a, b], 'qqq', () => undefined, null)).toEqual([]);
  });

  it('lists at most 30 rows', () => {
    const big = guild(3, 1);
    big.channels = Array.from({ length: 50 }, (_, i) => ({ id: `c${i}`, kind: 'text', name: `c${i}`, position: i }));
    expect(rank([big], '', () => undefined, null)).toHaveLength(30);
  });
});

describe('voice drags', () => {
  const me = user(1).id;
  const other = user(2).id;
  function world(limit: number | null, perms: bigint): GuildSnapshot {
    const g = guild(1, 3, { permissions: permissionString(perms) });
    g.guild.ownerId = user(3).id;
    g.channels.push({ id: 'v2', kind: 'voice', name: 'v2', position: 1, voice: { maxUsers: limit } });
    g.roles.push({ id: 'r', name: 'mod', color: 0, position: 5, permissions: '0', hoist: false });
    g.members[0].member.roleIds = ['r'];
    g.voiceStates = [
      { userId: me, channelId: voiceId(1) },
      { userId: other, channelId: voiceId(1) },
      { userId: user(3).id, channelId: 'v2' },
    ];
    return g;
  }
  const v2 = (g: GuildSnapshot) => g.channels.find((c) => c.id === 'v2')!;
  const from = (userId: string) => ({ guildId: guild(1, 1).guild.id, userId, fromChannelId: voiceId(1) });

  it('oneself: always draggable; refused onto a full channel or without CONNECT', () => {
    expect(canDrag(world(null, 0n), me, me, voiceId(1))).toBe(true);
    expect(canDrop(world(null, PERM.CONNECT), me, from(me), v2(world(null, PERM.CONNECT)))).toBe(true);
    const full = world(1, PERM.CONNECT);
    expect(canDrop(full, me, from(me), v2(full))).toBe(false);
    const none = world(null, 0n);
    expect(canDrop(none, me, from(me), v2(none))).toBe(false);
  });

  it('others: MOVE_MEMBERS and a higher rank; never onto their own channel', () => {
    const g = world(null, PERM.CONNECT | PERM.MOVE_MEMBERS);
    expect(canDrag(g, me, other, voiceId(1))).toBe(true);
    expect(canDrag(world(null, PERM.CONNECT), me, other, voiceId(1))).toBe(false);
    expect(canDrop(g, me, from(other), v2(g))).toBe(true);
    const own = g.channels.find((c) => c.id === voiceId(1))!;
    expect(canDrop(g, me, from(other), own)).toBe(false);
    expect(canDrop(g, me, null, v2(g))).toBe(false);
  });
});
