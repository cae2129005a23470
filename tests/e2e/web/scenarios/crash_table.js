// One start of a bundle in crash_table.py's rows: the page checks which version runs, and when
// `t.params.hold` names a file, writes e2e-held and waits until the driver has written that file
// before the start is reported, so that the driver can stop or kill the supervising process while
// the start is not yet confirmed. A file that never comes holds the start for good.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export default async function (t) {
  await t.check('the bundle runs the version the row expects', async () => {
    t.equal((await t.invoke('app_info')).version, t.params.version, 'app_info');
  });
  if (!t.params.hold) return;
  await t.invoke('part_write', new TextEncoder().encode('held'), {location: 'internal', name: 'e2e-held', offset: '0'});
  while (await t.invoke('file_len', {location: 'internal', name: t.params.hold}) === null) await sleep(50);
}
