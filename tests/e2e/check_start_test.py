#!/usr/bin/env python3
"""Runs scripts/start-test, the start test that scripts/run runs without a display, as a
newcomer's first run does: no display, nothing in the environment that quiets GTK, and fresh home
and data folders. Passes when it ends with 0, its standard output is exactly the smoke line and
its standard error holds no warning of GTK's accessibility bridge (AT-SPI, dbind).

Usage: check_start_test.py START_TEST EXECUTABLE EXPECTED_STDOUT (Python escapes allowed)
"""

import os
import pathlib
import signal
import subprocess
import sys
import tempfile

from run_app import fresh_folders, unescape

ACCESSIBILITY_MARKS = ("AT-SPI", "dbind")


def main():
    start_test, executable, expected = sys.argv[1], sys.argv[2], unescape(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="tavex-start-test-") as folder:
        env, _ = fresh_folders(pathlib.Path(folder))
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE"):
            env.pop(variable, None)
        process = subprocess.Popen([start_test, executable], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            out, err = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            print("the start test did not end within 120 s")
            return 1
    stdout, stderr = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    failures = []
    if process.returncode != 0:
        failures.append(f"the start test ended with {process.returncode}")
    if stdout != expected:
        failures.append(f"standard output {stdout!r}, expected {expected!r}")
    for line in stderr.splitlines():
        if any(mark in line for mark in ACCESSIBILITY_MARKS):
            failures.append(f"an accessibility warning on the standard error: {line!r}")
    if failures:
        print("\n".join(["standard error:", stderr] + ["FAILED: " + failure for failure in failures]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
