#!/usr/bin/env python3
"""Apply-overhead benchmark: the confirmed update of tests/e2e/run_update.py (the 1.3.0 bundle
applying the packed 1.4.0 bundle through the real window), timed from the page's `update_apply`
to the old process's exit, against the updated bundle's start-up alone (from its start to its
start marker) measured in the same run. The overhead is the first minus the second; goal: at
most 0.5 s. Prints each run's figures and the medians.

    bench/update_apply.py BUILD_DIR [RUNS]
"""

import json
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
GOAL = 0.5


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    arguments = (build / "tests" / "e2e" / "update-apply.args").read_text().split("\n")
    command = [sys.executable, str(ROOT / "tests" / "e2e" / "run_update.py"), "--outcome", "confirmed", "--timings",
               *filter(None, arguments)]
    apply_to_exit, start_alone, overhead, marker_to_exit = [], [], [], []
    for run in range(1, runs + 1):
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
        if done.returncode != 0 or not lines:
            raise SystemExit(f"run {run} failed ({done.returncode}):\n{done.stdout}\n{done.stderr[-2000:]}")
        timings = json.loads(lines[-1])
        apply_to_exit.append(timings["apply_to_exit"])
        start_alone.append(timings["start_alone"])
        marker_to_exit.append(timings["marker_to_exit"])
        overhead.append(timings["apply_to_exit"] - timings["start_alone"])
        print(f"run {run}: update_apply to exit {apply_to_exit[-1]:.3f} s (to the new version's marker "
              f"{timings['apply_to_marker']:.3f} s, then to exit {marker_to_exit[-1]:.3f} s), "
              f"start-up alone {start_alone[-1]:.3f} s, overhead {overhead[-1]:.3f} s")
    median = statistics.median(overhead)
    print(f"median: update_apply to exit {statistics.median(apply_to_exit):.3f} s, "
          f"start-up alone {statistics.median(start_alone):.3f} s, marker to exit {statistics.median(marker_to_exit):.3f} s")
    print(f"apply overhead {median:.3f} s against the goal of at most {GOAL} s: "
          f"{median / GOAL:.2f}x the goal, {'met' if median <= GOAL else 'missed'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
