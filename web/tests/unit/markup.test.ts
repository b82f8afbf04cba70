import { describe, expect, it } from 'vitest';
import { encodeMentions, mentionedIds, parseBlocks, parseInline, plainMentions } from '../../src/lib/markup';

describe('parseBlocks', () => {
  it('gives one code block for a message that is only a fence', () => {
    expect(parseBlocks('```ts\nconst a = 1;\n```')).toEqual([{ kind: 'codeblock', lang: 'ts', text: 'const a = 1;' }]);
  });

  it('does not show the line breaks around a fence twice', () => {
    expect(parseBlocks('önce\n```\nkod\n```\nsonra')).toEqual([
      { kind: 'inline', segments: [{ kind: 'text', text: 'önce' }] },
      { kind: 'codeblock', lang: '', text: 'kod' },
      { kind: 'inline', segments: [{ kind: 'text', text: 'sonra' }] },
    ]);
  });

  it('gives one empty inline block for empty content', () => {
    expect(parseBlocks('')).toEqual([{ kind: 'inline', segments: [] }]);
  });

  it('takes the shortest fence and leaves an unclosed one as text', () => {
    const blocks = parseBlocks('```a``` ve ```b```');
    expect(blocks.map((b) => b.kind)).toEqual(['codeblock', 'inline', 'codeblock']);
    expect(parseBlocks('```yarım')).toEqual([{ kind: 'inline', segments: [{ kind: 'text', text: '```yarım' }] }]);
  });

  it('keeps markup inside a code block as typed', () => {
    expect(parseBlocks('```\n**<b>x</b>** <@1>\n```')).toEqual([
      { kind: 'codeblock', lang: '', text: '**<b>x</b>** <@1>' },
    ]);
  });
});

describe('parseInline', () => {
  const cases: [string, unknown[]][] = [
    ['`a*b*`', [{ kind: 'code', text: 'a*b*' }]],
    ['**kalın**', [{ kind: 'bold', text: 'kalın' }]],
    ['**a\nb**', [{ kind: 'text', text: '**a\nb**' }]],
    ['~~eski~~', [{ kind: 'strike', text: 'eski' }]],
    ['*eğik*', [{ kind: 'italic', text: 'eğik' }]],
    ['* değil*', [{ kind: 'text', text: '* değil*' }]],
    ['_eğik_', [{ kind: 'italic', text: 'eğik' }]],
    ['snake_case_words', [{ kind: 'text', text: 'snake_case_words' }]],
    ['ışık_ve_su', [{ kind: 'text', text: 'ışık_ve_su' }]],
    ['a _b_ c', [{ kind: 'text', text: 'a ' }, { kind: 'italic', text: 'b' }, { kind: 'text', text: ' c' }]],
    ['**_x_**', [{ kind: 'bold', text: '_x_' }]],
    ['<@123>', [{ kind: 'mention', userId: '123' }]],
    ['<@12a>', [{ kind: 'text', text: '<@12a>' }]],
    ['bak https://a.example/x.', [{ kind: 'text', text: 'bak ' }, { kind: 'link', href: 'https://a.example/x' }, { kind: 'text', text: '.' }]],
    ['(http://a.example/y)', [{ kind: 'text', text: '(' }, { kind: 'link', href: 'http://a.example/y' }, { kind: 'text', text: ')' }]],
    ['https://a.example/?q=1!?', [{ kind: 'link', href: 'https://a.example/?q=1' }, { kind: 'text', text: '!?' }]],
    ['<https://a.example>', [{ kind: 'text', text: '<' }, { kind: 'link', href: 'https://a.example' }, { kind: 'text', text: '>' }]],
    ['javascript:alert(1) ftp://x', [{ kind: 'text', text: 'javascript:alert(1) ftp://x' }]],
    ['<img src=x onerror=1>', [{ kind: 'text', text: '<img src=x onerror=1>' }]],
  ];
  it.each(cases)('%j', (input, expected) => {
    expect(parseInline(input)).toEqual(expected);
  });

  it('prefers the earliest match and, at one position, the table order', () => {
    expect(parseInline('a `**x**` **`y`**')).toEqual([
      { kind: 'text', text: 'a ' },
      { kind: 'code', text: '**x**' },
      { kind: 'text', text: ' ' },
      { kind: 'bold', text: '`y`' },
    ]);
  });
});

describe('mentions', () => {
  const members = [
    { user: { id: '11', username: 'ali' } },
    { user: { id: '22', username: 'irmak' } },
    { user: { id: '33', username: 'veli.k' } },
  ];

  it('lists distinct ids in order of first appearance', () => {
    expect(mentionedIds('<@2> <@1> <@2> <@x>')).toEqual(['2', '1']);
  });

  it.each([
    ['@Ali selam', '<@11> selam'],
    ['selam @ali, nasılsın', 'selam <@11>, nasılsın'],
    ['@Irmak', '@Irmak'], // Turkish lower-casing: I is ı, so it is not irmak
    ['@irmak', '<@22>'],
    ['e-posta ali@ali.example', 'e-posta ali@ali.example'],
    ['@bilinmeyen kişi', '@bilinmeyen kişi'],
    ['@a tek harf', '@a tek harf'],
    ['@veli.k geldi', '<@33> geldi'],
    ['@ali\n@irmak', '<@11>\n<@22>'],
    ['@ali+', '@ali+'],
  ])('%j', (input, expected) => {
    expect(encodeMentions(input, members)).toBe(expected);
  });

  it('writes tokens as names on one line', () => {
    expect(plainMentions('<@1> ve <@9>', (id) => (id === '1' ? 'Ali' : 'bilinmeyen kullanıcı'))).toBe(
      '@Ali ve @bilinmeyen kullanıcı',
    );
  });
});
