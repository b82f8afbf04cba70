// Text formats in the page's locale.

export const LOCALE = 'tr-TR';
const DAY_MS = 86_400_000;

const timeFormat = new Intl.DateTimeFormat(LOCALE, { hour: '2-digit', minute: '2-digit' });
const dateFormat = new Intl.DateTimeFormat(LOCALE, { day: '2-digit', month: '2-digit', year: 'numeric' });
const dayFormat = new Intl.DateTimeFormat(LOCALE, { day: 'numeric', month: 'long', year: 'numeric' });
const fullFormat = new Intl.DateTimeFormat(LOCALE, { dateStyle: 'full', timeStyle: 'short' });
const numberFormats = [0, 1].map(
  (digits) => new Intl.NumberFormat(LOCALE, { minimumFractionDigits: digits, maximumFractionDigits: digits }),
);

const TODAY = 'Bugün';
const YESTERDAY = 'Dün';

function startOfDay(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function formatTime(ms: number): string {
  return timeFormat.format(ms);
}

// Today: the time; the day before: "Dün" and the time; otherwise the date and the time.
export function formatRelative(ms: number, now: number = Date.now()): string {
  const day = startOfDay(ms);
  const today = startOfDay(now);
  if (day === today) return formatTime(ms);
  if (today - day === DAY_MS) return `${YESTERDAY} ${formatTime(ms)}`;
  return `${dateFormat.format(ms)} ${formatTime(ms)}`;
}

export function formatDayLabel(ms: number, now: number = Date.now()): string {
  const day = startOfDay(ms);
  const today = startOfDay(now);
  if (day === today) return TODAY;
  if (today - day === DAY_MS) return YESTERDAY;
  return dayFormat.format(ms);
}

export function formatFullDateTime(ms: number): string {
  return fullFormat.format(ms);
}

export function formatNumber(value: number): string {
  return numberFormats[0].format(value);
}

export function formatPercent(fraction: number): string {
  return `%${Math.round(fraction * 100)}`;
}

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB'] as const;

export function formatSize(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 || value >= 10 ? 0 : 1;
  return `${numberFormats[digits].format(value)} ${SIZE_UNITS[unit]}`;
}

// ---- Call statistics ----------------------------------------------------------------

const upToOne = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 1 });
const NONE = '—';

const isValue = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);

export function formatMs(ms: number | null | undefined): string {
  return isValue(ms) ? `${numberFormats[0].format(Math.round(ms))} ms` : NONE;
}

// "%1,3": at most one decimal.
export function formatLoss(pct: number | null | undefined): string {
  return isValue(pct) ? `%${upToOne.format(Math.round(pct * 10) / 10)}` : NONE;
}

// Below 1000 kbps the rounded kbps, else Mbps with at most one decimal.
export function formatBitrate(kbps: number | null | undefined): string {
  if (!isValue(kbps)) return NONE;
  if (Math.round(kbps) < 1000) return `${numberFormats[0].format(Math.round(kbps))} kbps`;
  return `${upToOne.format(Math.round(kbps / 100) / 10)} Mbps`;
}

// Mbit/s with exactly one decimal, for the share figures.
export function formatMbit(kbps: number | null | undefined): string {
  return numberFormats[1].format(isValue(kbps) ? kbps / 1000 : 0);
}

export function formatDecimal(value: number | null | undefined): string {
  return numberFormats[1].format(isValue(value) ? value : 0);
}
