// Files dropped on the window. A drop that the page does not take would navigate the main frame
// to the file's address and lose the page: the web view refuses that navigation, and the page
// stays. A page that takes drops still receives them.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export default async function (t) {
  const here = location.href;
  // run_app.py drops a file once the page writes e2e-drop-N, and then writes e2e-dropped-N.
  const drop = async (index) => {
    await t.invoke('part_write', new TextEncoder().encode('ready'), {location: 'internal', name: `e2e-drop-${index}`, offset: '0'});
    while (await t.invoke('file_len', {location: 'internal', name: `e2e-dropped-${index}`}) === null) await sleep(50);
  };

  await t.check('a drop that the page does not take leaves the page where it is', async () => {
    await drop(0);
    // Long enough for a navigation that the drop started to have replaced the page.
    await sleep(1500);
    t.equal(location.href, here, 'address');
    t.equal((await t.invoke('app_info')).version, '1.3.0', 'app_info');
  });
  await t.check('a page that takes drops receives the drop', async () => {
    document.addEventListener('dragover', (event) => event.preventDefault());
    const received = new Promise((resolve) => {
      document.addEventListener('drop', (event) => {
        event.preventDefault();
        resolve(event.dataTransfer.types);
      });
    });
    await drop(1);
    const types = await received;
    if (!types.includes('text/uri-list')) throw new Error(`the drop carried ${JSON.stringify(types)}`);
    t.equal(location.href, here, 'address');
  });
}
