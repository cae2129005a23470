#!/usr/bin/env python3
"""Stored-file benchmark: 1 GiB written with part_write and read back with part_read in 8 MiB
pieces through the real IPC of the web view (the end-to-end build's page), against the same
pieces through a custom scheme of a bare WebKitGTK program that answers in the plain way
(tavex_bare_webview --part-io: a default memory stream, read with arrayBuffer()), and against
plain file I/O on the same file system, all in the same run. Prints the times and throughputs,
the ratios of Tavex's throughput to the bare program's (goals: read at least 10, write at least
1.5), and for the writing and the reading phase of each program the resident memory of its UI
and web process: at the phase's start, the peak over the phase's first quarter and over the whole
phase (goal for Tavex: the whole phase's peak at most two pieces above the first quarter's, no
growth over the run).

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
MIB = 1 << 20
PHASES = ("write", "read")
# Each page reports a phase's time and its start and end in milliseconds since the epoch.
LINE = re.compile(r"^ok\s+bench_part_io / (write|read) (\d+) bytes in ([\d.]+) ms from ([\d.]+) to ([\d.]+)$")
BARE = re.compile(r"^bare: (write|read) ([\d.]+) ms from ([\d.]+) to ([\d.]+)$", re.M)
BARE_END = re.compile(r"^bare: misplaced (\d+)$", re.M)
# The processes by the names the kernel keeps (15 characters at most).
WEB_PROCESS = "WebKitWebProces"
TAVEX_PROCESSES = {"tavex_e2e": "UI process", WEB_PROCESS: "web process"}
BARE_PROCESSES = {"tavex_bare_webv": "UI process", WEB_PROCESS: "web process"}
# A sample every 10 ms: the reading phase lasts about a second.
SAMPLE_PERIOD = 0.01
# Growth within one phase up to two pieces is buffers in flight, not memory kept: the answer
# being filled, and one that the engine's background compiler holds for a moment while it
# optimises the page's loop (it is gone within half a second; a 4 GiB run peaks no higher).
FLAT_TOLERANCE = 2 * PIECE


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
        names[int(entry.name)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry.name)] = int(stat[stat.rindex(")") + 2:].split()[1])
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


def resident_bytes(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


class MemorySampler(threading.Thread):
    """Samples the resident memory of the watched processes below a pid, with the wall-clock time,
    every SAMPLE_PERIOD."""

    def __init__(self, root, watched):
        super().__init__(daemon=True)
        self.root, self.watched, self.done = root, watched, threading.Event()
        self.samples = {name: [] for name in watched}

    def run(self):
        pids = {}
        while not self.done.wait(SAMPLE_PERIOD):
            if len(pids) < len(self.watched):
                pids = {pid: name for pid, name in descendants(self.root).items() if name in self.watched}
            now = time.time()
            for pid, name in list(pids.items()):
                size = resident_bytes(pid)
                if size is None:
                    del pids[pid]
                else:
                    self.samples[name].append((now, size))

    def phase(self, name, start, end):
        """The resident memory of one process over [start, end] (seconds since the epoch): at the
        start, the peak over the first quarter and the peak over all of it; None without samples."""
        inside = [(t, size) for t, size in self.samples[name] if start <= t <= end]
        quarter = [size for t, size in inside if t <= start + (end - start) / 4]
        if not quarter:
            return None
        return inside[0][1], max(quarter), max(size for _, size in inside)


def sampled(command, watched, timeout, **kwargs):
    """Runs the command while sampling the memory of its processes; its output and the sampler."""
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    sampler = MemorySampler(process.pid, watched)
    sampler.start()
    try:
        out, err = process.communicate(timeout=timeout)
    finally:
        sampler.done.set()
        sampler.join()
    return process.returncode, out.decode(), err.decode(), sampler


def phase_memory(sampler, watched, bounds):
    return {(operation, name): sampler.phase(name, *bounds[operation]) for operation in PHASES for name in watched}


def through_tavex(build):
    command = [sys.executable, str(ROOT / "tests" / "e2e" / "run_app.py"), "--exe",
               str(build / "tests" / "e2e" / "tavex_e2e"), "--scenario", "bench_part_io",
               # Not in smoke mode, whose watchdog ends the run after 60 s: the run is stopped once
               # the page has reported and called `started`.
               "--arg=--no-smoke", "--expect-file", "start-marker", "--expect-running", "0.5", "--timeout", "600"]
    code, out, err, sampler = sampled(command, TAVEX_PROCESSES, 700)
    times, bounds = {}, {}
    for line in out.splitlines():
        match = LINE.match(line)
        if match and int(match[2]) == TOTAL:
            times[match[1]] = float(match[3]) / 1000
            bounds[match[1]] = (float(match[4]) / 1000, float(match[5]) / 1000)
    if code != 0 or len(times) != 2:
        raise SystemExit(f"the Tavex run failed: {code}\n{out[-2000:]}{err[-2000:]}")
    return times, phase_memory(sampler, TAVEX_PROCESSES, bounds)


def through_bare(build, folder):
    path = folder / "bare.tavex"
    try:
        code, out, err, sampler = sampled(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24",
                                           str(build / "bench" / "tavex_bare_webview"), "--part-io", str(path)],
                                          BARE_PROCESSES, 900, env=dict(os.environ, NO_AT_BRIDGE="1"))
    finally:
        path.unlink(missing_ok=True)
    phases = {match[1]: match for match in BARE.finditer(out)}
    end = BARE_END.search(out)
    if code != 0 or len(phases) != 2 or not end or end[1] != "0":
        raise SystemExit(f"the bare run failed: {code}\n{out}{err[-2000:]}")
    times = {operation: float(match[2]) / 1000 for operation, match in phases.items()}
    bounds = {operation: (float(match[3]) / 1000, float(match[4]) / 1000) for operation, match in phases.items()}
    return times, phase_memory(sampler, BARE_PROCESSES, bounds)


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


def print_memory(program, watched, runs, judged):
    """One line per phase and process: the worst run's figures; with `judged`, the verdict."""
    flat = True
    for operation in PHASES:
        for name, label in watched.items():
            figures = [run[(operation, name)] for run in runs if run.get((operation, name))]
            if not figures:
                print(f"memory {program:14} {operation:5} {label:11}: no samples")
                flat = False
                continue
            start, quarter, peak = max(figures, key=lambda f: f[2] - f[1])
            growth = peak - quarter
            line = (f"memory {program:14} {operation:5} {label:11}: start {start / MIB:6.1f} MiB, peak in the first "
                    f"quarter {quarter / MIB:6.1f} MiB, peak over the phase {peak / MIB:6.1f} MiB, growth "
                    f"{growth / MIB:+6.1f} MiB")
            if judged:
                met = growth <= FLAT_TOLERANCE
                flat = flat and met
                line += f" (goal <= {FLAT_TOLERANCE / MIB:.0f}: {'met' if met else 'NOT met'})"
            print(line)
    return flat


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    kinds = ("tavex", "bare", "plain")
    samples = {kind: {"write": [], "read": []} for kind in kinds}
    memory = {"tavex": [], "bare": []}
    # The Tavex run's data folder lies in the temporary folder too: all use the same file system.
    with tempfile.TemporaryDirectory(prefix="tavex-bench-") as tmp:
        for _ in range(runs):
            tavex, tavex_memory = through_tavex(build)
            bare, bare_memory = through_bare(build, pathlib.Path(tmp))
            memory["tavex"].append(tavex_memory)
            memory["bare"].append(bare_memory)
            for kind, times in (("tavex", tavex), ("bare", bare), ("plain", plain(pathlib.Path(tmp)))):
                for operation, seconds in times.items():
                    samples[kind][operation].append(seconds)
    mib = TOTAL / MIB
    goals = {"read": 10, "write": 1.5}
    met = True
    for operation in PHASES:
        median = {kind: statistics.median(samples[kind][operation]) for kind in kinds}
        ratio = median["bare"] / median["tavex"]
        met = met and ratio >= goals[operation]
        print(f"{operation:5} 1 GiB in 8 MiB pieces (median of {runs}):  "
              + "  ".join(f"{name} {median[kind]:6.2f} s ({mib / median[kind]:7.1f} MiB/s)"
                          for kind, name in (("tavex", "Tavex"), ("bare", "bare WebKitGTK"), ("plain", "plain file I/O"))))
        print(f"      ratio Tavex / bare WebKitGTK {ratio:6.2f} (goal >= {goals[operation]}: "
              f"{'met' if ratio >= goals[operation] else 'NOT met'})   Tavex / plain file I/O "
              f"{median['plain'] / median['tavex']:5.3f}")
    print(f"memory: the worst of {runs} runs")
    met = print_memory("Tavex", TAVEX_PROCESSES, memory["tavex"], True) and met
    print_memory("bare WebKitGTK", BARE_PROCESSES, memory["bare"], False)
    print(f"goals: {'all met' if met else 'NOT all met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
