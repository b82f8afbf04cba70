import { describe, expect, it } from 'vitest';
import { formatDayLabel, formatPercent, formatRelative, formatSize, formatTime } from '../../src/lib/format';

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1.023 B'],
    [1024, '1,0 KB'],
    [1536, '1,5 KB'],
    [10240, '10 KB'],
    [1048576 * 5.25, '5,3 MB'],
    [1073741824 * 3000, '3.000 GB'],
  ])('%d bytes', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe('times', () => {
  const now = at(2026, 1, 20, 15, 30);

  it('shows the time alone for today', () => {
    expect(formatTime(at(2026, 1, 20, 9, 5))).toBe('09:05');
    expect(formatRelative(at(2026, 1, 20, 0, 0), now)).toBe('00:00');
  });

  it('shows "Dün" for the day before', () => {
    expect(formatRelative(at(2026, 1, 19, 9, 5), now)).toBe('Dün 09:05');
    expect(formatRelative(at(2026, 1, 19, 23, 59), now)).toBe('Dün 23:59');
  });

  it('shows the date for anything older or newer', () => {
    expect(formatRelative(at(2026, 1, 18, 9, 5), now)).toBe('18.01.2026 09:05');
    expect(formatRelative(at(2026, 1, 21, 9, 5), now)).toBe('21.01.2026 09:05');
  });

  it('labels days', () => {
    expect(formatDayLabel(at(2026, 1, 20, 1), now)).toBe('Bugün');
    expect(formatDayLabel(at(2026, 1, 19, 23), now)).toBe('Dün');
    expect(formatDayLabel(at(2025, 12, 5), now)).toBe('5 Aralık 2025');
  });
});

it('formats percentages', () => {
  expect(formatPercent(0.125)).toBe('%13');
  expect(formatPercent(1)).toBe('%100');
  expect(formatPercent(0)).toBe('%0');
});
