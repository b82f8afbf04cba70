// @vitest-environment node
import { readFileSync } from 'node:fs';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { texts } from '../../src/lib/texts';

it('holds every section', () => {
  expect(Object.keys(texts)).toEqual(
    'app auth connection rail plan channels voice voiceMod stats share voiceView dms home friends inbox profile crop serverSettings files chat members statusSetting userMenu nudge quickSwitcher invite createChannel admin settings updates general audio appearance titleBar account errors'.split(
      ' ',
    ),
  );
});

it('fills arguments in order, numbers in the Turkish format', () => {
  expect(texts.updates.countdown('0.1.22', 1500)).toBe(
    'Zun 0.1.22 sürümüne güncelleniyor, 1.500 saniye sonra yeniden başlayacak.',
  );
  expect(texts.channels.unread(12)).toBe('12 okunmamış mesaj');
});

it('keeps quotation marks and apostrophes as written', () => {
  expect(texts.updates.laterHint).toBe('"Sonra" dersen Zun\'yı kapattığında kurulur.');
  expect(texts.crop.gifAsIsDetail).toBe('Hareketli kalsın diye GIF\u2019ler olduğu gibi yüklenir.');
  expect(texts.crop.title['guild-banner']).toBe('Sunucu kapağını ayarla');
});

type Fn = (...args: unknown[]) => string;

