import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DemoBackend } from '../../src/lib/bridge/demo/demo';
import { seededRandom } from '../../src/lib/bridge/demo/env';
import { PERM, permissionString } from '../../src/lib/model';
import type { GuildMember, GuildSnapshot, Role } from '../../src/lib/types';
import {
  bitState, channelNameToSend, channelNameValid, inviteCodeFrom, isPrivate, mayChangeBit, overwritesEqual, setBitState,
  showsPermissionEditor, voiceSettingsFor, type Overwrite,
} from '../../src/lib/views/dialogs/dialogs';
import {
  assignableRoles, botsFull, canEditRole, canKick, expiryText, mayCreateRoles, mayGrant, movePositions, moveTarget,
  pendingDrop, pendingSettled, permSwitchDisabled, planRows, roleList, searchMembers, serverTabs, shownServerTab,
  tierText, toggledPermissions,
} from '../../src/lib/views/server/server';

const GID = '500';
const role = (id: string, position: number, permissions = '0', name = `r${id}`): Role => ({ id, name, color: 0, position, permissions, hoist: false });
const member = (userId: string, roleIds: string[] = [], name = `u${userId}`, nick: string | null = null): GuildMember => ({
  member: { userId, nick, roleIds },
  user: { id: userId, username: name.toLowerCase(), displayName: name },
});

// Roles: admin 3, mod 2, member 1 (and a second member-level role with the same position).
function guild({ mine = '0', owner = '900', myRoles = ['602'], members = [] as GuildMember[], channelPerms = [] as { channelId: string; permissions: string }[] } = {}): GuildSnapshot {
  return {
    guild: { id: GID, name: 'Kale', ownerId: owner, plan: 'pro' },
    channels: [{ id: '511', kind: 'text', name: 'genel', position: 0 }],
    roles: [role(GID, 0), role('601', 3), role('602', 2), role('603', 1), role('6040', 1)],
    members: [member('100', myRoles), member('101', ['601']), member('102', ['603']), ...members],
    voiceStates: [],
    permissions: mine,
    channelPermissions: channelPerms,
  };
}

describe('channel names', () => {
  it.each([
    ['  Genel  Sohbet ', 'text', 'genel-sohbet'],
    ['  Genel  Sohbet ', 'voice', 'Genel  Sohbet'],
    ['IŞIK İzmir', 'text', 'ışık-izmir'],
    ['a\tb\n c', 'announcement', 'a-b-c'],
    ['   ', 'text', ''],
  ])('%j as %s is sent as %j', (input, kind, sent) => {
    expect(channelNameToSend(input, kind)).toBe(sent);
  });

  it.each([
    ['', false],
    ['a', true],
    ['x'.repeat(100), true],
    ['x'.repeat(101), false],
    ['🎮'.repeat(100), true],
  ])('%j valid: %s', (name, ok) => {
    expect(channelNameValid(name)).toBe(ok);
  });
});

describe('invite codes from links', () => {
  it.each([
    ['https://host/i/abc123/?x=1', 'abc123'],
    ['  abc123  ', 'abc123'],
    ['https://host/i/abc123#top', 'abc123'],
    ['host/invite/oyun-gecesi///', 'oyun-gecesi'],
    ['yok', 'yok'],
    ['?x=1', ''],
  ])('%j → %j', (input, code) => {
    expect(inviteCodeFrom(input)).toBe(code);
  });
});

