// open_url runs the host's URL launcher with the https address as its last argument, refuses any
// other address, and passes the launcher's failure through. A launcher that runs the browser in
// the foreground holds up neither the window nor other calls; the answer follows its end. The
// launcher gets the environment that the shell was started with, and SIGPIPE at its default.
export default async function (t) {
  const read = async (name) => {
    const bytes = await t.invoke('part_read', {location: 'internal', name, offset: 0, length: 1 << 16});
    return new TextDecoder().decode(bytes).split('\n').filter((line) => line);
  };
  const opened = () => read('opened-urls');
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
  await t.check('a browser in the foreground holds up neither the window nor other calls', async () => {
    let answered = false;
    const answer = t.invoke('open_url', {url: 'https://foreground.example.test/'}).finally(() => { answered = true; });
    while ((await opened()).length < 3) await new Promise((resolve) => setTimeout(resolve, 50));
    t.equal((await t.invoke('app_info')).version, '1.3.0', 'app_info while the browser runs');
    t.equal(await t.invoke('file_len', {location: 'internal', name: 'browser-closed'}), null, 'file_len');
    t.equal(answered, false, 'answered before the browser ended');
    await t.invoke('part_write', new TextEncoder().encode('closed'), {location: 'internal', name: 'browser-closed', offset: '0'});
    t.equal(await answer, null);
  });
  await t.check('the launcher gets the start environment and SIGPIPE at its default', async () => {
    const lines = await read('launched-with');
    const names = lines.filter((line) => !line.startsWith('SigIgn:'));
    if (!names.includes('XDG_DATA_HOME')) throw new Error(`XDG_DATA_HOME is missing: ${names}`);
    for (const name of ['GST_PLUGIN_PATH', 'WEBKIT_GST_ALLOWED_URI_PROTOCOLS', 'TAVEX_ASSET_BROKER']) {
      if (names.includes(name)) throw new Error(`${name} reached the launcher`);
    }
    // SIGPIPE is signal 13: bit 12 of the mask, within its last four hex digits.
    const mask = lines.find((line) => line.startsWith('SigIgn:')).split(/\s+/)[1];
    t.equal(parseInt(mask.slice(-4), 16) & 0x1000, 0, `SIGPIPE ignored (SigIgn ${mask})`);
  });
}
