// A close request while a download runs hides the window instead of closing it: the application
// and its page go on running, and the download completes with the window hidden.
export default async function (t) {
  const {payloads: events, until} = await t.listen('download://event');
  const hidden = new Promise((resolve) => {
    document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') resolve(); });
  });

  await t.check('a download of a saved server runs', async () => {
    await t.invoke('server_save', {id: 'e2e', url: t.params.origin, name: 'E2E'});
    await t.invoke('download_start', {job: {key: 'film', location: 'internal', name: 'film.bin', url: t.params.url, offset: 0}});
    await until(() => events.some((e) => e.kind === 'progress' && e.stored > 0));
  });
  // run_app.py asks the window to close once this file exists.
  await t.invoke('part_write', new TextEncoder().encode('ready'), {location: 'internal', name: 'e2e-ready', offset: '0'});
  await t.check('the close request hides the window', () => hidden, {seconds: 15});
  await t.check('the download completes while the window is hidden', async () => {
    await until(() => events.some((e) => e.kind !== 'progress'));
    const last = events[events.length - 1];
    t.equal(last, {kind: 'done', key: 'film', stored: t.params.size, size: t.params.size});
    t.equal(document.visibilityState, 'hidden', 'visibility');
  }, {seconds: 45});
}
