#!/usr/bin/env python3
"""Runs the application once under its own Xvfb display and D-Bus session, in fresh home, data
and cache folders, and checks how it ended.

With --scenario NAME the executable must be the end-to-end build (tavex_e2e): its test page reads
the scenario's name from the data folder, runs web/scenarios/NAME.js through the real IPC, writes
one result per check into the data folder and calls `started`; this script prints every check and
fails when one failed or none ran. A scenario that needs a server of its own beside it can have
fixtures/NAME.py with `start(ctx)` answering (params, stop): params reach the page as `t.params`;
ctx holds the run's "root" and "data" folders, the application's "env", which it may extend, and
"args", the --fixture-arg values by name.

With --bundle NAME the executable runs as a copy at NAME/Contents/MacOS/tavex in a fresh folder,
as an installed application bundle does.

With --second-start, once the page has written the file --second-start-after into the internal
storage folder, a second start of the application with those arguments runs in the same display
and session bus: it must hand them to the running application and end with --second-start-exit.
With --close-window the window is asked to close first, and with --quit the application is asked
to quit last, each once its own file is there.

With --quit-runs N the application runs N times one after the other in the same folders, each
run quit as --quit says. With --restart the application runs once more when the runs before have
ended as expected, in the same folders (through a link of another name when one is given); the
page's `t.params.run` tells the runs apart and `t.params.runs` says how many there are. Each run's
report is printed, and every run must end with --expect-exit.

The script puts itself under its own Xvfb display and private D-Bus session first, so that the
application's output is its own and a second start finds the first. Every wait is bounded by
--timeout; the application is killed when it runs longer.
"""

import argparse
import importlib.util
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
IDENTIFIER = "org.tavex.macos"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--exe", required=True)
    p.add_argument("--scenario")
    p.add_argument("--arg", action="append", default=None, help="an argument for the application (default --smoke)")
    p.add_argument("--no-args", action="store_true", help="start the application without arguments")
    p.add_argument("--file", action="append", default=[], metavar="PATH=TEXT",
                   help="write TEXT (Python escapes allowed) to PATH inside the data folder first")
    p.add_argument("--expect-exit", type=int, default=0)
    p.add_argument("--expect-stdout", help="the exact standard output (Python escapes allowed)")
    p.add_argument("--expect-stderr-line", help="a line that the standard error must hold")
    p.add_argument("--expect-stderr-prefix", help="the beginning of a line that the standard error must hold")
    p.add_argument("--expect-running", type=float, metavar="SECONDS",
                   help="once the --expect-file files exist, the application must still run SECONDS later; "
                        "it is then stopped")
    p.add_argument("--expect-file", action="append", default=[], help="a path inside the data folder that must exist")
    p.add_argument("--second-start", action="append", default=[], metavar="ARG",
                   help="an argument of a second start while the first runs")
    p.add_argument("--second-start-after", default="e2e-ready", metavar="NAME",
                   help="the file in the internal storage folder that the second start waits for")
    p.add_argument("--second-start-exit", type=int, default=0, help="the exit code the second start must end with")
    p.add_argument("--second-start-bare", action="store_true", help="a second start without arguments")
    p.add_argument("--close-window", metavar="PATH",
                   help="once the --expect-file files exist, ask the window to close as its close button does, "
                        "with this helper program (tavex_close_window)")
    p.add_argument("--drop", action="append", default=[], metavar="URI",
                   help="drop this URI (@DATA@ standing for the data folder) on the window, as a file manager "
                        "does, once the page has written e2e-drop-N (N counting the drops from 0); then "
                        "e2e-dropped-N is written for the page")
    p.add_argument("--drop-file", metavar="PATH", help="the helper program that drops (tavex_drop_file)")
    p.add_argument("--quit", choices=["keys", "action"],
                   help="once the page has written --quit-after, quit the application: with Ctrl+Q pressed in "
                        "its window (through --press-keys) or through its quit action on the session bus")
    p.add_argument("--quit-after", default="e2e-quit", metavar="NAME",
                   help="the file in the internal storage folder that the quit waits for")
    p.add_argument("--press-keys", metavar="PATH", help="the helper program that presses keys (tavex_press_keys)")
    p.add_argument("--quit-runs", type=int, default=1, metavar="N",
                   help="run the application N times one after the other, each quit as --quit says")
    p.add_argument("--restart", nargs="?", const="", metavar="NAME",
                   help="run the application once more afterwards, through a link named NAME when given")
    p.add_argument("--expect-no-file", action="append", default=[],
                   help="a path relative to the data folder that must not exist at the end")
    p.add_argument("--fixture-arg", action="append", default=[], metavar="NAME=VALUE",
                   help="a value for the scenario's fixture, in ctx[\"args\"]")
    p.add_argument("--bundle", metavar="NAME", help="run a copy of the executable at NAME/Contents/MacOS/tavex")
    p.add_argument("--no-report", action="store_true", help="the scenario's page is not expected to report")
    p.add_argument("--timeout", type=float, default=120)
    return p.parse_args()


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape")


