import { describe, expect, it } from 'vitest';
import { apiError } from '../../src/lib/bridge/errors';
import { texts } from '../../src/lib/texts';
import { mapRefusal, validate, type Availability } from '../../src/lib/views/signin';

const t = texts.auth;
const free: Availability = { username: { available: false, taken: false }, email: { available: false, taken: false } };
const good = { username: 'deniz', email: 'deniz@ornek.com', password: '12345678', password2: '12345678' };

describe('sign-in checks', () => {
  it.each([
    ['login', { username: '  ' }, { username: t.errHandle }],
    ['login', { password: '1234567' }, { password: t.errPassword }],
    ['login', { password: 'x'.repeat(129) }, { password: t.errPassword }],
    ['login', { password: ' 234567 ' }, {}],
    ['login', { username: 'bad name', password2: 'other' }, {}],
    ['register', { username: 'de niz' }, { username: t.errUsername }],
    ['register', { username: 'a'.repeat(33) }, { username: t.errUsername }],
    ['register', { username: 'a' }, { username: t.errUsername }],
    ['register', { username: 'ağa' }, { username: t.errUsername }],
    ['register', { username: ' a_b.c-9 ' }, {}],
    ['register', { email: 'a@b' }, { email: t.errEmail }],
    ['register', { email: 'a@@b.c' }, { email: t.errEmail }],
    ['register', { email: ' a@b.c ' }, {}],
    ['register', { password2: '12345679' }, { password2: t.errPasswordMatch }],
  ] as const)('%s with %o', (mode, change, want) => {
    expect(validate(mode, { ...good, ...change }, free)).toEqual(want);
  });

  it('flags taken names and addresses only once they pass the pattern', () => {
    const taken: Availability = { username: { available: false, taken: true }, email: { available: false, taken: true } };
    expect(validate('register', good, taken)).toEqual({ username: t.errUsernameTaken, email: t.errEmailTaken });
    expect(validate('register', { ...good, username: 'x y' }, taken).username).toBe(t.errUsername);
  });
});

describe('server refusals', () => {
  it('40100 is a form error without field errors', () => {
    expect(mapRefusal(apiError(40100, 'unauthorized'))).toEqual({ fields: {}, form: t.errBadLogin });
  });

  it('40000 maps each field; the form error is the first one', () => {
    expect(mapRefusal(apiError(40000, 'v', { errors: [{ field: 'email', message: 'already taken' }] }))).toEqual({
      fields: { email: t.errEmailTaken },
      form: t.errEmailTaken,
    });
    expect(
      mapRefusal(apiError(40000, 'v', { errors: [{ field: 'password', message: 'short' }, { field: 'username', message: 'bad' }] })),
    ).toEqual({ fields: { username: t.errUsername, password: t.errPassword }, form: t.errUsername });
    expect(mapRefusal(apiError(40000, 'v', { errors: [{ field: 'username', message: 'Taken' }] })).fields.username).toBe(t.errUsernameTaken);
    expect(mapRefusal(apiError(40000, 'v', { errors: [{ field: 'email', message: 'invalid' }] })).fields.email).toBe(t.errEmail);
    expect(mapRefusal(apiError(40000, 'v'))).toEqual({ fields: {}, form: texts.errors.validation });
  });

  it('anything else is the common error text', () => {
    expect(mapRefusal(apiError(42900, 'slow down'))).toEqual({ fields: {}, form: texts.errors.rateLimited });
    expect(mapRefusal(new Error('boom')).fields).toEqual({});
  });
});
