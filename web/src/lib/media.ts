// Addresses of stored images on the chat server the page uses.

import { DEFAULT_SERVER_URL, serverUrl } from './bridge/transport';

export { DEFAULT_SERVER_URL };

export type MediaKind = 'avatars' | 'banners' | 'icons' | 'guild-banners';

export function mediaUrl(kind: MediaKind, id: string, hash: string, server: string = serverUrl()): string {
  return `${server.replace(/\/+$/, '')}/v1/media/${kind}/${encodeURIComponent(id)}/${encodeURIComponent(hash)}`;
}
