import { expect, it } from 'vitest';
import { texts } from '../../src/lib/texts';

it('holds every section', () => {
  expect(Object.keys(texts)).toEqual(
    'app auth connection rail plan channels voice voiceMod stats share voiceView dms home friends inbox profile crop serverSettings files chat members statusSetting userMenu nudge quickSwitcher invite createChannel admin settings updates general audio appearance titleBar account errors'.split(
      ' ',
    ),
  );
});

it('fills arguments in order, numbers in the Turkish format', () => {
  expect(texts.updates.countdown('0.1.22', 1500)).toBe(
    'Zun 0.1.22 sürümüne güncelleniyor, 1.500 saniye sonra yeniden başlayacak.',
  );
  expect(texts.channels.unread(12)).toBe('12 okunmamış mesaj');
});

it('keeps quotation marks and apostrophes as written', () => {
  expect(texts.updates.laterHint).toBe('"Sonra" dersen Zun\'yı kapattığında kurulur.');
  expect(texts.crop.gifAsIsDetail).toBe('Hareketli kalsın diye GIF\u2019ler olduğu gibi yüklenir.');
  expect(texts.crop.title['guild-banner']).toBe('Sunucu kapağını ayarla');
});
