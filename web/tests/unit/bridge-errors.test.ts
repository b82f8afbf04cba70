import { describe, expect, it } from 'vitest';
import { errorText, isApiError, toApiError } from '../../src/lib/bridge/errors';

describe('toApiError', () => {
  it.each([
    ['Command foo NOT FOUND', { code: 'notImplemented', message: 'Command foo NOT FOUND' }],
    ['command plugin:x|y not found', { code: 'notImplemented', message: 'command plugin:x|y not found' }],
    ['disk on fire', { code: 'unknown', message: 'disk on fire' }],
    [new Error('Command bar not found'), { code: 'notImplemented', message: 'Command bar not found' }],
    [new TypeError('Failed to fetch'), { code: 'unknown', message: 'Failed to fetch' }],
    [null, { code: 'unknown', message: '' }],
    [42, { code: 'unknown', message: '' }],
    [{ message: 'no code' }, { code: 'unknown', message: '' }],
    [{ code: 42900, message: 1500, retryAfterMs: 1500 }, { code: 42900, message: '', retryAfterMs: 1500 }],
    [{ code: 40000, message: 'invalid', errors: [{ field: 'name', message: 'length' }] },
      { code: 40000, message: 'invalid', errors: [{ field: 'name', message: 'length' }] }],
    [{ code: 'notImplemented' }, { code: 'notImplemented', message: '' }],
  ] as [unknown, object][])('%j', (value, expected) => {
    expect(toApiError(value)).toEqual(expected);
  });

  it('copies instead of handing the same object on', () => {
    const original = { code: 40400, message: 'not found' };
    const copy = toApiError(original);
    expect(copy).not.toBe(original);
    expect(isApiError(copy)).toBe(true);
  });

  it('shows the generic text for any other plain text', () => {
    expect(errorText(toApiError('whatever'))).toBe('Bir şeyler ters gitti');
  });
});

describe('errorText', () => {
  it.each([
    [40000, 'Girilen bilgiler geçersiz'],
    [40100, 'Oturumun geçersiz, tekrar giriş yap'],
    [40300, 'Bunun için iznin yok'],
    [40301, 'Sunucunun planı buna izin vermiyor'],
    [40400, 'Bulunamadı'],
    [42900, 'Çok hızlısın, biraz bekle'],
    [50000, 'Sunucuda bir hata oluştu'],
    [10001, 'Sunucuya ulaşılamıyor'],
    [10002, 'Sunucu zamanında yanıt vermedi'],
    [10003, 'Oturum kapalı, tekrar giriş yap'],
    [10009, 'Oturum kapalı, tekrar giriş yap'],
    [10004, 'Sunucu adresi kullanılamıyor'],
    [10005, 'Sunucunun yanıtı anlaşılamadı; uygulamayı güncellemen gerekebilir'],
    [10010, 'Sunucunun yanıtı anlaşılamadı; uygulamayı güncellemen gerekebilir'],
    [10006, 'Kayıtlı bilgilere erişilemedi'],
    [10007, 'Ses kanalına bağlanılamadı'],
    [10008, 'Ses cihazında bir sorun var'],
    [10011, 'Önce bir ses kanalına katıl'],
    [10101, 'Yayın penceresi açılamadı'],
    ['notImplemented', 'Bu özellik henüz bağlanmadı'],
    [50001, 'Sunucuda bir hata oluştu'],
    [99999, 'Sunucuda bir hata oluştu'],
    [49999, 'Bir şeyler ters gitti'],
    [10012, 'Bir şeyler ters gitti'],
    ['unknown', 'Bir şeyler ters gitti'],
    ['50000', 'Bir şeyler ters gitti'],
  ] as [number | string, string][])('%s', (code, text) => {
    expect(errorText({ code, message: 'native text is never shown' })).toBe(text);
  });

  it('begins the screen permission text as the share dialog does', () => {
    expect(errorText({ code: 10102, message: '' }).startsWith("Ekran paylaşmak için macOS'in Zun'ya ekran kaydı izni vermesi gerekiyor.")).toBe(true);
  });

  it.each([undefined, null, 'text', {}])('gives the generic text without an error object: %j', (v) => {
    expect(errorText(v)).toBe('Bir şeyler ters gitti');
  });
});
