#!/usr/bin/env python3
"""Stored-file benchmark: 1 GiB written with part_write and read back with part_read in 8 MiB
pieces through the real IPC of the web view (the end-to-end build's page), against writing and
reading the same bytes in the same pieces with plain file I/O on the same file system, in the
same run. Prints both times, the throughputs and the ratios IPC / plain.

    bench/part_io.py BUILD_DIR [RUNS]
"""

import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
PIECE = 8 << 20
TOTAL = 1 << 30
LINE = re.compile(r"^ok\s+bench_part_io / (write|read) (\d+) bytes in ([\d.]+) ms$")


def through_ipc(build):
    done = subprocess.run([sys.executable, str(ROOT / "tests" / "e2e" / "run_app.py"), "--exe",
                           str(build / "tests" / "e2e" / "tavex_e2e"), "--scenario", "bench_part_io",
                           # Not in smoke mode, whose watchdog ends the run after 60 s: the run is stopped
                           # once the page has reported and called `started`.
                           "--arg=--no-smoke", "--expect-file", "start-marker", "--expect-running", "0.5",
                           "--timeout", "600"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=700)
    times = {}
    for line in done.stdout.decode().splitlines():
        match = LINE.match(line)
        if match and int(match[2]) == TOTAL:
            times[match[1]] = float(match[3]) / 1000
    if done.returncode != 0 or len(times) != 2:
        raise SystemExit(f"the IPC run failed: {done.returncode}\n{done.stdout.decode()[-2000:]}")
    return times


def plain(folder):
    piece = bytearray((i * 31) & 255 for i in range(PIECE))
    path = folder / "bench.tavex"
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        started = time.monotonic()
        for offset in range(0, TOTAL, PIECE):
            piece[0:4] = (offset // PIECE).to_bytes(4, "big")
            os.pwrite(fd, piece, offset)
        written = time.monotonic() - started
        started = time.monotonic()
        for offset in range(0, TOTAL, PIECE):
            back = os.pread(fd, PIECE, offset)
            if len(back) != PIECE or int.from_bytes(back[0:4], "big") != offset // PIECE:
                raise SystemExit(f"plain read: piece at {offset} misplaced")
        read = time.monotonic() - started
    finally:
        os.close(fd)
        path.unlink()
    return {"write": written, "read": read}


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    samples = {"ipc": {"write": [], "read": []}, "plain": {"write": [], "read": []}}
    # The IPC run's data folder lies in the temporary folder too: both use the same file system.
    with tempfile.TemporaryDirectory(prefix="tavex-bench-") as tmp:
        for _ in range(runs):
            for kind, times in (("ipc", through_ipc(build)), ("plain", plain(pathlib.Path(tmp)))):
                for operation, seconds in times.items():
                    samples[kind][operation].append(seconds)
    mib = TOTAL / (1 << 20)
    for operation in ("write", "read"):
        ipc = statistics.median(samples["ipc"][operation])
        base = statistics.median(samples["plain"][operation])
        print(f"{operation:5} 1 GiB in 8 MiB pieces: IPC {ipc:6.2f} s ({mib / ipc:7.1f} MiB/s)  "
              f"plain file I/O {base:6.2f} s ({mib / base:7.1f} MiB/s)  ratio IPC / plain {ipc / base:6.2f}  "
              f"(median of {runs})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