describe('overwrites', () => {
  const view = PERM.VIEW_CHANNEL;
  const send = PERM.SEND_MESSAGES;

  it('sets, reads and removes a role state for one bit', () => {
    let list: Overwrite[] = [];
    list = setBitState(list, '603', send, 'allow');
    expect(bitState(list, '603', send)).toBe('allow');
    list = setBitState(list, '603', view, 'deny');
    expect(list).toEqual([{ target: { type: 'role', id: '603' }, allow: send.toString(), deny: view.toString() }]);
    list = setBitState(list, '603', send, 'deny');
    expect(bitState(list, '603', send)).toBe('deny');
    list = setBitState(setBitState(list, '603', send, 'inherit'), '603', view, 'inherit');
    expect(list).toEqual([]);
  });

  it('private on then off leaves no everyone overwrite and nothing changed', () => {
    const before: Overwrite[] = [];
    const on = setBitState(before, GID, view, 'deny');
    expect(isPrivate(on, GID)).toBe(true);
    const off = setBitState(on, GID, view, 'inherit');
    expect(off.some((o) => o.target.id === GID)).toBe(false);
    expect(overwritesEqual(before, off)).toBe(true);
  });

  it.each([
    [[], [{ target: { type: 'role', id: '1' }, allow: '0', deny: '0' }], true],
    [[{ target: { type: 'role', id: '1' }, allow: '2', deny: '0' }, { target: { type: 'role', id: '2' }, allow: '0', deny: '1' }],
      [{ target: { type: 'role', id: '2' }, allow: '0', deny: '1' }, { target: { type: 'role', id: '1' }, allow: '2', deny: '0' }], true],
    [[{ target: { type: 'role', id: '1' }, allow: '2', deny: '0' }], [{ target: { type: 'role', id: '1' }, allow: '0', deny: '2' }], false],
  ] as [Overwrite[], Overwrite[], boolean][])('equality %#', (a, b, same) => {
    expect(overwritesEqual(a, b)).toBe(same);
  });

  it('may change a bit: the owner always; else the channel set when editing, the server set when creating', () => {
    const g = guild({ mine: permissionString(send, PERM.MANAGE_ROLES), channelPerms: [{ channelId: '511', permissions: permissionString(view, PERM.MANAGE_ROLES) }] });
    expect(mayChangeBit(g, '100', send, null)).toBe(true);
    expect(mayChangeBit(g, '100', send, '511')).toBe(false);
    expect(mayChangeBit(g, '100', view, '511')).toBe(true);
    expect(mayChangeBit({ ...g, guild: { ...g.guild, ownerId: '100' } }, '100', PERM.MOVE_MEMBERS, '511')).toBe(true);
    expect(mayChangeBit(guild({ mine: PERM.ADMINISTRATOR.toString() }), '100', PERM.STREAM, null)).toBe(true);
  });

  it('shows the editor to the owner or with MANAGE_ROLES server-wide and in the channel', () => {
    expect(showsPermissionEditor(guild({ owner: '100' }), '100', '511')).toBe(true);
    expect(showsPermissionEditor(guild({ mine: PERM.MANAGE_ROLES.toString() }), '100', null)).toBe(true);
    const denied = guild({ mine: PERM.MANAGE_ROLES.toString(), channelPerms: [{ channelId: '511', permissions: '1' }] });
    expect(showsPermissionEditor(denied, '100', '511')).toBe(false);
    expect(showsPermissionEditor(guild({ mine: PERM.MANAGE_CHANNELS.toString() }), '100', null)).toBe(false);
  });

  it('voice settings keep the channel own values and turn limit 0 into none', () => {
    expect(voiceSettingsFor(0, null)).toEqual({ maxUsers: null, audioProfile: 'voice', maxBitrateKbps: 96, forcePushToTalk: false });
    const c = { id: '1', kind: 'voice', name: 'Lobi', position: 0, voice: { maxUsers: 5, audioProfile: 'music', maxBitrateKbps: 128, forcePushToTalk: true } };
    expect(voiceSettingsFor(10, c)).toEqual({ maxUsers: 10, audioProfile: 'music', maxBitrateKbps: 128, forcePushToTalk: true });
  });
});

describe('server settings tabs', () => {
  const p = (...bits: bigint[]) => permissionString(...bits);
  it.each([
    ['the owner', { owner: '100' }, [['overview', 'roles', 'bots'], ['members', 'invites']]],
    ['an administrator', { mine: p(PERM.ADMINISTRATOR) }, [['overview', 'roles', 'bots'], ['members', 'invites']]],
    ['kick only', { mine: p(PERM.KICK_MEMBERS) }, [['overview'], ['members']]],
    ['kick and invite', { mine: p(PERM.KICK_MEMBERS, PERM.CREATE_INVITE) }, [['overview'], ['members', 'invites']]],
    ['nothing', { mine: '0' }, [['overview']]],
    ['manage server', { mine: p(PERM.MANAGE_GUILD) }, [['overview', 'bots']]],
  ] as const)('%s', (_who, opts, want) => {
    const sections = serverTabs(guild(opts as Parameters<typeof guild>[0]), '100');
    expect(sections.map((s) => s.items)).toEqual(want);
  });

  it('falls back to the overview when the tab is not offered', () => {
    const sections = serverTabs(guild({ mine: p(PERM.KICK_MEMBERS) }), '100');
    expect(shownServerTab('roles', sections)).toBe('overview');
    expect(shownServerTab('members', sections)).toBe('members');
  });
});

