// A second start with return links hands them to the running application over the session bus;
// each accepted link reaches the page as auth://return, in order, and a rejected one does not.
// A link's scheme counts in lower case, however it was typed.
export default async function (t) {
  const received = [];
  let arrived;
  const both = new Promise((resolve) => { arrived = resolve; });
  await window.__SHELL_IPC__.listen('auth://return', (event) => {
    received.push(event.payload);
    if (received.length === 3) arrived();
  });
  // run_app.py starts the second instance once this file exists.
  await t.invoke('part_write', new TextEncoder().encode('ready'), {location: 'internal', name: 'e2e-ready', offset: '0'});
  await t.check('the accepted links of a second start reach the page in order', async () => {
    await both;
    t.equal(received, ['provider=example&code=abc', 'provider=a=b', 'provider=typed']);
  }, {seconds: 90});
  await t.check('the window is visible after a return link', () => t.equal(document.visibilityState, 'visible'));
}
