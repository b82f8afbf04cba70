// The page's one backend, chosen when the bundle loads and never changed.

import type { Backend } from './backend';
import { DemoBackend } from './demo/demo';
import { NativeBackend } from './native';
import { Transport, insideShell } from './transport';

function choose(): Backend {
  if (insideShell()) {
    const transport = new Transport();
    transport.installEventSink();
    return new NativeBackend(transport);
  }
  return new DemoBackend();
}

export const backend: Backend = choose();

// Reachable from the console and the browser tests; it grants nothing a page script could
// not do with fetch itself.
Object.defineProperty(globalThis, '__zunBackend', { value: backend, configurable: false, writable: false });

export type { Backend } from './backend';
export { errorText, toApiError, isApiError, REST_CODES, CLIENT_CODES, PAGE_CODES, TEXT_CODES, type ApiError } from './errors';
export { serverUrl } from './transport';
