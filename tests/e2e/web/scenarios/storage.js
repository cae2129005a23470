// Stored files through the real IPC and the asset protocol, on the transport that the build has
// (run_app.py's --file names it in e2e-transport): large files in 8 MiB pieces, ranges of them, files
// loaded from their file_url (served inside folders granted at start and by storage_add, and no
// longer after storage_forget), a stored clip that plays and seeks, and the write failures the page meets.
// The page's policy admits asset addresses for images and media only (not for fetch), so the
// scheme is reached through image and video elements, as the web client reaches it.

const PIECE = 8 << 20;
// A full piece and a short last one: enough to cross a piece boundary both ways, and small
// enough for a check's time limit on a busy machine.
const SIZE = PIECE + 1000;

// The asset address of a path, encoded as file_url encodes it.
function assetUrl(path) {
  const keep = /[A-Za-z0-9\-._~]/;
  let url = 'asset://localhost/';
  for (const byte of new TextEncoder().encode(path)) {
    const c = String.fromCharCode(byte);
    url += byte < 128 && keep.test(c) ? c : '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return url;
}

// 'load' or 'error'; a query makes each load a request of its own (the asset scheme ignores it).
let loads = 0;
function loadImage(url) {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('load');
    img.onerror = () => resolve('error');
    img.src = `${url}?load=${++loads}`;
  });
}

function once(target, ...names) {
  return new Promise((resolve) => {
    for (const name of names) target.addEventListener(name, () => resolve(name), {once: true});
  });
}

function mediaOutcome(video) {
  return once(video, 'loadedmetadata', 'error').then((name) => (name === 'error' ? `error ${video.error.code}` : name));
}

