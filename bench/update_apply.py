#!/usr/bin/env python3
"""Apply-overhead benchmark: the confirmed update of tests/e2e/run_update.py (the 1.3.0 bundle
applying the packed 1.4.0 bundle through the real window), timed from the page's `update_apply`
to the old process's exit, against the updated bundle's start-up alone (from its start to its
start marker) measured in the same run. The overhead is the first minus the second; goal: at
most 0.5 s. Runs with the end-to-end bundles as built (their executables carry debug
information, which the archive must unpack) and with copies stripped as a shipped bundle is.
Prints each run's figures, the medians and the ratio against the goal.

    bench/update_apply.py BUILD_DIR [RUNS]
"""

import json
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
GOAL = 0.5


def stripped(bundle, folder):
    copy = folder / bundle.parent.name / bundle.name
    shutil.copytree(bundle, copy, symlinks=True)
    subprocess.run(["strip", *(str(p) for p in (copy / "Contents" / "MacOS").rglob("*") if p.is_file())], check=True)
    return copy


def measure(label, arguments, runs):
    command = [sys.executable, str(ROOT / "tests" / "e2e" / "run_update.py"), "--outcome", "confirmed", "--timings",
               *arguments]
    figures = {"apply_to_exit": [], "start_alone": [], "marker_to_exit": [], "overhead": []}
    for run in range(1, runs + 1):
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
        if done.returncode != 0 or not lines:
            raise SystemExit(f"{label}, run {run} failed ({done.returncode}):\n{done.stdout}\n{done.stderr[-2000:]}")
        timings = json.loads(lines[-1])
        timings["overhead"] = timings["apply_to_exit"] - timings["start_alone"]
        for name in figures:
            figures[name].append(timings[name])
        print(f"{label}, run {run}: update_apply to exit {timings['apply_to_exit']:.3f} s (to the new version's "
              f"marker {timings['apply_to_marker']:.3f} s, then to exit {timings['marker_to_exit']:.3f} s), "
              f"start-up alone {timings['start_alone']:.3f} s, overhead {timings['overhead']:.3f} s")
    median = {name: statistics.median(values) for name, values in figures.items()}
    print(f"{label}, median: update_apply to exit {median['apply_to_exit']:.3f} s, start-up alone "
          f"{median['start_alone']:.3f} s, marker to exit {median['marker_to_exit']:.3f} s")
    print(f"{label}: apply overhead {median['overhead']:.3f} s against the goal of at most {GOAL} s: "
          f"{median['overhead'] / GOAL:.2f}x the goal, {'met' if median['overhead'] <= GOAL else 'missed'}")


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    arguments = [line for line in (build / "tests" / "e2e" / "update-apply.args").read_text().split("\n") if line]
    measure("as built", arguments, runs)
    with tempfile.TemporaryDirectory(prefix="tavex-bench-") as tmp:
        for option in ("--installed", "--update"):
            at = arguments.index(option) + 1
            arguments[at] = str(stripped(pathlib.Path(arguments[at]), pathlib.Path(tmp)))
        measure("stripped", arguments, runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
