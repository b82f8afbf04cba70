// The page's stores, one object each for the whole page, wired to the one backend.

import { backend } from '../bridge';
import { Audio } from './audio.svelte';
import { Chat } from './chat.svelte';
import { Nudges } from './nudges.svelte';
import { ShellPrefs } from './shellPrefs.svelte';
import { Sounds } from './sounds.svelte';
import { Toasts } from './toasts.svelte';
import { Ui } from './ui.svelte';
import { Updates } from './updates.svelte';

export { appearance } from './appearance.svelte';

export const ui = new Ui();
export const toasts = new Toasts();
export const sounds = new Sounds(backend);
export const shellPrefs = new ShellPrefs(backend);
export const chat = new Chat({ backend, ui, toasts, sounds, shellPrefs });
export const audio = new Audio(backend, toasts);
export const updates = new Updates(backend, toasts, ui, () => chat.voice.state !== 'idle');
export const nudges = new Nudges(backend, toasts, (guildId, user) => chat.nameIn(guildId, user.id));
