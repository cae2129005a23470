// The page's own storage (local storage and IndexedDB) outlives each run, also a quit that comes
// right after a write, and also when the executable runs under another name: the web view keys it
// on the application's identifier. Each run but the last writes a fresh record of each kind and is
// quit at once; each run after the first finds what the run before it wrote, the last one started
// through a link of another name.
const KEY = 'tavex.e2e.server';

function database() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('tavex-e2e', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('records');
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function done(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function transaction(mode, body) {
  const db = await database();
  const tx = db.transaction('records', mode);
  const result = await done(body(tx.objectStore('records')));
  await new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  db.close();
  return result;
}

const server = (run) => `https://media-${run}.example.test`;
const film = (run) => ({title: `offline film ${run}`});

export default async function (t) {
  const {run, runs} = t.params;
  if (run > 1) {
    const who = run === runs ? 'a renamed executable' : `run ${run}`;
    await t.check(`${who} finds the local storage item of the quit before`,
                  () => t.equal(localStorage.getItem(KEY), server(run - 1)));
    await t.check(`${who} finds the IndexedDB record of the quit before`, async () => {
      t.equal(await transaction('readonly', (store) => store.get('film')), film(run - 1));
    });
  }
  if (run === runs) return;
  await t.check(`run ${run} stores a local storage item and an IndexedDB record`, async () => {
    await transaction('readwrite', (store) => store.put(film(run), 'film'));
    localStorage.setItem(KEY, server(run));
    t.equal(localStorage.getItem(KEY), server(run));
  });
  // run_app.py quits the application as soon as the report is written.
  await t.reportAndStay('e2e-quit');
}