describe('roles: rank, granting and moving', () => {
  const g = guild({ mine: permissionString(PERM.MANAGE_ROLES, PERM.SEND_MESSAGES) });

  it.each([
    ['601', false],
    ['602', false],
    ['603', true],
    [GID, true],
  ])('role %s editable by rank 2: %s', (id, ok) => {
    expect(canEditRole(g, '100', g.roles.find((r) => r.id === id)!)).toBe(ok);
    expect(canEditRole({ ...g, guild: { ...g.guild, ownerId: '100' } }, '100', g.roles.find((r) => r.id === id)!)).toBe(true);
  });

  it('may grant held bits only; switching off is always allowed on an editable role', () => {
    expect(mayGrant(g, '100', PERM.SEND_MESSAGES)).toBe(true);
    expect(mayGrant(g, '100', PERM.KICK_MEMBERS)).toBe(false);
    const r = g.roles.find((x) => x.id === '603')!;
    expect(permSwitchDisabled(g, '100', r, false, PERM.KICK_MEMBERS)).toBe(true);
    expect(permSwitchDisabled(g, '100', r, true, PERM.KICK_MEMBERS)).toBe(false);
    expect(permSwitchDisabled(g, '100', g.roles.find((x) => x.id === '601')!, true, PERM.SEND_MESSAGES)).toBe(true);
  });

  it('may create roles with a rank of at least 1 or as the owner', () => {
    expect(mayCreateRoles(g, '100')).toBe(true);
    expect(mayCreateRoles(guild({ myRoles: [] }), '100')).toBe(false);
    expect(mayCreateRoles(guild({ myRoles: [], owner: '100' }), '100')).toBe(true);
  });

  it('lists by position, equal positions by shorter id, everyone last', () => {
    expect(roleList(g).map((r) => r.id)).toEqual(['601', '602', '603', '6040', GID]);
  });

  it('the lowest editable role cannot move down; moving renumbers only editable roles', () => {
    expect(moveTarget(g, '100', '6040', 1)).toBeNull();
    expect(moveTarget(g, '100', '603', -1)).toBeNull();
    expect(movePositions(g, '100', '603', 1)).toEqual([
      { roleId: '6040', position: 2 },
      { roleId: '603', position: 1 },
    ]);
    const owned = { ...g, guild: { ...g.guild, ownerId: '100' } };
    expect(movePositions(owned, '100', '602', -1)).toEqual([
      { roleId: '602', position: 4 },
      { roleId: '601', position: 3 },
      { roleId: '603', position: 2 },
      { roleId: '6040', position: 1 },
    ]);
  });

  it('the first answer does not clear a newer pending value; the store catching up does', () => {
    let pending = { '603': { value: toggledPermissions('0', PERM.SPEAK, true), seq: 1 } } as Record<string, { value: string; seq: number }>;
    pending = { ...pending, '603': { value: toggledPermissions(pending['603'].value, PERM.STREAM, true), seq: 2 } };
    pending = pendingDrop(pending, '603', 1);
    expect(pending['603']).toEqual({ value: (PERM.SPEAK | PERM.STREAM).toString(), seq: 2 });
    const roles = [role('603', 1, (PERM.SPEAK | PERM.STREAM).toString())];
    expect(pendingSettled(pending, roles)).toEqual({});
    expect(pendingDrop(pending, '603', 2)).toEqual({});
  });
});