// Every key the page uses, by section; nested keys with a dot.
const KEYS: Record<string, string> = {
  app: 'name loading restoring close cancel save delete retry copy copied on off',
  auth: [
    'loginTitle loginSubtitle registerTitle registerSubtitle username loginHandle email emailHint',
    'password login register toRegister toLogin working usernameHint passwordHint errUsername',
    'errPassword errHandle errEmail errBadLogin errBadCode errUsernameTaken password2',
    'errPasswordMatch available errEmailTaken mockNote',
  ].join(' '),
  connection: 'connecting reconnecting offline',
  rail: 'addServer servers',
  plan: 'free standard pro community internal',
  channels: [
    'noCategory clickToJoin createChannel createIn invite editChannel deleteChannel deleteConfirm',
    'unread mentions userCount serverMenu copyId voiceChannelLabel',
  ].join(' '),
  voice: [
    'notInVoice connecting connected reconnecting leave join live bot muted deafened speaking mic',
    'micOn micOff deafOn deafOff settings quality.good quality.fair quality.poor quality.unknown ping',
    'movedBy disconnectedBy otherDevice otherDeviceDetail ptt pttHint state.idle state.connecting',
    'state.connected state.reconnecting',
  ].join(' '),
  voiceMod: 'moveTo disconnect disconnectTitle disconnectBody moveFailed disconnectFailed dragHint dropTo',
  stats: [
    'title open waiting window details ping pingHint loss lossShort lossIn lossOut bitrate jitter',
    'latency ms pct kbps none',
  ].join(' '),
  share: [
    'button title pickTitle sources apps screens screenName primary untitled change quality advanced',
    'audioAppShort audioSystemShort loadingSources noSources screenPermission openSettings resolution',
    'fps content motion motionHint detail detailHint cursor audio audioNone audioFailed auto source',
    'start starting stop sharing sharingSize locked serverLocked statsOut limitation.none',
    'limitation.bandwidth limitation.cpu limitation.other statsIn away streamLimit autoNote watch',
    'watching stopWatching watchNeedsJoin watchOpened',
  ].join(' '),
  voiceView: [
    'count inRoom emptyTitle emptyBody emptyHere watch joinToWatch youAreLive viewers noViewers',
    'streamOf popout fullscreen exitFullscreen demoStream inlineFallback',
  ].join(' '),
  dms: 'title empty newHint message members',
  home: 'title friends inbox dms',
  friends: [
    'online all pending add addTitle addBody addPlaceholder send sent nowFriends errUnknown errSelf',
    'incoming outgoing accept decline cancel message remove removeTitle removeBody emptyOnline',
    'emptyAll emptyPending count menuAdd menuAccept menuPending menuFriend',
  ].join(' '),
  inbox: 'requests mentions empty wants jump',
  profile: 'title changeAvatar change removeAvatar changeBanner removeBanner displayName bio bioPlaceholder',
  crop: [
    'title.avatar title.banner title.icon title.guild-banner hint stage zoom zoomValue apply cancel',
    'loadFailed failed gifAsIs gifAsIsDetail',
  ].join(' '),
  serverSettings: [
    'open title close peopleSection tabs.overview tabs.roles tabs.members tabs.invites tabs.bots',
    'memberRoles kick kickConfirm kicked overview.title overview.body overview.name overview.icon',
    'overview.iconHint overview.banner overview.bannerHint overview.upload overview.change',
    'overview.remove overview.saved overview.readOnly plan.title plan.name plan.note plan.members',
    'plan.voice plan.stream plan.fileSize plan.storage plan.unlimited plan.people plan.now',
    'plan.perFile plan.total plan.diskBound plan.source plan.or plan.concurrent',
    'plan.concurrentUnlimited plan.serverCap roles.title roles.body roles.create roles.newRole',
    'roles.orderHint roles.list roles.everyoneBody roles.memberCount roles.instant roles.locked',
    'roles.moveUp roles.moveDown roles.display roles.name roles.color roles.noColor roles.customColor',
    'roles.hoist roles.hoistHint roles.permissions roles.cantGrant roles.delete roles.deleteBody',
    'permGroups.general permGroups.text permGroups.voice permGroups.admin perm.view.label',
    'perm.view.hint perm.invite.label perm.invite.hint perm.send.label perm.send.hint',
    'perm.history.label perm.history.hint perm.attach.label perm.attach.hint',
    'perm.manageMessages.label perm.manageMessages.hint perm.connect.label perm.connect.hint',
    'perm.speak.label perm.speak.hint perm.voiceActivity.label perm.voiceActivity.hint',
    'perm.stream.label perm.stream.hint perm.mute.label perm.mute.hint perm.move.label perm.move.hint',
    'perm.manageChannels.label perm.manageChannels.hint perm.manageRoles.label perm.manageRoles.hint',
    'perm.manageGuild.label perm.manageGuild.hint perm.kick.label perm.kick.hint perm.admin.label',
    'perm.admin.hint members.title members.body members.search members.searchPlaceholder members.none',
    'members.more members.owner members.joined members.noRoles members.addRole members.addRoleFor',
    'members.removeRole members.noAssignable members.kick members.kickLabel invites.title',
    'invites.body invites.options invites.duration invites.usesLimit invites.minutes invites.never',
    'invites.unlimited invites.times invites.create invites.code invites.howTo invites.summary',
    'invites.expiresIn invites.neverExpires invites.maxUses invites.unlimitedUses invites.list',
    'invites.listOwn invites.ownOnly invites.colCode invites.colInviter invites.colUses',
    'invites.colExpires invites.uses invites.usesLabel invites.expired invites.copyCode invites.fresh',
    'invites.loading invites.loadFailed invites.empty invites.revoke invites.revokeLabel',
    'invites.revokeTitle invites.revokeBody invites.revoked bots.title bots.body bots.limit',
    'bots.noBots bots.full bots.create bots.nameLabel bots.namePlaceholder bots.tokenTitle',
    'bots.tokenWarning bots.tokenHowTo bots.done bots.list bots.loading bots.loadFailed bots.empty',
    'bots.created bots.reset bots.resetLabel bots.resetTitle bots.resetBody bots.delete',
    'bots.deleteLabel bots.deleteTitle bots.deleteBody bots.deleted',
  ].join(' '),
  files: [
    'attach open download downloaded downloadedState openFile reveal openFailed gone goneDetail',
    'executableWarning remove progress failed tooMany drop sendHint.before sendHint.key',
    'sendHint.after waitHint failedHint openInBrowser',
  ].join(' '),
  chat: [
    'placeholder noPermission logLabel send welcomeTitle welcomeBody loadingOlder pending failed',
    'retry discard edited edit delete deleteConfirm editHint jumpToPresent typing1 typing2 typing3',
    'typingMany tooLong noChannel noChannelBody toggleMembers mentionSuggestions unknownUser',
  ].join(' '),
  members: [
    'title online offline group status.online status.idle status.doNotDisturb status.offline owner',
    'you platform.windows platform.macos platform.linux platform.ios platform.android desktopApp',
    'mobileApp devices onMobile',
  ].join(' '),
  statusSetting: [
    'title online idle doNotDisturb invisible hint.online hint.idle hint.doNotDisturb hint.invisible',
  ].join(' '),
  userMenu: [
    'userVolume streamVolume streamVolumeHint mute reset copyName openAudioSettings nudge nudgeHint',
    'nudged',
  ].join(' '),
  nudge: 'received',
  quickSwitcher: 'title placeholder hint empty join navigate',
  invite: [
    'joinTitle joinBody codeLabel codePlaceholder check checking join joining members expires joined',
    'orCreate noneTitle noneBody orJoin newTitle newBody newName newPlaceholder newCreate newCreating',
    'newCreated createTitle createBody creating maxAge maxUses never unlimited hours days uses',
    'regenerate',
  ].join(' '),
  createChannel: [
    'title editTitle kind text textHint voice voiceHint name namePlaceholder topic topicPlaceholder',
    'category noCategory maxUsers noLimit create creating saving created errName perms.title',
    'perms.private perms.privateHint perms.whoCanSee perms.noRoles perms.advanced perms.advancedHint',
    'perms.role perms.allow perms.inherit perms.deny perms.cantChange perms.everyone perms.view',
    'perms.viewHint',
  ].join(' '),
  admin: [
    'title subtitle refresh users guilds online messages files database colUser colEmail colJoined',
    'colLastSeen colOwned colOwnedHint colMember colMemberHint colUploads colLastIp colApp colAppHint',
    'platform.windows platform.macos platform.linux platform.ios platform.android platform.unknown',
    'lastAction sessions signedIn lastUsed noSessions colGuild colOwner colPlan colMembers colStorage',
    'colCreated noEmail never planChanged loadFailed',
  ].join(' '),
  settings: [
    'title userSection appSection tabs.audio tabs.appearance tabs.account tabs.general tabs.admin',
    'adminSection close closeKey',
  ].join(' '),
  updates: [
    'title version check restart restartNow later countdown laterHint restartTitle restartInVoice',
    'readyRail hint state.idle state.checking state.upToDate state.downloading state.ready',
    'state.installing state.error',
  ].join(' '),
  general: [
    'title window closeToTray notifyMentions notifyMentionsHint allowNudges allowNudgesHint',
    'closeToTrayHint',
  ].join(' '),
  audio: [
    'title input output systemDefault outputVolume meter micTest micTestStop micTestHint gate',
    'gateAuto gateAutoHint gateManual gateManualHint gatePtt gatePttHint threshold thresholdValue',
    'pttKey pttRecord pttRecording pttNone pttRelease pttReleaseValue pttNote pttPermission',
    'pttPermissionButton pttCapsLockMac noise noiseOff noiseLight noiseStandard noiseStrong',
    'noiseHints.off noiseHints.light noiseHints.standard noiseHints.strong mic speaker filters',
    'inputVolume highPass highPassHint effects effectsVolume effectsVoice effectsVoiceHint',
    'effectsToggles effectsMessages effectsMessagesHint effectsTry echo echoHint agc agcHint speaking',
    'silent deviceError.input deviceError.output deviceErrorHint loadFailed',
  ].join(' '),
  appearance: [
    'title theme themes.gece themes.lacivert themes.grafit themes.oled themes.gunduz defaultTag',
    'followSystem followSystemHint accent accents.mavi accents.turkuaz accents.mor accents.yesil',
    'accents.turuncu fontSize fontSizeValue compact compactHint highContrast highContrastHint',
    'reducedMotion reducedMotionHint preview previewMessage previewTime previewMention',
  ].join(' '),
  titleBar: 'minimize maximize restore close',
  account: 'title logout logoutConfirm',
  errors: [
    'generic validation unauthorized forbidden planLimit notFound rateLimited internal notImplemented',
    'coreMissing network timeout signedOut invalidServerUrl protocol storage audio notInVoice viewer',
    'sessionExpired voiceFailed',
  ].join(' '),
};

