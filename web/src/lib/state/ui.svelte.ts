// Navigation and dialog state. The navigation memory survives sign-outs.

import { readJson, writeJson } from './storage';

export const LAST_GUILD_KEY = 'zun.lastGuild';
export const LAST_CHANNELS_KEY = 'zun.lastChannels';
export const MEMBER_LIST_KEY = 'zun.memberList';

export type HomeTab = 'friends' | 'inbox' | string;

export interface ChannelDialog {
  guildId: string;
  kind: string;
  parentId: string | null;
  channelId?: string;
}

export interface ConfirmRequest {
  title: string;
  body: string;
  confirmLabel: string;
  danger?: boolean;
  resolve: (ok: boolean) => void;
}

function readLastGuild(): string | null {
  const v = readJson(LAST_GUILD_KEY);
  return typeof v === 'string' ? v : null;
}

function readLastChannels(): Record<string, string> {
  const v = readJson(LAST_CHANNELS_KEY);
  if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
  const out: Record<string, string> = {};
  for (const [k, c] of Object.entries(v)) if (typeof c === 'string') out[k] = c;
  return out;
}

export class Ui {
  activeGuildId = $state<string | null>(readLastGuild());
  lastChannels = $state<Record<string, string>>(readLastChannels());
  memberListOpen = $state(readJson(MEMBER_LIST_KEY) !== false);
  settingsOpen = $state(false);
  settingsTab = $state('audio');
  quickSwitcherOpen = $state(false);
  joinInviteOpen = $state(false);
  joinInviteMode = $state<'join' | 'create' | string>('join');
  createInviteFor = $state<string | null>(null);
  serverSettingsFor = $state<string | null>(null);
  channelDialog = $state<ChannelDialog | null>(null);
  shareSheetOpen = $state(false);
  userMenu = $state<{ x: number; y: number; userId: string; guildId: string } | null>(null);
  channelMenu = $state<{ x: number; y: number; channelId: string } | null>(null);
  windowFocused = $state(true);
  homeOpen = $state(false);
  dmChannelId = $state<string | null>(null);
  homeTab = $state<HomeTab>('friends');
  voiceViewId = $state<string | null>(null);
  stageFullscreen = $state(false);
  confirmRequest = $state<ConfirmRequest | null>(null);

  activeChannelId = $derived(this.activeGuildId ? (this.lastChannels[this.activeGuildId] ?? null) : null);
  modalOpen = $derived(
    this.settingsOpen || this.quickSwitcherOpen || this.joinInviteOpen || this.createInviteFor !== null ||
      this.channelDialog !== null || this.shareSheetOpen,
  );

  selectGuild(id: string): void {
    this.homeOpen = false;
    this.setActiveGuild(id);
  }

  // Selection without leaving the current view (snapshots, removed channels).
  setActiveGuild(id: string | null): void {
    this.activeGuildId = id;
    writeJson(LAST_GUILD_KEY, id);
  }

  rememberChannel(guildId: string, channelId: string): void {
    this.lastChannels = { ...this.lastChannels, [guildId]: channelId };
    writeJson(LAST_CHANNELS_KEY, this.lastChannels);
  }

  selectChannel(guildId: string, channelId: string): void {
    this.voiceViewId = null;
    this.homeOpen = false;
    this.setActiveGuild(guildId);
    this.rememberChannel(guildId, channelId);
  }

  openHome(tab: HomeTab = 'friends'): void {
    this.homeOpen = true;
    this.voiceViewId = null;
    this.dmChannelId = null;
    this.homeTab = tab;
  }

  openDm(channelId: string): void {
    this.homeOpen = true;
    this.voiceViewId = null;
    this.dmChannelId = channelId;
  }

  openVoiceView(channelId: string): void {
    this.voiceViewId = channelId;
  }

  toggleMemberList(): void {
    this.memberListOpen = !this.memberListOpen;
    writeJson(MEMBER_LIST_KEY, this.memberListOpen);
  }

  openSettings(tab = 'audio'): void {
    this.closeMenus();
    this.settingsTab = tab;
    this.settingsOpen = true;
  }

  closeMenus(): void {
    this.userMenu = null;
    this.channelMenu = null;
  }

  // Resolves true when the user confirms; a newer question answers an older one with false.
  confirm(title: string, body: string, confirmLabel: string, danger = false): Promise<boolean> {
    this.confirmRequest?.resolve(false);
    return new Promise((resolve) => {
      this.confirmRequest = {
        title, body, confirmLabel, danger,
        resolve: (ok) => {
          this.confirmRequest = null;
          resolve(ok);
        },
      };
    });
  }

  resetForLogout(): void {
    this.closeMenus();
    this.settingsOpen = false;
    this.quickSwitcherOpen = false;
    this.joinInviteOpen = false;
    this.createInviteFor = null;
    this.channelDialog = null;
    this.serverSettingsFor = null;
    this.shareSheetOpen = false;
    this.confirmRequest?.resolve(false);
  }
}
