// The page's own storage (local storage and IndexedDB) outlives the run, also when the executable
// runs under another name: the web view keys it on the application's identifier. The first run
// writes a record of each kind; the second, started through a link of another name, reads them.
const KEY = 'tavex.e2e.server';
const VALUE = 'https://media.example.test';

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

export default async function (t) {
  if (t.params.run === 1) {
    await t.check('the page stores a local storage item and an IndexedDB record', async () => {
      localStorage.setItem(KEY, VALUE);
      await transaction('readwrite', (store) => store.put({title: 'offline film'}, 'film'));
      t.equal(localStorage.getItem(KEY), VALUE);
      // WebKit's network process writes local storage to disk a moment later, and the run's end
      // does not wait for it.
      await new Promise((resolve) => setTimeout(resolve, 3000));
    });
    return;
  }
  await t.check('a renamed executable finds the local storage item', () => t.equal(localStorage.getItem(KEY), VALUE));
  await t.check('a renamed executable finds the IndexedDB record', async () => {
    t.equal(await transaction('readonly', (store) => store.get('film')), {title: 'offline film'});
  });
}
