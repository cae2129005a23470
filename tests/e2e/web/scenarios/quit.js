// The way back to a hidden window and the way out. The first run starts a download, the close
// guard hides the window, a second start without a link shows it again, and Ctrl+Q ends the
// application with 0 although the download still runs. The next run finds the job saved and
// resumes it from where the file ends.
export default async function (t) {
  const {payloads: events, until} = await t.listen('download://event');
  const visibility = (state) => new Promise((resolve) => {
    const seen = () => { if (document.visibilityState === state) resolve(); };
    document.addEventListener('visibilitychange', seen);
    seen();
  });
  const signal = (name) => t.invoke('part_write', new TextEncoder().encode('ready'), {location: 'internal', name, offset: '0'});

  if (t.params.run === 1) {
    await t.check('a download of a saved server runs', async () => {
      await t.invoke('server_save', {id: 'e2e', url: t.params.origin, name: 'E2E'});
      await t.invoke('download_start', {job: {key: 'film', location: 'internal', name: 'film.bin', url: t.params.url, offset: 0}});
      await until(() => events.some((e) => e.kind === 'progress' && e.stored > 0));
    });
    // run_app.py closes the window once this file exists, and starts Tavex again once the next does.
    await signal('e2e-ready');
    await t.check('the close request hides the window', () => visibility('hidden'), {seconds: 15});
    await signal('e2e-hidden');
    await t.check('a second start without a link shows the hidden window', () => visibility('visible'), {seconds: 30});
    t.equal(events.filter((e) => e.kind !== 'progress'), [], 'events before the quit');
    // run_app.py presses Ctrl+Q once the report is written.
    await t.reportAndStay('e2e-quit');
  }
  await t.check('the next start resumes the saved job from the end of its file', async () => {
    const jobs = await t.invoke('download_resume_all');
    t.equal(jobs.map((job) => job.key), ['film'], 'saved jobs');
    const offset = await t.invoke('file_len', {location: 'internal', name: 'film.bin'});
    if (!(offset > 0 && offset < t.params.size)) throw new Error(`the file holds ${offset} bytes`);
    await t.invoke('download_start', {job: {...jobs[0], offset}});
    await until(() => events.some((e) => e.kind !== 'progress'));
    t.equal(events.filter((e) => e.kind !== 'progress'), [{kind: 'done', key: 'film', stored: t.params.size, size: t.params.size}]);
  }, {seconds: 45});
}
