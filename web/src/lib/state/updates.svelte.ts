// The self-update status as the shell reports it.

import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import { texts } from '../texts';
import type { UpdateStatus } from '../types';
import type { Toasts } from './toasts.svelte';
import type { Ui } from './ui.svelte';

export class Updates {
  status = $state<UpdateStatus>({ state: 'idle' });
  version = $state('');

  constructor(
    private readonly backend: Backend,
    private readonly toasts: Toasts,
    private readonly ui: Ui,
    private readonly inVoice: () => boolean,
  ) {}

  async init(): Promise<void> {
    try {
      // A status event that comes while the query is under way is newer than its answer,
      // which may have been read before the change: the answer then counts for nothing.
      let heard = false;
      await this.backend.onUpdateStatus((s) => {
        heard = true;
        this.status = s;
      });
      const current = await this.backend.getUpdateStatus();
      if (!heard) this.status = current;
      this.version = await this.backend.appVersion();
    } catch {
      // the update area simply stays quiet
    }
  }

  async check(): Promise<void> {
    try {
      await this.backend.checkForUpdates();
    } catch (err) {
      this.toasts.error(errorText(err));
    }
  }

  defer(): void {
    this.status = { ...this.status, restartIn: null };
    this.backend.deferUpdate().catch(() => {});
  }

  async install(): Promise<void> {
    if (this.status.state !== 'ready') return;
    if (this.inVoice()) {
      const t = texts.updates;
      if (!(await this.ui.confirm(t.restartTitle, t.restartInVoice, t.restart))) return;
    }
    try {
      await this.backend.installUpdate();
    } catch (err) {
      this.toasts.error(errorText(err));
    }
  }
}
