import { describe, expect, it } from 'vitest';
import { apiError } from '../../src/lib/bridge/errors';
import { Toasts } from '../../src/lib/state/toasts.svelte';
import type { AdminGuild, AdminUser } from '../../src/lib/types';
import {
  AdminView, actionLine, formatAddress, lastAddress, lastSeenText, latestSession, sessionLine, userClient, clientText,
} from '../../src/lib/views/admin/admin.svelte';
import { parseUserAgent } from '../../src/lib/views/admin/userAgent';
import { scriptedBackend, settle } from './helpers';

describe('user-agent parsing', () => {
  it.each([
    ['Zun/1.4.2 (linux; x86_64)', 'linux', '1.4.2'],
    ['Zun/0.9.0 (windows; x86_64)', 'windows', '0.9.0'],
    ['Zun/2.0.0-beta.1 (macos; aarch64)', 'macos', '2.0.0-beta.1'],
    ['Zun/1.0.0 (haiku; riscv64)', 'unknown', '1.0.0'],
    ['\u0000%%garbled;;(/', 'unknown', null],
    ['', 'unknown', null],
    ['Zun/0.0.0 (linux; x86_64)', 'linux', null],
    ['Zun/ (windows; x86_64)', 'windows', null],
    ['  zun-desktop/3.1 (Windows NT 10.0; Win64)', 'windows', '3.1'],
    ['ZunBeta_2/5.5 (Ubuntu)', 'linux', '5.5'],
    ['NotZun/1.0 (linux)', 'linux', null],
    ['Zun /1.0 (linux)', 'linux', null],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', 'ios', null],
    ['Zun/1.1.0 (ipad; arm64)', 'ios', '1.1.0'],
    ['Zun/1.1.0 (android; arm64) Linux', 'android', '1.1.0'],
    ['Zun/1.1.0 (Macintosh; Intel)', 'macos', '1.1.0'],
    ['Zun/1.1.0 (darwin; arm64)', 'macos', '1.1.0'],
    ['Zun/1.1.0 (X11; Fedora)', 'linux', '1.1.0'],
    ['Zun/1.1.0 (bios-tester; win32)', 'windows', '1.1.0'],
  ])('%j → %s %s', (ua, platform, version) => {
    expect(parseUserAgent(ua)).toEqual({ platform, version });
  });

  it('takes anything that is not text as unknown', () => {
    expect(parseUserAgent(null)).toEqual({ platform: 'unknown', version: null });
    expect(parseUserAgent(undefined)).toEqual({ platform: 'unknown', version: null });
    expect(parseUserAgent(42 as unknown as string)).toEqual({ platform: 'unknown', version: null });
  });

  it('names the platform, with the version after a middle dot when known', () => {
    expect(clientText({ platform: 'linux', version: '1.2.3' })).toBe('Linux · 1.2.3');
    expect(clientText({ platform: 'macos', version: null })).toBe('macOS');
    expect(clientText({ platform: 'unknown', version: null })).toBe('Bilinmiyor');
  });
});

const session = (lastUsedAt: number, extra: Partial<AdminUser['sessions'][number]> = {}) => ({
  createdAt: lastUsedAt - 1000, lastUsedAt, ip: '10.0.0.1', port: 5000, userAgent: 'Zun/1.0.0 (linux; x86_64)', ...extra,
});

function user(id: string, extra: Partial<AdminUser> = {}): AdminUser {
  return {
    user: { id, username: `u${id}`, displayName: null }, email: `u${id}@x.test`, createdAt: 1, lastSeenAt: null,
    status: 'online', guildsOwned: 0, guildsJoined: 1, uploadBytes: 0, sessions: [], lastAction: null, ...extra,
  };
}

