// The page's error object and its texts. Every failed operation rejects with an ApiError.

import { texts } from '../texts';

export interface FieldError {
  field: string;
  message: string;
}

export interface ApiError {
  code: number | string;
  message: string;
  retryAfterMs?: number;
  key?: string;
  errors?: FieldError[];
  [extra: string]: unknown;
}

export const REST_CODES = {
  VALIDATION: 40000,
  UNAUTHORIZED: 40100,
  FORBIDDEN: 40300,
  PLAN_LIMIT_REACHED: 40301,
  NOT_FOUND: 40400,
  RATE_LIMITED: 42900,
  INTERNAL: 50000,
} as const;

// The client core's error kinds in their order, numbered from 10001.
export const CLIENT_CODES = {
  NETWORK: 10001,
  TIMEOUT: 10002,
  NOT_SIGNED_IN: 10003,
  INVALID_SERVER_URL: 10004,
  PROTOCOL: 10005,
  STORAGE: 10006,
  VOICE: 10007,
  AUDIO: 10008,
  SIGNED_OUT: 10009,
  GATEWAY_CLOSED: 10010,
  NOT_IN_VOICE: 10011,
} as const;

export const PAGE_CODES = {
  VIEWER: 10101,
  SCREEN_PERMISSION: 10102,
} as const;

export const TEXT_CODES = {
  NOT_IMPLEMENTED: 'notImplemented',
  UNKNOWN: 'unknown',
} as const;

export function isApiError(value: unknown): value is ApiError {
  if (value === null || typeof value !== 'object') return false;
  const code = (value as { code?: unknown }).code;
  return typeof code === 'number' || typeof code === 'string';
}

const UNKNOWN_COMMAND = /command .* not found/i;

export function toApiError(value: unknown): ApiError {
  if (isApiError(value)) {
    const message = (value as { message?: unknown }).message;
    return { ...value, message: typeof message === 'string' ? message : '' };
  }
  const text = value instanceof Error ? value.message : typeof value === 'string' ? value : '';
  return UNKNOWN_COMMAND.test(text)
    ? { code: TEXT_CODES.NOT_IMPLEMENTED, message: text }
    : { code: TEXT_CODES.UNKNOWN, message: text };
}

const e = texts.errors;

const TEXT_BY_CODE: ReadonlyMap<number | string, string> = new Map<number | string, string>([
  [40000, e.validation],
  [40100, e.unauthorized],
  [40300, e.forbidden],
  [40301, e.planLimit],
  [40400, e.notFound],
  [42900, e.rateLimited],
  [50000, e.internal],
  [10001, e.network],
  [10002, e.timeout],
  [10003, e.signedOut],
  [10009, e.signedOut],
  [10004, e.invalidServerUrl],
  [10005, e.protocol],
  [10010, e.protocol],
  [10006, e.storage],
  [10007, e.voiceFailed],
  [10008, e.audio],
  [10011, e.notInVoice],
  [10101, e.viewer],
  [10102, texts.share.screenPermission],
  ['notImplemented', e.notImplemented],
]);

export function errorText(error: unknown): string {
  if (!isApiError(error)) return e.generic;
  const known = TEXT_BY_CODE.get(error.code);
  if (known !== undefined) return known;
  if (typeof error.code === 'number' && error.code >= 50000) return e.internal;
  return e.generic;
}

export function apiError(code: number | string, message: string, extra: Partial<ApiError> = {}): ApiError {
  return { ...extra, code, message };
}
