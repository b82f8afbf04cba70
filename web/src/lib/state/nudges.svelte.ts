// Receiving nudges: a loud sound, the window's attention and a toast, unless turned off.

import type { Backend } from '../bridge/backend';
import { texts } from '../texts';
import type { User } from '../types';
import { readText, writeText } from './storage';
import { TOAST_MS, type Toasts } from './toasts.svelte';

export const ALLOW_NUDGES_KEY = 'zun.allowNudges';

export interface Nudge {
  guildId: string;
  from: User;
}

export class Nudges {
  allowed = $state(readText(ALLOW_NUDGES_KEY) !== '0');
  #started = false;

  constructor(
    private readonly backend: Backend,
    private readonly toasts: Toasts,
    private readonly nameIn: (guildId: string, user: User) => string,
  ) {}

  init(): void {
    if (this.#started) return;
    this.#started = true;
    this.backend
      .onEvent((e) => {
        if (e.type === 'gateway' && e.data?.t === 'nudge' && e.data.d) this.receive(e.data.d as Nudge);
      })
      .catch(() => {});
  }

  setAllowed(on: boolean): void {
    this.allowed = on;
    writeText(ALLOW_NUDGES_KEY, on ? '1' : '0');
  }

  receive(nudge: Nudge): void {
    if (!this.allowed || !nudge.from) return;
    this.backend.playSound('nudge').catch(() => {});
    this.backend.requestAttention().catch(() => {});
    this.toasts.push('info', texts.nudge.received(this.nameIn(nudge.guildId, nudge.from)), undefined, TOAST_MS.nudge);
  }
}
