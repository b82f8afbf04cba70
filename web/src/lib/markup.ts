// Message markup: fenced code, inline code, bold, italic, strike-through, mentions and
// links. Parsing yields plain data; views render it as text nodes, so no content ever
// reaches the page as HTML.

export type Segment =
  | { kind: 'text'; text: string }
  | { kind: 'code'; text: string }
  | { kind: 'bold'; text: string }
  | { kind: 'strike'; text: string }
  | { kind: 'italic'; text: string }
  | { kind: 'mention'; userId: string }
  | { kind: 'link'; href: string };

export type Block = { kind: 'codeblock'; lang: string; text: string } | { kind: 'inline'; segments: Segment[] };

const FENCE = /```([A-Za-z0-9_+-]*)\n?([\s\S]*?)```/g;

// One alternative per segment kind, in the order they win at the same position.
const INLINE = new RegExp(
  [
    '`([^`\\n]+)`',
    '\\*\\*([^*\\n]+)\\*\\*',
    '~~([^~\\n]+)~~',
    '\\*([^*\\s][^*\\n]*)\\*',
    '(?<![\\p{L}\\p{N}])_([^_\\n]+)_(?![\\p{L}\\p{N}])',
    '<@(\\d+)>',
    '(https?:\\/\\/[^\\s<>]*[^\\s<>.,:;"\')\\]!?])',
  ].join('|'),
  'gu',
);

const MENTION = /<@(\d+)>/g;

function dropTrailingBreak(text: string): string {
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

export function parseBlocks(content: string): Block[] {
  const blocks: Block[] = [];
  let last = 0;
  let fences = 0;
  for (const m of content.matchAll(FENCE)) {
    const before = dropTrailingBreak(content.slice(last, m.index));
    if (before !== '') blocks.push({ kind: 'inline', segments: parseInline(before) });
    blocks.push({ kind: 'codeblock', lang: m[1], text: dropTrailingBreak(m[2]) });
    last = m.index + m[0].length;
    fences++;
  }
  let rest = content.slice(last);
  if (fences > 0 && rest.startsWith('\n')) rest = rest.slice(1);
  if (rest !== '' || fences === 0) blocks.push({ kind: 'inline', segments: parseInline(rest) });
  return blocks;
}

export function parseInline(text: string): Segment[] {
  const out: Segment[] = [];
  let last = 0;
  for (const m of text.matchAll(INLINE)) {
    if (m.index > last) out.push({ kind: 'text', text: text.slice(last, m.index) });
    if (m[1] !== undefined) out.push({ kind: 'code', text: m[1] });
    else if (m[2] !== undefined) out.push({ kind: 'bold', text: m[2] });
    else if (m[3] !== undefined) out.push({ kind: 'strike', text: m[3] });
    else if (m[4] !== undefined) out.push({ kind: 'italic', text: m[4] });
    else if (m[5] !== undefined) out.push({ kind: 'italic', text: m[5] });
    else if (m[6] !== undefined) out.push({ kind: 'mention', userId: m[6] });
    else out.push({ kind: 'link', href: m[7] });
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push({ kind: 'text', text: text.slice(last) });
  return out;
}

export function mentionedIds(content: string): string[] {
  const seen = new Set<string>();
  for (const m of content.matchAll(MENTION)) seen.add(m[1]);
  return [...seen];
}

export function mentionToken(userId: string): string {
  return `<@${userId}>`;
}

interface NamedMember {
  user: { id: string; username: string };
}

const TYPED_MENTION = /(^|\s)@([A-Za-z0-9_.-]{2,32})(?=$|\s|[.,!?:;])/g;

// "@name" typed in the composer becomes the member's token; unknown names stay as typed.
export function encodeMentions(text: string, members: readonly NamedMember[]): string {
  return text.replace(TYPED_MENTION, (whole: string, space: string, name: string) => {
    const wanted = name.toLocaleLowerCase('tr-TR');
    const found = members.find((m) => m.user.username.toLocaleLowerCase('tr-TR') === wanted);
    return found ? space + mentionToken(found.user.id) : whole;
  });
}

// One-line form for notifications and the inbox: tokens become "@" and the name.
export function plainMentions(content: string, nameOf: (userId: string) => string): string {
  return content.replace(MENTION, (_whole: string, id: string) => '@' + nameOf(id));
}
