// The backend inside the desktop shell: each operation is one named command.

import type { Backend, ChannelRequest, ImageKind, InviteOptions, RoleRequest, ShareResult, Unsubscribe } from './backend';
import { Transport, type RawBody } from './transport';
import type { AudioSettings, ClientEvent, InlineRect, PttBinding, Snowflake, SoundEffect, StatusSetting, UpdateStatus } from '../types';

const EMPTY = new Uint8Array(0);

function fileName(file: Blob): string {
  const name = (file as File).name;
  return typeof name === 'string' && name !== '' ? name : 'file';
}

function fileType(file: Blob | null | undefined): string {
  return file && file.type ? file.type : 'application/octet-stream';
}

export class NativeBackend implements Backend {
  readonly kind = 'native';
  readonly nativePushToTalk = true;
  readonly #t: Transport;

  constructor(transport: Transport = new Transport()) {
    this.#t = transport;
  }

  #call<T = void>(name: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.#t.invoke<T>(name, args);
  }

  #raw<T = void>(name: string, body: RawBody, headers: Record<string, string>): Promise<T> {
    return this.#t.invokeRaw<T>(name, body, headers);
  }

  #subscribe<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
    return Promise.resolve(this.#t.listen(event, handler as (payload: unknown) => void));
  }

  sessionRestore = () => this.#call<any>('session_restore');
  login = (serverUrl: string, username: string, password: string) => this.#call<any>('login', { serverUrl, username, password });
  register = (serverUrl: string, username: string, email: string, password: string, inviteCode: string | null = null) =>
    this.#call<any>('register', { serverUrl, username, email, password, inviteCode });
  logout = () => this.#call('logout');
  checkAvailability = (serverUrl: string, username: string, email: string) =>
    this.#call<any>('check_availability', { serverUrl, username, email });
  getSnapshot = () => this.#call<any>('get_snapshot');
  setStatus = (status: StatusSetting) => this.#call('set_status', { status });
  setAway = (away: boolean) => this.#call('set_away', { away });

  listMessages = (channelId: Snowflake, before: Snowflake | null, limit: number | null) =>
    this.#call<any>('list_messages', { channelId, before, limit });
  sendMessage = (channelId: Snowflake, content: string, attachmentIds: string[] = []) =>
    this.#call<any>('send_message', { channelId, content, attachmentIds });
  retryMessage = (nonce: string) => this.#call('retry_message', { nonce });
  discardMessage = (nonce: string) => this.#call('discard_message', { nonce });
  editMessage = (channelId: Snowflake, messageId: Snowflake, content: string) =>
    this.#call('edit_message', { channelId, messageId, content });
  deleteMessage = (channelId: Snowflake, messageId: Snowflake) => this.#call('delete_message', { channelId, messageId });
  sendTyping = (channelId: Snowflake) => this.#call('send_typing', { channelId });
  uploadAttachment = (channelId: Snowflake, file: File | Blob, uploadId: string) =>
    this.#raw<any>('upload_attachment', file, {
      'x-channel-id': channelId,
      'x-filename': encodeURIComponent(fileName(file)),
      'x-content-type': fileType(file),
      'x-upload-id': uploadId,
    });
  downloadAttachment = (url: string, filename: string) => this.#call<string>('download_attachment', { url, filename });
  openDownloaded = (path: string) => this.#call('open_downloaded', { path });
  revealDownloaded = (path: string) => this.#call('reveal_downloaded', { path });
  downloadsPresent = (paths: string[]) => this.#call<boolean[]>('downloads_present', { paths });

  createGuild = (name: string) => this.#call<any>('create_guild', { name });
  updateGuild = (guildId: Snowflake, request: { name: string }) => this.#call('update_guild', { guildId, request });
  setImage = (kind: ImageKind, file: File | Blob | null | undefined, guildId: Snowflake = '') =>
    this.#raw('set_image', file ?? EMPTY, {
      'x-kind': kind,
      'x-content-type': fileType(file),
      'x-guild-id': guildId,
    });
  createChannel = (guildId: Snowflake, request: ChannelRequest) => this.#call<any>('create_channel', { guildId, request });
  updateChannel = (channelId: Snowflake, request: ChannelRequest) => this.#call('update_channel', { channelId, request });
  deleteChannel = (channelId: Snowflake) => this.#call('delete_channel', { channelId });
  createRole = (guildId: Snowflake, request: { name: string }) => this.#call<any>('create_role', { guildId, request });
  updateRole = (guildId: Snowflake, roleId: Snowflake, request: RoleRequest) =>
    this.#call('update_role', { guildId, roleId, request });
  deleteRole = (guildId: Snowflake, roleId: Snowflake) => this.#call('delete_role', { guildId, roleId });
  setMemberRole = (guildId: Snowflake, userId: Snowflake, roleId: Snowflake, assigned: boolean) =>
    this.#call('set_member_role', { guildId, userId, roleId, assigned });
  kickMember = (guildId: Snowflake, userId: Snowflake) => this.#call('kick_member', { guildId, userId });
  nudgeMember = (guildId: Snowflake, userId: Snowflake) => this.#call('nudge_member', { guildId, userId });
  createInvite = (guildId: Snowflake, options: InviteOptions) => this.#call<any>('create_invite', { guildId, options });
  listInvites = (guildId: Snowflake) => this.#call<any>('list_invites', { guildId });
  deleteInvite = (code: string) => this.#call('delete_invite', { code });
  previewInvite = (code: string, serverUrl: string | null) => this.#call<any>('preview_invite', { code, serverUrl });
  joinInvite = (code: string) => this.#call<any>('join_invite', { code });
  listBots = (guildId: Snowflake) => this.#call<any>('list_bots', { guildId });
  createBot = (guildId: Snowflake, name: string) => this.#call<any>('create_bot', { guildId, name });
  resetBotToken = (guildId: Snowflake, botId: Snowflake) => this.#call<any>('reset_bot_token', { guildId, botId });
  deleteBot = (guildId: Snowflake, botId: Snowflake) => this.#call('delete_bot', { guildId, botId });

  updateMe = (request: { displayName?: string | null; bio?: string | null }) => this.#call('update_me', { request });
  openDm = (recipientIds: Snowflake[], name: string | null = null) => this.#call<any>('open_dm', { recipientIds, name });
  leaveDm = (channelId: Snowflake) => this.#call('leave_dm', { channelId });
  addFriend = (username: string) => this.#call<any>('add_friend', { username });
  acceptFriend = (userId: Snowflake) => this.#call<any>('accept_friend', { userId });
  removeFriend = (userId: Snowflake) => this.#call('remove_friend', { userId });
  adminOverview = () => this.#call<any>('admin_overview');
  adminUsers = () => this.#call<any>('admin_users');
  adminGuilds = () => this.#call<any>('admin_guilds');
  adminSetPlan = (guildId: Snowflake, plan: string) => this.#call<any>('admin_set_plan', { guildId, plan });

  joinVoice = (channelId: Snowflake) => this.#call('join_voice', { channelId });
  leaveVoice = () => this.#call('leave_voice');
  moveVoiceMember = (guildId: Snowflake, userId: Snowflake, channelId: Snowflake) =>
    this.#call('move_voice_member', { guildId, userId, channelId });
  disconnectVoiceMember = (guildId: Snowflake, userId: Snowflake) =>
    this.#call('disconnect_voice_member', { guildId, userId });
  setSelfMute = (muted: boolean) => this.#call('set_self_mute', { muted });
  setSelfDeaf = (deafened: boolean) => this.#call('set_self_deaf', { deafened });
  setUserVolume = (userId: Snowflake, volume: number) => this.#call('set_user_volume', { userId, volume });
  setStreamVolume = (userId: Snowflake, volume: number) => this.#call('set_stream_volume', { userId, volume });
  getUserVolumes = () => this.#call<any>('get_user_volumes');
  setPushToTalk = (pressed: boolean) => this.#call('set_push_to_talk', { pressed });
  getPttBinding = () => this.#call<PttBinding | null>('get_ptt_binding');
  setPttBinding = (binding: PttBinding | null) => this.#call('set_ptt_binding', { binding });
  listAudioDevices = () => this.#call<any>('list_audio_devices');
  getAudioSettings = () => this.#call<any>('get_audio_settings');
  setAudioSettings = (settings: AudioSettings) => this.#call('set_audio_settings', { settings });
  setMicTest = (enabled: boolean) => this.#call('set_mic_test', { enabled });
  subscribeAudioLevels = (enabled: boolean) => this.#call('subscribe_audio_levels', { enabled });
  playSound = (sound: SoundEffect) => this.#call('play_sound', { sound });

  listShareSources = () => this.#call<any>('list_share_sources');
  sharePreview = (kind: string, sourceId: string) => this.#call<string | null>('share_preview', { kind, sourceId });
  startScreenShare = (
    sourceId: string, kind: string, resolution: string, fps: number, content: string, cursor: boolean, audio: string,
  ) => this.#call<ShareResult>('start_screen_share', { sourceId, kind, resolution, fps, content, cursor, audio });
  stopScreenShare = () => this.#call('stop_screen_share');
  watchStream = (userId: Snowflake, popout = true) => this.#call('watch_stream', { userId, popout });
  stopWatching = (userId: Snowflake) => this.#call('stop_watching', { userId });
  openStreamWindow = (userId: Snowflake) => this.#call('open_stream_window', { userId });
  showInlineStream = (userId: Snowflake) => this.#call('show_inline_stream', { userId });
  hideInlineStream = () => this.#call('hide_inline_stream');
  setInlineViewport = (rect: InlineRect | null) => this.#call('set_inline_viewport', { rect });
  setFullscreen = (enabled: boolean) => this.#call('set_fullscreen', { enabled });

  setCloseToTray = (enabled: boolean) => this.#call('set_close_to_tray', { enabled });
  openLink = (url: string) => this.#call('open_link', { url });
  notify = (title: string, body: string) => this.#call('notify', { title, body });
  requestAttention = () => this.#call('request_attention', {});
  getPermissions = () => this.#call<{ screen: boolean; input: boolean }>('get_permissions', {});
  requestPermission = (kind: 'screen' | 'input') => this.#call<boolean>('request_permission', { kind });
  getUpdateStatus = () => this.#call<UpdateStatus>('get_update_status');
  checkForUpdates = () => this.#call('check_for_updates');
  installUpdate = () => this.#call('install_update');
  deferUpdate = () => this.#call('defer_update');

  minimizeWindow = () => this.#call('plugin:window|minimize');
  toggleMaximizeWindow = () => this.#call('plugin:window|toggle_maximize');
  closeWindow = () => this.#call('plugin:window|close');
  dragWindow = () => this.#call('plugin:window|start_dragging');
  appVersion = () => this.#call<string>('plugin:app|version');

  onWindowMaximized = async (handler: (maximized: boolean) => void): Promise<Unsubscribe> => {
    const ask = () => {
      this.#call<boolean>('plugin:window|is_maximized').then((v) => handler(v === true), () => {});
    };
    ask();
    if (typeof window === 'undefined') return () => {};
    window.addEventListener('resize', ask);
    return () => window.removeEventListener('resize', ask);
  };

  onEvent = (handler: (event: ClientEvent) => void) => this.#subscribe('client://event', handler);
  onUpdateStatus = (handler: (status: UpdateStatus) => void) => this.#subscribe('update://status', handler);
  onInlineFailed = (handler: (userId: Snowflake) => void) => this.#subscribe('inline://failed', handler);
}