function entries(node: unknown, prefix = ''): [string, unknown][] {
  return Object.entries(node as Record<string, unknown>).flatMap(([key, value]) =>
    typeof value === 'object' && value !== null ? entries(value, `${prefix}${key}.`) : [[prefix + key, value]],
  );
}

const all = entries(texts);
const fixed = all.filter((e): e is [string, string] => typeof e[1] === 'string');
const functions = all.filter((e): e is [string, Fn] => typeof e[1] === 'function');

// Texts that are meant to be empty or to keep surrounding spaces.
const EMPTY = new Set(['updates.state.idle']);
const PADDED = new Set(['serverSettings.plan.or']);

it('has exactly the keys the page uses, section by section', () => {
  expect(Object.keys(texts).sort()).toEqual(Object.keys(KEYS).sort());
  for (const [section, list] of Object.entries(KEYS)) {
    const have = entries(texts[section as keyof typeof texts]).map(([key]) => key);
    expect(have.sort(), section).toEqual(list.split(' ').sort());
  }
  expect(all).toHaveLength(798);
});

it('holds only texts and text functions', () => {
  expect(fixed.length + functions.length).toBe(all.length);
});

it('has no empty, blank-padded or placeholder-bearing fixed texts', () => {
  for (const [key, text] of fixed) {
    if (EMPTY.has(key)) {
      expect(text, key).toBe('');
      continue;
    }
    expect(text.trim(), key).not.toBe('');
    if (!PADDED.has(key)) expect(text, key).toBe(text.trim());
    // A placeholder in a fixed text would never be filled.
    expect(text, key).not.toMatch(/[{}]/);
    expect(text, key).not.toContain('...');
  }
});

