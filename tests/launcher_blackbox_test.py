#!/usr/bin/env python3
"""Black-box tests of the vecload binary: start it as a user would, watch it
from outside (its output on a pipe, its threads in /proc), and stop it with
SIGINT.

Usage: launcher_blackbox_test.py BINARY [--prefix="CMD ..."] [--windows]
       [unittest options]

--prefix starts the binary through a command (an emulator such as wine or
qemu); such a command may add threads of its own, so then the workers are
counted as the threads that are busy. --windows expects a Windows program
under wine: CR LF line ends, the machine's processor count rather than the
taskset mask's, and an exit status that need not be a signal's.
"""
import argparse
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("--prefix", default="")
parser.add_argument("--windows", action="store_true")
OPTIONS, UNITTEST_ARGS = parser.parse_known_args()
PREFIX = shlex.split(OPTIONS.prefix)
WINDOWS = OPTIONS.windows
EOL = "\r\n" if WINDOWS else "\n"
STARTUP_SECONDS = 60  # emulators can take a while to come up on a busy machine
TICKS = os.sysconf("SC_CLK_TCK")
AVAILABLE = sorted(os.sched_getaffinity(0))


def cpu_list(count):
    return ",".join(str(cpu) for cpu in AVAILABLE[:count])


class running:
    """The binary started under taskset, in its own session, with pipes."""

    def __init__(self, args, cpus, extra_prefix=(), cwd=None):
        command = ["taskset", "-c", cpu_list(cpus), *extra_prefix, *PREFIX, os.path.abspath(OPTIONS.binary), *args]
        # SIGINT at its default action, as a terminal's foreground job has it,
        # even where the tests were started with it ignored.
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True, cwd=cwd,
                                        preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.pending = b""

    def read_line(self, timeout=STARTUP_SECONDS):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.process.stdout], [], [], max(left, 0))
            if not ready:
                raise AssertionError("no complete line on stdout within %ss; got %r" % (timeout, self.pending))
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                raise AssertionError("stdout closed after %r" % self.pending)
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode() + "\n"

    def read_lines(self):
        """Both lines, read while the process runs: they must not wait in a buffer."""
        return self.read_line(), self.read_line()

    def threads(self):
        """CPU seconds used so far by each thread, by thread id."""
        times = {}
        for tid in os.listdir("/proc/%d/task" % self.process.pid):
            try:
                with open("/proc/%d/task/%s/stat" % (self.process.pid, tid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except FileNotFoundError:
                continue
            times[int(tid)] = (int(fields[11]) + int(fields[12])) / TICKS
        return times

    def thread_use(self, window=1.5):
        """Share of the wall clock each thread spent on a processor over a window."""
        before, start = self.threads(), time.monotonic()
        time.sleep(window)
        after, wall = self.threads(), time.monotonic() - start
        return {tid: (after[tid] - before.get(tid, 0.0)) / wall for tid in after}

    def stop(self):
        if hasattr(self, "stderr"):
            return self.process.returncode
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            self.stderr = self.process.stderr.read().decode()
            self.process.stdout.close()
            self.process.stderr.close()


def session_members(session):
    """Processes still alive in a session."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except (FileNotFoundError, ProcessLookupError):
                continue
            if int(fields[3]) == session and fields[0] != "Z":
                members.append(int(entry))
    return members


def processes_named(name):
    """Live processes whose command line mentions `name`."""
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
                with open("/proc/%s/stat" % entry) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except (FileNotFoundError, ProcessLookupError):
                continue
            if name.encode() in command and state != "Z":
                found.add(int(entry))
    return found


# A thread counts as a busy worker when it ran for at least this share of the
# wall clock; the machine is shared, so this is far below the 1.0 it should be.
BUSY = 0.5


class launcher(unittest.TestCase):
    def start(self, args=(), cpus=2, **kwargs):
        run = running(list(args), cpus, **kwargs)
        self.addCleanup(run.stop)
        return run

    def expect_lines(self, run, cpus, workers=None):
        """Reads both lines and returns the processor count and worker count they carry."""
        first, second = run.read_lines()
        match = re.fullmatch(r"(\d+) cores detected" + EOL, first)
        self.assertTrue(match, "first line: %r" % first)
        cores = int(match.group(1))
        if not WINDOWS:
            self.assertEqual(min(cpus, len(AVAILABLE)), cores)
        match = re.fullmatch(r"Munching with (\d+) threads, press Ctrl-C to stop" + EOL, second)
        self.assertTrue(match, "second line: %r" % second)
        return cores, int(match.group(1))

    def expect_workers(self, run, workers, cpus):
        """The process runs `workers` workers; where each can have a processor,
        each is busy, the main thread among them."""
        deadline = time.monotonic() + STARTUP_SECONDS
        while len(run.threads()) < workers and time.monotonic() < deadline:
            time.sleep(0.05)
        threads = run.threads()
        if not PREFIX:
            self.assertEqual(workers, len(threads), "threads: %s" % sorted(threads))
        else:
            self.assertGreaterEqual(len(threads), workers)
        if workers <= min(cpus, len(AVAILABLE)):
            use = run.thread_use()
            busy = [tid for tid, share in use.items() if share >= BUSY]
            self.assertEqual(workers, len(busy), "share of the wall clock per thread: %s" % use)
            self.assertIn(run.process.pid, busy, "the main thread must be a worker")

    def test_worker_count_from_argument(self):
        # (arguments, processors in the mask, expected workers; None: as many as the cores)
        cases = [
            ((), 2, None),
            ((), 1, None),
            (("1",), 2, 1),
            (("2",), 2, 2),
            (("3",), 2, 3),
            (("0",), 2, 1),
            (("-4",), 2, 1),
            (("abc",), 2, 1),
            (("",), 2, 1),
            (("2", "9", "abc"), 2, 2),
            (("  +2xyz",), 2, 2),
            (("2.9",), 2, 2),
        ]
        for args, cpus, workers in cases:
            with self.subTest(args=args, cpus=cpus):
                run = self.start(args, cpus)
                cores, announced = self.expect_lines(run, cpus)
                expected = cores if workers is None else workers
                self.assertEqual(expected, announced)
                self.expect_workers(run, expected, cpus)
                status = run.stop()
                if not WINDOWS:
                    self.assertEqual(-signal.SIGINT, status)
                self.assertEqual("", run.stderr)

    def test_worker_count_is_bounded_by_sixteen_per_core(self):
        for args in (("1000",), ("99999999999999999999",)):
            with self.subTest(args=args):
                run = self.start(args, cpus=1)
                cores, announced = self.expect_lines(run, 1)
                self.assertEqual(16 * cores, announced)
                self.expect_workers(run, 16 * cores, 1)

    def test_wildcards_are_not_expanded(self):
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "7"), "w").close()
            for pattern in ("?", "*"):
                with self.subTest(pattern=pattern):
                    run = self.start([pattern], cwd=folder)
                    _, announced = self.expect_lines(run, 2)
                    self.assertEqual(1, announced)
                    self.expect_workers(run, 1, 2)

    def test_sigint_ends_it_and_leaves_nothing_running(self):
        name = os.path.basename(OPTIONS.binary)
        before = processes_named(name)
        run = self.start(["2"])
        self.expect_lines(run, 2)
        self.expect_workers(run, 2, 2)
        status = run.stop()
        if not WINDOWS:
            self.assertEqual(-signal.SIGINT, status, "must die of SIGINT, not exit")
        self.assertEqual([], session_members(run.process.pid))
        # An emulator may run the program as a process of its own, outside
        # the session: none may be left either.
        time.sleep(0.5)
        self.assertEqual(set(), processes_named(name) - before)

    @unittest.skipIf(PREFIX, "address-space limits do not carry through an emulator")
    def test_failed_thread_starts_are_reported(self):
        stack = 8 << 20
        probe = self.start(["1"], extra_prefix=["prlimit", "--stack=%d" % stack])
        self.expect_lines(probe, 2)
        with open("/proc/%d/status" % probe.process.pid) as f:
            base = int(re.search(r"VmSize:\s+(\d+) kB", f.read()).group(1)) * 1024
        probe.stop()
        # Room for about three extra stacks: of seven starts, some must fail.
        limit = base + 3 * stack + stack // 2
        run = self.start(["8"], extra_prefix=["prlimit", "--stack=%d" % stack, "--as=%d" % limit])
        self.assertEqual(("2 cores detected\n", "Munching with 8 threads, press Ctrl-C to stop\n"),
                         run.read_lines())
        # The line comes after the last start, so once it is there the thread
        # count is final.
        ready, _, _ = select.select([run.process.stderr], [], [], STARTUP_SECONDS)
        self.assertTrue(ready, "nothing on stderr")
        threads = len(run.threads())
        self.assertEqual(-signal.SIGINT, run.stop())
        failed = 8 - threads
        self.assertGreaterEqual(failed, 1, "the limit should have stopped some starts")
        self.assertLessEqual(failed, 7)
        self.assertEqual("vecload: %d of 7 extra workers could not be started\n" % failed, run.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *UNITTEST_ARGS], verbosity=2)
