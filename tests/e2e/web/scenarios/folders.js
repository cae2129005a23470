// Export and import through granted folders, as the page's offline shelf does it: a stored file
// is written into a folder the user granted for writing in the page's 8 MiB pieces (one
// whole-file write, then writes at the end), then imported back into storage with `adopt`,
// which verifies its SHA-256; the page watches the import's progress events. The picker leaves
// the window running, and the sync calls that come while it is open wait for it.
// The end-to-end build's folder picker shows nothing: it answers the folder named in the
// stored file "picked-folder", and an empty answer is a cancelled picker.

const PIECE = 8 << 20;
const SIZE = PIECE + 1000;  // one full piece and a short one: a whole-file write, then one at the end
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');

async function answerPicker(t, path) {
  await t.invoke('part_remove', {location: 'internal', name: 'picked-folder'});
  await t.invoke('part_write', new TextEncoder().encode(path).buffer,
                 {location: 'internal', name: 'picked-folder', offset: '0'});
}

export default async function (t) {
  const pattern = new Uint8Array(SIZE).map((_, i) => (i * 29 + (i >> 12)) & 255);
  const digest = hex(await crypto.subtle.digest('SHA-256', pattern));
  const {data_dir: dataDir} = await t.invoke('app_info');
  const adoptEvents = [];
  await window.__SHELL_IPC__.listen('adopt://progress', (event) => adoptEvents.push(event.payload));
  for (let offset = 0; offset < SIZE; offset += PIECE) {
    await t.invoke('part_write', pattern.slice(offset, Math.min(offset + PIECE, SIZE)).buffer,
                   {location: 'internal', name: 'stored.tavex', offset: String(offset)});
  }

  let writable, readable;
  await t.check('a cancelled picker answers null; a picked folder answers its grant', async () => {
    await answerPicker(t, '');
    t.equal(await t.invoke('pick_folder', {purpose: 'readwrite'}), null, 'cancelled');
    await answerPicker(t, dataDir);
    writable = await t.invoke('pick_folder', {purpose: 'readwrite'});
    t.equal(Object.keys(writable), ['token', 'name', 'free'], 'members');
    t.equal(/^folder-1-[0-9a-f]{1,16}$/.test(writable.token), true, `token ${writable.token}`);
    t.equal(writable.name, 'org.tavex.macos', 'name');
    t.equal(typeof writable.free, 'number', 'free');
    readable = await t.invoke('pick_folder', {purpose: 'read'});
    t.equal(readable.token.startsWith('folder-2-'), true, `token ${readable.token}`);
    t.equal(await t.rejection(t.invoke('pick_folder', {purpose: 'write'})), 'refused: purpose is read or readwrite');
  });

  await t.check('a stored file exports in 8 MiB pieces into new sub-folders', async () => {
    const path = 'Export/Show/ep1.mkv';
    for (let offset = 0; offset < SIZE; offset += PIECE) {
      const piece = await t.invoke('part_read', {location: 'internal', name: 'stored.tavex', offset, length: PIECE});
      const headers = {token: writable.token, path};
      if (offset > 0) headers.offset = String(offset);
      t.equal(await t.invoke('files_write', piece, headers), null, `piece at ${offset}`);
    }
    t.equal(await t.invoke('files_stat', {token: readable.token, path}), SIZE, 'files_stat');
    t.equal(await t.invoke('files_list', {token: readable.token, path: 'Export/Show'}), [{name: 'ep1.mkv', kind: 'file'}]);
    const tail = new Uint8Array(await t.invoke('files_read', {token: readable.token, path, offset: SIZE - 1500, length: PIECE}));
    t.equal(hex(tail), hex(pattern.subarray(SIZE - 1500)), 'the last bytes read back');
    t.equal(await t.rejection(t.invoke('files_write', new Uint8Array([1]).buffer, {token: readable.token, path: 'x'})),
            `refused: refused: folder ${readable.token} was granted for reading only`);
    t.equal(await t.rejection(t.invoke('files_write', new Uint8Array([1]).buffer, {token: writable.token, path, offset: '5'})),
            `refused: refused: ${path}: write at 5, but the file holds ${SIZE} bytes`);
  });

  await t.check('the export imports back with adopt and its progress reaches the page', async () => {
    t.equal(await t.invoke('adopt', {token: readable.token, path: 'Export/Show/ep1.mkv', location: 'internal',
                                     name: 'imported.tavex', sha256: digest.toUpperCase()}), null);
    t.equal(await t.invoke('file_hash', {location: 'internal', name: 'imported.tavex'}), digest, 'the copy');
    for (let waited = 0; waited < 3000 && !adoptEvents.some((e) => e.bytes === SIZE); waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    t.equal(adoptEvents.length > 0, true, 'some events');
    t.equal(adoptEvents.every((e, i) => e.key === 'imported.tavex' && e.size === SIZE &&
                                        (i === 0 || e.bytes > adoptEvents[i - 1].bytes)), true,
            `events ${JSON.stringify(adoptEvents)}`);
    t.equal(adoptEvents[adoptEvents.length - 1], {key: 'imported.tavex', bytes: SIZE, size: SIZE}, 'the closing event');
  });

  await t.check('an import whose digest differs is refused with the computed digest', async () => {
    const expected = '0'.repeat(64);
    const text = await t.rejection(t.invoke('adopt', {token: readable.token, path: 'Export/Show/ep1.mkv',
                                                      location: 'internal', name: 'imported.tavex', sha256: expected}));
    t.equal(text, `integrity: integrity: Export/Show/ep1.mkv: sha256 ${digest}, expected ${expected}`);
    t.equal(await t.invoke('file_len', {location: 'internal', name: 'imported.tavex'}), SIZE, 'the earlier copy stays');
    t.equal(await t.invoke('file_len', {location: 'internal', name: 'imported.tavex.adopting'}), null, 'no temporary file');
  });

  await t.check('the export folder is removed and a forgotten grant is refused', async () => {
    t.equal(await t.invoke('files_remove', {token: writable.token, path: 'Export'}), null);
    t.equal(await t.invoke('files_list', {token: readable.token, path: 'Export'}), [], 'gone');
    t.equal(await t.invoke('folder_forget', {token: writable.token}), null);
    t.equal(await t.rejection(t.invoke('files_stat', {token: writable.token, path: '.'})),
            `refused: refused: unknown folder ${writable.token}`);
  });
  await t.check('while the picker is open tasks answer, and later sync calls wait for its answer', async () => {
    await answerPicker(t, dataDir);
    await t.invoke('part_write', new TextEncoder().encode('hash me'), {location: 'internal', name: 'picker-hash.bin', offset: '0'});
    await t.invoke('part_write', new TextEncoder().encode('2'), {location: 'internal', name: 'picker-waits', offset: '0'});
    const order = [];
    const picked = t.invoke('pick_folder', {purpose: 'read'}).then(() => order.push('pick_folder'));
    const later = t.invoke('app_info').then(() => order.push('app_info'));
    await t.invoke('file_hash', {location: 'internal', name: 'picker-hash.bin'});
    order.push('file_hash');
    await Promise.all([picked, later]);
    t.equal(order, ['file_hash', 'pick_folder', 'app_info']);
    await t.invoke('part_remove', {location: 'internal', name: 'picker-waits'});
  });
}
