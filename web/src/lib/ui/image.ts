// Image addresses for views: the server's media address, or a generated picture in the demo.

import { backend } from '../bridge';
import { mediaUrl, type MediaKind } from '../media';
import { AVATAR_PALETTE } from '../model';

export { initials, avatarColour, guildInitials } from '../model';
export { mediaUrl };

// A two-colour picture derived from the hash, so the same upload always looks the same.
export function demoPicture(hash: string): string {
  let h = 0;
  for (let i = 0; i < hash.length; i++) h = (Math.imul(h, 33) + hash.charCodeAt(i)) | 0;
  const a = AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
  const b = AVATAR_PALETTE[Math.abs(h >> 3) % AVATAR_PALETTE.length];
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><defs><linearGradient id="g" x2="1" y2="1"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs><rect width="64" height="64" fill="url(#g)"/><circle cx="${20 + (Math.abs(h) % 24)}" cy="24" r="12" fill="#ffffff40"/></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

export function imageUrl(kind: MediaKind, id: string, hash: string): string {
  return backend.kind === 'mock' ? demoPicture(hash) : mediaUrl(kind, id, hash);
}
