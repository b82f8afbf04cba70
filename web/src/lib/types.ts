// The client core's records as the page receives them: camelCase JSON, identifiers and
// permission sets as decimal strings.

export type Snowflake = string;
export type PresenceStatus = 'online' | 'idle' | 'doNotDisturb' | 'offline';
export type Plan = 'free' | 'standard' | 'pro' | 'community' | 'internal';

export interface User {
  id: Snowflake;
  username: string;
  displayName?: string | null;
  avatar?: string | null;
  banner?: string | null;
  bio?: string | null;
  bot?: boolean;
}

export interface Guild {
  id: Snowflake;
  name: string;
  ownerId: Snowflake;
  plan: Plan | string;
  icon?: string | null;
  banner?: string | null;
}

export interface Role {
  id: Snowflake;
  guildId?: Snowflake;
  name: string;
  color: number;
  position: number;
  permissions: string;
  hoist: boolean;
  mentionable?: boolean;
}

export interface Member {
  userId: Snowflake;
  guildId?: Snowflake;
  nick: string | null;
  roleIds: Snowflake[];
  joinedAt?: number;
}

export interface GuildMember {
  member: Member;
  user: User;
}

export interface VoiceSettings {
  maxUsers?: number | null;
  audioProfile?: string;
  maxBitrateKbps?: number | null;
  forcePushToTalk?: boolean;
}

export type ChannelKind = 'text' | 'announcement' | 'voice' | 'category' | 'unknown';

export interface Channel {
  id: Snowflake;
  guildId?: Snowflake;
  kind: ChannelKind | string;
  name: string;
  position: number;
  parentId?: Snowflake | null;
  topic?: string | null;
  voice?: VoiceSettings | null;
  permissionOverwrites?: unknown[];
}

export interface VoiceState {
  guildId?: Snowflake;
  userId: Snowflake;
  channelId: Snowflake | null;
  selfMute?: boolean;
  selfDeaf?: boolean;
  serverMute?: boolean;
  serverDeaf?: boolean;
  streaming?: boolean;
  movedBy?: Snowflake | null;
  watching?: Snowflake[];
  away?: boolean;
}

export interface GuildSnapshot {
  guild: Guild;
  channels: Channel[];
  roles: Role[];
  members: GuildMember[];
  voiceStates: VoiceState[];
  permissions: string;
  channelPermissions: { channelId: Snowflake; permissions: string }[];
  presences?: unknown[];
  presenceVersion?: number;
}

export interface Attachment {
  id: string;
  filename: string;
  contentType: string;
  size: number;
  url: string;
  width?: number | null;
  height?: number | null;
}

export interface Message {
  id: Snowflake;
  channelId: Snowflake;
  authorId: Snowflake;
  content: string;
  nonce: string | null;
  editedAt: number | null;
  attachments: Attachment[];
  mentions: Snowflake[];
}

export interface DmChannel {
  id: Snowflake;
  recipients: User[];
  name?: string | null;
  ownerId?: Snowflake | null;
  lastMessageId?: Snowflake | null;
}

export interface PresenceUpdate {
  userId: Snowflake;
  status: PresenceStatus;
  version?: number | null;
  platforms?: string[];
}

export type RelationshipKind = 'friend' | 'incoming' | 'outgoing';

export interface Relationship {
  user: User;
  kind: RelationshipKind;
  since: number;
  presence?: PresenceUpdate | null;
}

export type StatusSetting = 'online' | 'idle' | 'doNotDisturb' | 'invisible';
export type ConnectionState = 'connecting' | 'connected' | 'reconnecting' | 'offline';

export interface ConnectionStatus {
  state: ConnectionState;
  pingMs?: number | null;
  region?: string | null;
}

export type VoiceConnState = 'idle' | 'connecting' | 'connected' | 'reconnecting';

export interface VoiceStatus {
  state: VoiceConnState;
  channelId?: Snowflake | null;
  selfMute?: boolean;
  selfDeaf?: boolean;
}

export interface Snapshot {
  me: User | null;
  guilds: GuildSnapshot[];
  connection: ConnectionStatus;
  voice: VoiceStatus;
  status?: StatusSetting | null;
  dms?: DmChannel[];
  relationships?: Relationship[];
}

export interface GatewayEvent {
  t: string;
  d: any;
}

