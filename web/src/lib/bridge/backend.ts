// What the page may ask of the native side, and what it is told. One implementation runs
// inside the shell (NativeBackend), one simulates everything in the page (DemoBackend).

import type {
  AdminGuild, AdminOverview, AdminUser, Attachment, AudioDevices, AudioSettings, Availability, Bot, BotToken,
  Channel, ClientEvent, DmChannel, GuildSnapshot, InlineRect, Invite, InvitePreview, Message, PttBinding,
  Relationship, Role, ShareSource, Snapshot, Snowflake, SoundEffect, StatusSetting, UpdateStatus, User,
  UserVolumes, VoiceSettings,
} from '../types';

export type Unsubscribe = () => void;
export type ImageKind = 'avatar' | 'banner' | 'icon' | 'guild-banner';

export interface ChannelRequest {
  kind?: string;
  name?: string;
  parentId?: Snowflake | null;
  topic?: string | null;
  voice?: VoiceSettings | null;
  permissionOverwrites?: unknown[];
}

export interface RoleRequest {
  name?: string;
  color?: number;
  permissions?: string;
  hoist?: boolean;
  position?: number;
}

export interface InviteOptions {
  maxAgeSecs: number | null;
  maxUses: number | null;
  channelId: Snowflake | null;
}

export interface ShareResult {
  width: number;
  height: number;
  audio: boolean;
}

export interface Backend {
  readonly kind: string;
  readonly nativePushToTalk: boolean;

  sessionRestore(): Promise<User | null>;
  login(serverUrl: string, username: string, password: string): Promise<User>;
  register(serverUrl: string, username: string, email: string, password: string, inviteCode?: string | null): Promise<User>;
  logout(): Promise<void>;
  checkAvailability(serverUrl: string, username: string, email: string): Promise<Availability>;
  getSnapshot(): Promise<Snapshot>;
  setStatus(status: StatusSetting): Promise<void>;
  setAway(away: boolean): Promise<void>;

  listMessages(channelId: Snowflake, before: Snowflake | null, limit: number | null): Promise<Message[]>;
  sendMessage(channelId: Snowflake, content: string, attachmentIds?: string[]): Promise<{ nonce: string }>;
  retryMessage(nonce: string): Promise<void>;
  discardMessage(nonce: string): Promise<void>;
  editMessage(channelId: Snowflake, messageId: Snowflake, content: string): Promise<void>;
  deleteMessage(channelId: Snowflake, messageId: Snowflake): Promise<void>;
  sendTyping(channelId: Snowflake): Promise<void>;
  uploadAttachment(channelId: Snowflake, file: File | Blob, uploadId: string): Promise<Attachment>;
  downloadAttachment(url: string, filename: string): Promise<string>;
  openDownloaded(path: string): Promise<void>;
  revealDownloaded(path: string): Promise<void>;
  downloadsPresent(paths: string[]): Promise<boolean[]>;

  createGuild(name: string): Promise<GuildSnapshot>;
  updateGuild(guildId: Snowflake, request: { name: string }): Promise<void>;
  setImage(kind: ImageKind, file: File | Blob | null | undefined, guildId?: Snowflake): Promise<void>;
  createChannel(guildId: Snowflake, request: ChannelRequest): Promise<Channel>;
  updateChannel(channelId: Snowflake, request: ChannelRequest): Promise<void>;
  deleteChannel(channelId: Snowflake): Promise<void>;
  createRole(guildId: Snowflake, request: { name: string }): Promise<Role>;
  updateRole(guildId: Snowflake, roleId: Snowflake, request: RoleRequest): Promise<void>;
  deleteRole(guildId: Snowflake, roleId: Snowflake): Promise<void>;
  setMemberRole(guildId: Snowflake, userId: Snowflake, roleId: Snowflake, assigned: boolean): Promise<void>;
  kickMember(guildId: Snowflake, userId: Snowflake): Promise<void>;
  nudgeMember(guildId: Snowflake, userId: Snowflake): Promise<void>;
  createInvite(guildId: Snowflake, options: InviteOptions): Promise<Invite>;
  listInvites(guildId: Snowflake): Promise<Invite[]>;
  deleteInvite(code: string): Promise<void>;
  previewInvite(code: string, serverUrl: string | null): Promise<InvitePreview>;
  joinInvite(code: string): Promise<GuildSnapshot>;
  listBots(guildId: Snowflake): Promise<{ bots: Bot[]; maxBots: number | null }>;
  createBot(guildId: Snowflake, name: string): Promise<BotToken>;
  resetBotToken(guildId: Snowflake, botId: Snowflake): Promise<BotToken>;
  deleteBot(guildId: Snowflake, botId: Snowflake): Promise<void>;