export default async function (t) {
  await t.check('the calls go through the transport that this build has', async () => {
    const named = await t.invoke('part_read', {location: 'internal', name: 'e2e-transport', offset: 0, length: 64});
    t.equal('__SHELL_IPC_EXTENSION__' in window ? 'extension' : 'scheme', new TextDecoder().decode(named));
  });

  const pattern = new Uint8Array(SIZE).map((_, i) => (i * 31 + (i >> 13)) & 255);

  await t.check('a file written in 8 MiB pieces reads back whole in 8 MiB pieces', async () => {
    for (let offset = 0; offset < SIZE; offset += PIECE) {
      const piece = pattern.subarray(offset, Math.min(offset + PIECE, SIZE));
      t.equal(await t.invoke('part_write', piece.slice().buffer,
                             {location: 'internal', name: 'large.tavex', offset: String(offset)}), null);
    }
    t.equal(await t.invoke('file_len', {location: 'internal', name: 'large.tavex'}), SIZE, 'file_len');
    const back = new Uint8Array(SIZE);
    let offset = 0;
    for (;;) {
      const bytes = new Uint8Array(await t.invoke('part_read', {location: 'internal', name: 'large.tavex', offset, length: PIECE}));
      if (bytes.length === 0) break;
      back.set(bytes, offset);
      offset += bytes.length;
    }
    t.equal(offset, SIZE, 'bytes read');
    if (!back.every((byte, i) => byte === pattern[i])) throw new Error('the bytes read differ from those written');
  });

  // Past 32 MiB of answers the extension collects the page's garbage before the next answer:
  // reads on both sides of those collections still answer every byte where it belongs.
  await t.check('reads of 48 MiB in all stay whole across the collections between them', async () => {
    for (let round = 0; round < 6; round++) {
      const bytes = new Uint8Array(await t.invoke('part_read', {location: 'internal', name: 'large.tavex', offset: 1000, length: PIECE}));
      t.equal(bytes.length, PIECE, `round ${round}: bytes read`);
      if (!bytes.every((byte, i) => byte === pattern[1000 + i])) throw new Error(`round ${round}: the bytes read differ`);
    }
  });

  await t.check('ranges read back byte for byte; empty and past-the-end ranges are no bytes', async () => {
    const where = {location: 'internal', name: 'large.tavex'};
    const cases = [
      [1234567, (3 << 20) + 7], [SIZE - 10, 100], [0, 1], [SIZE - 1, 1],
      [0, 0], [SIZE, 10], [SIZE + 5, PIECE], [Number.MAX_SAFE_INTEGER, 1],
    ];
    for (const [offset, length] of cases) {
      const bytes = new Uint8Array(await t.invoke('part_read', {...where, offset, length}));
      const expected = pattern.subarray(Math.min(offset, SIZE), Math.min(offset + length, SIZE));
      t.equal(bytes.length, expected.length, `length at ${offset}+${length}`);
      if (!bytes.every((byte, i) => byte === expected[i])) throw new Error(`the bytes at ${offset}+${length} differ`);
    }
    t.equal((await t.invoke('part_read', {location: 'internal', name: 'missing.tavex', offset: 0, length: 8})).byteLength,
            0, 'a missing file');
    t.equal(await t.rejection(t.invoke('part_read', {location: 'internal', name: 'a-folder.tavex', offset: 0, length: 8})),
            'io: Is a directory (os error 21)');
    t.equal(await t.rejection(t.invoke('part_read', {location: 'internal', name: 'large.tavex', offset: '0', length: 8})),
            'invalid args `offset` for command `part_read`: invalid type: string "0", expected u64');
  });

  await t.check('a file_url inside a granted folder loads through the asset scheme', async () => {
    const url = await t.invoke('file_url', {location: t.params.volume, name: 'pixel.tavex'});
    t.equal(url.startsWith('asset://localhost/%2F'), true, url);
    t.equal(await loadImage(url), 'load');
  });

  await t.check('storage_add grants the picked folder; a cancel answers null, a failing picker its own text', async () => {
    const answer = async (text) => {
      await t.invoke('part_remove', {location: 'internal', name: 'picked-folder'});
      if (text !== null) {
        await t.invoke('part_write', new TextEncoder().encode(text).buffer,
                       {location: 'internal', name: 'picked-folder', offset: '0'});
      }
    };
    await answer(t.params.picked);
    const added = await t.invoke('storage_add');
    t.equal([added.kind, added.label, added.removable, added.path, added.mounted],
            ['external', 'Media', true, `${t.params.picked}/Tavex`, true], 'entry');
    t.equal(/^disk:[0-9a-f]+$/.test(added.id), true, `id ${added.id}`);
    const pixel = await t.invoke('part_read', {location: t.params.volume, name: 'pixel.tavex', offset: 0, length: 1 << 16});
    await t.invoke('part_write', pixel, {location: added.id, name: 'pixel.tavex', offset: '0'});
    t.equal(await loadImage(await t.invoke('file_url', {location: added.id, name: 'pixel.tavex'})), 'load');

    await answer(null);
    t.equal(await t.invoke('storage_add'), null, 'cancelled');
    await answer('fail');
    t.equal(await t.rejection(t.invoke('storage_add')), 'the test picker could not hand back a folder');
    await answer(null);
  });

  await t.check('a forgotten location is refused at once', async () => {
    const url = await t.invoke('file_url', {location: t.params.volume, name: 'pixel.tavex'});
    t.equal(await t.invoke('storage_forget', {id: t.params.volume}), null);
    t.equal(await loadImage(url), 'error');
    const ids = (await t.invoke('storage_locations')).map((location) => location.id);
    t.equal(ids.includes(t.params.volume), false, 'still listed');
  });

  await t.check('a stored clip plays from its file_url, seeks to 3.5 s and plays on', async () => {
    const video = document.createElement('video');
    video.muted = true;
    document.body.append(video);
    video.src = await t.invoke('file_url', {location: 'internal', name: 'clip.tavex'});
    t.equal(await mediaOutcome(video), 'loadedmetadata');
    t.equal(Math.abs(video.duration - 5) < 0.2, true, `duration ${video.duration}`);
    await video.play();
    video.currentTime = 3.5;
    await once(video, 'seeked');
    t.equal(Math.abs(video.currentTime - 3.5) < 0.2, true, `after the seek ${video.currentTime}`);
    while (video.currentTime < 3.9 && !video.ended && !video.error) await once(video, 'timeupdate', 'ended', 'error');
    t.equal([video.error, video.paused && !video.ended], [null, false], 'error and paused');
    t.equal(video.currentTime > 3.8, true, `played on to ${video.currentTime}`);
    video.remove();
  });

  await t.check('the same clip outside every granted folder does not play', async () => {
    const video = document.createElement('video');
    video.muted = true;
    video.src = assetUrl(t.params.outside_clip);
    t.equal(await mediaOutcome(video), 'error 4');
  });

  await t.check('part_write with a JSON body and no headers is refused for the first header', async () => {
    t.equal(await t.rejection(t.invoke('part_write', {})), 'refused: missing header location');
  });

  if (t.params.full_volume) {
    await t.check('a write that meets a full volume is no_space', async () => {
      t.equal(await t.rejection(t.invoke('part_write', new Uint8Array(64 << 10).buffer,
                                         {location: t.params.full_volume, name: 'more.tavex', offset: '0'})),
              'no_space: no space left on the volume');
    });
  }
}
