// The stored-file benchmark's page (run by bench/part_io.py, not by CTest): 1 GiB written with
// part_write and read back with part_read in 8 MiB pieces through the real IPC. Each piece
// carries its index in its first bytes, which the read checks, so no piece is skipped or
// misplaced. Each phase's time, start and end are reported as the names of checks, which
// run_app.py prints.
const PIECE = 8 << 20;
const TOTAL = 1 << 30;

export default async function (t) {
  const piece = new Uint8Array(PIECE).map((_, i) => (i * 31) & 255);
  const tag = new DataView(piece.buffer);
  const where = {location: 'internal', name: 'bench.tavex'};

  // Milliseconds since the epoch, by which the benchmark finds each phase in its memory samples.
  const now = () => performance.timeOrigin + performance.now();

  let started = now();
  for (let offset = 0; offset < TOTAL; offset += PIECE) {
    tag.setUint32(0, offset / PIECE);
    await t.invoke('part_write', piece.buffer, {...where, offset: String(offset)});
  }
  const write = {from: started, to: now()};

  started = now();
  let misplaced = 0;
  for (let offset = 0; offset < TOTAL; offset += PIECE) {
    const back = await t.invoke('part_read', {...where, offset, length: PIECE});
    if (back.byteLength !== PIECE || new DataView(back).getUint32(0) !== offset / PIECE) misplaced += 1;
  }
  const read = {from: started, to: now()};

  const phase = (name, {from, to}) =>
    `${name} ${TOTAL} bytes in ${(to - from).toFixed(1)} ms from ${from.toFixed(1)} to ${to.toFixed(1)}`;
  await t.check(phase('write', write), async () => {});
  await t.check(phase('read', read), async () => t.equal(misplaced, 0, 'misplaced pieces'));
}
