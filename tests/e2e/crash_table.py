#!/usr/bin/env python3
"""Crash safety of the update apply with the real bundles, as a table of kill points.

Every row starts from the same state: Tavex.app holds the 1.3.0 bundle in a fresh folder beside
the cache folder, and its page had confirmed an earlier start (start-marker "1.3.0"). The feed
(fixtures/update.py) offers 1.4.0 with the 1.4.0 bundle packed as its update archive. In the rows
that kill the old version, the 1.3.0 shell is started and its page checks, downloads and applies
(web/scenarios/crash_table.js); the apply launches Tavex.app's 1.4.0 shell under supervision,
whose page can hold its start until the driver lets it go, which is how a kill lands between the
launch and the confirmation. The row right after the confirmation needs the supervising process
to stay once it has confirmed, a moment the real shell passes in an instant: there the old
version's side of the apply, from the unpacking on, runs in tavex_e2e_apply_update, the real
unpacking, swap and supervised relaunch in a process that stays until it is killed. Each row
states the end state it expects and ends with a start of the bundle that runs and confirms (its
page calls `started`).

This driver makes itself the subreaper of what it starts, so that a shell whose supervising or
launching process has died is still its child: its exit code is read after its window is closed
as the user closes it.

Runs under its own Xvfb display and D-Bus session, as run_app.py does.
"""

import argparse
import ctypes
import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types

import run_app

OLD, NEW = "1.3.0", "1.4.0"
PR_SET_CHILD_SUBREAPER = 36


class RowFailed(Exception):
    pass


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--bundles", required=True, help="the folder holding 1.3.0/Tavex.app and 1.4.0/Tavex.app")
    p.add_argument("--apply-update", required=True, help="the supervising process (tavex_e2e_apply_update)")
    p.add_argument("--pack-update", required=True, help="scripts/pack-update")
    p.add_argument("--close-window", required=True, help="the helper that closes a window (tavex_close_window)")
    p.add_argument("--fixture-arg", action="append", default=[], metavar="NAME=VALUE",
                   help="a value for the feed's fixture (fixtures/update.py)")
    p.add_argument("--row", action="append", default=[], help="run only the rows with these names")
    p.add_argument("--timeout", type=float, default=60, help="the bound of every wait, in seconds")
    return p.parse_args()


def expect(condition, what):
    if not condition:
        raise RowFailed(what)