export type ClientEvent =
  | { type: 'connection'; data: ConnectionStatus }
  | { type: 'snapshot'; data: Snapshot }
  | { type: 'guild'; data: GuildSnapshot }
  | { type: 'gateway'; data: GatewayEvent }
  | { type: 'messageAck'; data: { nonce: string; message: Message } }
  | { type: 'messageFailed'; data: { nonce: string; error: unknown } }
  | { type: 'voice'; data: VoiceStatus }
  | { type: 'voiceNotice'; data: VoiceNotice }
  | { type: 'speaking'; data: { userId: Snowflake; speaking: boolean } }
  | { type: 'audioLevels'; data: AudioLevels }
  | { type: 'stream'; data: { userId: Snowflake; live: boolean } }
  | { type: 'shareState'; data: ShareState }
  | { type: 'watching'; data: { userId: Snowflake; watching: boolean } }
  | { type: 'uploadProgress'; data: { uploadId: string; sent: number; total: number } }
  | { type: 'voiceStats'; data: VoiceStatsSample }
  | { type: 'deviceError'; data: DeviceError }
  | { type: 'error'; data: unknown };

export interface VoiceNotice {
  kind: 'moved' | 'disconnected' | 'otherDevice';
  guildId?: Snowflake | null;
  channelId?: Snowflake | null;
  by?: Snowflake | null;
}

export interface AudioLevels {
  inputDb: number;
  voiceDb: number;
  speaking: boolean;
}

export interface ShareState {
  sharing: boolean;
  width: number;
  height: number;
}

export interface VoiceStatsSample {
  rttMs?: number | null;
  lossInPct?: number;
  lossOutPct?: number;
  inKbps?: number;
  outKbps?: number;
  jitterMs?: number;
  jitterBufferMs?: number;
  estimatedLatencyMs?: number;
  shareOut?: unknown;
  streamIn?: unknown;
}

export interface DeviceError {
  input: boolean;
  message: string;
}

export type GateSetting =
  | { mode: 'auto' }
  | { mode: 'manual'; thresholdDb: number }
  | { mode: 'pushToTalk'; releaseMs: number };

export type NoiseSuppression = 'off' | 'light' | 'standard' | 'strong';

export interface AudioSettings {
  inputDevice: string | null;
  outputDevice: string | null;
  echoCancellation: boolean;
  noiseSuppression: NoiseSuppression;
  highPass: boolean;
  autoGain: boolean;
  gate: GateSetting;
  inputGain: number;
  outputVolume: number;
  [extra: string]: unknown;
}

export interface AudioDevice {
  id: string;
  name: string;
  isDefault: boolean;
}

export interface AudioDevices {
  inputs: AudioDevice[];
  outputs: AudioDevice[];
}

export interface PttBinding {
  code: string;
  label: string;
}

export type UserVolumes = Record<Snowflake, { voice: number; stream: number }>;

export type SoundEffect = 'join' | 'leave' | 'userJoin' | 'userLeave' | 'mute' | 'unmute' | 'message' | 'nudge';

export interface ShareSource {
  kind: 'screen' | 'window';
  id: string;
  title: string;
  app: string | null;
  primary: boolean;
  width: number;
  height: number;
}

export type UpdateState = 'idle' | 'checking' | 'upToDate' | 'downloading' | 'ready' | 'installing' | 'error';

export interface UpdateStatus {
  state: UpdateState | string;
  version?: string | null;
  progress?: number | null;
  restartIn?: number | null;
}

export interface Invite {
  code: string;
  guildId: Snowflake;
  channelId: Snowflake | null;
  inviterId?: Snowflake | null;
  uses: number;
  maxUses: number | null;
  expiresAt: number | null;
  createdAt?: number;
}

export interface InvitePreview {
  code: string;
  guild: { id: Snowflake; name: string; icon?: string | null };
  memberCount: number;
  expiresAt: number | null;
}

export interface Bot {
  id: Snowflake;
  user: User;
  guildId: Snowflake;
  createdAt?: number;
}

export interface BotToken {
  bot: Bot;
  token: string;
}

export interface Availability {
  username: boolean | null;
  email: boolean | null;
}

export interface AdminOverview {
  users: number;
  onlineUsers: number;
  guilds: number;
  messages: number;
  files: number;
  fileBytes: number;
  databaseBytes: number;
}

export interface AdminSession {
  createdAt: number;
  lastUsedAt: number;
  ip?: string | null;
  port?: number | null;
  userAgent?: string | null;
}

export interface AdminAction {
  at: number;
  action: string;
  ip?: string | null;
  port?: number | null;
}

export interface AdminUser {
  user: { id: Snowflake; username: string; displayName?: string | null; avatar?: string | null };
  email?: string | null;
  createdAt: number;
  lastSeenAt?: number | null;
  status: PresenceStatus | string;
  guildsOwned: number;
  guildsJoined: number;
  uploadBytes: number;
  sessions: AdminSession[];
  lastAction?: AdminAction | null;
}

export interface AdminGuild {
  guild: { id: Snowflake; name: string; plan: Plan | string };
  ownerUsername: string;
  members: number;
  messages: number;
  fileBytes: number;
  createdAt: number;
}

export interface InlineRect {
  x: number;
  y: number;
  width: number;
  height: number;
}