describe('members', () => {
  const many = Array.from({ length: 230 }, (_, i) => member(String(1000 + i), [], `Oyuncu ${String(i).padStart(3, '0')}`));
  const g = guild({ mine: PERM.KICK_MEMBERS.toString(), members: [...many, member('103', [], 'Işıl', 'İlkay')] });

  it('caps a search at 200 rows and counts the rest', () => {
    const { rows, rest } = searchMembers(g, 'oyuncu');
    expect(rows).toHaveLength(200);
    expect(rest).toBe(30);
    expect(rows[0].user.displayName).toBe('Oyuncu 000');
  });

  it.each([
    ['  İLKAY ', ['103']],
    ['ışıl', ['103']],
    ['u101', ['101']],
    ['yok', []],
  ])('query %j finds %j', (q, ids) => {
    expect(searchMembers(g, q).rows.map((m) => m.user.id)).toEqual(ids);
  });

  it('kick: not self, not the owner, only below one rank unless owner', () => {
    expect(canKick(g, '100', '102')).toBe(true);
    expect(canKick(g, '100', '101')).toBe(false);
    expect(canKick(g, '100', '100')).toBe(false);
    expect(canKick(g, '100', '900')).toBe(false);
    expect(canKick(guild({ mine: '0' }), '100', '102')).toBe(false);
    expect(canKick(guild({ owner: '100' }), '100', '101')).toBe(true);
  });

  it('assignable roles are the editable ones below everyone, highest first', () => {
    expect(assignableRoles(g, '100').map((r) => r.id)).toEqual(['603', '6040']);
  });
});

describe('invite expiry text', () => {
  const now = Date.UTC(2026, 5, 15, 9, 30);
  it.each([
    [null, 'Süresiz'],
    [now - 1, 'Süresi doldu'],
    [now, 'Süresi doldu'],
    [now + 20_000, '1 dakika sonra'],
    [now + 59.6 * 60_000, '1 saat sonra'],
    [now + 45 * 60_000, '45 dakika sonra'],
    [now + 5 * 3_600_000, '5 saat sonra'],
    [now + 7 * 86_400_000, '7 gün sonra'],
  ])('%s → %s', (at, text) => {
    expect(expiryText(at, now)).toBe(text);
  });
});

describe('plan rows and bots', () => {
  it('writes the limits, the current counts and the server cap note', () => {
    const rows = planRows('community', 42, 3)!;
    expect(rows.map((r) => [r.value, r.extra ?? null])).toEqual([
      ['En fazla 2.000 kişi', 'şu an 42'],
      ['En fazla 200 kişi', 'şu an 3'],
      ['1440p 60 fps ya da 4K 30 fps, aynı anda 10 yayın', null],
      ['Dosya başına en fazla 100 MB', null],
      ['Toplam 25 GB', null],
    ]);
    expect(rows[2].note).toBe('Şimdilik sunucumuz yayınları en fazla 1080p 30 fps iletiyor.');
    expect(planRows('free', 1, 0)![2].note).toBeUndefined();
    const internal = planRows('internal', 1, 0)!;
    expect(internal[0].value).toBe('Sınırsız');
    expect(internal[2].value).toBe('Kaynak çözünürlük 60 fps, aynı anda sınırsız yayın');
    expect(internal[4].value).toBe('Sınırsız (disk dolana kadar)');
    expect(planRows('gold', 1, 0)).toBeNull();
    expect(tierText({ height: 2160, fps: 30 })).toBe('4K 30 fps');
  });

  it.each([
    [2, 2, true],
    [1, 2, false],
    [5, null, false],
    [0, 0, true],
  ])('%s bots of %s: full %s', (count, max, full) => {
    expect(botsFull(count, max)).toBe(full);
  });
});

describe('demo backend: channel overwrites', () => {
  beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 5, 15, 9, 30) }));
  afterEach(() => vi.useRealTimers());

  async function run<T>(p: Promise<T>): Promise<T> {
    let settled = false;
    p.then(() => (settled = true), () => (settled = true));
    for (let t = 0; t < 5000 && !settled; t += 10) await vi.advanceTimersByTimeAsync(10);
    return p;
  }

  it('refuses a forged overwrite change on a server where the user may not manage roles with 40300', async () => {
    const demo = new DemoBackend({ env: { random: seededRandom(42) }, global: null });
    await run(demo.login('http://127.0.0.1:1', 'deniz', 'parola123'));
    const snap = await run(demo.getSnapshot());
    const g = snap.guilds.find((x) => x.guild.ownerId !== snap.me?.id)!;
    const text = g.channels.find((c) => c.kind === 'text')!;
    const forged = [{ target: { type: 'role', id: g.guild.id }, allow: '0', deny: PERM.SEND_MESSAGES.toString() }];
    await expect(run(demo.updateChannel(text.id, { permissionOverwrites: forged }))).rejects.toMatchObject({ code: 40300 });
    const after = await run(demo.getSnapshot());
    expect(after.guilds.find((x) => x.guild.id === g.guild.id)!.channels.find((c) => c.id === text.id)!.permissionOverwrites ?? []).toEqual([]);
  });
});
