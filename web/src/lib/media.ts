// Addresses of stored images on the built-in default server.

export const DEFAULT_SERVER_URL: string = __ZUN_DEFAULT_SERVER_URL__;

export type MediaKind = 'avatars' | 'banners' | 'icons' | 'guild-banners';

export function mediaUrl(kind: MediaKind, id: string, hash: string, server: string = DEFAULT_SERVER_URL): string {
  return `${server.replace(/\/+$/, '')}/v1/media/${kind}/${encodeURIComponent(id)}/${encodeURIComponent(hash)}`;
}
