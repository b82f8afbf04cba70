import { describe, expect, it } from 'vitest';
import {
  PERM,
  avatarColour,
  baseName,
  bestFps,
  canDisconnect,
  canModerate,
  canMoveTo,
  channelSections,
  compareSnowflakes,
  defaultResolution,
  displayName,
  firstTextChannel,
  guildInitials,
  hasChannelPermission,
  hasGuildPermission,
  hasPermission,
  initials,
  isProgramFile,
  makeSnowflake,
  memberColour,
  memberGroups,
  moveTargets,
  parsePermissions,
  permissionString,
  planLimits,
  snowflakeTime,
  streamAllowed,
  voiceMembers,
  withinServerCap,
  SNOWFLAKE_EPOCH,
} from '../../src/lib/model';
import type { Channel, GuildMember, GuildSnapshot } from '../../src/lib/types';

const ALL_BUT_ADMIN = (1n << 24n) - 1n;

function gm(id: string, username: string, roleIds: string[] = [], nick: string | null = null): GuildMember {
  return { member: { userId: id, nick, roleIds }, user: { id, username } };
}

function ch(id: string, kind: string, position: number, parentId: string | null = null, maxUsers?: number): Channel {
  return { id, kind, name: `c${id}`, position, parentId, voice: maxUsers ? { maxUsers } : null };
}

// Owner 1; moderator 2 (role position 5); members 3 and 4 (role position 1); 5 has no role.
function guild(overrides: Partial<GuildSnapshot> = {}): GuildSnapshot {
  return {
    guild: { id: '100', name: 'Sunucu', ownerId: '1', plan: 'free' },
    channels: [
      ch('10', 'text', 1),
      ch('11', 'voice', 0),
      ch('12', 'voice', 2, null, 2),
      ch('13', 'voice', 3),
      ch('20', 'category', 0),
      ch('21', 'text', 0, '20'),
      ch('99', 'unknown', 0),
    ],
    roles: [
      { id: '100', name: '@everyone', color: 0, position: 0, permissions: '0', hoist: true },
      { id: 'mod', name: 'Moderatör', color: 0xff0000, position: 5, permissions: '0', hoist: true },
      { id: 'uye', name: 'Üye', color: 0x00ff00, position: 1, permissions: '0', hoist: false },
    ],
    members: [gm('1', 'sahip'), gm('2', 'mod', ['mod', 'uye']), gm('3', 'ali', ['uye']), gm('4', 'veli', ['uye']), gm('5', 'can')],
    voiceStates: [
      { userId: '3', channelId: '11' },
      { userId: '4', channelId: '12' },
      { userId: '5', channelId: '12' },
      { userId: '2', channelId: '11' },
    ],
    permissions: ALL_BUT_ADMIN.toString(),
    channelPermissions: [],
    ...overrides,
  };
}

describe('permissions', () => {
  it('round-trips every bit through the decimal form', () => {
    for (const bit of Object.values(PERM)) expect(parsePermissions(permissionString(bit))).toBe(bit);
    expect(permissionString(PERM.VIEW_CHANNEL, PERM.ADMINISTRATOR)).toBe(String(2 ** 24 + 1));
  });

  it.each(['', 'abc', '-1', '1.5', ' 5', '0x10'])('treats %j as no permission', (text) => {
    expect(parsePermissions(text)).toBe(0n);
    expect(hasPermission(parsePermissions(text), PERM.VIEW_CHANNEL)).toBe(false);
  });

  it('lets ADMINISTRATOR alone pass every test', () => {
    const admin = parsePermissions(String(1 << 24));
    for (const bit of Object.values(PERM)) expect(hasPermission(admin, bit)).toBe(true);
    expect(hasPermission(admin, PERM.MOVE_MEMBERS | PERM.CONNECT)).toBe(true);
  });

  it('needs every wanted bit', () => {
    expect(hasPermission(PERM.CONNECT, PERM.CONNECT | PERM.SPEAK)).toBe(false);
    expect(hasPermission(PERM.CONNECT | PERM.SPEAK, PERM.CONNECT | PERM.SPEAK)).toBe(true);
  });

  it('uses the channel entry before the guild set', () => {
    const g = guild({ permissions: PERM.VIEW_CHANNEL.toString(), channelPermissions: [{ channelId: '10', permissions: '0' }] });
    expect(hasChannelPermission(g, '10', PERM.VIEW_CHANNEL)).toBe(false);
    expect(hasChannelPermission(g, '21', PERM.VIEW_CHANNEL)).toBe(true);
    expect(hasGuildPermission(g, PERM.VIEW_CHANNEL)).toBe(true);
  });
});

