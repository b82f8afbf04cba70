// The demo's sample world: three Turkish guilds, about twenty users, histories and voice.
// Built from a random source and a time, so a seed and a clock give the same world.

import { PERM, makeSnowflake, permissionString } from '../../model';
import type {
  Channel, DmChannel, GuildMember, GuildSnapshot, Message, PresenceStatus, Relationship, Role, User, VoiceState,
} from '../../types';
import { between, pick } from './env';

export const WORKER = { user: 1, guild: 2, channel: 3, role: 4, message: 5, other: 6 } as const;

export const EVERYONE_PERMS = permissionString(
  PERM.VIEW_CHANNEL, PERM.SEND_MESSAGES, PERM.READ_MESSAGE_HISTORY, PERM.ATTACH_FILES, PERM.EMBED_LINKS,
  PERM.ADD_REACTIONS, PERM.CONNECT, PERM.SPEAK, PERM.STREAM, PERM.USE_VOICE_ACTIVITY, PERM.CREATE_INVITE,
);
export const ALL_PERMS = ((1n << 25n) - 1n).toString();

export const RESERVED_USERNAME = 'ayse';
export const RESERVED_EMAIL = 'ayse@zun.example';
export const OPERATOR_USERNAME = 'admin';
export const DEMO_SERVER_URL = 'http://127.0.0.1:8080';

export interface SamplePresence {
  status: PresenceStatus;
  platforms: string[];
}

export interface World {
  me: User;
  users: Map<string, User>;
  guilds: GuildSnapshot[];
  messages: Map<string, Message[]>;
  presences: Map<string, SamplePresence>;
  dms: DmChannel[];
  relationships: Relationship[];
  musicBotId: string;
  streamerId: string;
  secondStreamerId: string;
  chatters: { channelId: string; weight: number }[];
}

const NAMES = [
  'Ayşe', 'Mehmet', 'Elif', 'Can', 'Zeynep', 'Emre', 'Deniz', 'Burak', 'Selin', 'Kerem',
  'Ece', 'Mert', 'Defne', 'Onur', 'Gizem', 'Baran', 'İrem', 'Tolga', 'Naz',
];

const PLATFORM_SETS = [['windows'], ['windows', 'android'], ['macos'], ['linux'], ['ios'], ['android'], ['windows', 'ios']];

const CHATTER = [
  'akşam maça var mısınız?', 'ben varım, 9 gibi', 'lobiye gelen?', 'bugün çok yorgunum ya', 'haha aynen',
  'yeni sezon ne zaman başlıyor?', 'güncellemeyi indirdiniz mi?', 'ses biraz geliyor mu?', 'tamamdır',
  'bir dakika geliyorum', 'kim kazandı dün?', 'harita çok iyi olmuş', 'bence de', 'bu akşam turnuva var',
  'çay koyuyorum, gelen?', 'mikrofonum bozuldu galiba', 'süperdi dünkü oyun', 'sonra konuşuruz',
];

export const REPLIES = [
  'haha aynen', 'katılıyorum', 'hemen geliyorum', 'süper!', 'bir bakayım', 'olur, bekliyorum', 'tamamdır 👍', 'ciddi mi?',
];

