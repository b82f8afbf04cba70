import { texts } from '../../texts';

export function typingText(names: readonly string[]): string {
  const c = texts.chat;
  if (names.length === 0) return '';
  if (names.length === 1) return c.typing1(names[0]);
  if (names.length === 2) return c.typing2(names[0], names[1]);
  if (names.length === 3) return c.typing3(names[0], names[1], names[2]);
  return c.typingMany;
}
