// @vitest-environment node
// Every user-facing text comes from the text table: no literal text in markup and no
// literal accessible names, tooltips or placeholders.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { parse } from 'svelte/compiler';
import { expect, it } from 'vitest';

const SRC = join(__dirname, '../../src');
const NAMED = new Set(['aria-label', 'title', 'placeholder', 'alt', 'aria-valuetext', 'aria-description']);

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((f) => {
    const p = join(dir, f);
    return statSync(p).isDirectory() ? files(p) : p.endsWith('.svelte') ? [p] : [];
  });
}

// Text that is only spacing or punctuation around expressions is layout, not wording.
const WORDLESS = /^[\s·,:()/…\-–—+%#@|]*$/u;

function literals(ast: unknown): string[] {
  const found: string[] = [];
  const walk = (node: any, inScript: boolean) => {
    if (!node || typeof node !== 'object') return;
    if (Array.isArray(node)) return node.forEach((n) => walk(n, inScript));
    if (node.type === 'Script' || node.type === 'StyleSheet' || node.type === 'Style' || node.type === 'StyleDirective' || node.type === 'Comment') return;
    if (node.type === 'Text' && !WORDLESS.test(node.data)) found.push(`text ${JSON.stringify(node.data.trim())}`);
    if (node.type === 'Attribute') {
      if (NAMED.has(node.name) && Array.isArray(node.value)) {
        for (const part of node.value) if (part.type === 'Text' && !WORDLESS.test(part.data)) found.push(`${node.name}="${part.data}"`);
      }
      return;
    }
    for (const [k, v] of Object.entries(node)) if (k !== 'parent' && k !== 'metadata' && v && typeof v === 'object') walk(v, inScript);
  };
  walk((ast as { fragment: unknown }).fragment, false);
  return found;
}

it('finds literal wording in a component', () => {
  const ast = parse('<p>Merhaba</p><button aria-label="Kapat"></button><i title={x}>{a} · {b}</i>', { modern: true });
  expect(literals(ast)).toEqual(['text "Merhaba"', 'aria-label="Kapat"']);
});

it('no component holds literal wording', () => {
  const all = files(SRC);
  expect(all.length).toBeGreaterThan(10);
  const bad: string[] = [];
  for (const f of all) {
    const ast = parse(readFileSync(f, 'utf8'), { modern: true });
    for (const l of literals(ast)) bad.push(`${relative(SRC, f)}: ${l}`);
  }
  expect(bad).toEqual([]);
});