def load_fixture(name):
    path = HERE / "fixtures" / f"{name}.py"
    if not path.exists():
        return None
    spec = importlib.util.spec_from_file_location(f"fixture_{name}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def stop(process):
    """Ends the application, if it still runs, and whatever it left running in its session."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def under_display_and_bus(script=__file__):
    """Runs the script (this one unless told) again inside xvfb-run and dbus-run-session with the
    same arguments; answers its exit code."""
    # -a with -n: the first free display from a number of its own, so parallel runs do not race.
    command = ["xvfb-run", "-a", "-n", str(100 + os.getpid() % 30000), "-s", "-screen 0 1600x1000x24",
               "dbus-run-session", f"--config-file={HERE / 'session-bus.conf'}", "--",
               sys.executable, str(pathlib.Path(script).resolve()), *sys.argv[1:]]
    return subprocess.run(command, env=dict(os.environ, TAVEX_RUN_APP_INNER="1"), stdin=subprocess.DEVNULL).returncode


def wait_for_page_file(args, name, data, process, failures):
    """Waits until the page has written `name` into the internal storage folder; False when the
    application ended or the time ran out first."""
    ready = data / "downloads" / name
    deadline = time.monotonic() + args.timeout
    while not ready.exists():
        if process.poll() is not None or time.monotonic() > deadline:
            failures.append(f"the page never wrote {name}")
            return False
        time.sleep(0.1)
    return True


def second_start(args, env, data, process, failures):
    """Waits for the page's signal file, then runs the second start and waits for its end."""
    if not wait_for_page_file(args, args.second_start_after, data, process, failures):
        return
    try:
        second = subprocess.run([args.exe, *args.second_start], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=args.timeout)
    except subprocess.TimeoutExpired:
        failures.append(f"the second start did not end within {args.timeout} s")
        return
    if second.returncode != args.second_start_exit:
        failures.append(f"the second start ended with {second.returncode}, expected {args.second_start_exit}: "
                        f"{second.stderr.decode('utf-8', 'replace')}")


def close_window(args, env, data, process, failures):
    """Waits until the start got far enough, then asks the window "Tavex" to close."""
    deadline = time.monotonic() + args.timeout
    while not all((data / relative).exists() for relative in args.expect_file):
        if process.poll() is not None or time.monotonic() > deadline:
            failures.append("the start never got far enough to close the window")
            return
        time.sleep(0.1)
    # The window may be mapped a moment after the page's first call.
    while subprocess.run([args.close_window, "Tavex"], env=env, timeout=args.timeout).returncode != 0:
        if process.poll() is not None or time.monotonic() > deadline:
            failures.append("no window titled Tavex to close")
            return
        time.sleep(0.2)


def quit_application(args, env, data, process, failures):
    """Waits for the page's signal file, then asks the application to quit as the user does."""
    if not wait_for_page_file(args, args.quit_after, data, process, failures):
        return
    if args.quit == "keys":
        command = [args.press_keys, "Tavex", "ctrl+q"]
    else:
        # What a desktop's "Quit" of the application sends: its GAction "quit", over the bus.
        command = ["gdbus", "call", "--session", "--dest", IDENTIFIER, "--object-path", "/org/tavex/macos",
                   "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}"]
    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=args.timeout)
    if done.returncode != 0:
        failures.append(f"{command[0]} failed with {done.returncode}: {done.stderr.decode('utf-8', 'replace')}")


def drop_files(args, env, data, process, failures):
    """Each drop once the page asks for it; the page learns from a file of its own that it came."""
    for index, uri in enumerate(args.drop):
        if not wait_for_page_file(args, f"e2e-drop-{index}", data, process, failures):
            return
        done = subprocess.run([args.drop_file, "Tavex", uri.replace("@DATA@", str(data))], env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=args.timeout)
        if done.returncode != 0:
            failures.append(f"drop {index} failed with {done.returncode}: {done.stderr.decode('utf-8', 'replace')}")
            return
        (data / "downloads" / f"e2e-dropped-{index}").write_text("dropped")


def read_report(args, data, failures):
    """Prints the page's checks of one run and removes the report."""
    report = data / "downloads" / "e2e-report.json"
    if not report.exists():
        failures.append("the page wrote no report")
        return
    checks = [json.loads(line) for line in report.read_text().splitlines() if line.strip()]
    report.unlink()
    if not checks:
        failures.append("the scenario ran no check")
    for check in checks:
        mark = "ok  " if check["ok"] else "FAIL"
        detail = "" if check["ok"] else f": {check.get('detail', '')}"
        print(f"{mark} {args.scenario} / {check['name']}{detail}")
        if not check["ok"]:
            failures.append(f"check {check['name']!r} failed")
    print(f"{sum(c['ok'] for c in checks)} checks ok, {sum(not c['ok'] for c in checks)} failed")


def fresh_folders(root):
    """The application's environment with home, data, cache, config and runtime folders of its
    own under root; answers it and the application's data folder."""
    env = dict(os.environ)
    env.update(HOME=str(root / "home"), XDG_DATA_HOME=str(root / "data"), XDG_CACHE_HOME=str(root / "cache"),
               XDG_CONFIG_HOME=str(root / "config"), XDG_RUNTIME_DIR=str(root / "run"), NO_AT_BRIDGE="1")
    for name in ("home", "data", "cache", "config", "run"):
        (root / name).mkdir(mode=0o700)
    return env, root / "data" / IDENTIFIER


