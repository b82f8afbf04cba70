// Audio settings, devices and the push-to-talk binding as the page edits them.

import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import type { AudioDevices, AudioSettings, GateSetting, PttBinding } from '../types';
import { readJson, removeKey } from './storage';
import type { Toasts } from './toasts.svelte';

export const OLD_PTT_KEY = 'zun.pttBinding';
export const SAVE_QUIET_MS = 150;

const NAMED_KEYS: Readonly<Record<string, string>> = {
  Space: 'Boşluk',
  CapsLock: 'Caps Lock',
  Backquote: '`',
  Tab: 'Tab',
  ShiftLeft: 'Sol Shift',
  ShiftRight: 'Sağ Shift',
  ControlLeft: 'Sol Ctrl',
  ControlRight: 'Sağ Ctrl',
  AltLeft: 'Sol Alt',
  AltRight: 'Alt Gr',
  MetaLeft: 'Sol Win',
  MetaRight: 'Sağ Win',
  Enter: 'Enter',
  Insert: 'Insert',
  Delete: 'Delete',
  Home: 'Home',
  End: 'End',
  PageUp: 'Page Up',
  PageDown: 'Page Down',
  ArrowUp: 'Yukarı ok',
  ArrowDown: 'Aşağı ok',
  ArrowLeft: 'Sol ok',
  ArrowRight: 'Sağ ok',
};

// The label shown for a recorded key.
export function keyLabel(event: { code: string; key?: string }): string {
  const { code } = event;
  if (Object.prototype.hasOwnProperty.call(NAMED_KEYS, code)) return NAMED_KEYS[code];
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit(\d)$/.exec(code);
  if (m) return m[1];
  m = /^Numpad(.+)$/.exec(code);
  if (m) return `Num ${m[1]}`;
  if (/^F\d+$/.test(code)) return code;
  const key = event.key ?? '';
  if ([...key].length === 1) return key.toLocaleUpperCase('tr-TR');
  return code;
}

export function mouseBinding(button: number): PttBinding {
  return { code: `Mouse${button}`, label: `Fare ${button}` };
}

function isBinding(v: unknown): v is PttBinding {
  return !!v && typeof v === 'object' && typeof (v as PttBinding).code === 'string' && typeof (v as PttBinding).label === 'string';
}

export class Audio {
  settings = $state<AudioSettings | null>(null);
  devices = $state<AudioDevices>({ inputs: [], outputs: [] });
  loadState = $state<'idle' | 'loading' | 'ready' | 'error'>('idle');
  micTest = $state(false);
  pttBinding = $state<PttBinding | null>(null);
  lastThresholdDb = $state(-50);
  lastReleaseMs = $state(200);
  pttDown = $state(false);
  gateMode = $derived(this.settings?.gate.mode ?? 'auto');
  #saveTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly backend: Backend,
    private readonly toasts: Toasts,
  ) {}

  async load(force = false): Promise<void> {
    if (this.loadState === 'loading' || (this.loadState === 'ready' && !force)) return;
    this.loadState = 'loading';
    try {
      const [settings, devices, binding] = await Promise.all([
        this.backend.getAudioSettings(),
        this.backend.listAudioDevices(),
        this.backend.getPttBinding(),
      ]);
      // The old page-side binding moves into the shell once; read only after the shell answered.
      const old = readJson(OLD_PTT_KEY);
      removeKey(OLD_PTT_KEY);
      this.settings = settings;
      this.devices = devices;
      if (!binding && isBinding(old)) void this.setPttBinding({ code: old.code, label: old.label });
      else this.pttBinding = binding;
      const gate = settings.gate;
      if (gate.mode === 'manual') this.lastThresholdDb = gate.thresholdDb;
      if (gate.mode === 'pushToTalk') this.lastReleaseMs = gate.releaseMs;
      this.loadState = 'ready';
    } catch (err) {
      this.loadState = 'error';
      this.toasts.error(errorText(err));
    }
  }

  update(partial: Partial<AudioSettings>, immediate = false): void {
    if (!this.settings) return;
    this.settings = { ...this.settings, ...partial };
    if (this.#saveTimer !== null) clearTimeout(this.#saveTimer);
    this.#saveTimer = setTimeout(() => {
      this.#saveTimer = null;
      this.#save();
    }, immediate ? 0 : SAVE_QUIET_MS);
  }

  #save(): void {
    if (!this.settings) return;
    this.backend.setAudioSettings($state.snapshot(this.settings) as AudioSettings).catch((err) => this.toasts.error(errorText(err)));
  }

  setGateMode(mode: string): void {
    let gate: GateSetting;
    if (mode === 'manual') gate = { mode, thresholdDb: this.lastThresholdDb };
    else if (mode === 'pushToTalk') gate = { mode, releaseMs: this.lastReleaseMs };
    else gate = { mode: 'auto' };
    this.update({ gate }, true);
  }

  setThreshold(db: number): void {
    const v = Math.min(0, Math.max(-80, Math.round(db)));
    this.lastThresholdDb = v;
    this.update({ gate: { mode: 'manual', thresholdDb: v } });
  }

  setReleaseMs(ms: number): void {
    const v = Math.min(2000, Math.max(0, Math.round(ms)));
    this.lastReleaseMs = v;
    this.update({ gate: { mode: 'pushToTalk', releaseMs: v } });
  }

  setMicTest(on: boolean): void {
    this.micTest = on;
    this.backend.setMicTest(on).catch((err) => {
      this.micTest = false;
      this.toasts.error(errorText(err));
    });
  }

  subscribeLevels(on: boolean): void {
    this.backend.subscribeAudioLevels(on).catch(() => {});
  }

  async setPttBinding(binding: PttBinding | null): Promise<void> {
    const previous = this.pttBinding;
    this.pttBinding = binding;
    try {
      await this.backend.setPttBinding(binding);
    } catch (err) {
      this.pttBinding = previous;
      this.toasts.error(errorText(err));
    }
  }

  // True when the key was the push-to-talk key and the page handled it.
  handlePttKey(code: string, pressed: boolean): boolean {
    if (this.backend.nativePushToTalk) return false;
    if (this.gateMode !== 'pushToTalk' || !this.pttBinding || code !== this.pttBinding.code) return false;
    if (this.pttDown !== pressed) {
      this.pttDown = pressed;
      this.backend.setPushToTalk(pressed).catch(() => {});
    }
    return true;
  }

  releasePtt(): void {
    if (!this.pttDown) return;
    this.pttDown = false;
    this.backend.setPushToTalk(false).catch(() => {});
  }
}
