#!/usr/bin/env python3
"""Start-up benchmark: wall time from exec to the page's `started` (the process's exit in smoke
mode) of `tavex --smoke`, against a bare WebKitGTK window of our own loading the same page from a
custom scheme (tavex_bare_webview), both under the same Xvfb display in the same run, alternated.
Prints the medians, the ratio and whether it meets the goal (at most 1.10).

    bench/startup.py BUILD_DIR [RUNS]
"""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
GOAL = 1.10


def one_run(command, marker):
    with tempfile.TemporaryDirectory(prefix="tavex-bench-", ignore_cleanup_errors=True) as tmp:
        env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=f"{tmp}/data", XDG_CACHE_HOME=f"{tmp}/cache",
                   XDG_CONFIG_HOME=f"{tmp}/config", NO_AT_BRIDGE="1")
        start = time.monotonic()
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        elapsed = time.monotonic() - start
        if done.returncode != 0 or marker not in done.stdout.decode():
            raise SystemExit(f"{command[0]} failed: {done.returncode} {done.stdout!r} {done.stderr[-500:]!r}")
        return elapsed


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    if os.environ.get("TAVEX_BENCH_INNER") != "1":
        command = ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session",
                   f"--config-file={ROOT / 'tests' / 'e2e' / 'session-bus.conf'}", "--", sys.executable, __file__, *sys.argv[1:]]
        return subprocess.run(command, env=dict(os.environ, TAVEX_BENCH_INNER="1")).returncode
    shell = [str(build / "tavex"), "--smoke"]
    bare = [str(build / "bench" / "tavex_bare_webview"), str(ROOT / "web" / "placeholder")]
    # One warm-up each, so both find the system's files in the page cache.
    one_run(shell, "smoke: the page loaded")
    one_run(bare, "bare: started")
    times = {"tavex --smoke": [], "bare WebKitGTK window": []}
    for _ in range(runs):
        times["tavex --smoke"].append(one_run(shell, "smoke: the page loaded"))
        times["bare WebKitGTK window"].append(one_run(bare, "bare: started"))
    for name, values in times.items():
        print(f"{name:24} median {statistics.median(values) * 1000:7.1f} ms  "
              f"min {min(values) * 1000:7.1f} ms  max {max(values) * 1000:7.1f} ms  ({runs} runs)")
    ratio = statistics.median(times["tavex --smoke"]) / statistics.median(times["bare WebKitGTK window"])
    print(f"start-up ratio tavex / bare: {ratio:.3f} (goal <= {GOAL:.2f}: {'met' if ratio <= GOAL else 'NOT met'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
