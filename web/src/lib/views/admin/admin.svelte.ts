// The admin overview's data: three loads that run together and replace the shown data
// only when all of them succeed, and the plan change of one server.

import type { Backend } from '../../bridge/backend';
import { errorText } from '../../bridge/errors';
import { formatRelative } from '../../format';
import type { Toasts } from '../../state/toasts.svelte';
import { texts } from '../../texts';
import type { AdminAction, AdminGuild, AdminOverview, AdminSession, AdminUser } from '../../types';
import { parseUserAgent, type ClientInfo } from './userAgent';

export const PLANS = ['free', 'standard', 'pro', 'community', 'internal'] as const;

export function planName(plan: string): string {
  return (texts.plan as Record<string, string>)[plan] ?? plan;
}

export class AdminView {
  overview = $state.raw<AdminOverview | null>(null);
  users = $state.raw<AdminUser[] | null>(null);
  guilds = $state.raw<AdminGuild[] | null>(null);
  busy = $state(false);
  failed = $state(false);
  expanded = $state<string | null>(null);
  #round = 0;

  constructor(
    private readonly backend: Backend,
    private readonly toasts: Toasts,
  ) {}

  async load(): Promise<void> {
    const round = ++this.#round;
    this.busy = true;
    const [overview, users, guilds] = await Promise.allSettled([
      this.backend.adminOverview(),
      this.backend.adminUsers(),
      this.backend.adminGuilds(),
    ]);
    // A newer load owns the view.
    if (round !== this.#round) return;
    this.busy = false;
    if (overview.status === 'fulfilled' && users.status === 'fulfilled' && guilds.status === 'fulfilled') {
      this.overview = overview.value;
      this.users = Array.isArray(users.value) ? users.value : [];
      this.guilds = Array.isArray(guilds.value) ? guilds.value : [];
      this.failed = false;
    } else {
      this.failed = true;
    }
  }

  toggle(userId: string): void {
    this.expanded = this.expanded === userId ? null : userId;
  }

  // True when the server now has the plan; choosing the plan it already has sends nothing.
  async setPlan(guildId: string, plan: string): Promise<boolean> {
    const row = this.guilds?.find((g) => g.guild.id === guildId);
    if (!row) return false;
    if (row.guild.plan === plan) return true;
    try {
      const updated = await this.backend.adminSetPlan(guildId, plan);
      this.guilds = (this.guilds ?? []).map((g) => (g.guild.id === guildId ? updated : g));
      this.toasts.success(texts.admin.planChanged(updated.guild.name, planName(updated.guild.plan)));
      return true;
    } catch (err) {
      this.toasts.error(errorText(err));
      return false;
    }
  }
}

// ---- Row texts ----------------------------------------------------------------------

export const NONE = texts.admin.never;

// "ip:port", the ip alone without a port, null without an ip.
export function formatAddress(at: { ip?: string | null; port?: number | null } | null | undefined): string | null {
  if (!at?.ip) return null;
  return typeof at.port === 'number' ? `${at.ip}:${at.port}` : at.ip;
}

export function latestSession(sessions: readonly AdminSession[] | null | undefined): AdminSession | null {
  let best: AdminSession | null = null;
  for (const s of sessions ?? []) if (!best || (s.lastUsedAt ?? 0) > (best.lastUsedAt ?? 0)) best = s;
  return best;
}

// The last action's address, else the most recently used session's.
export function lastAddress(u: AdminUser): string | null {
  return formatAddress(u.lastAction) ?? formatAddress(latestSession(u.sessions));
}

export function timeText(ms: number | null | undefined, now?: number): string {
  return typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? formatRelative(ms, now) : NONE;
}

// An offline user's last-seen time, else the presence's own words.
export function lastSeenText(u: AdminUser, now?: number): string {
  if (u.status === 'offline' || !u.status) return timeText(u.lastSeenAt, now);
  return (texts.members.status as Record<string, string>)[u.status] ?? u.status;
}

export function clientText(info: ClientInfo): string {
  const name = texts.admin.platform[info.platform];
  return info.version ? `${name} · ${info.version}` : name;
}

export function userClient(u: AdminUser): { info: ClientInfo; userAgent: string } | null {
  const s = latestSession(u.sessions);
  if (!s) return null;
  return { info: parseUserAgent(s.userAgent), userAgent: s.userAgent ?? '' };
}

export function actionLine(a: AdminAction, now?: number): string {
  return `${texts.admin.lastAction}: ${[a.action, timeText(a.at, now), formatAddress(a) ?? NONE].join(' · ')}`;
}

export function sessionLine(s: AdminSession, now?: number): string {
  return [
    formatAddress(s) ?? NONE,
    clientText(parseUserAgent(s.userAgent)),
    `${texts.admin.signedIn} ${timeText(s.createdAt, now)}`,
    `${texts.admin.lastUsed} ${timeText(s.lastUsedAt, now)}`,
  ].join(' · ');
}
