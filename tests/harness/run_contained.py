#!/usr/bin/env python3
"""Runs one test's command so that nothing it starts outlives it, however the
test ends: at its end, when ctest that started it dies (SIGTERM, Ctrl-C, a
timeout's kill), or when this is signalled. It stays the parent of every
process the test starts, even of those that leave their parent or start a
session of their own (a child subreaper), and at the end it gives the test a
few seconds to clean up after a SIGTERM, then kills whatever of it is left.

Usage: run_contained.py [--leave] COMMAND [ARGUMENT ...]
  --leave  leave what the command leaves running when it ends by itself (the
           wine server that the Windows tests share, which ends by itself a
           few seconds after its last program)
Exits with the command's status, or 128 + the signal that ended the run.

Where VECLOAD_QUIET is set (the tests whose figures a competing process
would move: a load's share of each second, the throttling under a quota, the
pace) and VECLOAD_BUILDER_SESSION names a file that holds the session of a
builder sharing the test's processors (script/test on fewer than five), the
builder is stopped while the test runs and continued after it.
"""
import ctypes
import os
import signal
import subprocess
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
GRACE_SECONDS = 5

libc = ctypes.CDLL(None, use_errno=True)


def process_stats():
    """Every process as (pid, the fields of its /proc stat after its name:
    state, parent, group, session, ...)."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # The command's name is in parentheses and may hold anything.
        yield int(name), stat[stat.rfind(")") + 2:].split()


def descendants():
    """The processes below this one, found by their parents in /proc."""
    parents = {}
    for pid, fields in process_stats():
        parents.setdefault(int(fields[1]), []).append(pid)
    found, todo = [], [os.getpid()]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def builder_processes():
    """The processes of the builder's session, where the test is to run with
    it stopped."""
    path = os.environ.get("VECLOAD_BUILDER_SESSION")
    if not os.environ.get("VECLOAD_QUIET") or not path:
        return []
    try:
        with open(path) as f:
            session = int(f.read())
    except (OSError, ValueError):
        return []
    return [pid for pid, fields in process_stats() if int(fields[3]) == session]


def signal_all(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


def reap():
    """Collects every child that has ended, the orphans handed to this one
    included."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def end_all(test):
    """SIGTERM to the test, time to clean up, then SIGKILL to everything
    still below this process, until nothing is."""
    if test.poll() is None:
        test.send_signal(signal.SIGTERM)
    deadline = time.monotonic() + GRACE_SECONDS
    while test.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    for _ in range(100):
        reap()
        left = descendants()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def main():
    args = sys.argv[1:]
    leave = args[:1] == ["--leave"]
    if leave:
        args = args[1:]
    parent = os.getppid()
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    libc.prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)
    ended = []

    def on_signal(number, _frame):
        ended.append(number)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    if os.getppid() != parent:  # ctest went before the death signal was set
        ended.append(signal.SIGTERM)

    def prepare():
        # The test ends with this process, were this one killed outright.
        libc.prctl(PR_SET_PDEATHSIG, int(signal.SIGTERM), 0, 0, 0)
        for number in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(number, signal.SIG_DFL)
    builder = builder_processes()
    signal_all(builder, signal.SIGSTOP)
    try:
        test = subprocess.Popen(args, preexec_fn=prepare, restore_signals=True)
        while not ended and test.poll() is None:
            try:
                test.wait(timeout=0.2)
            except subprocess.TimeoutExpired:
                pass
        if ended or not leave:
            end_all(test)
    finally:
        signal_all(builder, signal.SIGCONT)
    if ended:
        return 128 + ended[0]
    return test.returncode if test.returncode >= 0 else 128 - test.returncode


if __name__ == "__main__":
    sys.exit(main())
