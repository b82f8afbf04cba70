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