it('fills every argument of every text function exactly once', () => {
  for (const [key, fn] of functions) {
    if (key === 'stats.kbps') continue; // numeric only, checked below
    expect(fn.length, key).toBeGreaterThanOrEqual(1);
    expect(fn.length, key).toBeLessThanOrEqual(6);
    const markers = Array.from({ length: fn.length }, (_, i) => `<${i + 1}>`);
    const out = fn(...markers);
    for (const marker of markers) expect(out.split(marker), `${key} ${marker}`).toHaveLength(2);
    expect(out, key).not.toMatch(/[{}]/);
    expect(out.replace(/<\d>/g, '').trim(), key).not.toBe('');
  }
});

describe('templates in the source', () => {
  const file = new URL('../../src/lib/texts.ts', import.meta.url);
  const source = ts.createSourceFile('texts.ts', readFileSync(file, 'utf8'), ts.ScriptTarget.ES2022, true);
  const nodes: ts.Node[] = [];
  const walk = (node: ts.Node) => {
    nodes.push(node);
    ts.forEachChild(node, walk);
  };
  walk(source);

  it('has no key twice in one object', () => {
    for (const node of nodes.filter(ts.isObjectLiteralExpression)) {
      const names = node.properties.map((p) => p.name?.getText(source).replace(/^["']|["']$/g, ''));
      const line = source.getLineAndCharacterOfPosition(node.getStart()).line + 1;
      expect(names.filter((n, i) => names.indexOf(n) !== i), `object at line ${line}`).toEqual([]);
    }
  });

  // fillN and put must get templates whose placeholders are exactly {1}..{N}.
  const templates = nodes.filter(ts.isCallExpression).flatMap((call) => {
    const name = call.expression.getText(source);
    const [first, second] = call.arguments;
    if (!first || !ts.isStringLiteral(first)) return [];
    if (/^fill[1-6]$/.test(name)) return [{ text: first.text, count: Number(name.slice(4)) }];
    if (name === 'put' && second && ts.isArrayLiteralExpression(second))
      return [{ text: first.text, count: second.elements.length }];
    return [];
  });

  it('sees at least one template per text function', () => {
    expect(templates.length).toBeGreaterThanOrEqual(functions.length);
  });

  it('uses well-formed placeholders matching the helper that fills them', () => {
    for (const { text, count } of templates) {
      expect(text.replace(/\{[1-6]\}/g, ''), text).not.toMatch(/[{}]/);
      const used = [...new Set([...text.matchAll(/\{(\d)\}/g)].map((m) => Number(m[1])))].sort();
      expect(used, text).toEqual(Array.from({ length: count }, (_, i) => i + 1));
    }
  });
});

const call = (fn: unknown, ...args: unknown[]) => (fn as Fn)(...args);

it.each([
  ['voiceChannelLabel, empty', call(texts.channels.voiceChannelLabel, 'Lobi', 0), 'Lobi ses kanalı, boş'],
  ['voiceChannelLabel', call(texts.channels.voiceChannelLabel, 'Lobi', 3), 'Lobi ses kanalı, 3 kişi'],
  ['voiceView.count, empty', call(texts.voiceView.count, 0), 'boş'],
  ['voiceView.count', call(texts.voiceView.count, 1500), '1.500 kişi'],
  ['invites.uses, no maximum', call(texts.serverSettings.invites.uses, 3, null), '3/∞'],
  ['invites.uses', call(texts.serverSettings.invites.uses, 3, 10), '3/10'],
  ['invites.usesLabel, no maximum', call(texts.serverSettings.invites.usesLabel, 3, null), '3 kez kullanıldı, sınır yok'],
  ['invites.usesLabel', call(texts.serverSettings.invites.usesLabel, 3, 10), '10 kullanımdan 3 tanesi kullanıldı'],
  ['bots.limit, no limit', call(texts.serverSettings.bots.limit, 2, null), '2 bot · sınır yok'],
  ['bots.limit', call(texts.serverSettings.bots.limit, 2, 3), '2/3 bot'],
  ['systemDefault, no device', call(texts.audio.systemDefault), 'Sistem varsayılanı'],
  ['systemDefault, unnamed device', call(texts.audio.systemDefault, ''), 'Sistem varsayılanı'],
  ['systemDefault', call(texts.audio.systemDefault, 'USB Mikrofon'), 'Sistem varsayılanı (USB Mikrofon)'],
  ['kbps below 1000', call(texts.stats.kbps, 640.4), '640 kbps'],
  ['kbps at 1000', call(texts.stats.kbps, 1000), '1 Mbps'],
  ['kbps above 1000', call(texts.stats.kbps, 2350), '2,4 Mbps'],
])('picks the variant: %s', (_, actual, expected) => {
  expect(actual).toBe(expected);
});

// Rows as the views show them, with their dashes, ellipses, arrows and apostrophes.
it.each([
  ['audio.pttRecording', texts.audio.pttRecording, 'Bir tuşa bas… (Esc: vazgeç)'],
  ['quickSwitcher.navigate', texts.quickSwitcher.navigate, '↑↓ gezin · Enter seç · Esc kapat'],
  ['userMenu.reset', texts.userMenu.reset, '%100’e sıfırla'],
  ['appearance.previewMessage', texts.appearance.previewMessage, 'Akşam 9’da Lobi’de toplanıyoruz!'],
  [
    'invites.howTo',
    texts.serverSettings.invites.howTo,
    'Arkadaşın Zun’da soldaki + düğmesine basıp bu kodu girerek katılabilir.',
  ],
  ['auth.errUsername', texts.auth.errUsername, 'Kullanıcı adı 2–32 karakter olmalı; harf, rakam, _ . - kullanılabilir'],
  ['createChannel.errName', texts.createChannel.errName, 'Kanal adı 1–100 karakter olmalı'],
  ['createChannel.perms.everyone', texts.createChannel.perms.everyone, '@everyone (herkes)'],
  [
    'statusSetting.hint.online',
    texts.statusSetting.hint.online,
    '10 dakika işlem yapmazsan kendiliğinden "Boşta" olursun.',
  ],
  [
    'audio.noiseHints.strong',
    texts.audio.noiseHints.strong,
    'Gürültülü odalar için (yüksek fan, mekanik klavye, sokak). Sesin biraz daha "işlenmiş" duyulabilir.',
  ],
  [
    'perm.admin.hint',
    texts.serverSettings.perm.admin.hint,
    'Her izni verir, kanal kısıtlamalarına takılmaz. Yalnızca güvendiğin kişilere ver.',
  ],
  ['chat.typing3', texts.chat.typing3('Ada', 'Can', 'Ece'), 'Ada, Can ve Ece yazıyor…'],
  [
    'share.streamLimit',
    texts.share.streamLimit('Ücretsiz', 1),
    'Ücretsiz paketinde aynı anda 1 yayın yapılabilir. Biri yayını kapatınca tekrar dene.',
  ],
  [
    'roles.deleteBody',
    texts.serverSettings.roles.deleteBody('Moderatör'),
    '"Moderatör" rolü silinecek ve kimsede kalmayacak. Emin misin?',
  ],
  ['friends.count', texts.friends.count('Tümü', 12), 'Tümü — 12'],
  ['voice.movedBy', texts.voice.movedBy('Ece', 'Lobi'), 'Ece seni Lobi kanalına taşıdı'],
  ['admin.sessions', texts.admin.sessions(2), 'Açık oturumlar (2)'],
  [
    'general.notifyMentionsHint',
    texts.general.notifyMentionsHint,
    'Zun arka plandayken biri seni etiketlerse masaüstü bildirimi çıkar. "Rahatsız etmeyin" durumunda çıkmaz.',
  ],
  ['plan.or', texts.serverSettings.plan.or, ' ya da '],
  ['files.sendHint.after', texts.files.sendHint.after, "'a bas"],
  ['updates.state.idle', texts.updates.state.idle, ''],
])('%s reads as written', (_, actual, expected) => {
  expect(actual).toBe(expected);
});
