#!/usr/bin/env python3
"""Runs the update of an installed bundle end to end, under its own Xvfb display and D-Bus
session as run_app.py does, and checks what the update left on disk.

The 1.3.0 bundle is installed as Tavex.app in a fresh folder beside the cache folder (the same
volume) and started without arguments. The feed (fixtures/update.py) offers 1.4.0 with the packed
--update bundle as its archive. The page (web/scenarios/update_apply.js) checks, downloads and
applies; the new version's page learns what to do from the scenario's parameters:

  --outcome confirmed   the new version confirms its start: the old process ends with 0, the
                        bundle holds 1.4.0 and nothing beside it; the new version, started with the
                        supervisor's pid, holds the application's bus name, so a second start with
                        a return link reaches its page; it then quits through its quit action
  --outcome silent      the new version's page never calls `started`: on trial it holds the bus
                        name itself; the supervisor kills it after its time and rolls back
  --outcome exits       the archive holds, in place of --update, a bundle of its version whose
                        program ends at once

After a roll-back the bundle holds 1.3.0 again, Tavex.app.failed the new version, the state file
names the failed version with the manifest's time, the old version holds the bus name again, and
the 1.3.0 page has checked the undone event, its window and the next check; it is then quit
through its quit action and must end with 0.

With --timings the run prints the times from the page's `update_apply` to the new version's start
marker and to the old process's exit, and from a start of the updated bundle on its own to its
start marker (for bench/update_apply.py).
"""

import argparse
import ctypes
import json
import os
import pathlib
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time
import types

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import run_app  # noqa: E402

SCENARIO = "update_apply"
VERSION = "1.4.0"
PR_SET_CHILD_SUBREAPER = 36
UNDONE_REASONS = {"silent": "the new version did not start within 30 s",
                  "exits": "the new version exited before it started"}


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--installed", required=True, help="the bundle installed and started (1.3.0)")
    p.add_argument("--update", required=True, help="the bundle packed into the update archive")
    p.add_argument("--outcome", required=True, choices=["confirmed", "silent", "exits"])
    p.add_argument("--return-link", default="tavex://auth/oidc?provider=e2e&code=next")
    p.add_argument("--fixture-arg", action="append", default=[], metavar="NAME=VALUE")
    p.add_argument("--timings", action="store_true")
    p.add_argument("--timeout", type=float, default=180)
    return p.parse_args()


def version_of(bundle):
    with open(bundle / "Contents" / "Info.plist", "rb") as plist:
        return plistlib.load(plist)["CFBundleShortVersionString"]


def exit_at_once_bundle(update, folder):
    """A bundle of the update's version whose program ends at once, as a broken build would."""
    bundle = folder / "Tavex.app"
    (bundle / "Contents" / "MacOS").mkdir(parents=True)
    shutil.copy2(update / "Contents" / "Info.plist", bundle / "Contents" / "Info.plist")
    program = bundle / "Contents" / "MacOS" / "tavex"
    program.write_text("#!/bin/sh\nexit 0\n")
    program.chmod(0o755)
    return bundle