export class IdMaker {
  #seq = 0;
  constructor(private readonly now: () => number) {}
  next(worker: number, at: number = this.now()): string {
    return makeSnowflake(at, worker, this.#seq++);
  }
}

function lowerTr(s: string): string {
  return s.toLocaleLowerCase('tr-TR').replace(/ı/g, 'i').replace(/[şŞ]/g, 's').replace(/ğ/g, 'g').replace(/ü/g, 'u')
    .replace(/ö/g, 'o').replace(/ç/g, 'c');
}

interface GuildPlan {
  name: string;
  plan: string;
  roles: [string, number, string, boolean][];
  text: string[];
  voice: [string, number | null][];
  memberCount: number;
  inVoice: number;
}

export function buildWorld(random: () => number, now: number, username: string): World {
  const ids = new IdMaker(() => now);
  const old = now - 30 * 86_400_000;
  const user = (name: string, extra: Partial<User> = {}): User => ({
    id: ids.next(WORKER.user, old),
    username: lowerTr(name).replace(/[^a-z0-9_.-]/g, ''),
    displayName: name,
    avatar: null,
    banner: null,
    bio: null,
    bot: false,
    ...extra,
  });
  const me = user(username, { username, displayName: null });
  const people = NAMES.map((n) => user(n));
  const musicBot = user('DJ Bot', { username: 'dj_bot', bot: true });
  const users = new Map<string, User>([[me.id, me], ...people.map((u) => [u.id, u] as [string, User]), [musicBot.id, musicBot]]);

  const presences = new Map<string, SamplePresence>();
  const statuses: PresenceStatus[] = ['online', 'online', 'online', 'idle', 'doNotDisturb', 'offline', 'offline'];
  for (const p of people) {
    const status = pick(random, statuses);
    presences.set(p.id, { status, platforms: status === 'offline' ? [] : pick(random, PLATFORM_SETS) });
  }
  presences.set(musicBot.id, { status: 'online', platforms: [] });
  // The voice regulars are online.
  for (const p of people.slice(0, 6)) presences.set(p.id, { status: 'online', platforms: ['windows'] });

  const plans: GuildPlan[] = [
    {
      name: 'Oyun Kulübü', plan: 'internal',
      roles: [['Kurucu', 0xe5a00d, ALL_PERMS, true], ['Moderatör', 0x3b6fd9, permissionString(PERM.MANAGE_MESSAGES, PERM.MOVE_MEMBERS, PERM.KICK_MEMBERS, PERM.MUTE_MEMBERS), true], ['Oyuncu', 0x1c7f4e, '0', false], ['Botlar', 0x6d4ed8, '0', true]],
      text: ['genel', 'oyun', 'duyurular', 'müzik'],
      voice: [['Lobi', 5], ['Oyun Odası', null], ['Sohbet', null], ['Müzik Odası', null]],
      memberCount: 15, inVoice: 5,
    },
    {
      name: 'Kampüs', plan: 'standard',
      roles: [['Asistan', 0x0d7f76, permissionString(PERM.MANAGE_MESSAGES), true], ['Öğrenci', 0, '0', false]],
      text: ['duyurular', 'ders-notları', 'sohbet'],
      voice: [['Çalışma Salonu', null], ['Grup Odası', 8]],
      memberCount: 10, inVoice: 2,
    },
    {
      name: 'Takım', plan: 'free',
      roles: [['Kaptan', 0xb4541c, permissionString(PERM.MANAGE_CHANNELS), true], ['Takım', 0, '0', false]],
      text: ['genel', 'taktik'],
      voice: [['Maç', null], ['Beşli', 5]],
      memberCount: 6, inVoice: 0,
    },
  ];

  const messages = new Map<string, Message[]>();
  const guilds: GuildSnapshot[] = [];
  const chatters: { channelId: string; weight: number }[] = [];
  let streamerId = '';
  let secondStreamerId = '';

  plans.forEach((plan, gi) => {
    const gid = ids.next(WORKER.guild, old);
    const owner = gi === 0 ? me : people[gi + 6];
    const everyone: Role = { id: gid, guildId: gid, name: '@everyone', color: 0, position: 0, permissions: EVERYONE_PERMS, hoist: false };
    const roles: Role[] = [everyone];
    plan.roles.forEach(([name, color, permissions, hoist], i) => {
      roles.push({ id: ids.next(WORKER.role, old), guildId: gid, name, color, position: plan.roles.length - i, permissions, hoist });
    });
    const channels: Channel[] = [];
    const textCat: Channel = { id: ids.next(WORKER.channel, old), guildId: gid, kind: 'category', name: 'Metin Kanalları', position: 0, parentId: null };
    const voiceCat: Channel = { id: ids.next(WORKER.channel, old), guildId: gid, kind: 'category', name: 'Ses Kanalları', position: 1, parentId: null };
    channels.push(textCat, voiceCat);
    plan.text.forEach((name, i) => {
      channels.push({
        id: ids.next(WORKER.channel, old), guildId: gid, kind: name === 'duyurular' ? 'announcement' : 'text', name,
        position: i, parentId: textCat.id, topic: null, voice: null,
      });
    });
    plan.voice.forEach(([name, limit], i) => {
      channels.push({
        id: ids.next(WORKER.channel, old), guildId: gid, kind: 'voice', name, position: i, parentId: voiceCat.id, topic: null,
        voice: { maxUsers: limit, audioProfile: 'voice', maxBitrateKbps: 96, forcePushToTalk: false },
      });
    });
    const pool = gi === 0 ? people.slice(0, plan.memberCount - 2) : people.slice(gi * 3, gi * 3 + plan.memberCount - 1);
    const memberUsers = [me, ...pool.filter((u) => u.id !== me.id)];
    if (gi === 0) memberUsers.push(musicBot);
    if (!memberUsers.includes(owner)) memberUsers.push(owner);
    const members: GuildMember[] = memberUsers.map((u, i) => {
      const roleIds: string[] = [];
      if (u === owner) roleIds.push(roles[1].id);
      else if (u.bot) roleIds.push(roles[roles.length - 1].id);
      else if (i % 5 === 1 && roles.length > 2) roleIds.push(roles[2].id);
      else roleIds.push(roles[gi === 0 ? 3 : 2].id);
      return {
        member: { userId: u.id, guildId: gid, nick: gi === 0 && i === 3 ? 'Kaptan ' + (u.displayName ?? u.username) : null, roleIds, joinedAt: old },
        user: u,
      };
    });
    const voiceChannels = channels.filter((c) => c.kind === 'voice');
    const voiceStates: VoiceState[] = [];
    const voiceUsers = gi === 0 ? [musicBot, ...pool.slice(0, plan.inVoice - 1)] : pool.slice(0, plan.inVoice);
    voiceUsers.forEach((u, i) => {
      const streaming = gi === 0 && i === 2;
      if (streaming) streamerId = u.id;
      voiceStates.push({
        guildId: gid, userId: u.id, channelId: voiceChannels[0].id, selfMute: gi === 0 && i === 3, selfDeaf: false,
        serverMute: false, serverDeaf: false, streaming: false, movedBy: null, watching: [],
      });
    });
    if (gi === 0) secondStreamerId = pool[0]?.id ?? '';
    guilds.push({
      guild: { id: gid, name: plan.name, ownerId: owner.id, plan: plan.plan, icon: null, banner: null },
      channels, roles, members, voiceStates,
      permissions: owner === me ? ALL_PERMS : EVERYONE_PERMS,
      channelPermissions: [],
    });

    // Histories.
    const text = channels.filter((c) => c.kind === 'text' || c.kind === 'announcement');
    const speakers = memberUsers.filter((u) => !u.bot && u !== me);
    text.forEach((c, ci) => {
      const list: Message[] = [];
      const add = (at: number, author: User, content: string, mentions: string[] = []) =>
        list.push({ id: ids.next(WORKER.message, at), channelId: c.id, authorId: author.id, content, nonce: null, editedAt: null, attachments: [], mentions });
      if (gi === 0 && ci === 0) {
        let at = now - 6 * 3_600_000;
        for (let i = 0; i < 170; i++) {
          at += between(random, 40_000, 200_000);
          add(Math.min(at, now - 600_000), pick(random, speakers), pick(random, CHATTER));
        }
        add(now - 300_000, speakers[0], `<@${me.id}> akşam sen de geliyor musun?`, [me.id]);
        add(now - 200_000, speakers[2], 'Yayındayım, Lobi kanalından izleyebilirsiniz!');
        add(now - 100_000, speakers[1], 'Turnuva **bu akşam saat 21:00**’de başlıyor.');
        chatters.push({ channelId: c.id, weight: 0.7 });
      } else {
        const convo = CONVERSATIONS[(gi * 4 + ci) % CONVERSATIONS.length];
        let at = now - 2 * 3_600_000 - ci * 600_000;
        for (const line of convo) {
          at += between(random, 60_000, 300_000);
          add(at, pick(random, speakers), line);
        }
        if (gi === 0 && chatters.length < 3) chatters.push({ channelId: c.id, weight: 0.15 });
      }
      messages.set(c.id, list);
    });
  });

  const friend = people[0];
  const incoming = people[12];
  const relationships: Relationship[] = [
    { user: friend, kind: 'friend', since: now - 20 * 86_400_000, presence: null },
    { user: incoming, kind: 'incoming', since: now - 3_600_000, presence: null },
  ];

  const dmId = ids.next(WORKER.channel, now - 86_400_000);
  const dms: DmChannel[] = [{ id: dmId, recipients: [friend], name: null, ownerId: null, lastMessageId: null }];
  messages.set(dmId, [
    { id: ids.next(WORKER.message, now - 5_000_000), channelId: dmId, authorId: friend.id, content: 'selam! akşam oyun var mı?', nonce: null, editedAt: null, attachments: [], mentions: [] },
  ]);

  return { me, users, guilds, messages, presences, dms, relationships, musicBotId: musicBot.id, streamerId, secondStreamerId, chatters };
}

const CONVERSATIONS: string[][] = [
  ['Şu kodu bir deneyin:', '```js\nconsole.log("merhaba");\n```', 'çalıştı, teşekkürler'],
  ['Notlar burada: https://zun.example/notlar', 'süper, eline sağlık', '~~yarın~~ bugün teslim mi?'],
  ['Yapılacaklar:\n1. Harita seçimi\n2. Takım dağılımı\n3. Saat', '_bence_ önce saat', 'tamam 21:00'],
  ['Hafta sonu buluşalım mı?', 'olur, cumartesi?', 'cumartesi uyar'],
  ['Sunucu kuralları güncellendi.', '**Lütfen** okuyun', 'okudum 👍'],
];
