// The platform and program version of a session, read from its user-agent text
// ("Zun/1.2.3 (linux; x86_64)"). Pure: no page state, any input.

export type Platform = 'ios' | 'android' | 'macos' | 'windows' | 'linux' | 'unknown';

export interface ClientInfo {
  platform: Platform;
  version: string | null;
}

export const PRODUCT = 'Zun';

// First match wins: phones and tablets before the desktop systems their texts also name.
const PLATFORM_RULES: readonly [Platform, RegExp][] = [
  ['ios', /\b(ios|iphone|ipad|ipod)\b/],
  ['android', /android/],
  ['macos', /macos|mac os|macintosh|darwin/],
  ['windows', /windows|win32|win64/],
  ['linux', /linux|x11|ubuntu|fedora|debian/],
];

// The product word, optionally followed by letters, digits, "_" or "-", then "/" and the
// version up to the next white space.
const VERSION = new RegExp(`^${PRODUCT}[A-Za-z0-9_-]*/(\\S*)`, 'i');
const NO_VERSION = '0.0.0';

export function platformOf(userAgent: string): Platform {
  const text = userAgent.toLowerCase();
  for (const [platform, rule] of PLATFORM_RULES) if (rule.test(text)) return platform;
  return 'unknown';
}

export function versionOf(userAgent: string): string | null {
  const m = VERSION.exec(userAgent.trim());
  if (!m || m[1] === '' || m[1] === NO_VERSION) return null;
  return m[1];
}

export function parseUserAgent(userAgent: string | null | undefined): ClientInfo {
  if (typeof userAgent !== 'string') return { platform: 'unknown', version: null };
  return { platform: platformOf(userAgent), version: versionOf(userAgent) };
}
