#!/usr/bin/env node
// Runs the page's browser scenarios against the built page.
// Usage: run.mjs [dist-dir] [policy-file] [area ...]   (areas: the files in scenarios/; all by default)

import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runScenarios } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const [distArg, policyFile, ...areas] = process.argv.slice(2);
const dist = resolve(distArg ?? join(here, '../../dist'));
const policy = policyFile ? readFileSync(policyFile, 'utf8') : null;
const all = readdirSync(join(here, 'scenarios')).filter((f) => f.endsWith('.mjs')).map((f) => f.slice(0, -4)).sort();
const unknown = areas.filter((a) => !all.includes(a));
if (unknown.length) {
  console.error(`unknown areas: ${unknown.join(', ')} (known: ${all.join(', ')})`);
  process.exit(2);
}
const files = (areas.length ? areas : all).map((a) => pathToFileURL(join(here, 'scenarios', `${a}.mjs`)).href);
process.exit(await runScenarios(files, { dist, policy }));