class Run:
    def __init__(self, args, root, failures):
        self.args, self.root, self.failures = args, root, failures
        self.env, self.data = run_app.fresh_folders(root)
        (self.data / "downloads").mkdir(parents=True)
        self.bundle = root / "Applications" / "Tavex.app"
        shutil.copytree(args.installed, self.bundle, symlinks=True)
        self.program = self.bundle / "Contents" / "MacOS" / "tavex"
        self.updates = root / "cache" / run_app.IDENTIFIER / "updates"

    def fail(self, text):
        self.failures.append(text)

    def expect(self, condition, text):
        if not condition:
            self.fail(text)

    def write_scenario(self, params):
        (self.data / "downloads" / "e2e-scenario.json").write_text(json.dumps({"name": SCENARIO, "params": params}))

    def wait_for(self, test, process, what):
        deadline = time.monotonic() + self.args.timeout
        while not test():
            if (process is not None and process.poll() is not None) or time.monotonic() > deadline:
                self.fail(f"never: {what}")
                return None
            time.sleep(0.005)
        return time.monotonic()

    def page_file(self, name):
        return lambda: (self.data / "downloads" / name).exists()

    def marker(self):
        try:
            return (self.data / "start-marker").read_text().strip()
        except OSError:
            return None

    def start(self, *arguments):
        log = self.root / f"output-{time.monotonic_ns()}"
        with open(log, "wb") as out:
            process = subprocess.Popen([str(self.program), *arguments], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, start_new_session=True)
        process.log = log
        return process

    def wait_exit(self, process, what):
        try:
            process.wait(timeout=self.args.timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"{what} still ran after {self.args.timeout} s")
            run_app.stop(process)
        if process.returncode != 0:
            self.fail(f"{what} ended with {process.returncode}:\n{process.log.read_text(errors='replace')}")
        return time.monotonic()

    def quit(self):
        """The desktop's quit of whichever instance holds the application's bus name."""
        command = ["gdbus", "call", "--session", "--dest", run_app.IDENTIFIER, "--object-path", "/org/tavex/macos",
                   "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"]
        done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.expect(done.returncode == 0, f"the quit action failed: {done.stderr.decode('utf-8', 'replace')}")

    def bus_owner(self):
        """The pid of the process that holds the application's name on the session bus."""
        command = ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                   "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", run_app.IDENTIFIER]
        done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        return int(done.stdout.strip("()\n, ").split()[-1]) if done.returncode == 0 else None

    def expect_supervised(self, pid, supervisor):
        """The launched version was started with the supervisor's pid in its environment."""
        try:
            environment = (pathlib.Path("/proc") / str(pid) / "environ").read_bytes().split(b"\0")
        except OSError as error:
            return self.fail(f"the new version's environment cannot be read: {error}")
        supervisors = [entry for entry in environment if entry.startswith(b"TAVEX_SUPERVISOR_PID=")]
        self.expect(supervisors == [f"TAVEX_SUPERVISOR_PID={supervisor}".encode()],
                    f"the new version was started with {supervisors}, not supervised by {supervisor}")

    def program_child_of(self, parent):
        """The pid of a process running the bundle's program whose parent is `parent`."""
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
                if int(stat.rsplit(")", 1)[1].split()[1]) == parent and os.readlink(entry / "exe") == str(self.program):
                    return int(entry.name)
            except (OSError, ValueError, IndexError):
                continue
        return None

    def wait_orphan(self, pid, what):
        deadline = time.monotonic() + self.args.timeout
        while time.monotonic() < deadline:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done == pid:
                self.expect(os.waitstatus_to_exitcode(status) == 0,
                            f"{what} ended with {os.waitstatus_to_exitcode(status)}")
                return
            time.sleep(0.05)
        self.fail(f"{what} still ran after {self.args.timeout} s")
        os.kill(pid, 9)
        os.waitpid(pid, 0)

    def nothing_left(self, *names):
        for name in names:
            path = self.bundle.with_name(f"Tavex.app.{name}")
            self.expect(not os.path.lexists(path), f"{path.name} is left beside the bundle")
        leftovers = sorted(p.name for p in self.updates.iterdir()) if self.updates.exists() else []
        self.expect(leftovers == [], f"the updates folder still holds {leftovers}")

    def applied(self, old, timings):
        applying = self.wait_for(self.page_file("e2e-applying"), old, "the page called update_apply")
        marked = self.wait_for(lambda: self.marker() == VERSION or old.poll() is not None, None,
                               "the new version confirmed its start")
        exited = self.wait_exit(old, "the 1.3.0 process")
        if applying is None or marked is None:
            return
        timings.update(apply_to_exit=exited - applying, apply_to_marker=marked - applying, marker_to_exit=exited - marked)
        self.expect(version_of(self.bundle) == VERSION, f"the bundle holds {version_of(self.bundle)}")
        self.expect(self.marker() == VERSION, f"the start marker names {self.marker()}")
        self.nothing_left("previous", "failed")
        # The new version outlived the old one, its parent, and so became this process's child.
        new = self.program_child_of(os.getpid())
        if new is None:
            return self.fail("the new version did not go on running after the old one ended")
        self.expect_supervised(new, old.pid)
        # The new version holds the application's name on the bus: a return link reaches its page.
        self.expect(self.bus_owner() == new, f"the application's bus name is held by {self.bus_owner()}, not by {new}")
        if self.wait_for(self.page_file("e2e-ready"), None, "the new version's page listened for return links"):
            second = subprocess.run([str(self.program), self.args.return_link], env=self.env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=self.args.timeout)
            self.expect(second.returncode == 0, f"the second start ended with {second.returncode}: "
                                                f"{second.stderr.decode('utf-8', 'replace')}")
            self.wait_for(self.page_file("e2e-done"), None, "the new version's page received the return link")
        self.quit()
        self.wait_orphan(new, "the 1.4.0 process")

    def rolled_back(self, old, published):
        if self.args.outcome == "silent" and self.wait_for(self.page_file("e2e-silent"), old, "the new version's page ran"):
            # On trial, the new version is an instance of its own, not a second start handing over.
            new = self.program_child_of(old.pid)
            owner = self.bus_owner()
            self.expect(new is not None and owner == new,
                        f"on trial the application's bus name is held by {owner}, not by the new version {new}")
            if new is not None:
                self.expect_supervised(new, old.pid)
        self.wait_for(self.page_file("e2e-done"), old, "the 1.3.0 page checked the roll-back")
        self.expect(self.bus_owner() == old.pid, "after the roll-back the old version does not hold the bus name")
        self.quit()
        self.wait_exit(old, "the 1.3.0 process")
        self.expect(version_of(self.bundle) == "1.3.0", f"the bundle holds {version_of(self.bundle)}")
        failed = self.bundle.with_name("Tavex.app.failed")
        self.expect(failed.is_dir() and version_of(failed) == VERSION, "Tavex.app.failed does not hold the new version")
        state = json.loads((self.data / "update-state.json").read_text())
        self.expect(state["failed"] == [{"version": VERSION, "published": published}],
                    f"update-state.json lists {state['failed']}")
        self.nothing_left("previous")

    def start_alone(self, timings):
        """The updated bundle started on its own, timed from its start to its marker."""
        (self.data / "start-marker").unlink(missing_ok=True)
        self.write_scenario({"outcome": "alone"})
        began = time.monotonic()
        process = self.start()
        marked = self.wait_for(lambda: self.marker() == VERSION, process, "the updated bundle confirmed its start")
        if marked is not None:
            timings["start_alone"] = marked - began
        run_app.read_report(types.SimpleNamespace(scenario=SCENARIO), self.data, self.failures)
        self.quit()
        self.wait_exit(process, "the updated bundle started alone")