describe('channelSections', () => {
  it('orders loose channels first, voice after text, and skips unknown kinds', () => {
    const sections = channelSections(guild());
    expect(sections.map((s) => s.category?.id ?? null)).toEqual([null, '20']);
    expect(sections[0].channels.map((c) => c.id)).toEqual(['10', '11', '12', '13']);
    expect(sections[1].channels.map((c) => c.id)).toEqual(['21']);
  });

  it('lists a channel of a deleted category in the first section', () => {
    const g = guild({ channels: [ch('21', 'text', 0, '404'), ch('20', 'category', 0)] });
    const sections = channelSections(g);
    expect(sections[0].channels.map((c) => c.id)).toEqual(['21']);
    expect(sections[1]).toEqual({ category: g.channels[1], channels: [] });
  });

  it('breaks ties by the id as text', () => {
    const g = guild({ channels: [ch('9', 'text', 0), ch('10', 'text', 0)] });
    expect(channelSections(g)[0].channels.map((c) => c.id)).toEqual(['10', '9']);
  });

  it('finds the first text channel in section order', () => {
    expect(firstTextChannel(guild())?.id).toBe('10');
    expect(firstTextChannel(guild({ channels: [ch('5', 'voice', 0), ch('6', 'announcement', 9, '7'), ch('7', 'category', 0)] }))?.id).toBe('6');
    expect(firstTextChannel(guild({ channels: [ch('5', 'voice', 0)] }))).toBeNull();
  });
});

describe('moderation', () => {
  const g = guild();
  it.each([
    ['1', '2', true], // the owner moderates everyone
    ['1', '5', true],
    ['2', '1', false], // nobody moderates the owner
    ['2', '3', true],
    ['3', '4', false], // equal top roles
    ['3', '2', false],
    ['5', '3', false],
    ['', '3', false],
  ])('actor %s over %s: %s', (actor, target, allowed) => {
    expect(canModerate(g, actor, target)).toBe(allowed);
  });

  it('moves others only with rank, permission, a voice destination and room', () => {
    expect(canMoveTo(g, '2', '3', '13')).toBe(true);
    expect(canMoveTo(g, '2', '3', '12')).toBe(false); // full: limit 2, two inside
    expect(canMoveTo(g, '2', '3', '11')).toBe(false); // already there
    expect(canMoveTo(g, '2', '3', '10')).toBe(false); // not a voice channel
    expect(canMoveTo(g, '2', '3', '404')).toBe(false);
    expect(canMoveTo(g, '2', '1', '13')).toBe(false); // the owner
    expect(canMoveTo(g, '3', '4', '13')).toBe(false); // no rank over an equal
    expect(canMoveTo(g, '2', '9', '13')).toBe(false); // not in voice
    expect(moveTargets(g, '2', '3').map((c) => c.id)).toEqual(['13']);
  });

  it('moves oneself without rank but with the permissions', () => {
    expect(canMoveTo(g, '3', '3', '13')).toBe(true);
    const noMoveInSource = guild({ channelPermissions: [{ channelId: '11', permissions: PERM.CONNECT.toString() }] });
    expect(canMoveTo(noMoveInSource, '3', '3', '13')).toBe(false);
    const noConnect = guild({ channelPermissions: [{ channelId: '13', permissions: PERM.MOVE_MEMBERS.toString() }] });
    expect(canMoveTo(noConnect, '3', '3', '13')).toBe(false);
    expect(canMoveTo(g, '3', '3', '12')).toBe(false);
  });

  it('disconnects others only', () => {
    expect(canDisconnect(g, '2', '3')).toBe(true);
    expect(canDisconnect(g, '2', '2')).toBe(false);
    expect(canDisconnect(g, '3', '4')).toBe(false);
    expect(canDisconnect(guild({ permissions: '0' }), '1', '3')).toBe(false);
  });
});

