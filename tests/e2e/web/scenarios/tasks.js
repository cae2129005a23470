// Task commands answer from the task runtime's threads and their events come from there too:
// both must reach the page through the main loop, also with two tasks running at once.
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');

export default async function (t) {
  const events = [];
  await window.__SHELL_IPC__.listen('hash://progress', (event) => events.push(event.payload));
  const files = {};
  for (const [name, size] of [['three.bin', 3 << 20], ['one.bin', (1 << 20) + 7]]) {
    files[name] = new Uint8Array(size).map((_, i) => (i * 31 + size) & 255);
    await t.invoke('part_write', files[name], {location: 'internal', name, offset: '0'});
  }

  await t.check('two task calls at once each answer their own digest', async () => {
    const names = Object.keys(files);
    const answers = await Promise.all(names.map((name) => t.invoke('file_hash', {location: 'internal', name})));
    const expected = await Promise.all(names.map(async (name) => hex(await crypto.subtle.digest('SHA-256', files[name]))));
    t.equal(answers, expected);
  });

  await t.check("each task's progress events reach the page, the last at the file's size", async () => {
    for (let waited = 0; waited < 3000 && events.filter((e) => e.bytes === e.size).length < 2; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    for (const [name, bytes] of Object.entries(files)) {
      const last = events.filter((e) => e.name === name).pop();
      t.equal(last, {name, bytes: bytes.length, size: bytes.length}, name);
    }
  });

  await t.check('a task call for a missing file answers null', async () => {
    t.equal(await t.invoke('file_hash', {location: 'internal', name: 'missing.bin'}), null);
  });
}
