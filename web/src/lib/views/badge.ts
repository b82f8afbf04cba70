// Counters on badges: at most two digits and a plus.

export function badgeCount(n: number): string {
  return n > 99 ? '99+' : String(n);
}
