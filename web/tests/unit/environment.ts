// Node, but with modules transformed for the client: stores compile with live effects.
import type { Environment } from 'vitest/environments';

export default <Environment>{
  name: 'svelte-client-node',
  viteEnvironment: 'client',
  setup() {
    // Client-side builds of some packages look for the browser's global name.
    const g = globalThis as { self?: unknown };
    const had = 'self' in g;
    if (!had) g.self = globalThis;
    return {
      teardown() {
        if (!had) delete g.self;
      },
    };
  },
};
