// The update applied through the real window, driven by run_update.py: the 1.3.0 page checks,
// downloads and applies 1.4.0 from the build's feed; the page of the version it launched learns
// from `t.params.outcome` whether to confirm its start or never to. After a roll-back the 1.3.0
// page checks what it was told and what the next check answers.
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const forever = () => new Promise(() => {});

async function signal(t, name) {
  await t.invoke('part_write', new TextEncoder().encode('ready'), {location: 'internal', name, offset: '0'});
}

async function installed(t) {
  const {update, published, outcome, reason} = t.params;
  const progress = await t.listen('update://progress');
  const undone = await t.listen('update://undone');

  await t.check('update_check offers 1.4.0 in place', async () => {
    const answer = await t.invoke('update_check');
    t.equal([answer.candidate.version, answer.candidate.update, answer.in_place], ['1.4.0', update, true]);
  });
  await t.check('update_download fetches the packed bundle', async () => {
    t.equal(await t.invoke('update_download'), null);
    await progress.until(() => progress.payloads.some((event) => event.bytes === update.size));
  }, {seconds: 60});
  await t.check('update_apply answers at once', async () => {
    await signal(t, 'e2e-applying');
    t.equal(await t.invoke('update_apply'), null);
  });
  // After a confirmed start this process ends while the new version's page goes on.
  await t.report();
  if (outcome === 'confirmed') return forever();

  await t.check('update://undone tells the version and why', async () => {
    await undone.until(() => undone.payloads.length > 0);
    t.equal(undone.payloads, [{version: '1.4.0', reason}]);
  }, {seconds: 90});
  await t.check('the window is shown again', async () => {
    for (let waited = 0; waited < 5000 && document.visibilityState !== 'visible'; waited += 50) await wait(50);
    t.equal(document.visibilityState, 'visible');
  });
  await t.check('the next check against the same manifest skips the failed version', async () => {
    const answer = await t.invoke('update_check');
    t.equal(answer, {candidate: null, in_place: true, reason: 'newest'});
    t.equal(published.length > 0, true, 'manifest time');
  });
  await t.check('update_apply has nothing left to apply', async () => {
    t.equal(await t.rejection(t.invoke('update_apply')), 'refused: the update is not downloaded');
  });
  return t.reportAndStay('e2e-done');
}

async function launched(t) {
  const {outcome} = t.params;
  await t.check('the new version runs from the bundle at 1.4.0', async () => {
    const info = await t.invoke('app_info');
    t.equal(info.version, '1.4.0');
  });
  if (outcome === 'alone') return;
  if (outcome === 'silent') return t.reportAndStay('e2e-silent');

  const links = await t.listen('auth://return');
  await t.report();
  await t.invoke('started');
  await signal(t, 'e2e-ready');
  await t.check('a return link of a second start reaches the new version', async () => {
    await links.until(() => links.payloads.length > 0);
    t.equal(links.payloads, ['provider=e2e&code=next']);
    t.equal(document.visibilityState, 'visible', 'visibility');
  }, {seconds: 90});
  return t.reportAndStay('e2e-done');
}

export default async function (t) {
  const info = await t.invoke('app_info');
  return info.version === '1.3.0' ? installed(t) : launched(t);
}
