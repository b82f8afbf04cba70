// Field checks of the sign-in card and how the server's refusals map back onto the fields.

import { errorText, toApiError } from '../bridge/errors';
import { texts } from '../texts';

export type Mode = 'login' | 'register';
export type Field = 'username' | 'email' | 'password' | 'password2';
export type FieldErrors = Partial<Record<Field, string>>;

export interface Values {
  username: string;
  email: string;
  password: string;
  password2: string;
}

export interface Availability {
  username: { available: boolean; taken: boolean };
  email: { available: boolean; taken: boolean };
}

export const USERNAME_PATTERN = /^[A-Za-z0-9_.-]{2,32}$/;
export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function usernameValid(v: string): boolean {
  return USERNAME_PATTERN.test(v.trim());
}

export function emailValid(v: string): boolean {
  return EMAIL_PATTERN.test(v.trim());
}

export function validate(mode: Mode, v: Values, avail: Availability): FieldErrors {
  const t = texts.auth;
  const errors: FieldErrors = {};
  if (mode === 'login') {
    if (v.username.trim() === '') errors.username = t.errHandle;
  } else {
    if (!usernameValid(v.username)) errors.username = t.errUsername;
    else if (avail.username.taken) errors.username = t.errUsernameTaken;
    if (!emailValid(v.email)) errors.email = t.errEmail;
    else if (avail.email.taken) errors.email = t.errEmailTaken;
    if (v.password2 !== v.password) errors.password2 = t.errPasswordMatch;
  }
  if (v.password.length < 8 || v.password.length > 128) errors.password = t.errPassword;
  return errors;
}

export interface Refusal {
  fields: FieldErrors;
  form: string;
}

export function mapRefusal(err: unknown): Refusal {
  const t = texts.auth;
  const e = toApiError(err);
  if (e.code === 40100) return { fields: {}, form: t.errBadLogin };
  if (e.code === 40000) {
    const fields: FieldErrors = {};
    for (const entry of e.errors ?? []) {
      const taken = /taken/i.test(entry.message ?? '');
      if (entry.field === 'username') fields.username = taken ? t.errUsernameTaken : t.errUsername;
      else if (entry.field === 'email') fields.email = taken ? t.errEmailTaken : t.errEmail;
      else if (entry.field === 'password') fields.password = t.errPassword;
    }
    const first = (['username', 'email', 'password'] as const).map((f) => fields[f]).find(Boolean);
    return { fields, form: first ?? texts.errors.validation };
  }
  return { fields: {}, form: errorText(e) };
}
