// The update check and the verified update download through the real window: the feed on the
// build's loopback registry offers 1.4.0; the archive comes from nginx, whose access log the page
// reads from the internal storage folder to count the requests.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export default async function (t) {
  const {update, install, published} = t.params;
  const events = [];
  await window.__SHELL_IPC__.listen('update://progress', (event) => events.push(event.payload));
  const finished = async (count) => {
    for (let waited = 0; waited < 10000 && events.filter((e) => e.bytes === e.size).length < count; waited += 50) await wait(50);
    t.equal(events.filter((e) => e.bytes === e.size).length, count, 'progress events at the size');
  };
  const requests = async () => {
    const log = new TextDecoder().decode(await t.invoke('part_read', {location: 'internal', name: t.params.log, offset: 0, length: 1 << 20}));
    return log.split('\n').filter((line) => line.includes(`"GET /${update.asset} `)).length;
  };

  await t.check('update_download before any check is refused', async () => {
    t.equal(await t.rejection(t.invoke('update_download')), 'refused: no update was checked');
  });

  await t.check('update_check answers the signed candidate', async () => {
    const answer = await t.invoke('update_check');
    t.equal(answer, {
      candidate: {version: '1.4.0', channel: 'stable', published, min_os: '15.0', install, update, manifest_published: published},
      in_place: t.params.in_place,
      reason: null,
    });
  });

  await t.check('update_download fetches the archive with progress up to its size', async () => {
    t.equal(await t.invoke('update_download'), null);
    await finished(1);
    let previous = 0;
    for (const event of events) {
      t.equal([event.version, event.size], ['1.4.0', update.size], 'event');
      if (event.bytes < previous) throw new Error(`progress went back from ${previous} to ${event.bytes}`);
      previous = event.bytes;
    }
    t.equal(await requests(), 1, 'requests for the archive');
  });

  await t.check('a second update_download takes the verified file without a request', async () => {
    const before = events.length;
    t.equal(await t.invoke('update_download'), null);
    await finished(2);
    t.equal(events.slice(before), [{version: '1.4.0', bytes: update.size, size: update.size}]);
    t.equal(await requests(), 1, 'requests for the archive');
  });
}
