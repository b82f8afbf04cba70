/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// The shell embeds dist/ as it is: one script bundle, one style sheet, four fonts,
// no inline scripts and nothing fetched from elsewhere.
export default defineConfig({
  plugins: [svelte()],
  define: {
    __ZUN_DEFAULT_SERVER_URL__: JSON.stringify(process.env.ZUN_DEFAULT_SERVER_URL ?? 'https://zun.example'),
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: process.env.ZUN_WEB_OUT_DIR ?? 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    // Node with client-compiled modules, so that the stores' effects run under test.
    environment: './tests/unit/environment.ts',
    setupFiles: ['tests/unit/setup.ts'],
    // CI runs this beside the browser and GUI suites; a busy machine must not fail a test.
    testTimeout: 30000,
    benchmark: { include: ['tests/bench/**/*.bench.ts'] },
  },
});