  updateMe(request: { displayName?: string | null; bio?: string | null }): Promise<void>;
  openDm(recipientIds: Snowflake[], name?: string | null): Promise<DmChannel>;
  leaveDm(channelId: Snowflake): Promise<void>;
  addFriend(username: string): Promise<Relationship>;
  acceptFriend(userId: Snowflake): Promise<Relationship>;
  removeFriend(userId: Snowflake): Promise<void>;
  adminOverview(): Promise<AdminOverview>;
  adminUsers(): Promise<AdminUser[]>;
  adminGuilds(): Promise<AdminGuild[]>;
  adminSetPlan(guildId: Snowflake, plan: string): Promise<AdminGuild>;

  joinVoice(channelId: Snowflake): Promise<void>;
  leaveVoice(): Promise<void>;
  moveVoiceMember(guildId: Snowflake, userId: Snowflake, channelId: Snowflake): Promise<void>;
  disconnectVoiceMember(guildId: Snowflake, userId: Snowflake): Promise<void>;
  setSelfMute(muted: boolean): Promise<void>;
  setSelfDeaf(deafened: boolean): Promise<void>;
  setUserVolume(userId: Snowflake, volume: number): Promise<void>;
  setStreamVolume(userId: Snowflake, volume: number): Promise<void>;
  getUserVolumes(): Promise<UserVolumes>;
  setPushToTalk(pressed: boolean): Promise<void>;
  getPttBinding(): Promise<PttBinding | null>;
  setPttBinding(binding: PttBinding | null): Promise<void>;
  listAudioDevices(): Promise<AudioDevices>;
  getAudioSettings(): Promise<AudioSettings>;
  setAudioSettings(settings: AudioSettings): Promise<void>;
  setMicTest(enabled: boolean): Promise<void>;
  subscribeAudioLevels(enabled: boolean): Promise<void>;
  playSound(sound: SoundEffect): Promise<void>;

  listShareSources(): Promise<ShareSource[]>;
  sharePreview(kind: string, sourceId: string): Promise<string | null>;
  startScreenShare(
    sourceId: string, kind: string, resolution: string, fps: number, content: string, cursor: boolean, audio: string,
  ): Promise<ShareResult>;
  stopScreenShare(): Promise<void>;
  watchStream(userId: Snowflake, popout?: boolean): Promise<void>;
  stopWatching(userId: Snowflake): Promise<void>;
  openStreamWindow(userId: Snowflake): Promise<void>;
  showInlineStream(userId: Snowflake): Promise<void>;
  hideInlineStream(): Promise<void>;
  setInlineViewport(rect: InlineRect | null): Promise<void>;
  setFullscreen(enabled: boolean): Promise<void>;

  setCloseToTray(enabled: boolean): Promise<void>;
  openLink(url: string): Promise<void>;
  notify(title: string, body: string): Promise<void>;
  requestAttention(): Promise<void>;
  getPermissions(): Promise<{ screen: boolean; input: boolean }>;
  requestPermission(kind: 'screen' | 'input'): Promise<boolean>;
  getUpdateStatus(): Promise<UpdateStatus>;
  checkForUpdates(): Promise<void>;
  installUpdate(): Promise<void>;
  deferUpdate(): Promise<void>;

  minimizeWindow(): Promise<void>;
  toggleMaximizeWindow(): Promise<void>;
  closeWindow(): Promise<void>;
  dragWindow(): Promise<void>;
  onWindowMaximized(handler: (maximized: boolean) => void): Promise<Unsubscribe>;
  appVersion(): Promise<string>;

  onEvent(handler: (event: ClientEvent) => void): Promise<Unsubscribe>;
  onUpdateStatus(handler: (status: UpdateStatus) => void): Promise<Unsubscribe>;
  onInlineFailed(handler: (userId: Snowflake) => void): Promise<Unsubscribe>;
}
