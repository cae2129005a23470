#!/usr/bin/env python3
"""Stored-file benchmark: 1 GiB written with part_write and read back with part_read in 8 MiB
pieces through the real IPC of the web view (the end-to-end build's page), against the same
pieces through a custom scheme of a bare WebKitGTK program that answers in the plain way
(tavex_bare_webview --part-io: a default memory stream, read with arrayBuffer()), and against
plain file I/O on the same file system, all in the same run. Prints the times and throughputs,
the ratios of Tavex's throughput to the bare program's (goals: read at least 10, write at least
1.5), and the peak memory of Tavex's two processes in the first and the second half of its run
(goal: no growth).

    bench/part_io.py BUILD_DIR [RUNS]
"""

import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
PIECE = 8 << 20
TOTAL = 1 << 30
LINE = re.compile(r"^ok\s+bench_part_io / (write|read) (\d+) bytes in ([\d.]+) ms$")
BARE = re.compile(r"^bare: write ([\d.]+) ms read ([\d.]+) ms misplaced (\d+)$", re.M)
# The UI process and the web process, by the names the kernel keeps (15 characters at most).
WATCHED = {"tavex_e2e": "UI process", "WebKitWebProces": "web process"}


def descendants(root):
    """The pids of every process below `root`, with their names."""
    parents, names = {}, {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry.name)] = int(stat[stat.rindex(")") + 2:].split()[1])
        names[int(entry.name)] = name
    below, found = {root}, {}
    changed = True
    while changed:
        changed = False
        for pid, parent in parents.items():
            if parent in below and pid not in below:
                below.add(pid)
                found[pid] = names[pid]
                changed = True
    return found


def resident_kib(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return None


class MemorySampler(threading.Thread):
    """Samples the resident memory of the watched processes below a pid, four times a second."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root, self.samples, self.done = root, {name: [] for name in WATCHED}, threading.Event()

    def run(self):
        while not self.done.wait(0.25):
            for pid, name in descendants(self.root).items():
                if name in WATCHED and (kib := resident_kib(pid)) is not None:
                    self.samples[name].append(kib)

    def halves(self):
        """Per watched process: the peak in the first and in the second half of its samples (MiB)."""
        out = {}
        for name, values in self.samples.items():
            if len(values) >= 2:
                middle = len(values) // 2
                out[name] = (max(values[:middle]) / 1024, max(values[middle:]) / 1024)
        return out


def through_tavex(build):
    command = [sys.executable, str(ROOT / "tests" / "e2e" / "run_app.py"), "--exe",
               str(build / "tests" / "e2e" / "tavex_e2e"), "--scenario", "bench_part_io",
               # Not in smoke mode, whose watchdog ends the run after 60 s: the run is stopped once
               # the page has reported and called `started`.
               "--arg=--no-smoke", "--expect-file", "start-marker", "--expect-running", "0.5", "--timeout", "600"]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sampler = MemorySampler(process.pid)
    sampler.start()
    output = process.communicate(timeout=700)[0].decode()
    sampler.done.set()
    sampler.join()
    times = {}
    for line in output.splitlines():
        match = LINE.match(line)
        if match and int(match[2]) == TOTAL:
            times[match[1]] = float(match[3]) / 1000
    if process.returncode != 0 or len(times) != 2:
        raise SystemExit(f"the Tavex run failed: {process.returncode}\n{output[-2000:]}")
    return times, sampler.halves()


def through_bare(build, folder):
    path = folder / "bare.tavex"
    try:
        done = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                               str(build / "bench" / "tavex_bare_webview"), "--part-io", str(path)],
                              env=dict(os.environ, NO_AT_BRIDGE="1"), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=900)
    finally:
        path.unlink(missing_ok=True)
    match = BARE.search(done.stdout.decode())
    if done.returncode != 0 or not match or match[3] != "0":
        raise SystemExit(f"the bare run failed: {done.returncode}\n{done.stdout.decode()}{done.stderr.decode()[-2000:]}")
    return {"write": float(match[1]) / 1000, "read": float(match[2]) / 1000}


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
    kinds = ("tavex", "bare", "plain")
    samples = {kind: {"write": [], "read": []} for kind in kinds}
    memory = []
    # The Tavex run's data folder lies in the temporary folder too: all use the same file system.
    with tempfile.TemporaryDirectory(prefix="tavex-bench-") as tmp:
        for _ in range(runs):
            tavex, halves = through_tavex(build)
            memory.append(halves)
            for kind, times in (("tavex", tavex), ("bare", through_bare(build, pathlib.Path(tmp))),
                                ("plain", plain(pathlib.Path(tmp)))):
                for operation, seconds in times.items():
                    samples[kind][operation].append(seconds)
    mib = TOTAL / (1 << 20)
    goals = {"read": 10, "write": 1.5}
    for operation in ("read", "write"):
        median = {kind: statistics.median(samples[kind][operation]) for kind in kinds}
        print(f"{operation:5} 1 GiB in 8 MiB pieces (median of {runs}):  "
              + "  ".join(f"{name} {median[kind]:6.2f} s ({mib / median[kind]:7.1f} MiB/s)"
                          for kind, name in (("tavex", "Tavex"), ("bare", "bare WebKitGTK"), ("plain", "plain file I/O"))))
        print(f"      ratio Tavex / bare WebKitGTK {median['bare'] / median['tavex']:6.2f} (goal >= {goals[operation]})"
              f"   Tavex / plain file I/O {median['plain'] / median['tavex']:5.3f}")
    for name, label in WATCHED.items():
        halves = [run[name] for run in memory if name in run]
        if halves:
            first, second = max(h[0] for h in halves), max(h[1] for h in halves)
            print(f"peak memory of Tavex's {label:11}: first half of the run {first:7.1f} MiB, second half "
                  f"{second:7.1f} MiB, growth {second - first:+6.1f} MiB (goal: none)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
