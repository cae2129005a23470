// Command calls through the real IPC: JSON and raw bodies both ways, and the rejection texts of
// the dispatcher and of the framework's own commands.
export default async function (t) {
  await t.check('app_info answers the built-in record', async () => {
    const info = await t.invoke('app_info');
    t.equal([info.version, info.platform, info.deployment_target], ['1.3.0', 'macos-arm64', '15.0']);
    t.equal(Object.keys(info), ['version', 'release', 'build', 'client', 'deployment_target', 'data_dir', 'channel',
                                'dev', 'platform'], 'keys');
  });

  await t.check('an unknown or differently written name is rejected naming it', async () => {
    t.equal(await t.rejection(t.invoke('no_such_command')), 'command no_such_command not found');
    t.equal(await t.rejection(t.invoke('App_info')), 'command App_info not found');
    t.equal(await t.rejection(t.invoke('app_info ')), 'command app_info  not found');
  });

  await t.check('a framework command outside the grant is refused naming it', async () => {
    t.equal(await t.rejection(t.invoke('plugin:window|close')), 'plugin:window|close not allowed');
    t.equal(await t.rejection(t.invoke('plugin:dialog|message', {message: 'x'})), 'plugin:dialog|message not allowed');
  });

  await t.check('event listen and unlisten are granted', async () => {
    const unlisten = await window.__SHELL_IPC__.listen('download://event', () => {});
    await unlisten();
  });

  await t.check('a missing argument is rejected with the reader text', async () => {
    t.equal(await t.rejection(t.invoke('open_url', {})), 'command open_url missing required key url');
  });

  // Every byte value, and a view into the middle of a larger buffer, as raw bodies.
  const all = new Uint8Array(256).map((_, i) => i);
  await t.check('raw bytes go to the shell and come back unchanged', async () => {
    const headers = {location: 'internal', name: 'bytes.bin', offset: '0'};
    await t.invoke('part_write', all.buffer, headers);
    const framed = new Uint8Array(300);
    framed.set(all.subarray(0, 10), 100);
    await t.invoke('part_write', new Blob([framed.subarray(100, 110)]), {...headers, offset: '256'});
    const back = new Uint8Array(await t.invoke('part_read', {location: 'internal', name: 'bytes.bin', offset: 0, length: 1000}));
    t.equal(Array.from(back), [...all, ...all.subarray(0, 10)]);
  });

  await t.check('a raw-body command with a JSON body is refused', async () => {
    t.equal(await t.rejection(t.invoke('part_write', {}, {location: 'internal', name: 'x', offset: '0'})),
            'refused: the body must be raw bytes');
  });

  await t.check('a body of 8 MiB arrives whole', async () => {
    const big = new Uint8Array(8 << 20).map((_, i) => (i * 7) & 255);
    await t.invoke('part_write', big, {location: 'internal', name: 'big.bin', offset: '0'});
    const back = new Uint8Array(await t.invoke('part_read', {location: 'internal', name: 'big.bin', offset: 0, length: 8 << 20}));
    t.equal(back.length, big.length, 'length');
    if (!back.every((byte, i) => byte === big[i])) throw new Error('the bytes differ');
  });

  await t.check('a body over 64 MiB is refused and nothing is written', async () => {
    const over = new Uint8Array((64 << 20) + 1);
    t.equal(await t.rejection(t.invoke('part_write', over, {location: 'internal', name: 'over.bin', offset: '0'})),
            'refused: refused: the request body is over 67108864 bytes');
    t.equal(await t.invoke('file_len', {location: 'internal', name: 'over.bin'}), null);
  });

  // A no-cors POST carries no Origin header. It comes from our own web view showing our own page,
  // so the Origin rule alone stands between it and the shell.
  await t.check('a call of our own page without an Origin header is refused and has no effect', async () => {
    const body = JSON.stringify({id: 'no-origin', url: 'https://no-origin.example', name: 'No Origin'});
    await fetch('ipc://localhost/server_save', {method: 'POST', mode: 'no-cors', body}).catch(() => {});
    const servers = await t.invoke('servers_list');
    t.equal(servers.filter((server) => server.id === 'no-origin'), []);
  });
}