describe('names and looks', () => {
  it('picks nick, display name, user name, then "?"', () => {
    const user = { id: '1', username: 'ali', displayName: 'Ali Yılmaz' };
    expect(displayName(user, { member: { userId: '1', nick: 'Başkan', roleIds: [] }, user })).toBe('Başkan');
    expect(displayName(user, null)).toBe('Ali Yılmaz');
    expect(displayName({ id: '1', username: 'ali' })).toBe('ali');
    expect(displayName(null)).toBe('?');
  });

  it('sorts voice members by name in Turkish order', () => {
    const g = guild({
      members: [gm('1', 'çağla'), gm('2', 'ilker'), gm('3', 'ısık'), gm('4', 'cem')],
      voiceStates: ['1', '2', '3', '4'].map((userId) => ({ userId, channelId: '11' })),
    });
    const index = new Map(g.members.map((m) => [m.user.id, m]));
    expect(voiceMembers(g, '11', index).map((v) => v.name)).toEqual(['cem', 'çağla', 'ısık', 'ilker']);
  });

  it('colours a member by the highest coloured role', () => {
    const g = guild();
    expect(memberColour(g, g.members[1])).toBe('#ff0000');
    expect(memberColour(g, g.members[2])).toBe('#00ff00');
    expect(memberColour(g, g.members[4])).toBeNull();
  });

  it('hashes ids into the palette', () => {
    expect(avatarColour('')).toBe('#3B6FD9');
    expect(avatarColour('1')).toBe('#0D7F76'); // 49 mod 8 = 1
    // Long ids wrap around 32 bits; a signed BigInt reference gives the expected slot.
    const palette = ['#3B6FD9', '#0D7F76', '#6D4ED8', '#1C7F4E', '#B4541C', '#A23B72', '#2F6F9F', '#7A5C1E'];
    for (const id of ['18446744073709551615', '1234567890123456789', 'ğüşiöç']) {
      let h = 0n;
      for (const unit of id.split('')) h = BigInt.asIntN(32, h * 31n + BigInt(unit.charCodeAt(0)));
      expect(avatarColour(id)).toBe(palette[Number((h < 0n ? -h : h) % 8n)]);
    }
  });

  it.each([
    ['  ali   veli  can ', 'AC'],
    ['ışık', 'I'],
    ['...', '.'],
    ['', '?'],
    ['   ', '?'],
    ['ilker', 'İ'],
    ['#genel kanal', 'K'],
  ])('initials of %j', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it('takes server initials from the first two words', () => {
    expect(guildInitials('istanbul oyun kulübü')).toBe('İO');
    expect(guildInitials('')).toBe('?');
  });

  it('groups members: owner, hoisted roles, online, offline', () => {
    const g = guild();
    const presence: Record<string, string> = { '1': 'offline', '2': 'idle', '3': 'online', '4': 'offline', '5': 'doNotDisturb' };
    const groups = memberGroups(g, (id) => presence[id], { owner: 'Sahip', online: 'Çevrimiçi', offline: 'Çevrimdışı' });
    expect(groups.map((x) => [x.id, x.label, x.members.map((m) => m.user.id)])).toEqual([
      ['owner', 'Sahip', ['1']],
      ['mod', 'Moderatör', ['2']],
      ['online', 'Çevrimiçi', ['3', '5']],
      ['offline', 'Çevrimdışı', ['4']],
    ]);
  });
});

describe('plans', () => {
  it('gives the free plan 720p at 30 and no 60', () => {
    expect(streamAllowed('free', '720p', 30)).toBe(true);
    expect(streamAllowed('free', '720p', 60)).toBe(false);
    expect(streamAllowed('free', '1080p', 15)).toBe(false);
    expect(streamAllowed('free', 'auto', 30)).toBe(true);
    expect(defaultResolution('free')).toBe('720p');
  });

  it('locks the standard plan\'s 60 frames behind the server cap', () => {
    expect(streamAllowed('standard', '1080p', 60)).toBe(true);
    expect(withinServerCap('1080p', 60)).toBe(false);
    expect(bestFps('standard', '1080p')).toBe(30);
    expect(defaultResolution('standard')).toBe('1080p');
  });

  it('handles the unlimited and unknown cases', () => {
    expect(streamAllowed('internal', 'source', 60)).toBe(true);
    expect(withinServerCap('source', 15)).toBe(false);
    expect(withinServerCap('auto', 30)).toBe(true);
    expect(streamAllowed('community', '2160p', 30)).toBe(true);
    expect(streamAllowed('community', '2160p', 60)).toBe(false);
    expect(streamAllowed('nope', 'auto', 15)).toBe(false);
    expect(streamAllowed('free', '480p', 15)).toBe(false);
    expect(bestFps('free', '2160p')).toBe(15);
    expect(planLimits('toString')).toBeNull();
    expect(planLimits('pro')).toEqual({
      members: 500,
      voice: 75,
      fileBytes: 50 * 1048576,
      storageBytes: 10 * 1024 * 1048576,
      streams: 5,
      stream: [{ height: 1440, fps: 60 }],
    });
  });
});

describe('identifiers', () => {
  it('reads and writes the time in an id', () => {
    expect(snowflakeTime('0')).toBe(SNOWFLAKE_EPOCH);
    expect(snowflakeTime('x1')).toBe(0);
    expect(snowflakeTime('')).toBe(0);
    const id = makeSnowflake(SNOWFLAKE_EPOCH + 123456.9, 1025, 4097);
    expect(BigInt(id)).toBe((123456n << 22n) | (1n << 12n) | 1n);
    expect(snowflakeTime(id)).toBe(SNOWFLAKE_EPOCH + 123456);
    expect(makeSnowflake(0)).toBe('0');
  });

  it('keeps 64-bit ids exact', () => {
    const big = '18446744073709551615';
    expect(snowflakeTime(big)).toBe(Number(BigInt(big) >> 22n) + SNOWFLAKE_EPOCH);
  });

  it('compares ids as numbers', () => {
    expect(compareSnowflakes('9', '10')).toBe(-1);
    expect(compareSnowflakes('20', '10')).toBe(1);
    expect(compareSnowflakes('42', '42')).toBe(0);
  });
});

describe('files', () => {
  it.each([
    ['report.PDF. ', false],
    ['setup.EXE', true],
    ['SETUP.PIF', true],
    ['notes.txt:hidden', true],
    ['archive.tar.gz', false],
    ['script.sh...', true],
    ['shortcut.appref-ms', true],
    ['README', false],
    ['exe', false],
  ])('%j is a program: %s', (name, program) => {
    expect(isProgramFile(name)).toBe(program);
  });

  it('takes the last path part', () => {
    expect(baseName('C:\\Users\\ali\\a.txt')).toBe('a.txt');
    expect(baseName('/home/ali/b.txt')).toBe('b.txt');
    expect(baseName('c.txt')).toBe('c.txt');
  });
});