def run_once(args, run, exe, env, root, data, failures):
    """One run of the application with the actions the options ask for; answers its exit code
    and its standard output and error."""
    if args.scenario:
        (data / "downloads" / "e2e-scenario.json").write_text(
            json.dumps({"name": args.scenario, "params": dict(args.params, run=run, runs=args.runs)}))
    command = [exe]
    if not args.no_args:
        command += args.arg if args.arg is not None else ["--smoke"]
    out_path, err_path = root / f"stdout-{run}", root / f"stderr-{run}"
    started = time.monotonic()
    first = run == 1
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        process = subprocess.Popen(command, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            if first and args.close_window:
                close_window(args, env, data, process, failures)
            if first and (args.second_start or args.second_start_bare):
                second_start(args, env, data, process, failures)
            if first and args.drop:
                drop_files(args, env, data, process, failures)
            if args.quit and run <= args.quit_runs:
                quit_application(args, env, data, process, failures)
            if args.expect_running is not None:
                # First the files that show the start got far enough, then the time it must go on.
                deadline = time.monotonic() + args.timeout
                while (process.poll() is None and time.monotonic() < deadline
                       and not all((data / relative).exists() for relative in args.expect_file)):
                    time.sleep(0.1)
                try:
                    process.wait(timeout=args.expect_running)
                    failures.append(f"the application ended with {process.returncode} before it ran {args.expect_running} s")
                except subprocess.TimeoutExpired:
                    pass
            else:
                try:
                    process.wait(timeout=args.timeout)
                except subprocess.TimeoutExpired:
                    failures.append(f"the application still ran after {args.timeout} s")
        finally:
            stop(process)
    if args.quit and run < args.quit_runs:
        # The next run is quit once its own page has written the file.
        (data / "downloads" / args.quit_after).unlink(missing_ok=True)
    print(f"run {run}: the application ended with {process.returncode} after {time.monotonic() - started:.1f} s")
    if args.expect_running is None and process.returncode != args.expect_exit:
        failures.append(f"run {run}: exit code {process.returncode}, expected {args.expect_exit}")
    if args.scenario and not args.no_report:
        read_report(args, data, failures)
    return (out_path.read_bytes().decode("utf-8", "replace"), err_path.read_bytes().decode("utf-8", "replace"))


def main():
    args = parse_args()
    if os.environ.get("TAVEX_RUN_APP_INNER") != "1":
        return under_display_and_bus()
    failures = []
    with tempfile.TemporaryDirectory(prefix="tavex-run-", ignore_cleanup_errors=True) as tmp:
        root = pathlib.Path(tmp)
        env, data = fresh_folders(root)
        for assignment in args.file:
            relative, _, text = assignment.partition("=")
            target = data / relative
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(unescape(text).encode("utf-8", "surrogateescape"))

        stop_fixture = None
        args.params = {}
        if args.scenario:
            fixture = load_fixture(args.scenario)
            if fixture:
                fixture_args = dict(arg.partition("=")[::2] for arg in args.fixture_arg)
                args.params, stop_fixture = fixture.start({"root": root, "data": data, "env": env, "args": fixture_args})
            (data / "downloads").mkdir(parents=True, exist_ok=True)

        executable = args.exe
        if args.bundle:
            macos = root / "bundle" / args.bundle / "Contents" / "MacOS"
            macos.mkdir(parents=True)
            executable = str(macos / "tavex")
            shutil.copy2(args.exe, executable)
        runs = [executable] * args.quit_runs
        if args.restart is not None:
            again = args.exe
            if args.restart:
                again = str(root / args.restart)
                os.symlink(os.path.abspath(args.exe), again)
            runs.append(again)
        args.runs = len(runs)
        try:
            for run, exe in enumerate(runs, start=1):
                stdout, stderr = run_once(args, run, exe, env, root, data, failures)
                if failures:
                    break
        finally:
            if stop_fixture:
                stop_fixture()

        if args.expect_stdout is not None and stdout != unescape(args.expect_stdout):
            failures.append(f"standard output {stdout!r}, expected {unescape(args.expect_stdout)!r}")
        lines = stderr.splitlines()
        if args.expect_stderr_line is not None and args.expect_stderr_line not in lines:
            failures.append(f"no line {args.expect_stderr_line!r} on the standard error")
        if args.expect_stderr_prefix is not None and not any(l.startswith(args.expect_stderr_prefix) for l in lines):
            failures.append(f"no line beginning {args.expect_stderr_prefix!r} on the standard error")
        for relative in args.expect_file:
            if not (data / relative).exists():
                failures.append(f"{relative} does not exist in the data folder")
        for relative in args.expect_no_file:
            if os.path.lexists(data / relative):
                failures.append(f"{relative} exists beside the data folder")

        if failures:
            print("standard output:\n" + stdout)
            print("standard error:\n" + stderr)
            for failure in failures:
                print("FAILED: " + failure)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
