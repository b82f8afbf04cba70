// The only module that knows how the page talks to the desktop shell (see CONTRACT.md):
// the marker on the global object, commands as same-origin POSTs to /__ipc/<name>, and
// events through one global function the shell calls.

import { toApiError } from './errors';

declare const __ZUN_DEFAULT_SERVER_URL__: string;
export const DEFAULT_SERVER_URL: string = __ZUN_DEFAULT_SERVER_URL__;

export interface ShellMarker {
  serverUrl: string;
}

type Global = typeof globalThis & {
  __ZUN_SHELL__?: unknown;
  __zunEvent?: (name: string, payload: unknown) => void;
};

export function shellMarker(target: object = globalThis): ShellMarker | null {
  const marker = (target as Global).__ZUN_SHELL__;
  if (marker === null || typeof marker !== 'object') return null;
  const url = (marker as { serverUrl?: unknown }).serverUrl;
  return { serverUrl: typeof url === 'string' ? url : '' };
}

export function insideShell(target: object = globalThis): boolean {
  return shellMarker(target) !== null;
}

// The chat server the page signs in to and loads media from.
export function serverUrl(): string {
  const url = shellMarker()?.serverUrl;
  return url ? url : DEFAULT_SERVER_URL;
}

export function ipcPath(name: string): string {
  return `/__ipc/${encodeURIComponent(name)}`;
}

export type Fetch = (input: string, init: RequestInit) => Promise<Response>;
export type EventHandler = (payload: unknown) => void;
export type RawBody = Blob | ArrayBuffer | Uint8Array;

export const PART_SIZE = 1 << 20;

export const READ_SIZE = 4 * PART_SIZE;

// The bytes from start to end. The shell's WebKit crashes reading a custom-scheme request
// whose body is a Blob (a File too): the bytes go instead.
async function bytesOf(body: RawBody, start: number, end: number): Promise<Uint8Array> {
  try {
    if (body instanceof Blob) return new Uint8Array(await body.slice(start, end).arrayBuffer());
    const view = body instanceof ArrayBuffer ? new Uint8Array(body) : body;
    return start === 0 && end === view.byteLength ? view : view.subarray(start, end);
  } catch (err) {
    throw toApiError(err);
  }
}

function uploadToken(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function readBody(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export class Transport {
  readonly #fetch: Fetch;
  readonly #handlers = new Map<string, Set<EventHandler>>();

  constructor(fetchImpl: Fetch = (input, init) => globalThis.fetch(input, init)) {
    this.#fetch = fetchImpl;
  }

  invoke<T = unknown>(name: string, args: unknown = {}): Promise<T> {
    return this.#post<T>(name, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
  }

  // A body over PART_SIZE goes in parts, one request each, the last running the command
  // (see CONTRACT.md): the shell's WebKit holds a request's whole body in memory. A file is
  // read READ_SIZE at a time (reading a Blob costs per read), the next read under way while
  // the parts of the last one go out.
  async invokeRaw<T = unknown>(name: string, body: RawBody, headers: Record<string, string>): Promise<T> {
    const size = body instanceof Blob ? body.size : body.byteLength;
    const base = { 'content-type': 'application/octet-stream', ...headers };
    if (size <= PART_SIZE) return this.#post<T>(name, { method: 'POST', headers: base, body: (await bytesOf(body, 0, size)) as BodyInit });
    const token = uploadToken();
    const read = (start: number) => {
      const pending = bytesOf(body, start, Math.min(size, start + READ_SIZE));
      pending.catch(() => undefined);  // a part that failed first leaves no unhandled read behind
      return pending;
    };
    let next = read(0);
    for (let start = 0; ; start += READ_SIZE) {
      const chunk = await next;
      if (start + READ_SIZE < size) next = read(start + READ_SIZE);
      for (let at = 0; at < chunk.byteLength; at += PART_SIZE) {
        const offset = start + at;
        const last = offset + PART_SIZE >= size;
        const init = {
          method: 'POST',
          headers: { ...base, 'zun-upload': token, 'zun-offset': String(offset), 'zun-part': last ? 'last' : 'more' },
          body: chunk.subarray(at, at + PART_SIZE) as BodyInit,
        };
        if (last) return this.#post<T>(name, init);
        await this.#post<null>(name, init);
      }
    }
  }

  async #post<T>(name: string, init: RequestInit): Promise<T> {
    let response: Response;
    try {
      response = await this.#fetch(ipcPath(name), { ...init, credentials: 'same-origin', cache: 'no-store' });
    } catch (err) {
      throw toApiError(err);
    }
    let value: unknown;
    try {
      value = await readBody(response);
    } catch (err) {
      throw toApiError(err);
    }
    if (response.status >= 200 && response.status < 300) return value as T;
    throw toApiError(value);
  }

  // Handlers run in subscription order; one that throws does not stop the others.
  listen(name: string, handler: EventHandler): () => void {
    let set = this.#handlers.get(name);
    if (!set) this.#handlers.set(name, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  dispatch(name: string, payload: unknown): void {
    const set = this.#handlers.get(name);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (err) {
        queueMicrotask(() => {
          throw err;
        });
      }
    }
  }

  // The shell calls this one function for every event; it is not replaceable by the page.
  installEventSink(target: object = globalThis): void {
    const sink = (name: unknown, payload: unknown) => {
      if (typeof name === 'string') this.dispatch(name, payload);
    };
    Object.defineProperty(target, '__zunEvent', { value: sink, writable: false, configurable: false });
  }
}