def main():
    args = parse_args()
    if os.environ.get("TAVEX_RUN_APP_INNER") != "1":
        return run_app.under_display_and_bus(__file__)
    # The new version outlives the old one, its parent: it is then reparented here, to be waited for.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    failures, timings = [], {}
    with tempfile.TemporaryDirectory(prefix="tavex-update-", ignore_cleanup_errors=True) as tmp:
        run = Run(args, pathlib.Path(tmp), failures)
        update = pathlib.Path(args.update)
        if args.outcome == "exits":
            update = exit_at_once_bundle(update, run.root / "broken")
        fixture_args = dict(arg.partition("=")[::2] for arg in args.fixture_arg)
        fixture_args.update(in_place="true", bundle=str(update))
        params, stop_fixture = run_app.load_fixture("update").start(
            {"root": run.root, "data": run.data, "env": run.env, "args": fixture_args})
        try:
            run.write_scenario(dict(params, outcome=args.outcome, reason=UNDONE_REASONS.get(args.outcome)))
            old = run.start()
            try:
                if args.outcome == "confirmed":
                    run.applied(old, timings)
                else:
                    run.rolled_back(old, params["published"])
            finally:
                run_app.stop(old)
            run_app.read_report(types.SimpleNamespace(scenario=SCENARIO), run.data, failures)
            if args.timings and not failures:
                run.start_alone(timings)
        finally:
            stop_fixture()
    if args.timings:
        print(json.dumps(timings))
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
