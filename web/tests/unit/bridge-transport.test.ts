import { describe, expect, it } from 'vitest';
import { NativeBackend } from '../../src/lib/bridge/native';
import { PART_SIZE, READ_SIZE, Transport, ipcPath, shellMarker } from '../../src/lib/bridge/transport';

interface Seen {
  url: string;
  headers: Record<string, string>;
  body: unknown;
  blob: boolean;
}

// A shell that answers every POST from a script and remembers what came.
function fakeShell(reply: (url: string) => Response = () => new Response('null', { status: 200 })) {
  const seen: Seen[] = [];
  const fetch = async (url: string, init: RequestInit) => {
    const headers = Object.fromEntries(Object.entries(init.headers as Record<string, string>).map(([k, v]) => [k.toLowerCase(), v]));
    let body: unknown = init.body;
    const blob = body instanceof Blob;
    if (typeof body === 'string') body = JSON.parse(body);
    else if (body instanceof Blob) body = new Uint8Array(await body.arrayBuffer());
    else if (body instanceof ArrayBuffer) body = new Uint8Array(body);
    expect(init.method).toBe('POST');
    seen.push({ url, headers, body, blob });
    return reply(url);
  };
  return { seen, native: new NativeBackend(new Transport(fetch)) };
}

describe('commands', () => {
  it('names a command as one percent-encoded path segment', async () => {
    const { seen, native } = fakeShell();
    await native.minimizeWindow();
    expect(seen[0].url).toBe('/__ipc/plugin%3Awindow%7Cminimize');
    expect(ipcPath('send_message')).toBe('/__ipc/send_message');
    expect(ipcPath('a/b')).toBe('/__ipc/a%2Fb');
  });

  it('sends the newest page with before null and limit 50', async () => {
    const { seen, native } = fakeShell(() => new Response('[]', { status: 200 }));
    expect(await native.listMessages('12', null, 50)).toEqual([]);
    expect(seen[0].url).toBe('/__ipc/list_messages');
    expect(seen[0].headers['content-type']).toBe('application/json');
    expect(seen[0].body).toEqual({ channelId: '12', before: null, limit: 50 });
  });

  it.each([
    ['sessionRestore', [], 'session_restore', {}],
    ['register', ['https://s', 'ali', 'a@b.c', 'parola123'], 'register', { serverUrl: 'https://s', username: 'ali', email: 'a@b.c', password: 'parola123', inviteCode: null }],
    ['sendMessage', ['5', 'selam'], 'send_message', { channelId: '5', content: 'selam', attachmentIds: [] }],
    ['watchStream', ['7'], 'watch_stream', { userId: '7', popout: true }],
    ['requestAttention', [], 'request_attention', {}],
    ['setPttBinding', [null], 'set_ptt_binding', { binding: null }],
    ['updateRole', ['1', '2', { hoist: true }], 'update_role', { guildId: '1', roleId: '2', request: { hoist: true } }],
  ] as [keyof NativeBackend, unknown[], string, object][])('%s calls %s', async (method, args, command, body) => {
    const { seen, native } = fakeShell();
    await (native[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    expect(seen[0].url).toBe(`/__ipc/${command}`);
    expect(seen[0].body).toEqual(body);
  });

  it('uploads a nameless typeless file as "file" and octet-stream', async () => {
    const { seen, native } = fakeShell(() => new Response(JSON.stringify({ id: 'a1' }), { status: 200 }));
    const file = new File([new Uint8Array([1, 2, 3])], '', { type: '' });
    expect(await native.uploadAttachment('42', file, 'up-1')).toEqual({ id: 'a1' });
    expect(seen[0].url).toBe('/__ipc/upload_attachment');
    expect(seen[0].headers).toMatchObject({
      'x-channel-id': '42', 'x-filename': 'file', 'x-content-type': 'application/octet-stream', 'x-upload-id': 'up-1',
    });
    expect(seen[0].body).toEqual(new Uint8Array([1, 2, 3]));
  });

  it('hands the shell the bytes of a file, never the Blob itself', async () => {
    const { seen, native } = fakeShell();
    await native.setImage('avatar', new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'a.png', { type: 'image/png' }));
    await native.uploadAttachment('42', new Blob([new Uint8Array([7])]), 'up-3');
    expect(seen.map((s) => s.blob)).toEqual([false, false]);
    expect(seen.map((s) => s.body)).toEqual([new Uint8Array([0x89, 0x50, 0x4e, 0x47]), new Uint8Array([7])]);
  });

  describe('a body over a part', () => {
    const pattern = (n: number) => {
      const out = new Uint8Array(n);
      for (let i = 0; i < n; ++i) out[i] = (i * 131 + (i >> 13)) & 255;
      return out;
    };
    // Deep equality walks element by element, far too slowly for megabytes.
    const same = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((x, i) => x === b[i]);
    const joined = (seen: Seen[]) => {
      const out = new Uint8Array(seen.reduce((n, s) => n + (s.body as Uint8Array).length, 0));
      let at = 0;
      for (const s of seen) {
        out.set(s.body as Uint8Array, at);
        at += (s.body as Uint8Array).length;
      }
      return out;
    };

    it.each([
      ['exactly one part', PART_SIZE, [PART_SIZE]],
      ['one byte over', PART_SIZE + 1, [PART_SIZE, 1]],
      ['two and a half', PART_SIZE * 2.5, [PART_SIZE, PART_SIZE, PART_SIZE / 2]],
      ['past one read', READ_SIZE + PART_SIZE + 3, [...Array(READ_SIZE / PART_SIZE + 1).fill(PART_SIZE), 3]],
    ])('%s: parts in order, the command once with the last', async (_, size, sizes) => {
      const { seen, native } = fakeShell(() => new Response(seen.at(-1)!.headers['zun-part'] === 'more' ? 'null' : '{"id":"a9"}'));
      const data = pattern(size);
      expect(await native.uploadAttachment('42', new File([data], 'b.bin'), 'up-7')).toEqual({ id: 'a9' });
      expect(seen.map((s) => (s.body as Uint8Array).length)).toEqual(sizes);
      expect(seen.every((s) => s.url === '/__ipc/upload_attachment' && !s.blob)).toBe(true);
      expect(seen.every((s) => s.headers['x-upload-id'] === 'up-7' && s.headers['x-channel-id'] === '42')).toBe(true);
      expect(same(joined(seen), data)).toBe(true);
      if (sizes.length === 1) {
        expect(seen[0].headers['zun-upload']).toBeUndefined();
        return;
      }
      const token = seen[0].headers['zun-upload'];
      expect(token).toMatch(/^[0-9a-f]{32}$/);
      expect(seen.map((s) => s.headers['zun-upload'])).toEqual(sizes.map(() => token));
      expect(seen.map((s) => Number(s.headers['zun-offset']))).toEqual(sizes.map((_, i) => i * PART_SIZE));
      expect(seen.map((s) => s.headers['zun-part'])).toEqual(sizes.map((_, i) => (i === sizes.length - 1 ? 'last' : 'more')));
    });

    it('sends bytes the same way, and each upload has its own token', async () => {
      const { seen, native } = fakeShell();
      const data = pattern(PART_SIZE + 10);
      await native.setImage('banner', new Blob([data]));
      await native.setImage('banner', new Blob([data]));
      expect(seen).toHaveLength(4);
      expect(same(joined(seen.slice(0, 2)), data)).toBe(true);
      expect(seen[0].headers['zun-upload']).not.toBe(seen[2].headers['zun-upload']);
    });

    it('stops at a refused part and rejects with its error', async () => {
      const { seen, native } = fakeShell(() =>
        seen.length === 2 ? new Response(JSON.stringify('the upload\'s earlier parts are missing'), { status: 400 }) : new Response('null'));
      await expect(native.uploadAttachment('42', new Blob([pattern(PART_SIZE * 3)]), 'up-8')).rejects.toMatchObject({
        message: "the upload's earlier parts are missing",
      });
      expect(seen).toHaveLength(2);
    });
  });

  it('percent-encodes the file name', async () => {
    const { seen, native } = fakeShell();
    await native.uploadAttachment('42', new File(['x'], 'ödev 1.pdf', { type: 'application/pdf' }), 'up-2');
    expect(seen[0].headers['x-filename']).toBe('%C3%B6dev%201.pdf');
    expect(seen[0].headers['x-content-type']).toBe('application/pdf');
  });

  it('removes the guild banner with an empty body', async () => {
    const { seen, native } = fakeShell();
    await native.setImage('guild-banner', null, '99');
    expect(seen[0].url).toBe('/__ipc/set_image');
    expect(seen[0].headers).toMatchObject({ 'x-kind': 'guild-banner', 'x-guild-id': '99', 'x-content-type': 'application/octet-stream' });
    expect((seen[0].body as Uint8Array).length).toBe(0);
  });

  it('sends the own avatar with an empty guild id', async () => {
    const { seen, native } = fakeShell();
    await native.setImage('avatar', new Blob([new Uint8Array([9])], { type: 'image/png' }));
    expect(seen[0].headers).toMatchObject({ 'x-kind': 'avatar', 'x-guild-id': '', 'x-content-type': 'image/png' });
  });

  it.each([
    [new Response(JSON.stringify({ code: 40400, message: 'not found' }), { status: 404 }), { code: 40400, message: 'not found' }],
    [new Response(JSON.stringify('Command foo not found'), { status: 404 }), { code: 'notImplemented', message: 'Command foo not found' }],
    [new Response(JSON.stringify({ code: 42900, message: 3, retryAfterMs: 3 }), { status: 429 }), { code: 42900, message: '', retryAfterMs: 3 }],
    [new Response('not json at all', { status: 500 }), { code: 'unknown', message: 'not json at all' }],
    [new Response('', { status: 500 }), { code: 'unknown', message: '' }],
  ])('rejects a failed answer through toApiError (%#)', async (response, expected) => {
    const { native } = fakeShell(() => response);
    await expect(native.getSnapshot()).rejects.toEqual(expected);
  });

  it('turns a failed request into an error object', async () => {
    const native = new NativeBackend(new Transport(async () => {
      throw new TypeError('Failed to fetch');
    }));
    await expect(native.logout()).rejects.toEqual({ code: 'unknown', message: 'Failed to fetch' });
  });

  it('answers null for an empty 2xx body', async () => {
    const { native } = fakeShell(() => new Response('', { status: 200 }));
    expect(await native.getPttBinding()).toBeNull();
  });
});

describe('events', () => {
  it('delivers through the one global function to the right subscribers', async () => {
    const target: Record<string, unknown> = {};
    const transport = new Transport(async () => new Response('null'));
    transport.installEventSink(target);
    const native = new NativeBackend(transport);
    const got: unknown[] = [];
    await native.onEvent((e) => got.push(['client', e]));
    await native.onUpdateStatus((s) => got.push(['update', s]));
    const stop = await native.onInlineFailed((id) => got.push(['inline', id]));
    const sink = target.__zunEvent as (name: string, payload: unknown) => void;
    sink('client://event', { type: 'speaking', data: { userId: '1', speaking: true } });
    sink('update://status', { state: 'ready', version: '1.2.0' });
    sink('inline://failed', '77');
    sink('other://event', 1);
    stop();
    sink('inline://failed', '78');
    expect(got).toEqual([
      ['client', { type: 'speaking', data: { userId: '1', speaking: true } }],
      ['update', { state: 'ready', version: '1.2.0' }],
      ['inline', '77'],
    ]);
    expect(() => {
      target.__zunEvent = () => {};
    }).toThrow();
  });
});

describe('marker', () => {
  it.each([
    [{}, null],
    [{ __ZUN_SHELL__: { serverUrl: 'https://chat.example' } }, { serverUrl: 'https://chat.example' }],
    [{ __ZUN_SHELL__: {} }, { serverUrl: '' }],
    [{ __ZUN_SHELL__: 'yes' }, null],
  ])('%j', (target, expected) => {
    expect(shellMarker(target)).toEqual(expected);
  });
});

describe('server URL', () => {
  it('is the marker URL inside the shell, else the built-in default', async () => {
    const { serverUrl, DEFAULT_SERVER_URL } = await import('../../src/lib/bridge/transport');
    const { mediaUrl } = await import('../../src/lib/media');
    const g = globalThis as { __ZUN_SHELL__?: unknown };
    expect(serverUrl()).toBe(DEFAULT_SERVER_URL);
    expect(mediaUrl('avatars', '1', 'h')).toBe(`${DEFAULT_SERVER_URL}/v1/media/avatars/1/h`);
    try {
      g.__ZUN_SHELL__ = Object.freeze({ serverUrl: 'https://chat.example/' });
      expect(serverUrl()).toBe('https://chat.example/');
      expect(mediaUrl('icons', '2', 'x y')).toBe('https://chat.example/v1/media/icons/2/x%20y');
      g.__ZUN_SHELL__ = Object.freeze({ serverUrl: '' });
      expect(serverUrl()).toBe(DEFAULT_SERVER_URL);
    } finally {
      delete g.__ZUN_SHELL__;
    }
  });
});
