// The web view as the page meets it: the served files and their policy header, what the policy
// blocks and admits, script dialogs and new windows refused, and the asset scope.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(`${e.effectiveDirective} ${e.blockedURI}`));

async function violation(directive, ms = 3000) {
  for (let waited = 0; waited < ms; waited += 50) {
    const found = violations.find((v) => v.startsWith(directive));
    if (found) return found;
    await sleep(50);
  }
  throw new Error(`no ${directive} violation; seen: ${JSON.stringify(violations)}`);
}

export default async function (t) {
  await t.check('the window is visible once the page runs', () => t.equal(document.visibilityState, 'visible'));

  const index = await (await fetch('/index.html')).text();
  await t.check('the root and page routes answer index.html with the policy header', async () => {
    for (const path of ['/', '/settings', '/settings/', '/index.html?x=1#y']) {
      const response = await fetch(path);
      t.equal([response.status, await response.text() === index], [200, true], path);
      if (!response.headers.get('Content-Type').startsWith('text/html')) throw new Error(`${path}: ${response.headers.get('Content-Type')}`);
      const policy = response.headers.get('Content-Security-Policy') || '';
      if (!policy.startsWith("default-src 'self'; script-src 'self' 'sha256-") ||
          !policy.includes("; connect-src 'self' https: wss: ipc: http://ipc.localhost; ") ||
          !policy.endsWith("; frame-src 'none'; object-src 'none'; base-uri 'self'")) {
        throw new Error(`${path}: policy ${policy}`);
      }
    }
  });

  await t.check('a script under /assets/ has a JavaScript type and no policy header', async () => {
    const response = await fetch('/assets/harness.js');
    t.equal([response.status, response.headers.get('Content-Type').split(';')[0], response.headers.get('Content-Security-Policy')],
            [200, 'text/javascript', null]);
  });

  await t.check('/sw.js.br answers its stored bytes, /sw.js the script', async () => {
    const stored = new Uint8Array(await (await fetch('/sw.js.br')).arrayBuffer());
    t.equal(Array.from(stored), [0x1b, 0x2c, 0x00, 0xf8, 0x25, 0x02, 0x80, 0x00, 0xff, 0x00, 0x73, 0x77]);
    t.equal(await (await fetch('/sw.js')).text(), "self.addEventListener('install', () => {});\n");
  });

  await t.check('an inline script added at run time does not run', async () => {
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.head.append(script);
    await violation('script-src');
    t.equal(window.inlineRan, undefined, 'inlineRan');
  });

  await t.check('an iframe is never loaded', async () => {
    const frame = document.createElement('iframe');
    frame.src = '/index.html';
    document.body.append(frame);
    await violation('frame-src');
  });

  await t.check('a fetch of an http address is blocked', async () => {
    const failed = await fetch('http://127.0.0.1:9/').then(() => false, () => true);
    t.equal(failed, true, 'the fetch failed');
    await violation('connect-src');
  });

  await t.check('https and wss addresses are admitted by the policy', async () => {
    violations.length = 0;
    await fetch('https://127.0.0.1:9/').catch(() => {});
    await new Promise((resolve) => {
      const socket = new WebSocket('wss://127.0.0.1:9/');
      socket.onerror = socket.onclose = resolve;
    });
    await sleep(300);
    t.equal(violations, [], 'violations');
  });

  await t.check('alert shows nothing, confirm and prompt answer no', () => {
    t.equal([alert('nothing'), confirm('really?'), prompt('name?')], [undefined, false, null]);
  });

  await t.check('a new window or blank-target link opens nothing', async () => {
    t.equal(window.open('https://127.0.0.1:9/'), null, 'window.open');
    const link = document.createElement('a');
    link.href = 'https://127.0.0.1:9/elsewhere';
    link.target = '_blank';
    link.textContent = 'elsewhere';
    document.body.append(link);
    link.click();
    await sleep(300);
    t.equal(location.href, 'app://localhost/index.html', 'the page stays');
  });

  // The policy admits asset addresses for images and media (a fetch of one is a connection).
  const loads = (url) => new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(true);
    image.onerror = () => resolve(false);
    image.src = url;
  });
  await t.check('an asset address outside the scope is refused', async () => {
    t.equal(await loads('asset://localhost/' + encodeURIComponent(t.params.outside)), false);
  });

  await t.check('an asset address inside the scope is served', async () => {
    t.equal(await loads(await t.invoke('file_url', {location: 'internal', name: 'pixel.png'})), true);
  });
}