class Row:
    """One row's folders, bundle and processes."""

    def __init__(self, args, root, archive, feed):
        self.args, self.feed = args, feed
        self.env, self.data = run_app.fresh_folders(root)
        self.env.update(feed["env"])
        self.root = root
        self.apps = root.resolve() / "apps"
        self.bundle = self.apps / "Tavex.app"
        self.updates = root / "cache" / run_app.IDENTIFIER / "updates"
        self.internal = self.data / "downloads"
        self.internal.mkdir(parents=True)
        self.updates.mkdir(parents=True)
        self.archive = self.updates / archive.name
        shutil.copyfile(archive, self.archive)
        self.apps.mkdir()
        shutil.copytree(self.built(OLD), self.bundle, symlinks=True)
        (self.data / "start-marker").write_text(OLD)
        self.old = None
        self.supervisor = None
        self.processes = []

    def built(self, version):
        return pathlib.Path(self.args.bundles) / version / "Tavex.app"

    def version_at(self, path):
        """Which build the folder holds, told by its property list; None when there is no folder."""
        plist = path / "Contents" / "Info.plist"
        if not path.is_dir():
            return None
        for version in (OLD, NEW):
            if plist.exists() and plist.read_bytes() == (self.built(version) / "Contents" / "Info.plist").read_bytes():
                return version
        return "another"

    def siblings(self):
        return sorted(entry.name for entry in self.apps.iterdir() if entry.name != "Tavex.app")

    def marker(self):
        path = self.data / "start-marker"
        return path.read_text() if path.exists() else None

    def state(self):
        """The bundle's version, its siblings with theirs, and the start marker."""
        return {"bundle": self.version_at(self.bundle),
                "siblings": {name: self.version_at(self.apps / name) for name in self.siblings()},
                "marker": self.marker()}

    def expect_state(self, bundle, siblings, marker, when):
        actual = self.state()
        wanted = {"bundle": bundle, "siblings": siblings, "marker": marker}
        expect(actual == wanted, f"{when}: {actual}, expected {wanted}")

    def lay_out_stale_failed(self):
        """What an earlier apply's roll-back by the running process left: a version of its own, which
        only the next start removes."""
        contents = self.apps / "Tavex.app.failed" / "Contents"
        contents.mkdir(parents=True)
        (contents / "Info.plist").write_text("a version rolled back earlier")

    def scenario(self, version, hold=None, apply=False):
        """What the next page to start checks, and whether it applies the update or holds its start."""
        for name in ("e2e-held", "e2e-go"):
            (self.internal / name).unlink(missing_ok=True)
        params = {"version": version, "run": 1, "update": self.feed["params"]["update"], "apply": apply,
                  **({"hold": hold} if hold else {})}
        (self.internal / "e2e-scenario.json").write_text(json.dumps({"name": "crash_table", "params": params}))

    def output(self, name):
        return open(self.root / name, "ab")

    def wait(self, what, test):
        deadline = time.monotonic() + self.args.timeout
        while not test():
            expect(time.monotonic() < deadline, f"{what} within {self.args.timeout} s")
            time.sleep(0.05)

    def shells(self):
        """The running shells started from the bundle or one of its siblings: the folder each runs
        from, with its pid."""
        found = {}
        for entry in pathlib.Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                exe = pathlib.Path(os.readlink(entry / "exe"))
                with open(entry / "stat") as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                        continue
            except OSError:
                continue
            folder = exe.parent.parent.parent
            if folder.parent == self.apps and exe == folder / "Contents" / "MacOS" / "tavex":
                expect(folder.name not in found, f"two shells run from {folder.name}")
                found[folder.name] = int(entry.name)
        return found

    def expect_shells(self, names, when):
        """The shells run from these folders; answers their pids by folder."""
        shells = self.shells()
        expect(sorted(shells) == sorted(names), f"{when}: shells run from {sorted(shells)}, expected {sorted(names)}")
        return shells

    def start_old(self, hold):
        """The installed 1.3.0 started by the user; its page applies 1.4.0, whose page checks that it
        runs 1.4.0 and, with `hold`, waits for that file before it confirms."""
        self.scenario(NEW, hold, apply=True)
        with self.output("old-output") as out:
            self.old = subprocess.Popen([str(self.bundle / "Contents" / "MacOS" / "tavex")], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.processes.append(self.old)

    def start_apply(self, hold):
        """The apply of 1.4.0 by tavex_e2e_apply_update, up to the swap; it then launches the new
        version, whose page checks that it runs 1.4.0 and, with `hold`, waits for that file before
        it confirms."""
        self.scenario(NEW, hold)
        self.supervisor = subprocess.Popen(
            [self.args.apply_update, str(self.bundle), str(self.archive), str(self.updates), str(self.data), NEW],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, start_new_session=True)
        self.processes.append(self.supervisor)
        expect(self.supervisor_says() == "swapped", "the supervising process swapped the bundle")
        expect(not (self.updates / f"staging-{NEW}").exists(), "the staging folder is removed after the swap")

    def supervisor_says(self):
        """The supervising process's next line."""
        ready, _, _ = select.select([self.supervisor.stdout], [], [], self.args.timeout)
        expect(ready, f"the supervising process said nothing within {self.args.timeout} s")
        return self.supervisor.stdout.readline().decode("utf-8", "replace").rstrip("\n")

    def wait_held(self):
        """Until the launched 1.4.0's page holds its start; answers the old and the new shell's pids."""
        self.wait("the new version's page holds its start", lambda: (self.internal / "e2e-held").exists())
        self.expect_state(NEW, {"Tavex.app.previous": OLD}, None, "after the swap")
        shells = self.expect_shells(["Tavex.app", "Tavex.app.previous"], "after the launch")
        expect(shells["Tavex.app.previous"] == self.old.pid, "the old version supervises from previous")
        return shells["Tavex.app"]

    def let_go(self):
        (self.internal / "e2e-go").write_text("go")

    def kill_supervisor(self):
        self.supervisor.kill()
        self.supervisor.wait()

    def kill_old(self):
        self.old.kill()
        self.old.wait()

    def close(self, pid, what):
        """Closes the shell's window as its close button does; the shell must then end with 0."""
        deadline = time.monotonic() + self.args.timeout
        while subprocess.run([self.args.close_window, "Tavex"], env=self.env, stdin=subprocess.DEVNULL,
                             capture_output=True).returncode != 0:
            expect(time.monotonic() < deadline, f"{what}: a window titled Tavex to close")
            time.sleep(0.2)
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            expect(time.monotonic() < deadline, f"{what}: the shell ended after its window was closed")
            time.sleep(0.05)
        expect(os.waitstatus_to_exitcode(status) == 0, f"{what}: exit code {os.waitstatus_to_exitcode(status)}")

    def start_bundle(self, version, supervisor=None, expect_stdout=None):
        """A start of the bundle as the user's next start, in smoke mode, whose page checks that it
        runs `version`: it must end with 0, and print `expect_stdout` when given."""
        self.scenario(version)
        env = dict(self.env)
        if supervisor is not None:
            env["TAVEX_SUPERVISOR_PID"] = str(supervisor)
        # Files, not pipes: a version that this start launches holds its streams open.
        out_path, err_path = self.root / "stdout", self.root / "stderr"
        with open(out_path, "wb") as out, self.output("stderr") as err:
            process = subprocess.Popen([str(self.bundle / "Contents" / "MacOS" / "tavex"), "--smoke"], env=env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        self.processes.append(process)
        try:
            process.wait(timeout=self.args.timeout)
        except subprocess.TimeoutExpired:
            raise RowFailed(f"the start of the bundle did not end within {self.args.timeout} s")
        stdout = out_path.read_bytes().decode("utf-8", "replace")
        expect(process.returncode == 0, f"the start of the bundle ended with {process.returncode}: "
                                        f"{err_path.read_bytes().decode('utf-8', 'replace')}")
        if expect_stdout is not None:
            expect(stdout == expect_stdout, f"the start of the bundle printed {stdout!r}, expected {expect_stdout!r}")

    def confirmed_start(self, version):
        """A start of the bundle that runs `version`, confirms, and leaves nothing beside the bundle."""
        self.start_bundle(version, expect_stdout=f"smoke: the page loaded, app_info answered {version}\n")
        self.read_report()
        self.expect_state(version, {}, version, f"after the confirmed start of {version}")

    def read_report(self):
        failures = []
        run_app.read_report(types.SimpleNamespace(scenario="crash_table"), self.data, failures)
        expect(not failures, ", ".join(failures))

    def end(self):
        """Whatever still runs of this row, with its sessions."""
        for process in self.processes:
            run_app.stop(process)
        for pid in self.shells():
            os.kill(pid, signal.SIGKILL)


def supervisor_killed_before_a_good_version_confirms(row):
    """    SIGKILL the 1.3.0 shell, which supervises, after the swap while the launched 1.4.0's page
    holds its start, with a failed beside the bundle from an earlier roll-back (laid out then,
    since the 1.3.0's own start would have removed it): 1.4.0 goes on and confirms (start-marker
    "1.4.0") though nobody is left to remove previous; after its window is closed, the next start
    of the bundle clears previous and failed and runs 1.4.0."""
    row.start_old(hold="e2e-go")
    new = row.wait_held()
    row.lay_out_stale_failed()
    row.kill_old()
    row.let_go()
    row.wait("the new version's start-marker", lambda: row.marker() == NEW)
    row.read_report()
    expect(row.expect_shells(["Tavex.app"], "after the confirmation")["Tavex.app"] == new, "the new version goes on")
    row.expect_state(NEW, {"Tavex.app.failed": "another", "Tavex.app.previous": OLD}, NEW,
                     "after the new version confirmed")
    row.close(new, "the new version")
    row.confirmed_start(NEW)


def both_killed_before_a_silent_version_confirms(row):
    """The same with a new version that never confirms, and then the 1.3.0 and 1.4.0 shells killed
    together (SIGKILL to their process group, as when the session ends): the next start of the
    bundle, whose TAVEX_SUPERVISOR_PID still names the dead supervisor, rolls back (1.4.0 to
    failed, 1.3.0 back in place), launches 1.3.0 without arguments and without the supervisor
    variable, and exits with 0 without loading the page; the 1.3.0 it launched removes failed as
    it starts and confirms."""
    row.start_old(hold="e2e-never")
    row.wait_held()
    os.killpg(row.old.pid, signal.SIGKILL)
    row.old.wait()
    row.wait("both shells have ended", lambda: not row.shells())
    row.read_report()
    row.expect_state(NEW, {"Tavex.app.previous": OLD}, None, "after both were killed")
    row.start_bundle(OLD, supervisor=row.old.pid, expect_stdout="")
    expect(row.version_at(row.bundle) == OLD, "the roll-back put 1.3.0 back")
    row.wait("the launched 1.3.0's start-marker", lambda: row.marker() == OLD)
    row.read_report()
    restored = row.expect_shells(["Tavex.app"], "after the roll-back")["Tavex.app"]
    with open(f"/proc/{restored}/cmdline", "rb") as cmdline:
        expect(cmdline.read().split(b"\0")[1:] == [b""], "the old version is launched without arguments")
    with open(f"/proc/{restored}/environ", "rb") as environ:
        expect(not any(entry.startswith(b"TAVEX_SUPERVISOR_PID=") for entry in environ.read().split(b"\0")),
               "the old version is launched without a supervisor")
    row.expect_state(OLD, {}, OLD, "after the launched 1.3.0 started")
    row.close(restored, "the launched old version")
    row.confirmed_start(OLD)


def supervisor_killed_between_the_marker_and_the_removal(row):
    """SIGKILL after start-marker names the new version but before previous is removed: the 1.3.0
    shell is stopped (SIGSTOP) while the new page holds its start, the page confirms, and only then
    is the 1.3.0 shell killed, so it never removes previous. The next start, after 1.4.0's window
    is closed, clears the leftovers and runs 1.4.0."""
    row.start_old(hold="e2e-go")
    new = row.wait_held()
    os.kill(row.old.pid, signal.SIGSTOP)
    row.let_go()
    row.wait("the new version's start-marker", lambda: row.marker() == NEW)
    row.read_report()
    row.kill_old()
    row.expect_state(NEW, {"Tavex.app.previous": OLD}, NEW, "after the kill")
    row.close(new, "the new version")
    row.confirmed_start(NEW)


def supervisor_killed_right_after_the_confirmation(row):
    """SIGKILL right after the supervision answered confirmed (previous removed), before the old
    version would remove the update file and exit; reached with tavex_e2e_apply_update as the
    supervising process, which stays after it has confirmed: 1.4.0 goes on, only a stale failed
    lies beside the bundle, and after 1.4.0's next start nothing is left beside it."""
    row.lay_out_stale_failed()
    row.start_apply(hold=None)
    expect(row.supervisor_says() == "confirmed", "the supervision confirmed the new version")
    row.kill_supervisor()
    new = row.expect_shells(["Tavex.app"], "after the kill")["Tavex.app"]
    row.read_report()
    row.expect_state(NEW, {"Tavex.app.failed": "another"}, NEW, "after the kill")
    row.close(new, "the new version")
    row.confirmed_start(NEW)


ROWS = [supervisor_killed_before_a_good_version_confirms, both_killed_before_a_silent_version_confirms,
        supervisor_killed_between_the_marker_and_the_removal, supervisor_killed_right_after_the_confirmation]


def main():
    args = parse_args()
    if os.environ.get("TAVEX_RUN_APP_INNER") != "1":
        return run_app.under_display_and_bus(__file__)
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    with tempfile.TemporaryDirectory(prefix="tavex-crash-", ignore_cleanup_errors=True) as tmp:
        archive = pathlib.Path(tmp) / f"Tavex-{NEW}.tar.gz"
        subprocess.run([args.pack_update, str(pathlib.Path(args.bundles) / NEW / "Tavex.app"), str(archive)],
                       check=True, stdout=subprocess.DEVNULL)
        feed_folder = pathlib.Path(tmp) / "feed"
        (feed_folder / "downloads").mkdir(parents=True)
        fixture_args = dict(arg.partition("=")[::2] for arg in args.fixture_arg)
        fixture_args.update(in_place="true", bundle=str(pathlib.Path(args.bundles) / NEW / "Tavex.app"))
        feed = {"env": {}}
        feed["params"], stop_feed = run_app.load_fixture("update").start(
            {"root": feed_folder, "data": feed_folder, "env": feed["env"], "args": fixture_args})
        try:
            failed, ran = run_rows(args, pathlib.Path(tmp), archive, feed)
        finally:
            stop_feed()
    print(f"{ran - len(failed)} rows ok, {len(failed)} failed")
    return 1 if failed or not ran else 0


def run_rows(args, tmp, archive, feed):
    """Runs the rows that the arguments select; answers the names of those that failed and how
    many ran."""
    ran, failed = 0, []
    for index, body in enumerate(ROWS):
        if args.row and body.__name__ not in args.row:
            continue
        root = tmp / f"row-{index}"
        root.mkdir()
        ran += 1
        started = time.monotonic()
        row = Row(args, root, archive, feed)
        try:
            body(row)
            print(f"ok   {body.__name__} ({time.monotonic() - started:.1f} s)")
        except RowFailed as failure:
            print(f"FAIL {body.__name__}: {failure}")
            for name in ("old-output", "stderr"):
                if (root / name).exists():
                    print(f"{name}:\n{(root / name).read_text(errors='replace')}")
            failed.append(body.__name__)
        finally:
            row.end()
        sys.stdout.flush()
    return failed, ran


if __name__ == "__main__":
    sys.exit(main())
