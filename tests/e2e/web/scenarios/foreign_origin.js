// A page of another origin in the application's own window cannot call the shell: its calls,
// with or without the page's IPC global and with no Origin header at all, are refused and have
// no effect, and it gets no global of the web extension; neither does the application's own page
// in a frame of it. The foreign page is a stored file shown through the asset scheme; it reports
// back by navigating to the test page with what it saw.
const FOREIGN = `<!doctype html><meta charset="utf-8"><script>
(async () => {
  const seen = [];
  seen.push('extension ' + typeof window.__SHELL_IPC_EXTENSION__);
  const framed = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), {once: true}));
  const frame = document.createElement('iframe');
  frame.src = 'app://localhost/index.html?framed';
  document.documentElement.append(frame);
  seen.push('framed page sees ' + JSON.stringify(await Promise.race([framed, new Promise((r) => setTimeout(() => r('nothing'), 10000))])));
  const raw = {location: 'internal', name: 'foreign-made', offset: '0'};
  try { await window.__SHELL_IPC__.invoke('part_write', new Uint8Array([1]), {headers: raw}); seen.push('answered'); }
  catch (e) { seen.push('rejected'); }
  try {
    const r = await fetch('ipc://localhost/part_write', {method: 'POST', body: 'x',
      headers: {...raw, name: 'foreign-cors', 'Content-Type': 'application/octet-stream'}});
    seen.push('status ' + r.status);
  } catch (e) { seen.push('failed'); }
  try { await fetch('ipc://localhost/part_write', {method: 'POST', mode: 'no-cors', body: 'x'}); } catch (e) {}
  location.href = 'app://localhost/index.html?foreign=' + encodeURIComponent(JSON.stringify(seen));
})();
</script>`;

export default async function (t) {
  if (!t.query.has('foreign')) {
    await t.invoke('part_write', new TextEncoder().encode(FOREIGN), {location: 'internal', name: 'foreign.html', offset: '0'});
    return t.leave(await t.invoke('file_url', {location: 'internal', name: 'foreign.html'}));
  }
  await t.check('calls from another origin are refused', () => {
    t.equal(JSON.parse(t.query.get('foreign')), ['extension undefined', 'framed page sees []', 'rejected', 'failed']);
  });
  await t.check('refused calls had no effect', async () => {
    for (const name of ['foreign-made', 'foreign-cors']) t.equal(await t.invoke('file_len', {location: 'internal', name}), null, name);
  });
  await t.check('the application page can call again after coming back', async () => {
    t.equal((await t.invoke('app_info')).version, '1.3.0');
  });
}
