// Page-wide wiring done once by the root view: the start order of the stores, the away
// rule, and the window's link, menu, focus, key and mouse handlers.

import type { Backend } from '../bridge/backend';
import type { Appearance } from './appearance.svelte';
import type { Audio } from './audio.svelte';
import type { Chat } from './chat.svelte';
import type { Nudges } from './nudges.svelte';
import type { ShellPrefs } from './shellPrefs.svelte';
import type { Ui } from './ui.svelte';
import type { Updates } from './updates.svelte';

export interface PageStores {
  backend: Backend;
  appearance: Pick<Appearance, 'init'>;
  shellPrefs: ShellPrefs;
  nudges: Nudges;
  updates: Updates;
  chat: Chat;
  audio: Audio;
  ui: Ui;
}

// Away: no focus, and not watching a stream in its own window.
export function isAway(focused: boolean, watching: number, inlineStream: string | null): boolean {
  const poppedOut = watching > 0 && inlineStream === null;
  return !focused && !poppedOut;
}

export function startPage(s: PageStores): () => void {
  s.appearance.init();
  s.shellPrefs.init();
  s.nudges.init();
  void s.updates.init();
  // The calls run outside the effects, so that what they read is not followed.
  let wasReady = false;
  let lastAway: string | null = null;
  const stop = $effect.root(() => {
    $effect(() => {
      const ready = s.chat.phase === 'ready';
      if (ready && !wasReady) queueMicrotask(() => void s.audio.load());
      wasReady = ready;
    });
    $effect(() => {
      if (s.chat.phase !== 'ready') {
        lastAway = null;
        return;
      }
      const focused = s.ui.windowFocused;
      const watching = s.chat.watching.size;
      const inline = s.chat.inlineStream;
      const key = `${focused}|${watching}|${inline}`;
      if (key === lastAway) return;
      lastAway = key;
      const away = isAway(focused, watching, inline);
      queueMicrotask(() => void s.backend.setAway(away).catch(() => {}));
    });
  });
  void s.chat.start();
  return stop;
}

function editable(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  return !!el.closest('input, textarea, [contenteditable=""], [contenteditable="true"]');
}

export function titleBarHeight(userAgent: string, fullscreenInline: boolean): string {
  if (fullscreenInline) return '0px';
  return /Macintosh|Mac OS X/.test(userAgent) ? '28px' : '30px';
}

// The workspace's shortcuts; Ctrl+K works inside text fields too.
export function globalKey(s: Pick<PageStores, 'ui' | 'chat'>, e: KeyboardEvent): void {
  const mod = e.ctrlKey || e.metaKey;
  if (mod && !e.shiftKey && !e.altKey && e.key.toLowerCase() === 'k') {
    e.preventDefault();
    const open = s.ui.quickSwitcherOpen;
    s.ui.closeMenus();
    s.ui.quickSwitcherOpen = !open;
  } else if (mod && !e.shiftKey && e.key === ',') {
    e.preventDefault();
    s.ui.openSettings(s.ui.settingsTab);
  } else if (mod && e.shiftKey && e.code === 'KeyM') {
    e.preventDefault();
    s.chat.toggleMute();
  } else if (mod && e.shiftKey && e.code === 'KeyD') {
    e.preventDefault();
    s.chat.toggleDeaf();
  } else if (e.key === 'Escape' && !editable(e.target)) {
    s.ui.closeMenus();
  }
}

export function installWindowHandlers(s: PageStores, win: Window = window): () => void {
  const onClick = (e: MouseEvent) => {
    const link = (e.target as HTMLElement | null)?.closest?.('a[href]') as HTMLAnchorElement | null;
    if (!link) return;
    const href = link.getAttribute('href') ?? '';
    if (!/^https?:/i.test(href)) return;
    e.preventDefault();
    s.backend.openLink(href).catch(() => {});
  };
  const onContextMenu = (e: MouseEvent) => {
    if (!editable(e.target)) e.preventDefault();
  };
  const onFocus = () => {
    s.ui.windowFocused = true;
    const active = s.ui.activeChannelId;
    if (active) s.chat.markRead(active);
    void s.chat.refreshDownloads();
  };
  const onBlur = () => {
    s.ui.windowFocused = false;
    s.audio.releasePtt();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (s.chat.phase !== 'ready') return;
    if (!e.repeat && s.audio.handlePttKey(e.code, true)) {
      e.preventDefault();
      return;
    }
    globalKey(s, e);
  };
  const onKeyUp = (e: KeyboardEvent) => {
    if (s.chat.phase !== 'ready') return;
    if (s.audio.handlePttKey(e.code, false)) e.preventDefault();
  };
  const onMouse = (pressed: boolean) => (e: MouseEvent) => {
    if (e.button < 3 || s.chat.phase !== 'ready') return;
    if (s.audio.handlePttKey(`Mouse${e.button + 1}`, pressed)) e.preventDefault();
  };
  const onMouseDown = onMouse(true);
  const onMouseUp = onMouse(false);
  win.addEventListener('click', onClick, true);
  win.addEventListener('contextmenu', onContextMenu);
  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onBlur);
  win.addEventListener('keydown', onKeyDown);
  win.addEventListener('keyup', onKeyUp);
  win.addEventListener('mousedown', onMouseDown);
  win.addEventListener('mouseup', onMouseUp);
  const stopBar = $effect.root(() => {
    $effect(() => {
      const height = titleBarHeight(win.navigator.userAgent, s.ui.stageFullscreen && s.chat.inlineStream !== null);
      win.document.documentElement.style.setProperty('--titlebar-h', height);
    });
  });
  return () => {
    stopBar();
    win.removeEventListener('click', onClick, true);
    win.removeEventListener('contextmenu', onContextMenu);
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onBlur);
    win.removeEventListener('keydown', onKeyDown);
    win.removeEventListener('keyup', onKeyUp);
    win.removeEventListener('mousedown', onMouseDown);
    win.removeEventListener('mouseup', onMouseUp);
  };
}
