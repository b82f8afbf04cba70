// Owns the appearance preferences once the bundle runs: validates what is stored, keeps
// the root element's attributes in step and writes every change back at once.

export const THEMES = ['gece', 'lacivert', 'grafit', 'oled', 'gunduz'] as const;
export const ACCENTS = ['mavi', 'turkuaz', 'mor', 'yesil', 'turuncu'] as const;
export type ThemeId = (typeof THEMES)[number];
export type AccentId = (typeof ACCENTS)[number];

export interface ThemeInfo {
  id: ThemeId;
  light: boolean;
  start: string;
  swatch: { bg1: string; bg2: string; text: string };
}

// The picker paints these; start is what the boot script paints before the style sheet.
export const THEME_INFO: readonly ThemeInfo[] = [
  { id: 'gece', light: false, start: '#0B1220', swatch: { bg1: '#0F172A', bg2: '#131C31', text: '#E6EAF2' } },
  { id: 'lacivert', light: false, start: '#06101F', swatch: { bg1: '#0A1A33', bg2: '#0D2140', text: '#E6EAF2' } },
  { id: 'grafit', light: false, start: '#0E0F12', swatch: { bg1: '#15171B', bg2: '#1B1E23', text: '#E7E9EC' } },
  { id: 'oled', light: false, start: '#000000', swatch: { bg1: '#05070B', bg2: '#000000', text: '#E6EAF2' } },
  { id: 'gunduz', light: true, start: '#DFE6F1', swatch: { bg1: '#EEF2F8', bg2: '#FFFFFF', text: '#0F1B33' } },
];

export const ACCENT_SWATCH: Readonly<Record<AccentId, string>> = {
  mavi: '#3B6FD9',
  turkuaz: '#0D7F76',
  mor: '#6D4ED8',
  yesil: '#1C7F4E',
  turuncu: '#B4541C',
};

export const DEFAULT_THEME: ThemeId = 'gece';
export const FONT_SIZE_MIN = 12;
export const FONT_SIZE_MAX = 20;
export const FONT_SIZE_MARK = 16;
export const STORAGE_KEY = 'zun.appearance';

export interface AppearancePrefs {
  theme: ThemeId;
  accent: AccentId;
  followSystem: boolean;
  fontSize: number;
  compact: boolean;
  highContrast: boolean;
  reducedMotion: boolean;
}

export function defaultPrefs(): AppearancePrefs {
  return {
    theme: 'gece',
    accent: 'mavi',
    followSystem: false,
    fontSize: 16,
    compact: false,
    highContrast: false,
    reducedMotion: false,
  };
}

function isFontSize(v: unknown): v is number {
  return typeof v === 'number' && v >= FONT_SIZE_MIN && v <= FONT_SIZE_MAX;
}

// Field by field: one bad value never costs the others. Flags count only as real `true`.
export function parsePrefs(raw: string | null): AppearancePrefs {
  const d = defaultPrefs();
  if (raw === null) return d;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return d;
  }
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return d;
  const o = v as Record<string, unknown>;
  return {
    theme: (THEMES as readonly unknown[]).includes(o.theme) ? (o.theme as ThemeId) : d.theme,
    accent: (ACCENTS as readonly unknown[]).includes(o.accent) ? (o.accent as AccentId) : d.accent,
    followSystem: o.followSystem === true,
    fontSize: isFontSize(o.fontSize) ? o.fontSize : d.fontSize,
    compact: o.compact === true,
    highContrast: o.highContrast === true,
    reducedMotion: o.reducedMotion === true,
  };
}

export function effectiveThemeOf(prefs: AppearancePrefs, systemLight: boolean): ThemeId {
  if (!prefs.followSystem) return prefs.theme;
  if (systemLight) return 'gunduz';
  return prefs.theme === 'gunduz' ? DEFAULT_THEME : prefs.theme;
}

function readStorage(): string | null {
  try {
    return globalThis.localStorage?.getItem(STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeStorage(text: string): void {
  try {
    globalThis.localStorage?.setItem(STORAGE_KEY, text);
  } catch {
    // Storage that refuses writes only costs persistence.
  }
}

function setFlag(root: HTMLElement, name: string, value: string, on: boolean): void {
  if (on) root.setAttribute(name, value);
  else root.removeAttribute(name);
}

export class Appearance {
  prefs = $state<AppearancePrefs>(parsePrefs(readStorage()));
  systemLight = $state(false);
  effectiveTheme = $derived(effectiveThemeOf(this.prefs, this.systemLight));
  #started = false;

  init(): void {
    if (this.#started) return;
    this.#started = true;
    if (typeof window !== 'undefined' && window.matchMedia) {
      const query = window.matchMedia('(prefers-color-scheme: light)');
      this.systemLight = query.matches;
      query.addEventListener('change', (e) => {
        this.systemLight = e.matches;
      });
    }
    $effect.root(() => {
      $effect(() => {
        this.apply();
      });
    });
  }

  set<K extends keyof AppearancePrefs>(field: K, value: AppearancePrefs[K]): void {
    this.prefs[field] = value;
  }

  reset(): void {
    this.prefs = defaultPrefs();
  }

  apply(): void {
    const p = this.prefs;
    const theme = this.effectiveTheme;
    const text = JSON.stringify(p);
    if (typeof document !== 'undefined') {
      const root = document.documentElement;
      root.setAttribute('data-theme', theme);
      root.setAttribute('data-accent', p.accent);
      setFlag(root, 'data-contrast', 'high', p.highContrast);
      setFlag(root, 'data-motion', 'reduced', p.reducedMotion);
      setFlag(root, 'data-density', 'compact', p.compact);
      root.style.fontSize = `${p.fontSize}px`;
      root.style.background = '';
    }
    writeStorage(text);
  }
}

export const appearance = new Appearance();