describe('user rows', () => {
  it('shows addresses as ip:port, the ip alone, or nothing', () => {
    expect(formatAddress({ ip: '1.2.3.4', port: 80 })).toBe('1.2.3.4:80');
    expect(formatAddress({ ip: '1.2.3.4', port: null })).toBe('1.2.3.4');
    expect(formatAddress({ ip: null, port: 80 })).toBeNull();
    expect(formatAddress(null)).toBeNull();
  });

  it('takes the most recently used session for the app and the address', () => {
    const u = user('1', {
      sessions: [session(100, { ip: '10.0.0.1' }), session(300, { ip: '10.0.0.3', port: null, userAgent: 'Zun/2.0.0 (windows; x86_64)' }), session(200)],
    });
    expect(latestSession(u.sessions)?.lastUsedAt).toBe(300);
    expect(userClient(u)).toEqual({ info: { platform: 'windows', version: '2.0.0' }, userAgent: 'Zun/2.0.0 (windows; x86_64)' });
    expect(lastAddress(u)).toBe('10.0.0.3');
    expect(lastAddress({ ...u, lastAction: { at: 5, action: 'login', ip: '9.9.9.9', port: 1 } })).toBe('9.9.9.9:1');
    expect(lastAddress({ ...u, lastAction: { at: 5, action: 'login' } })).toBe('10.0.0.3');
  });

  it('has no app and no address without sessions', () => {
    expect(userClient(user('1'))).toBeNull();
    expect(lastAddress(user('1'))).toBeNull();
  });

  it('shows the last-seen time only for offline users', () => {
    const now = new Date(2026, 5, 15, 12, 0).getTime();
    expect(lastSeenText(user('1', { status: 'idle', lastSeenAt: now }), now)).toBe('Boşta');
    expect(lastSeenText(user('1', { status: 'offline', lastSeenAt: now - 60_000 }), now)).toBe('11:59');
    expect(lastSeenText(user('1', { status: 'offline', lastSeenAt: null }), now)).toBe('—');
  });

  it('writes the last action and the sessions as middle-dot lines', () => {
    const now = new Date(2026, 5, 15, 12, 0).getTime();
    expect(actionLine({ at: now - 120_000, action: 'login', ip: '1.1.1.1', port: 9 }, now)).toBe('Son işlem: login · 11:58 · 1.1.1.1:9');
    expect(actionLine({ at: 0, action: 'message' }, now)).toBe('Son işlem: message · — · —');
    expect(sessionLine(session(now - 60_000, { createdAt: now - 3_600_000, userAgent: 'Zun/0.0.0 (macos; arm64)' }), now)).toBe(
      '10.0.0.1:5000 · macOS · giriş 11:00 · son kullanım 11:59',
    );
  });
});

const overview = { users: 2, onlineUsers: 1, guilds: 1, messages: 10, files: 1, fileBytes: 2048, databaseBytes: 4096 };
const guild = (plan: string): AdminGuild => ({
  guild: { id: '7', name: 'Oyun', plan }, ownerUsername: 'u1', members: 2, messages: 10, fileBytes: 0, createdAt: 1,
});

describe('admin view', () => {
  function loaded() {
    const s = scriptedBackend();
    s.answer('adminOverview', () => overview);
    s.answer('adminUsers', () => [user('1'), user('2')]);
    s.answer('adminGuilds', () => [guild('free')]);
    const toasts = new Toasts();
    const view = new AdminView(s.backend, toasts);
    return { s, toasts, view };
  }

  it('runs the three loads together and keeps the last data when any of them fails', async () => {
    const { s, view } = loaded();
    const pending = view.load();
    expect(view.busy).toBe(true);
    expect(s.calls.map((c) => c.name).sort()).toEqual(['adminGuilds', 'adminOverview', 'adminUsers']);
    await pending;
    expect(view.busy).toBe(false);
    expect(view.failed).toBe(false);
    expect(view.users).toHaveLength(2);

    for (const failing of ['adminOverview', 'adminUsers', 'adminGuilds']) {
      s.answer('adminOverview', () => ({ ...overview, users: 99 }));
      s.answer('adminUsers', () => [user('3')]);
      s.answer('adminGuilds', () => []);
      s.answer(failing, () => Promise.reject(apiError(50000, 'boom')));
      await view.load();
      expect(view.failed, failing).toBe(true);
      expect(view.overview, failing).toEqual(overview);
      expect(view.users?.map((u) => u.user.id), failing).toEqual(['1', '2']);
      expect(view.guilds, failing).toEqual([guild('free')]);
    }
    s.answer('adminGuilds', () => []);
    s.answer('adminUsers', () => [user('3')]);
    await view.load();
    expect(view.failed).toBe(false);
    expect(view.users?.map((u) => u.user.id)).toEqual(['3']);
  });

  it('sends nothing for the plan a server already has; a change replaces the row and says so', async () => {
    const { s, toasts, view } = loaded();
    await view.load();
    expect(await view.setPlan('7', 'free')).toBe(true);
    expect(s.named('adminSetPlan')).toEqual([]);
    s.answer('adminSetPlan', () => guild('pro'));
    expect(await view.setPlan('7', 'pro')).toBe(true);
    expect(s.named('adminSetPlan')).toEqual([['7', 'pro']]);
    expect(view.guilds?.[0].guild.plan).toBe('pro');
    expect(toasts.items.map((t) => [t.kind, t.text])).toEqual([['success', 'Oyun artık Pro paketinde']]);
  });

  it('keeps the stored plan and shows an error when the change fails', async () => {
    const { s, toasts, view } = loaded();
    await view.load();
    s.answer('adminSetPlan', () => Promise.reject(apiError(40300, 'forbidden')));
    expect(await view.setPlan('7', 'internal')).toBe(false);
    expect(view.guilds?.[0].guild.plan).toBe('free');
    expect(toasts.items.map((t) => t.kind)).toEqual(['error']);
    await settle();
  });

  it('moves the expansion between rows', () => {
    const { view } = loaded();
    view.toggle('1');
    expect(view.expanded).toBe('1');
    view.toggle('2');
    expect(view.expanded).toBe('2');
    view.toggle('2');
    expect(view.expanded).toBeNull();
  });
});
