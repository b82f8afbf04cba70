// Which sound effects play. "message" sounds are spaced at least 1.5 s apart.

import type { Backend } from '../bridge/backend';
import type { SoundEffect } from '../types';
import { readJson, writeJson } from './storage';

export const SOUNDS_KEY = 'zun.sounds';
export const MESSAGE_SOUND_GAP_MS = 1500;

export type SoundCategory = 'voice' | 'toggles' | 'messages';
export type SoundPrefs = Record<SoundCategory, boolean>;

export function readSoundPrefs(): SoundPrefs {
  const prefs: SoundPrefs = { voice: true, toggles: true, messages: true };
  const stored = readJson(SOUNDS_KEY);
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    for (const k of ['voice', 'toggles', 'messages'] as const) {
      const v = (stored as Record<string, unknown>)[k];
      if (typeof v === 'boolean') prefs[k] = v;
    }
  }
  return prefs;
}

export function categoryOf(effect: SoundEffect): SoundCategory {
  if (effect === 'message') return 'messages';
  if (effect === 'mute' || effect === 'unmute') return 'toggles';
  return 'voice';
}

export class Sounds {
  prefs = $state<SoundPrefs>(readSoundPrefs());
  #lastMessage = -Infinity;

  constructor(private readonly backend: Backend) {}

  set(category: SoundCategory, on: boolean): void {
    this.prefs[category] = on;
    writeJson(SOUNDS_KEY, { ...this.prefs });
  }

  play(effect: SoundEffect): void {
    if (!this.prefs[categoryOf(effect)]) return;
    if (effect === 'message') {
      const now = Date.now();
      if (now - this.#lastMessage < MESSAGE_SOUND_GAP_MS) return;
      this.#lastMessage = now;
    }
    this.preview(effect);
  }

  preview(effect: SoundEffect): void {
    this.backend.playSound(effect).catch(() => {});
  }
}
