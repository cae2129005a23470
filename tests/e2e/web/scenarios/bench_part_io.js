// The stored-file benchmark's page (run by bench/part_io.py, not by CTest): 1 GiB written with
// part_write and read back with part_read in 8 MiB pieces through the real IPC. Each piece
// carries its index in its first bytes, which the read checks, so no piece is skipped or
// misplaced; the times are reported as the names of checks, which run_app.py prints.
const PIECE = 8 << 20;
const TOTAL = 1 << 30;

export default async function (t) {
  const piece = new Uint8Array(PIECE).map((_, i) => (i * 31) & 255);
  const tag = new DataView(piece.buffer);
  const where = {location: 'internal', name: 'bench.tavex'};

  let started = performance.now();
  for (let offset = 0; offset < TOTAL; offset += PIECE) {
    tag.setUint32(0, offset / PIECE);
    await t.invoke('part_write', piece.buffer, {...where, offset: String(offset)});
  }
  const written = performance.now() - started;

  started = performance.now();
  let misplaced = 0;
  for (let offset = 0; offset < TOTAL; offset += PIECE) {
    const back = await t.invoke('part_read', {...where, offset, length: PIECE});
    if (back.byteLength !== PIECE || new DataView(back).getUint32(0) !== offset / PIECE) misplaced += 1;
  }
  const read = performance.now() - started;

  await t.check(`write ${TOTAL} bytes in ${written.toFixed(1)} ms`, async () => {});
  await t.check(`read ${TOTAL} bytes in ${read.toFixed(1)} ms`, async () => t.equal(misplaced, 0, 'misplaced pieces'));
}
