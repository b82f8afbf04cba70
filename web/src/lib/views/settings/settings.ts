// The settings overlay's rules that need no page: which tab shows, the level meter's
// geometry and keys, key capture, the profile request and the update status line.

import { keyLabel, mouseBinding } from '../../state/audio.svelte';
import { texts } from '../../texts';
import type { AudioDevice, PttBinding, UpdateStatus, User } from '../../types';

export const SETTINGS_TABS = ['account', 'audio', 'appearance', 'general', 'admin'] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

// An unknown tab, or the admin tab for anyone but an administrator, shows the account tab.
export function shownTab(tab: string, isAdmin: boolean): SettingsTab {
  if (tab === 'admin') return isAdmin ? 'admin' : 'account';
  return (SETTINGS_TABS as readonly string[]).includes(tab) ? (tab as SettingsTab) : 'account';
}

// ---- Level meter and threshold ------------------------------------------------------

export const THRESHOLD_MIN = -80;
export const THRESHOLD_MAX = 0;

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

// Where a level sits on the meter's track, in percent.
export function levelPercent(db: number): number {
  if (!Number.isFinite(db)) return 0;
  return clamp(((db - THRESHOLD_MIN) / (THRESHOLD_MAX - THRESHOLD_MIN)) * 100, 0, 100);
}

// The threshold under a pointer at `x` over a track starting at `left`.
export function thresholdAt(x: number, left: number, width: number): number {
  const share = width > 0 ? clamp((x - left) / width, 0, 1) : 0;
  return THRESHOLD_MIN + share * (THRESHOLD_MAX - THRESHOLD_MIN);
}

// The threshold after a key on the meter, or null for keys the meter leaves alone.
export function thresholdAfterKey(key: string, shift: boolean, current: number): number | null {
  const step = shift ? 5 : 1;
  let next: number;
  if (key === 'ArrowRight' || key === 'ArrowUp') next = current + step;
  else if (key === 'ArrowLeft' || key === 'ArrowDown') next = current - step;
  else if (key === 'Home') next = THRESHOLD_MIN;
  else if (key === 'End') next = THRESHOLD_MAX;
  else return null;
  return clamp(Math.round(next), THRESHOLD_MIN, THRESHOLD_MAX);
}

// ---- Push-to-talk key capture -------------------------------------------------------

export type CaptureResult = { kind: 'cancel' } | { kind: 'bind'; binding: PttBinding } | null;

// Escape gives up; any other key with a physical code binds.
export function captureKey(event: { code: string; key?: string }): CaptureResult {
  if (event.code === 'Escape' || (event.code === '' && event.key === 'Escape')) return { kind: 'cancel' };
  if (!event.code) return null;
  return { kind: 'bind', binding: { code: event.code, label: keyLabel(event) } };
}

// Browser button numbers: 0 left, 1 middle, 2 right. Those three never bind, so that
// ordinary clicking keeps working.
export function captureMouse(button: number): PttBinding | null {
  if (!Number.isInteger(button) || button < 3) return null;
  return mouseBinding(button + 1);
}

// ---- Profile ------------------------------------------------------------------------

export interface ProfileRequest {
  displayName?: string | null;
  bio?: string | null;
}

// Only the changed keys; a cleared field is sent as null.
export function profileRequest(stored: Pick<User, 'displayName' | 'bio'>, displayName: string, bio: string): ProfileRequest {
  const out: ProfileRequest = {};
  const name = displayName.trim();
  const about = bio.trim();
  if (name !== (stored.displayName ?? '')) out.displayName = name === '' ? null : name;
  if (about !== (stored.bio ?? '')) out.bio = about === '' ? null : about;
  return out;
}

export function profileChanged(stored: Pick<User, 'displayName' | 'bio'>, displayName: string, bio: string): boolean {
  return Object.keys(profileRequest(stored, displayName, bio)).length > 0;
}

export const PROFILE_IMAGE_TYPES = 'image/png,image/jpeg,image/gif,image/webp';
export const DISPLAY_NAME_MAX = 32;
export const BIO_MAX = 190;

// ---- Devices ------------------------------------------------------------------------

export function deviceOptions(devices: readonly AudioDevice[]): { value: string; label: string }[] {
  const preferred = devices.find((d) => d.isDefault);
  return [{ value: '', label: texts.audio.systemDefault(preferred?.name) }, ...devices.map((d) => ({ value: d.id, label: d.name }))];
}

export function isMacAgent(userAgent: string): boolean {
  return /Macintosh|Mac OS X/.test(userAgent);
}

// ---- Updates ------------------------------------------------------------------------

const BUSY_UPDATE_STATES = new Set(['checking', 'downloading', 'installing']);

export function updateBusy(status: UpdateStatus): boolean {
  return BUSY_UPDATE_STATES.has(status.state);
}

// The state's text, the version in parentheses (not when up to date), and the download's
// share while one runs.
export function updateLine(status: UpdateStatus): string {
  const states = texts.updates.state as Record<string, string>;
  let line = states[status.state] ?? '';
  if (status.version && status.state !== 'upToDate') line = line ? `${line} (${status.version})` : `(${status.version})`;
  if (status.state === 'downloading' && typeof status.progress === 'number' && Number.isFinite(status.progress)) {
    line += ` %${Math.round(status.progress * 100)}`;
  }
  return line;
}
