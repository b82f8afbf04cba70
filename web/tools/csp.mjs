// The page's content security policy, in directive order. The shell (C++) holds the same
// text; a test compares the two so that the browser test runs under the real policy.

// Commands (POST /__ipc/<name>) and the page's files share the page's own origin, so
// 'self' admits both.
export const DEV_SERVER_WS = 'ws://127.0.0.1:1420';

// The server's own origin: scheme (http or https, else https), host and port.
export function serverHttpsOrigin(serverUrl) {
  const url = new URL(serverUrl);
  if (url.protocol === 'http:' || url.protocol === 'https:') return url.origin;
  return `https://${url.host}`;
}

function directives(serverUrl, dev) {
  const connect = ["'self'"];
  if (dev) connect.push(DEV_SERVER_WS);
  return [
    ['default-src', ["'self'"]],
    ['script-src', ["'self'"]],
    ['style-src', ["'self'", "'unsafe-inline'"]],
    ['img-src', ["'self'", 'data:', 'blob:', serverHttpsOrigin(serverUrl)]],
    ['font-src', ["'self'", 'data:']],
    ['connect-src', connect],
    ['media-src', ["'none'"]],
    ['object-src', ["'none'"]],
    ['base-uri', ["'none'"]],
    ['form-action', ["'none'"]],
    ['frame-ancestors', ["'none'"]],
  ];
}

function render(list) {
  return list.map(([name, sources]) => `${name} ${sources.join(' ')}`).join('; ');
}

export function productionPolicy(serverUrl) {
  return render(directives(serverUrl, false));
}

export function developmentPolicy(serverUrl) {
  return render(directives(serverUrl, true));
}

// The policy a served document gets: script hashes appended to script-src after 'self'.
export function pagePolicy(serverUrl, scriptHashes) {
  const list = directives(serverUrl, false);
  const script = list.find(([name]) => name === 'script-src')[1];
  script.push(...scriptHashes);
  return render(list);
}
