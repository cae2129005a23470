// One start of a bundle in crash_table.py's rows. With `t.params.apply`, the 1.3.0 page checks,
// downloads and applies 1.4.0 from the build's feed and then waits to be ended: the driver kills
// it at the row's point. Any other page checks which version runs, and when `t.params.hold`
// names a file, writes e2e-held and waits until the driver has written that file before its start
// is reported, so that the driver can stop or kill the supervising process while the start is not
// yet confirmed. A file that never comes holds the start for good.
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function apply(t) {
  const progress = await t.listen('update://progress');
  await t.check('1.3.0 checks, downloads and applies 1.4.0', async () => {
    const answer = await t.invoke('update_check');
    t.equal([answer.candidate.version, answer.in_place], ['1.4.0', true], 'update_check');
    t.equal(await t.invoke('update_download'), null, 'update_download');
    await progress.until(() => progress.payloads.some((event) => event.bytes === t.params.update.size));
    t.equal(await t.invoke('update_apply'), null, 'update_apply');
  }, {seconds: 90});
  await t.report();
  return new Promise(() => {});
}

export default async function (t) {
  const {version} = await t.invoke('app_info');
  if (t.params.apply && version === '1.3.0') return apply(t);
  await t.check('the bundle runs the version the row expects', () => t.equal(version, t.params.version, 'app_info'));
  if (!t.params.hold) return;
  await t.invoke('part_write', new TextEncoder().encode('held'), {location: 'internal', name: 'e2e-held', offset: '0'});
  while (await t.invoke('file_len', {location: 'internal', name: t.params.hold}) === null) await sleep(50);
}
