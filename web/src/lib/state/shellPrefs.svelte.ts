// Close-to-tray and mention notifications, remembered by the page.

import type { Backend } from '../bridge/backend';
import { readText, writeText } from './storage';

export const CLOSE_TO_TRAY_KEY = 'zun.closeToTray';
export const NOTIFY_MENTIONS_KEY = 'zun.notifyMentions';

export class ShellPrefs {
  closeToTray = $state(readText(CLOSE_TO_TRAY_KEY) !== '0');
  // A stored value counts as on only when it is "1".
  notifyMentions = $state(readText(NOTIFY_MENTIONS_KEY) === null || readText(NOTIFY_MENTIONS_KEY) === '1');

  constructor(private readonly backend: Backend) {}

  // The shell learns the stored value at every page start.
  init(): void {
    this.backend.setCloseToTray(this.closeToTray).catch(() => {});
  }

  setCloseToTray(on: boolean): void {
    this.closeToTray = on;
    writeText(CLOSE_TO_TRAY_KEY, on ? '1' : '0');
    this.backend.setCloseToTray(on).catch(() => {});
  }

  setNotifyMentions(on: boolean): void {
    this.notifyMentions = on;
    writeText(NOTIFY_MENTIONS_KEY, on ? '1' : '0');
  }
}
