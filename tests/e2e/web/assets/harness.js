// The end-to-end harness page: reads which scenario to run from the data folder (written there
// by run_app.py), runs web/scenarios/NAME.js, writes one JSON line per check into the data
// folder and reports its start with `started`, which ends the application in smoke mode.
//
// A scenario module's default export is an async function of the harness `t`:
//   t.check(name, async () => {...}, {seconds})   one named check; a throw, or no end within
//                                      `seconds` (30 unless given), fails it
//   t.invoke(command, args, headers)   a command call through the page's IPC global
//   t.rejection(promise)               the text a call was rejected with (fails if it answered)
//   t.equal(actual, expected, what)    throws unless the two are the same (compared as JSON)
//   await t.listen(event)              the event's payloads as they come: `.payloads` (a list)
//                                      and `.until(test)`, a promise that resolves once `test()`
//                                      holds
//   t.params                           what the scenario's fixture handed to the page, and
//                                      `run`: 1, or 2 in the run after a --restart
//   t.query                            the page's query (URLSearchParams)
//   t.leave(url)                       keeps the results so far and navigates the window; the
//                                      harness runs the scenario again when the page comes back
//   t.report()                         writes the checks so far into the report, which the
//                                      harness goes on appending to
//   t.reportAndStay(name)              writes the report so far, then the file `name` into the
//                                      internal folder, and never calls `started`: the run ends
//                                      otherwise (a quit)
//
// The report is appended to, never replaced: after an update the new version's page adds its
// checks to those of the version before it.
const ipc = window.__SHELL_IPC__;
const KEPT = 'tavex.e2e.results';
const results = JSON.parse(sessionStorage.getItem(KEPT) || '[]');
sessionStorage.removeItem(KEPT);

function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: no end within ${ms} ms`)), ms); });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const t = {
  params: {},
  query: new URLSearchParams(location.search),
  invoke(command, args, headers) {
    return ipc.invoke(command, args, headers ? {headers} : undefined);
  },
  async listen(event) {
    const payloads = [];
    let notify = () => {};
    await ipc.listen(event, (received) => {
      payloads.push(received.payload);
      notify();
    });
    const until = (test) => new Promise((resolve) => {
      notify = () => { if (test()) resolve(); };
      notify();
    });
    return {payloads, until};
  },
  async rejection(promise) {
    try {
      const answer = await promise;
      throw new Error(`answered ${JSON.stringify(answer)} instead of a rejection`);
    } catch (error) {
      if (typeof error === 'string') return error;
      throw error;
    }
  },
  equal(actual, expected, what = 'value') {
    const a = JSON.stringify(actual), e = JSON.stringify(expected);
    if (a !== e) throw new Error(`${what}: ${a}, expected ${e}`);
  },
  async check(name, body, {seconds = 30} = {}) {
    try {
      await within(Promise.resolve().then(body), seconds * 1000, name);
      results.push({name, ok: true});
    } catch (error) {
      results.push({name, ok: false, detail: String(error && error.message ? error.message : error)});
    }
  },
  report() {
    return writeReport();
  },
  async reportAndStay(name) {
    await writeReport();
    await ipc.invoke('part_write', new TextEncoder().encode('ready'), {headers: {location: 'internal', name, offset: '0'}});
    return new Promise(() => {});
  },
  leave(url) {
    sessionStorage.setItem(KEPT, JSON.stringify(results));
    location.href = url;
    return new Promise(() => {});
  },
};

let reported = 0;
async function writeReport() {
  const REPORT = 'e2e-report.json';
  let before = '';
  try {
    before = new TextDecoder().decode(await ipc.invoke('part_read', {location: 'internal', name: REPORT, offset: 0, length: 1 << 20}));
  } catch {
    // No report yet.
  }
  const lines = results.slice(reported).map((result) => JSON.stringify(result) + '\n').join('');
  reported = results.length;
  await ipc.invoke('part_write', new TextEncoder().encode(before + lines),
                   {headers: {location: 'internal', name: REPORT, offset: '0'}});
}

async function report() {
  await writeReport();
  await ipc.invoke('started');
}

// In a frame (a foreign page framing the application's page) the harness runs nothing: it tells
// the page around it which of the shell's globals it sees.
if (window.parent !== window) {
  window.parent.postMessage(['__SHELL_IPC__', '__SHELL_IPC_EXTENSION__'].filter((name) => name in window), '*');
} else {
  try {
    const bytes = await ipc.invoke('part_read', {location: 'internal', name: 'e2e-scenario.json', offset: 0, length: 1 << 20});
    const scenario = JSON.parse(new TextDecoder().decode(bytes));
    t.params = scenario.params || {};
    const module = await import(`/scenarios/${scenario.name}.js`);
    await module.default(t);
  } catch (error) {
    results.push({name: 'harness', ok: false, detail: String(error && error.stack ? error.stack : error)});
  }
  await report();
}
