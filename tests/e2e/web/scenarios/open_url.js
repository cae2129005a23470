// open_url runs the host's URL launcher with the https address as its last argument, refuses any
// other address, and passes the launcher's failure through.
export default async function (t) {
  const opened = async () => {
    const bytes = await t.invoke('part_read', {location: 'internal', name: 'opened-urls', offset: 0, length: 1 << 16});
    return new TextDecoder().decode(bytes).split('\n').filter((line) => line);
  };
  await t.check('an https address is handed to the launcher unchanged', async () => {
    t.equal(await t.invoke('open_url', {url: 'https://example.test/a b?c=1#d'}), null);
    t.equal(await opened(), ['https://example.test/a b?c=1#d']);
  });
  await t.check('other addresses are refused and never launched', async () => {
    for (const url of ['http://example.test/', 'HTTPS://example.test/', 'mailto:a@example.test', 'file:///etc/passwd']) {
      t.equal(await t.rejection(t.invoke('open_url', {url})), 'refused: only https URLs are opened', url);
    }
    t.equal((await opened()).length, 1, 'launches');
  });
  await t.check("the launcher's failure reaches the page without a code", async () => {
    const text = await t.rejection(t.invoke('open_url', {url: 'https://fail.example.test/'}));
    if (!text.startsWith('Launcher ') || !text.endsWith(' failed with exit status: 3')) throw new Error(text);
  });
}
