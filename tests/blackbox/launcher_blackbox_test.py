#!/usr/bin/env python3
"""Black-box tests of the vecload binary: start it as a user would, watch it
from outside (its output on a pipe, its threads and their processor time),
and stop it with SIGINT.

Usage: launcher_blackbox_test.py BINARY [--prefix="CMD ..."] [--windows]
       [--system-count] [--sanitized] [--version=X.Y.Z] [--fault-helper=PATH]
       [unittest options]

--prefix starts the binary through a command (an emulator such as wine or
qemu); such a command may add threads of its own, so then the workers are
counted as the threads that are busy. --windows expects a Windows program
under wine: CR LF line ends, no POSIX signal handling or resource limits, and
an exit status that need not be a signal's. --system-count expects the
system's processor count, not the mask's or the cgroup's (the plain POSIX
build). --sanitized is for a build with AddressSanitizer, which cannot run
under an address-space limit. --version is the version the binary must
report. --fault-helper is the program that flips a bit in a running worker's
vector register (tests/flip_lane_bit.cpp); without it the tests of wrong
results are skipped.
"""
import argparse
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from process_watch import (children, cpu_limit, cpu_limit_of_folder, handled_signals, join_cgroup, limit_cpu,
                           make_cgroup, process_times, process_tree, remove_cgroup, session_members, survivors,
                           thread_affinities, thread_times, throttled_periods, usable_cgroup_hierarchy,
                           virtual_memory, write)

parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("--prefix", default="")
parser.add_argument("--windows", action="store_true")
parser.add_argument("--system-count", action="store_true")
parser.add_argument("--sanitized", action="store_true")
parser.add_argument("--version")
parser.add_argument("--fault-helper")
OPTIONS, UNITTEST_ARGS = parser.parse_known_args()
PREFIX = shlex.split(OPTIONS.prefix)
WINDOWS = OPTIONS.windows
SYSTEM_COUNT = OPTIONS.system_count
EOL = "\r\n" if WINDOWS else "\n"
STARTUP_SECONDS = 60  # emulators can take a while to come up on a busy machine
AVAILABLE = sorted(os.sched_getaffinity(0))


def name_processor(cpu):
    """A processor as vecload names it, without the word: "3 (package 0,
    core 3)" from the topology in sysfs. Wine numbers the cores of a package
    in the order it reports them, which need not be the kernel's core_id,
    so under wine the name's form is what is checked."""
    if WINDOWS or SYSTEM_COUNT:
        return NAME_FORM
    topology = "/sys/devices/system/cpu/cpu%d/topology/" % cpu
    try:
        with open(topology + "physical_package_id") as f:
            package = int(f.read())
        with open(topology + "core_id") as f:
            core = int(f.read())
    except (OSError, ValueError):
        return str(cpu)
    parts = (["package %d" % package] if package >= 0 else []) + (["core %d" % core] if core >= 0 else [])
    return "%d (%s)" % (cpu, ", ".join(parts)) if parts else str(cpu)


class name_form(str):
    """Equal to any processor's name of the right form."""

    def __eq__(self, other):
        return isinstance(other, str) and re.fullmatch(r"\d+ \(package \d+, core \d+\)", other) is not None

    def __hash__(self):
        return 0


NAME_FORM = name_form("N (package P, core C)")


def cpu_list(count):
    return ",".join(str(cpu) for cpu in AVAILABLE[:count])


class running:
    """The binary started under taskset, in its own session, with pipes."""

    def __init__(self, args, cpus, extra_prefix=(), cwd=None, cgroup=None):
        command = ["taskset", "-c", cpu_list(cpus), *extra_prefix, *PREFIX, os.path.abspath(OPTIONS.binary), *args]

        def prepare():
            # SIGINT at its default action, as a terminal's foreground job has
            # it, even where the tests were started with it ignored.
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            if cgroup:
                join_cgroup(cgroup)

        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True, cwd=cwd,
                                        preexec_fn=prepare)
        self.pending = b""
        # The CPU limit of the cgroup it runs in (the test's own, or the one
        # it was given), which lowers its count and throttles its workers.
        self.limit = cpu_limit(self.process.pid)
        self.quota = cpu_limit(self.process.pid, exact=True)

    def usable_exactly(self, cpus):
        """What --load takes its share of with `cpus` processors in the mask:
        the mask or, where tighter, the cgroup's quota as the fraction it is
        (a Windows program knows no cgroup; the plain POSIX build counts the
        processors online)."""
        if SYSTEM_COUNT:
            return os.sysconf("SC_NPROCESSORS_ONLN")
        mask = min(cpus, len(AVAILABLE))
        return mask if self.quota is None or WINDOWS else min(mask, self.quota)

    def usable(self, cpus):
        """How many of `cpus` processors of the mask its workers can keep busy."""
        mask = min(cpus, len(AVAILABLE))
        return mask if self.limit is None else min(mask, self.limit)

    def processors(self, cpus):
        """The count its first line must carry with `cpus` processors in the
        mask: a Windows program counts the mask alone."""
        return min(cpus, len(AVAILABLE)) if WINDOWS else self.usable(cpus)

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

    def read_errors(self, seconds):
        """The lines written on stderr over the next `seconds`, each with the
        time it was read."""
        deadline = time.monotonic() + seconds
        lines, pending = [], getattr(self, "error_pending", b"")
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                lines.append((time.monotonic(), line.decode() + "\n"))
            left = deadline - time.monotonic()
            if left <= 0:
                break
            ready, _, _ = select.select([self.process.stderr], [], [], left)
            if ready:
                chunk = os.read(self.process.stderr.fileno(), 4096)
                if not chunk:
                    break
                pending += chunk
        self.error_pending = pending
        return lines

    def read_lines(self):
        """Both lines, read while the process runs: they must not wait in a buffer."""
        return self.read_line(), self.read_line()

    def threads(self):
        """CPU seconds used so far by each thread, by thread id."""
        return thread_times(self.process.pid)

    def thread_use(self, window=1.5):
        """Share of the wall clock each thread spent on a processor over a window."""
        before, start = self.threads(), time.monotonic()
        time.sleep(window)
        after, wall = self.threads(), time.monotonic() - start
        return {tid: (after[tid] - before.get(tid, 0.0)) / wall for tid in after}

    def stop(self, number=signal.SIGINT):
        if hasattr(self, "stderr"):
            return self.process.returncode
        if self.process.poll() is None:
            os.killpg(self.process.pid, number)
        try:
            return self.process.wait(timeout=20)
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            self.stderr = (getattr(self, "error_pending", b"") + self.process.stderr.read()).decode()
            self.process.stdout.close()
            self.process.stderr.close()

    def stop_terminal(self):
        """As stop, for a run whose standard error is a terminal."""
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGINT)
        try:
            return self.process.wait(timeout=20)
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
            self.process.stdout.close()


# A thread counts as a busy worker when it ran for at least this share of the
# wall clock. The machine is shared, so this is far below the 1.0 it should
# be: a worker whose processor also runs two other busy tasks still gets a
# third of it, and an idle thread gets none.
BUSY = 0.3


class blackbox(unittest.TestCase):
    def start(self, args=(), cpus=2, **kwargs):
        run = running(list(args), cpus, **kwargs)
        self.addCleanup(run.stop)
        return run

    def expect_lines(self, run, cpus, cores=None):
        """Reads both lines and returns the processor count and worker count
        they carry. The count must be `cores`, by default the mask's size
        lowered to the cgroup's CPU limit."""
        first, second = run.read_lines()
        match = re.fullmatch(r"(\d+) cores detected" + EOL, first)
        self.assertTrue(match, "first line: %r" % first)
        if not SYSTEM_COUNT:
            self.assertEqual(run.processors(cpus) if cores is None else cores, int(match.group(1)))
        cores = int(match.group(1))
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
        if workers <= run.usable(cpus):
            use = run.thread_use()
            busy = [tid for tid, share in use.items() if share >= BUSY]
            self.assertEqual(workers, len(busy), "share of the wall clock per thread: %s" % use)
            self.assertIn(run.process.pid, busy, "the main thread must be a worker")

    def load_per_second(self, run, seconds):
        """The CPUs the process used in each of the next `seconds` seconds, and
        the CPUs its threads waited in a run queue for a processor meanwhile."""
        seen = []
        ran, waited = process_times(run.process.pid)
        started = previous = time.monotonic()
        for second in range(1, seconds + 1):
            time.sleep(max(started + second - time.monotonic(), 0))
            now = time.monotonic()
            ran_now, waited_now = process_times(run.process.pid)
            seen.append(((ran_now - ran) / (now - previous), (waited_now - waited) / (now - previous)))
            ran, waited, previous = ran_now, waited_now, now
        return seen

    def expect_load(self, seen, expected, tolerance=0.04):
        """Each second within `tolerance` of the load expected; a second that
        falls short only as far as its threads waited for a processor (a busy
        machine) is the machine's, not vecload's. Under an emulator the first
        second also holds the emulator's own start (wine loading its
        libraries), which is not vecload's load."""
        for second, (used, waited) in enumerate(seen):
            if PREFIX and second == 0:
                continue
            self.assertLessEqual(used, expected * (1 + tolerance), "second %d: %s" % (second + 1, seen))
            self.assertGreaterEqual(used + waited, expected * (1 - tolerance), "second %d: %s" % (second + 1, seen))

    def expect_all_running(self, run, workers, timeout=STARTUP_SECONDS):
        """Every one of the `workers` threads gets processor time after the
        launch: none is left waiting at the start gate. With many workers per
        processor each gets a small share, so this waits until each thread's
        time has grown rather than asking for a share."""
        deadline = time.monotonic() + timeout
        while len(run.threads()) < workers and time.monotonic() < deadline:
            time.sleep(0.05)
        before = run.threads()
        grown = set()
        while time.monotonic() < deadline:
            grown = {tid for tid, seconds in run.threads().items() if seconds > before.get(tid, 0.0)}
            # An emulator's own threads may idle: then as many as the workers must run.
            if len(grown) >= workers if PREFIX else grown == set(before):
                return
            time.sleep(0.1)
        self.fail("%d of %d threads got no processor time in %ss, among them %s"
                  % (len(before) - len(grown), len(before), timeout, sorted(set(before) - grown)[:10]))


class launcher(blackbox):

    def test_worker_count_from_argument(self):
        # (arguments, processors in the mask, expected workers; None: as many as the cores)
        cases = [
            ((), 2, None),
            ((), 1, None),
            ((), 3, None),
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
            # Only the exact options answer; anything like them is a count.
            (("--hel",), 2, 1),
            (("-H",), 2, 1),
            (("--help=x",), 2, 1),
            (("--version2",), 2, 1),
            ((" --help",), 2, 1),
            (("2", "--help"), 2, 2),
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
        # (the count, processors in the mask); the bound follows the first
        # line's count, which is the mask's unless the build counts the system's.
        for count, cpus in (("1000", 1), ("100", 2), ("99999999999999999999", 1)):
            with self.subTest(count=count, cpus=cpus):
                run = self.start([count], cpus)
                cores, announced = self.expect_lines(run, cpus)
                self.assertEqual(min(int(count), 16 * cores), announced)
                self.expect_workers(run, announced, cpus)

    def test_every_worker_runs_after_the_launch(self):
        # (the count, processors in the mask): 16 per processor on 4, and on all.
        for count, cpus in (("64", min(4, len(AVAILABLE))), ("1000", len(AVAILABLE))):
            with self.subTest(count=count, cpus=cpus):
                run = self.start([count], cpus)
                cores, announced = self.expect_lines(run, cpus)
                self.assertEqual(min(int(count), 16 * cores), announced)
                self.expect_all_running(run, announced)
                if WINDOWS and announced > 64:
                    # Wine's ExitProcess, with a couple of hundred threads
                    # killed under it, now and then spins for ever on a lock
                    # in its own ntdll (about 1 stop in 25 at 240 threads,
                    # gate or no gate; none in 80 at 64), so that run is
                    # killed. The stop by Ctrl-C is tested at smaller counts.
                    run.stop(signal.SIGKILL)
                elif WINDOWS:
                    run.stop()
                else:
                    self.assertEqual(-signal.SIGINT, run.stop())
                self.assertEqual("", run.stderr)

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
        run = self.start(["2"])
        self.expect_lines(run, 2)
        self.expect_workers(run, 2, 2)
        # An emulator may run the program as a process of its own: whatever
        # the start made must end, in the session or not.
        started = process_tree(run.process.pid)
        status = run.stop()
        if not WINDOWS:
            self.assertEqual(-signal.SIGINT, status, "must die of SIGINT, not exit")
        self.assertEqual([], session_members(run.process.pid))
        self.assertEqual([], survivors(started, timeout=5))

    @unittest.skipIf(WINDOWS, "a Windows program's stacks come from its header, not from RLIMIT_STACK")
    def test_every_worker_starts_whatever_the_stack_limit(self):
        # A thread's default stack is RLIMIT_STACK's size: 63 of 256 MiB fit
        # neither a 32-bit process nor a 256 MiB address space.
        limits = ["--stack=%d" % (256 << 20)]
        if not PREFIX and not OPTIONS.sanitized:
            limits.append("--as=%d" % (256 << 20))
        cpus = min(4, len(AVAILABLE))
        run = self.start(["1000"], cpus, extra_prefix=["prlimit", *limits])
        cores, announced = self.expect_lines(run, cpus)
        self.assertEqual(16 * cores, announced)
        self.expect_workers(run, 16 * cores, cpus)
        self.assertEqual(-signal.SIGINT, run.stop())
        self.assertEqual("", run.stderr)

    @unittest.skipIf(PREFIX, "an emulator's own threads count against the limits too")
    def test_failed_thread_starts_are_reported(self):
        # (what limits the starts, extra prefix, cgroup, extra threads that fit; None: not known exactly)
        limits = []
        hierarchy, version2, why_no_cgroup = usable_cgroup_hierarchy("pids")
        if hierarchy:
            folder = make_cgroup(hierarchy, "vecload-test-%d" % os.getpid(), version2, "pids")
            self.addCleanup(remove_cgroup, folder)
            write(os.path.join(folder, "pids.max"), "4")
            limits.append(("pids.max of 4", [], folder, 3))
        if not OPTIONS.sanitized:
            # Room for about three and a half more threads than one has.
            one, two = self.measure_address_space(1), self.measure_address_space(2)
            limit = one + 7 * (two - one) // 2
            limits.append(("address space for 3 more threads", ["prlimit", "--as=%d" % limit], None, None))
        if not limits:
            self.skipTest("no limit to make starts fail: %s, and AddressSanitizer's shadow memory does not fit "
                          "an address-space limit" % why_no_cgroup)
        for what, prefix, cgroup, fit in limits:
            with self.subTest(what):
                run = self.start(["8"], extra_prefix=prefix, cgroup=cgroup)
                self.assertEqual(8, self.expect_lines(run, 2)[1])
                # The line comes after the last start, so once it is there the
                # thread count is final.
                ready, _, _ = select.select([run.process.stderr], [], [], STARTUP_SECONDS)
                self.assertTrue(ready, "nothing on stderr")
                threads = len(run.threads())
                # Those that did start are not left at the start gate.
                self.expect_all_running(run, threads)
                self.assertEqual(-signal.SIGINT, run.stop())
                failed = 8 - threads
                if fit is not None:
                    self.assertEqual(7 - fit, failed)
                self.assertGreaterEqual(failed, 1, "the limit should have stopped some starts")
                self.assertLessEqual(failed, 7)
                self.assertEqual("vecload: %d of 7 extra workers could not be started\n" % failed, run.stderr)

    def measure_address_space(self, workers):
        """The virtual memory of the binary once its workers run."""
        run = self.start([str(workers)])
        self.expect_lines(run, 2)
        self.expect_workers(run, workers, 2)
        size = virtual_memory(run.process.pid)
        run.stop()
        return size


@unittest.skipIf(OPTIONS.version is None, "the expected version was not given")
class options(blackbox):
    """--help, -h and --version answer at once and start no worker."""

    def finish(self, args, stdout=subprocess.PIPE):
        """Runs the binary to its end: its status, output and seconds taken."""
        started = time.monotonic()
        done = subprocess.run([*PREFIX, os.path.abspath(OPTIONS.binary), *args], stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=STARTUP_SECONDS)
        return done, time.monotonic() - started

    def test_help_and_version(self):
        usage = re.compile(re.escape("Usage: vecload [--full[=UNIT]] [--for DURATION] [--load SHARE [--period DURATION]]")
                           + "%s.*\\[COUNT\\]%s.*--each DURATION.*Ctrl-C.*--full.*--for.*--load.*--pin.*--each.*"
                           "--record.*vecload\\(1\\)[^\n]*%s" % (EOL, EOL, EOL), re.S)
        for args, expected in ((["--help"], usage), (["-h"], usage),
                               (["--version"], re.compile(re.escape("vecload %s%s" % (OPTIONS.version, EOL))))):
            with self.subTest(args=args):
                done, seconds = self.finish(args)
                self.assertEqual(0, done.returncode, done.stderr)
                text = done.stdout.decode()
                self.assertTrue(expected.fullmatch(text), text)
                self.assertNotIn("cores detected", text)
                self.assertEqual(b"", done.stderr)
                # An emulator takes its own time to come up.
                self.assertLess(seconds, STARTUP_SECONDS if PREFIX else 1.0)

    @unittest.skipIf(PREFIX, "strace would trace the emulator")
    def test_no_thread_is_started(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed (script/bootstrap installs it)")
        for args in (["--help"], ["--version"], ["--full="], ["--full=xyz", "2"], ["4", "--full", "--full=sse"],
                     ["--for", "0"], ["2", "--for"], ["--load", "101%"], ["1", "--load", "100000"],
                     ["--period", "1s"]):
            with self.subTest(args=args), tempfile.NamedTemporaryFile("r") as trace:
                # LeakSanitizer's check at exit cannot run under a tracer.
                environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0") if OPTIONS.sanitized else None
                done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace.name,
                                       os.path.abspath(OPTIONS.binary), *args], stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=STARTUP_SECONDS, env=environment)
                self.assertEqual(0 if args[0].startswith("--help") or args[0] == "--version" else 2, done.returncode,
                                 done.stderr)
                # A thread is a clone that shares the thread group.
                self.assertNotIn("CLONE_THREAD", trace.read())

    @unittest.skipIf(WINDOWS, "under wine, msvcrt's writes to /dev/full do not fail")
    def test_a_failed_write_is_an_error(self):
        with open("/dev/full", "wb") as full:
            done, _ = self.finish(["--help"], stdout=full)
        self.assertEqual(1, done.returncode)


# What the full-unit mode fills, by the name --full=UNIT takes.
UNIT_TITLES = {"sse": ("SSE", 4), "avx": ("AVX", 8), "fma": ("AVX with FMA3", 8), "avx512": ("AVX-512", 16),
               "neon": ("NEON", 4), "generic": ("generic vectors", 4)}
WIDEST_FIRST = ["avx512", "fma", "avx", "sse", "neon", "generic"]
FILLING = re.compile(r"Filling (.+): (\d+) chains of (\d+) lanes per worker" + EOL)
REFUSED = re.compile(r"vecload: (.+); this machine can run: ([a-z0-9, ]+)" + EOL)


def without_emulator_warnings(text):
    """Standard error less what qemu says of features it cannot emulate."""
    return "".join(line for line in text.splitlines(True) if not re.match(r"qemu-[a-z0-9_]+: warning: ", line))


def finish(args, prefix=()):
    """Runs the binary to its end: its status, standard output and error."""
    done = subprocess.run([*prefix, *PREFIX, os.path.abspath(OPTIONS.binary), *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=STARTUP_SECONDS)
    return done.returncode, done.stdout.decode(), without_emulator_warnings(done.stderr.decode())


def runnable_units(prefix=()):
    """The units that the binary says this machine can run, from its answer to
    a unit it does not know."""
    status, out, err = finish(["--full=?"], prefix)
    match = REFUSED.fullmatch(err)
    if status != 2 or out or not match:
        raise AssertionError("no list of units: status %d, %r, %r" % (status, out, err))
    return match.group(2).split(", ")


class full_unit(blackbox):
    """vecload --full: every thread fills a vector unit with independent chains."""

    def expect_filling(self, run, unit):
        title, lanes = UNIT_TITLES[unit]
        match = FILLING.fullmatch(run.read_line())
        self.assertTrue(match, "third line")
        self.assertEqual((title, str(lanes)), match.group(1, 3))
        self.assertGreaterEqual(int(match.group(2)), 5)

    def test_each_unit_prints_three_lines_and_every_worker_is_busy(self):
        units = runnable_units()
        self.assertTrue(units)
        cpus = min(4, len(AVAILABLE))
        # (arguments, the unit that runs): the widest by default, the count
        # before or after the option.
        cases = [(["--full", str(cpus)], next(u for u in WIDEST_FIRST if u in units)),
                 ([str(cpus), "--full=" + units[0]], units[0])]
        cases += [(["--full=" + unit.upper() if unit == units[-1] else "--full=" + unit, str(cpus)], unit)
                  for unit in units]
        for args, unit in cases:
            with self.subTest(args=args):
                run = self.start(args, cpus)
                _, announced = self.expect_lines(run, cpus)
                self.assertEqual(cpus, announced)
                self.expect_filling(run, unit)
                self.expect_workers(run, cpus, cpus)
                status = run.stop()
                if not WINDOWS:
                    self.assertEqual(-signal.SIGINT, status)
                self.assertEqual("", run.stderr)

    def test_what_cannot_run_is_refused_with_status_2(self):
        units = runnable_units()
        other_family = "neon" if "neon" not in units else "sse"
        # (arguments, the start of the line on standard error)
        cases = [(["--full="], "vecload: --full= names no vector unit"),
                 (["--full=avx-512", "4"], 'vecload: there is no vector unit "avx-512"'),
                 (["--full=" + other_family], 'vecload: there is no vector unit "%s" in this build' % other_family),
                 (["2", "--full", "--full=" + units[0]], None)]
        for args, start in cases:
            with self.subTest(args=args):
                status, out, err = finish(args)
                self.assertEqual(2, status, err)
                self.assertEqual("", out, "nothing is started, not even the first line")
                if start is None:
                    self.assertEqual("vecload: --full may be given once" + EOL, err)
                    continue
                match = REFUSED.fullmatch(err)
                self.assertTrue(match and match.group(0).startswith(start), err)
                self.assertEqual(units, match.group(2).split(", "))


def emulated_x86():
    """qemu for this binary's x86 processor, to give it another processor's
    CPUID, or None and why there is none."""
    if WINDOWS or PREFIX:
        return None, "the binary already runs under an emulator"
    if OPTIONS.sanitized:
        return None, "AddressSanitizer's shadow memory does not map under qemu-user"
    with open(OPTIONS.binary, "rb") as f:
        header = f.read(20)
    machine = int.from_bytes(header[18:20], "little")
    emulator = {0x3e: "qemu-x86_64", 0x03: "qemu-i386"}.get(machine)
    if not emulator:
        return None, "not an x86 binary"
    if not shutil.which(emulator):
        return None, "%s is not installed (script/bootstrap installs qemu-user)" % emulator
    return emulator, None


@unittest.skipIf(emulated_x86()[0] is None, emulated_x86()[1])
class full_unit_on_other_processors(blackbox):
    """Real x86 processors of other generations, as qemu emulates them: what
    --full takes there, and what it refuses."""

    # qemu's processor models, less what its emulation cannot give (it warns).
    MODELS = {"sse only": "Nehalem",
              "AVX without the system's XSAVE": "Haswell,-xsave,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm",
              "AVX with FMA3": "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm"}

    def setUp(self):
        if "sse" not in runnable_units():
            self.skipTest("this build has no x86 units (the portable build)")

    def prefix(self, model):
        return [emulated_x86()[0], "-cpu", self.MODELS[model]]

    def test_each_processor_gets_its_widest_unit_and_refuses_the_rest(self):
        # (processor, the units it can run, what --full fills, refused unit, why)
        cases = [("sse only", ["sse"], "sse", "avx", "avx needs AVX, which this processor lacks"),
                 ("sse only", ["sse"], "sse", "avx512", "avx512 needs AVX-512F, which this processor lacks"),
                 ("AVX without the system's XSAVE", ["sse"], "sse", "fma",
                  "fma needs the operating system to save the AVX registers, which it does not"),
                 ("AVX with FMA3", ["sse", "avx", "fma"], "fma", "avx512",
                  "avx512 needs AVX-512F, which this processor lacks")]
        for model, units, widest, refused, why in cases:
            with self.subTest(processor=model, refused=refused):
                prefix = self.prefix(model)
                self.assertEqual(units, runnable_units(prefix))
                status, out, err = finish(["--full=" + refused, "2"], prefix)
                self.assertEqual(2, status, err)
                self.assertEqual("", out)
                self.assertEqual("vecload: %s; this machine can run: %s%s" % (why, ", ".join(units), EOL), err)
                run = self.start(["--full", "1"], 1, extra_prefix=prefix)
                self.expect_lines(run, 1)
                title, lanes = UNIT_TITLES[widest]
                self.assertEqual("Filling %s: " % title, run.read_line()[:len(title) + 10])
                self.assertEqual(-signal.SIGINT, run.stop())
                self.assertEqual("", without_emulator_warnings(run.stderr))


# The processors' names, "processor 3 (package 0, core 3)", and after the
# checks how many processors of the set were checked and how often.
PLACE = r"(?: \((?:package \d+, )?core \d+\))?"
SUMMARY = re.compile(r"vecload: ran (\d+):(\d\d):(\d\d) with (\d+) workers?(?:, load [\d.]+ CPU asked, [\d.]+ used)?: "
                     r"(\d+) checks?, "
                     r"(?:no wrong result|(\d+) failed, on (?:processors? ((?:\d+" + PLACE + r"(?:, )?)+?)(?: and \d+ more)?"
                     r"|an unknown processor|a processor outside vecload's own))"
                     r"(?:; (?:all (\d+)|(\d+) of (\d+)) processors? checked(?:, (\d+)(?: to (\d+))? times?)?"
                     r"(?:, not .*)?)?" + EOL)
LOAD_STATUS = re.compile(r"\d+:\d\d:\d\d  (\d+) workers?  load ([\d.]+) of ([\d.]+) CPU  [\d.]+ [MG]FLOP/s  (\d+) % of best  "
                         r"[\d.]+( M)? checks  (no wrong result|\d+ wrong results?)")
EACH_STATUS = re.compile(r"\d+:\d\d:\d\d  1 worker  on processor (\d+" + PLACE + r"), (\d+) of (\d+)  [\d.]+ [MG]FLOP/s  "
                         r"\d+ % of best  [\d.]+( M)? checks  (no wrong result|\d+ wrong results?)")
STATUS = re.compile(r"(\d+):(\d\d):(\d\d)  (\d+) workers?  ([\d.]+) ([MG])FLOP/s  (\d+) % of best  ([\d.]+)( M)? checks  "
                    r"(no wrong result|\d+ wrong results?)")


class run_length(blackbox):
    """--for: a run of a set length ends by itself, summed up, with its status."""

    def test_a_short_run_ends_with_0_and_sums_itself_up(self):
        for args in (["--for", "3", "2"], ["2", "--full", "--for=3s"]):
            with self.subTest(args=args):
                run = self.start(args, 2)
                self.expect_lines(run, 2)
                started = time.monotonic()
                if "--full" in args:
                    self.assertTrue(FILLING.fullmatch(run.read_line()))
                status = run.process.wait(timeout=STARTUP_SECONDS)
                took = time.monotonic() - started
                self.assertEqual(0, status)
                self.assertGreaterEqual(took, 2.5)
                self.assertLess(took, 15)
                run.stop()
                match = SUMMARY.fullmatch(run.stderr)
                self.assertTrue(match, run.stderr)
                self.assertEqual(("0", "00", "03", "2"), match.group(1, 2, 3, 4))
                self.assertGreater(int(match.group(5)), 10)
                self.assertIsNone(match.group(6))

    def test_bad_durations_are_refused_with_status_2(self):
        for args in (["--for"], ["--for", "0"], ["--for", "-5"], ["--for", "1x"], ["--for=8761h"], ["--for", ""],
                     ["--for", "99999999999999999999"], ["--for", "5", "--for", "6"]):
            with self.subTest(args=args):
                status, out, err = finish(args)
                self.assertEqual(2, status, err)
                self.assertEqual("", out)
                self.assertEqual(1, len(err.splitlines()), err)
                self.assertTrue(err.startswith("vecload: --for "), err)


def child_of(pid, timeout=STARTUP_SECONDS):
    """The first child process of `pid`, once there is one."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = children(pid)
        if found:
            return found[0].pid
        time.sleep(0.01)
    raise AssertionError("process %d started no child" % pid)


STOP_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


@unittest.skipIf(WINDOWS, "PID namespaces and POSIX signals are Linux's")
class stop_signals(blackbox):
    @unittest.skipIf(PREFIX, "an emulator catches every signal itself")
    def test_no_handler_outside_a_pid_namespace(self):
        run = self.start(["1"])
        self.expect_lines(run, 2)
        self.assertEqual(set(), handled_signals(run.process.pid) & set(STOP_SIGNALS))
        self.assertEqual(-signal.SIGINT, run.stop())

    def test_first_process_of_a_pid_namespace_ends_on_stop_signals(self):
        if not shutil.which("unshare"):
            self.skipTest("unshare (util-linux) is not installed")
        # Without root, a user namespace gives the right to make the PID one.
        unshare = ["unshare", "--pid", "--fork", "--mount-proc"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        for number in STOP_SIGNALS:
            with self.subTest(signal=number.name):
                run = self.start(["2"], extra_prefix=unshare)
                self.expect_lines(run, 2)
                # unshare forks the program and passes on how it ended.
                program = child_of(run.process.pid)
                os.kill(program, number)
                sent = time.monotonic()
                status = run.process.wait(timeout=20)
                self.assertLess(time.monotonic() - sent, 1.0, "took too long to end")
                self.assertEqual(128 + number, status)
                run.stop()
                self.assertEqual("", run.stderr)


@unittest.skipIf(WINDOWS or SYSTEM_COUNT, "the build does not read cgroups")
class cgroup_limits(blackbox):
    """Real cgroups of the test's own, nested, with CPU quotas."""

    def setUp(self):
        self.hierarchy, self.version2, reason = usable_cgroup_hierarchy("cpu")
        if not self.hierarchy:
            self.skipTest(reason)
        self.made = 0
        # The cgroups made here lie below the hierarchy's root, which in a
        # container is the container's own cgroup, with its limit.
        self.ambient = cpu_limit_of_folder(self.hierarchy, self.hierarchy, self.version2)

    def make_cgroups(self, limits):
        """Nested cgroups, the first below the hierarchy's root, each with its
        limit in CPUs and period in microseconds (None: no limit). Returns the
        innermost."""
        folder = self.hierarchy
        self.made += 1
        for depth, limit in enumerate(limits):
            name = "level%d" % depth if depth else "vecload-test-%d-%d" % (os.getpid(), self.made)
            folder = make_cgroup(folder, name, self.version2, "cpu")
            # Cleanups run last in, first out: the innermost goes first.
            self.addCleanup(remove_cgroup, folder)
            if limit:
                limit_cpu(folder, self.version2, *limit)
        return folder

    def test_count_follows_the_cpu_limit(self):
        mask = min(4, len(AVAILABLE), self.ambient or len(AVAILABLE))
        if mask < 2:
            self.skipTest("needs at least 2 processors without a CPU limit, has %d processors and a limit of %s"
                          % (len(AVAILABLE), self.ambient))
        # (what, limits from the outermost cgroup to vecload's own, arguments,
        #  expected processor count, expected workers)
        cases = [
            ("half a CPU", [(0.5, 100000)], (), 1, 1),
            ("one CPU less than the mask", [(mask - 1, 100000)], (), mask - 1, mask - 1),
            ("a fraction rounds up, with another period", [(mask - 1.5, 50000)], (), mask - 1, mask - 1),
            ("a parent's limit over a cgroup without one", [(mask - 1, 100000), None, None], (), mask - 1, mask - 1),
            ("a limit above the mask", [(8 * mask, 100000)], (), mask, mask),
            ("no limit", [None], (), mask, mask),
            ("the bound is 16 per CPU of the limit", [(1, 100000)], ("100",), 1, 16),
            ("a count within the bound stands", [(1, 100000)], ("8",), 1, 8),
        ]
        for what, limits, args, cores, workers in cases:
            with self.subTest(what):
                folder = self.make_cgroups(limits)
                run = self.start(args, mask, cgroup=folder)
                try:
                    _, announced = self.expect_lines(run, mask, cores)
                    self.assertEqual(workers, announced)
                    # Only whole CPUs of quota give each worker a processor.
                    whole = min(int(limit[0]) for limit in limits if limit) if any(limits) else mask
                    self.expect_workers(run, workers, min(whole, mask))
                finally:
                    # Stopped at once, so that a failed case does not load the next.
                    self.assertEqual(-signal.SIGINT, run.stop())

    def test_load_takes_its_share_of_the_exact_quota(self):
        if self.ambient is not None and self.ambient < 1:
            self.skipTest("the test's own cgroup allows less than one CPU")
        # (what, --load, the CPUs it must come to under a quota of 0.7 CPU)
        for what, load, expected in (("half", "50%", 0.35), ("all but the margin", "100%", 0.7 * 0.98),
                                     ("millicores", "200m", 0.2)):
            with self.subTest(what):
                folder = self.make_cgroups([(0.7, 100000)])
                # One processor: a thread that moves between processors
                # leaves part of the quota in the kernel's slice (5 ms) on
                # the one it left, more than the margin.
                run = self.start(["--load", load], 1, cgroup=folder)
                try:
                    self.assertEqual(1, self.expect_lines(run, 1, 1)[1])
                    # The start itself (loading the program, starting its
                    # thread) may spend the margin of the first periods.
                    time.sleep(0.5)
                    throttled = throttled_periods(folder)
                    self.expect_load(self.load_per_second(run, 4), expected)
                    # Some 40 periods of the quota, where a load that used it
                    # all is throttled in nearly every one: at most a quarter
                    # of them, those where a busy machine woke a worker late.
                    # Under an emulator its own threads' work (qemu
                    # translating the code) spends the margin.
                    if not PREFIX:
                        self.assertLessEqual(throttled_periods(folder) - throttled, 10)
                finally:
                    self.assertEqual(-signal.SIGINT, run.stop())


LOAD_SUMMARY = re.compile(r"vecload: ran \S+ with \d+ workers?, load ([\d.]+) CPU asked, ([\d.]+) used: .*" + EOL)


class load_share(blackbox):
    """--load: a share of what vecload may use, measured from outside as the
    processor time that the kernel counts for the process."""

    def test_a_share_is_kept_from_the_first_second(self):
        # (arguments, processors in the mask, the load as a share of what may be used or as CPUs)
        # (arguments, processors in the mask, workers, the load as a share of
        # what may be used or as CPUs)
        for args, cpus, workers, share, cpus_asked in ((["--load", "50%", "2"], 2, 2, 0.5, None),
                                                       (["--load=300m", "4"], 4, 4, None, 0.3),
                                                       (["3", "--load", "25%", "--period", "20ms"], 3, 3, 0.25, None)):
            with self.subTest(args=args):
                probe = self.start(["1"], cpus)
                usable, reachable = probe.usable_exactly(cpus), probe.usable(cpus)
                probe.stop()
                expected = share * usable if share else cpus_asked
                if expected > min(usable, workers, reachable):
                    self.skipTest("%s CPUs are more than %d workers on %d processors can use, or than the %s that "
                                  "vecload counts" % (expected, workers, reachable, usable))
                run = self.start(args, cpus)
                self.expect_lines(run, cpus)
                # Under wine a worker's time is the clock less its sleeps,
                # and each wait on wine's timer costs the process processor
                # time that this cannot count: some 3 % over at 75m a worker.
                self.expect_load(self.load_per_second(run, 4), expected, 0.06 if WINDOWS else 0.04)
                status = run.stop()
                if not WINDOWS:
                    self.assertEqual(-signal.SIGINT, status)
                self.assertEqual("", run.stderr)

    def test_a_long_period_steps_every_worker_together(self):
        probe = self.start(["1"], 2)
        workers = probe.usable(2)
        probe.stop()
        if workers < 2:
            self.skipTest("needs 2 processors to keep busy, has %d" % workers)
        run = self.start(["--load", "%dm" % (500 * workers), "--period", "2s", str(workers)], workers)
        self.expect_lines(run, workers)
        samples, window = [], 0.25
        before, started = run.threads(), time.monotonic()
        for step in range(1, 25):
            time.sleep(max(started + step * window - time.monotonic(), 0))
            after = run.threads()
            samples.append({tid: (after[tid] - before.get(tid, 0.0)) / window for tid in after})
            before = after
        # The workers are the busiest threads (an emulator has threads of its own).
        totals = {tid: sum(sample.get(tid, 0.0) for sample in samples) for tid in samples[-1]}
        busiest = sorted(totals, key=totals.get)[-workers:]
        shares = [[sample.get(tid, 0.0) for tid in busiest] for sample in samples]
        for share in shares:
            self.assertLess(max(share) - min(share), 0.5, "the workers step apart: %s" % shares)
        self.assertTrue(any(min(share) >= 0.7 for share in shares), "never all busy: %s" % shares)
        self.assertTrue(any(max(share) <= 0.1 for share in shares), "never all asleep: %s" % shares)

    def test_a_run_of_a_set_length_sums_up_its_load(self):
        run = self.start(["--for", "3", "--load", "500m", "2"], 2)
        if run.usable_exactly(2) < 0.5:
            self.skipTest("this process may use less than half a CPU")
        self.expect_lines(run, 2)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        match = LOAD_SUMMARY.fullmatch(run.stderr)
        self.assertTrue(match and SUMMARY.fullmatch(run.stderr), run.stderr)
        asked, used = float(match.group(1)), float(match.group(2))
        self.assertAlmostEqual(0.5, asked, delta=0.005)
        self.assertLessEqual(used, asked * 1.05 + 0.01)
        self.assertGreater(used, asked * 0.5)

    def test_bad_loads_are_refused_with_status_2(self):
        for args in (["--load", "0"], ["--load", "0%"], ["--load", "101%"], ["--load", "-5%"], ["--load", "abc"],
                     ["--load", ""], ["--load", "50%%"], ["--load"], ["--load", "50%", "--load=20%"],
                     ["--load", "100000"], ["1", "--load", "1.5"], ["--period", "1s"],
                     ["--load", "50%", "--period", "5ms"], ["--load", "50%", "--period", "2h"],
                     ["--load", "50%", "--period", "1s", "--period", "2s"]):
            with self.subTest(args=args):
                status, out, err = finish(args)
                self.assertEqual(2, status, err)
                self.assertEqual("", out)
                self.assertEqual(1, len(err.splitlines()), err)
                self.assertRegex(err, r"^vecload: --(load|period) ")


# The worker's start value, lane by lane, as its line shows it.
START_BITS = (0x4ab5a5a5, 0xc9cc3e1b, 0x4b5a5a5b, 0xca6d2c93)
WRONG_RESULT = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r")(?:, then processor (\d+" + PLACE + r"))?: "
                          r"(?:chain (\d+), )?lane (\d+) is (\S+) \(0x([0-9a-f]{8})\), due (\S+) \(0x([0-9a-f]{8})\)"
                          r"(?:; (\d+) checks? failed since the last line)?" + EOL)
FLIPPED = re.compile(r"flipped bit 0x[0-9a-f]{8} of lane (\d+) of ([a-z]+)(\d+) after")


def why_no_faults():
    if PREFIX and not WINDOWS:
        return "ptrace of an emulator shows the emulator's registers, not the program's"
    if not OPTIONS.fault_helper:
        return "no fault helper given (--fault-helper)"
    return None


@unittest.skipIf(why_no_faults(), why_no_faults())
class wrong_results(blackbox):
    """Real faults: a bit flipped with ptrace in a running worker's register.
    Wine runs a Windows program's code on the processor itself, so there the
    helper changes the real registers too, and the program's console handler
    gives the status."""

    def start_busy(self, args=()):
        """vecload with as many workers as it can keep busy, up to 4."""
        probe = self.start(["1"], 4)
        cpus = probe.usable(4)
        probe.stop()
        run = self.start([*args, str(cpus)], cpus)
        self.expect_lines(run, cpus)
        if any(arg.startswith("--full") for arg in args):
            run.filling = FILLING.fullmatch(run.read_line())
        self.expect_workers(run, cpus, cpus)
        return run, cpus

    def flip(self, tid, lane, bit, *full):
        done = subprocess.run([OPTIONS.fault_helper, str(tid), str(lane), str(bit), *map(str, full)],
                              capture_output=True, text=True, timeout=60)
        if done.returncode == 3:
            self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
        self.assertEqual(0, done.returncode, done.stderr)
        return FLIPPED.match(done.stdout)

    def pin(self, tid, cpus):
        """Pins one thread to the last processor of the set, and lets its
        next stretches run there alone."""
        processor = AVAILABLE[cpus - 1]
        os.sched_setaffinity(tid, {processor})
        time.sleep(0.2)
        return processor

    def busy_thread(self, run, main):
        """The main thread, or another busy one: under wine the process also
        has threads of wine's own."""
        if main:
            return run.process.pid
        busy = sorted(tid for tid, share in run.thread_use().items() if share >= BUSY and tid != run.process.pid)
        return busy[-1] if busy else run.process.pid

    def expect_line(self, line, processor, lane, chain=None, due=True):
        """The line names the processor, the chain and the lane, and a found
        value that is not the one due (for the default worker, its start
        value)."""
        match = WRONG_RESULT.fullmatch(line)
        self.assertTrue(match, line)
        self.assertEqual((name_processor(processor), None, chain, lane), match.group(1, 2, 3, 4), line)
        found, due_bits = int(match.group(6), 16), int(match.group(8), 16)
        if due:
            self.assertEqual(START_BITS[int(lane)], due_bits, line)
        self.assertNotEqual(due_bits, found, line)
        return match

    def expect_stop(self, run, number, status):
        # Wine turns SIGINT into the console's Ctrl-C; vecload handles that one.
        self.assertEqual(status, run.stop(signal.SIGINT if WINDOWS else number))

    def test_a_flipped_bit_is_named_once_and_ends_it_with_status_3(self):
        # (whose register, lane, bit, how it is stopped)
        for whose, lane, bit, stop in (("worker", 1, 4, signal.SIGINT), ("main", 3, 9, signal.SIGTERM),
                                       ("worker", 0, 17, signal.SIGHUP)):
            with self.subTest(whose=whose, stop=stop.name):
                run, cpus = self.start_busy()
                tid = self.busy_thread(run, whose == "main")
                processor = self.pin(tid, cpus)
                self.assertEqual([], run.read_errors(0))
                self.flip(tid, lane, bit)
                lines = run.read_errors(1.0)
                self.assertEqual(1, len(lines), "one line within 1 s: %s" % lines)
                self.expect_line(lines[0][1], processor, str(lane))
                # Every worker goes on loading, and the others say nothing.
                self.expect_workers(run, cpus, cpus)
                self.assertEqual([], run.read_errors(0.2))
                self.expect_stop(run, stop, 3)
                self.expect_summary(run.stderr, cpus, 1, processor)

    def test_a_flipped_bit_in_a_full_chain_is_named_with_its_chain_and_lane(self):
        units = [unit for unit in runnable_units() if unit in ("sse", "avx", "fma", "avx512")]
        if not units:
            self.skipTest("the fault helper knows the x86 units only")
        for unit in units:
            with self.subTest(unit=unit):
                run, cpus = self.start_busy(["--full=" + unit])
                chains, lanes = int(run.filling.group(2)), int(run.filling.group(3))
                # The last chain, in the last register, which only this mode
                # uses, and for the wide units a lane above the low 128 bits.
                chain, lane = chains - 1, lanes - 3 if lanes > 4 else 1
                tid = self.busy_thread(run, False)
                processor = self.pin(tid, cpus)
                flipped = self.flip(tid, lane, 21, lanes, chain)
                kind = {4: "xmm", 8: "ymm", 16: "zmm"}[lanes]
                self.assertEqual((str(lane), kind), flipped.group(1, 2))
                # The default worker's registers are the first five.
                self.assertGreaterEqual(int(flipped.group(3)), 5)
                lines = run.read_errors(1.0)
                self.assertEqual(1, len(lines), "one line within 1 s: %s" % lines)
                self.expect_line(lines[0][1], processor, str(lane), str(chain), due=False)
                self.expect_workers(run, cpus, cpus)
                self.expect_stop(run, signal.SIGINT, 3)
                self.expect_summary(run.stderr, cpus, 1, processor)

    def test_a_flipped_bit_in_a_partly_loaded_worker_is_named(self):
        run, cpus = self.start_busy(["--load", "60%"])
        tid = self.busy_thread(run, False)
        processor = self.pin(tid, cpus)
        self.flip(tid, 2, 7)
        lines = run.read_errors(1.0)
        self.assertEqual(1, len(lines), "one line within 1 s: %s" % lines)
        self.expect_line(lines[0][1], processor, "2")
        self.expect_stop(run, signal.SIGINT, 3)
        self.expect_summary(run.stderr, cpus, 1, processor)
        self.assertTrue(LOAD_SUMMARY.fullmatch(run.stderr), run.stderr)

    def test_a_flipped_bit_under_pin_is_named_and_kept_in_the_record(self):
        folder = tempfile.mkdtemp(prefix="vecload-record-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "fault.json")
        run, cpus = self.start_busy(["--pin", "--record", record_path(path)])
        tid = self.busy_thread(run, False)
        # vecload's own binding, not the test's.
        (processor,) = os.sched_getaffinity(tid)
        self.flip(tid, 1, 5)
        lines = run.read_errors(1.0)
        self.assertEqual(1, len(lines), "one line within 1 s: %s" % lines)
        self.expect_line(lines[0][1], processor, "1")
        self.expect_stop(run, signal.SIGTERM, 3)
        self.expect_summary(run.stderr, cpus, 1, processor)
        record, _ = read_record(path)
        self.assertEqual(("failed", 3, True), (record["verdict"], record["exit_status"], record["pinned"]))
        self.assertEqual(1, len(record["wrong_results"]), record["wrong_results"])
        wrong = record["wrong_results"][0]
        self.assertEqual((1, None, "0x%08x" % START_BITS[1]), (wrong["lane"], wrong["group"], wrong["due_bits"]))
        self.assertNotEqual(wrong["due_bits"], wrong["value_bits"])
        self.assertGreater(wrong["seconds"], 0)
        if not WINDOWS:
            self.assertEqual((processor, processor), (wrong["processor"], wrong["began_on"]))
        failed = {p["processor"]: p["failed_checks"] for p in record["processors"]}
        self.assertEqual(1, failed.pop(wrong["processor"]), record["processors"])
        self.assertEqual({0}, set(failed.values()), record["processors"])

    def test_a_run_of_a_set_length_with_a_fault_ends_with_3(self):
        run, cpus = self.start_busy(["--for", "4"])
        tid = self.busy_thread(run, False)
        processor = self.pin(tid, cpus)
        self.flip(tid, 0, 12)
        self.assertEqual(3, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        lines = run.stderr.splitlines(True)
        self.assertEqual(2, len(lines), lines)
        self.expect_line(lines[0], processor, "0")
        self.expect_summary(lines[1], cpus, 1, processor)

    def expect_summary(self, text, workers, failed, processor):
        """The summing-up line names the workers, the failed checks and where."""
        match = SUMMARY.fullmatch(text)
        self.assertTrue(match, text)
        self.assertEqual((str(workers), str(failed), name_processor(processor)), match.group(4, 6, 7), text)

    def test_a_fault_that_keeps_coming_is_written_once_a_second(self):
        run, cpus = self.start_busy()
        tid = self.busy_thread(run, False)
        processor = self.pin(tid, cpus)
        flips, lines = 0, []
        started = time.monotonic()
        while time.monotonic() - started < 3.0:
            self.flip(tid, 2, 6)
            flips += 1
            lines += run.read_errors(0.1)
        lines += run.read_errors(0.5)
        self.assertGreaterEqual(len(lines), 3, lines)
        self.assertLessEqual(len(lines), 4, lines)
        counts = [self.expect_line(line, processor, "2").group(9) for _, line in lines]
        self.assertIsNone(counts[0], "the first line comes at once, with no count")
        self.assertTrue(all(count and int(count) >= 2 for count in counts[1:]), lines)
        self.assertLessEqual(1 + sum(int(count) for count in counts[1:]), flips)
        gaps = [later - earlier for (earlier, _), (later, _) in zip(lines, lines[1:])]
        self.assertTrue(all(gap >= 0.9 for gap in gaps), "lines %s s apart" % gaps)
        self.expect_stop(run, signal.SIGINT, 3)
        # Every failed check reaches the log, those held back included.
        self.expect_summary(run.stderr, cpus, flips, processor)

    def test_a_healthy_run_says_nothing_and_dies_of_sigint(self):
        for args in ([], ["--full"]):
            with self.subTest(args=args):
                run, cpus = self.start_busy(args)
                self.assertEqual([], run.read_errors(5.0))
                self.expect_workers(run, cpus, cpus)
                status = run.stop()
                if not WINDOWS:
                    self.assertEqual(-signal.SIGINT, status)
                self.assertEqual("", run.stderr)


def record_path(path):
    """The record's path as the program is given it: under wine, on wine's
    drive Z:, which is the Linux root."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


def read_record(path):
    """The record, and how many lines it takes."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return json.loads(text), text.count("\n")


@unittest.skipIf(SYSTEM_COUNT, "a plain POSIX build cannot tell its processors or bind a thread to one")
class placement(blackbox):
    """--pin binds every worker to one processor in turn, --each tests one
    processor at a time, and --record writes what a fleet collects."""

    def folder(self):
        folder = tempfile.mkdtemp(prefix="vecload-record-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_pin_binds_every_worker_to_one_processor_round_robin(self):
        cpus = min(4, len(AVAILABLE))
        mask = AVAILABLE[:cpus]
        for args in (["--pin", str(2 * cpus)], ["--pin"], [str(cpus)]):
            with self.subTest(args=args):
                run = self.start(args, cpus)
                _, workers = self.expect_lines(run, cpus)
                deadline = time.monotonic() + STARTUP_SECONDS
                while len(run.threads()) < workers and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.5)
                affinities = thread_affinities(run.process.pid)
                bound = [min(a) for a in affinities.values() if len(a) == 1]
                if "--pin" not in args:
                    # The scheduler's placement: no thread is bound.
                    self.assertEqual([], bound, affinities)
                    self.assertTrue(all(a == set(mask) for a in affinities.values()), affinities)
                    continue
                # Every worker, the main thread's too, on one processor of
                # the mask, in order and round-robin past its end.
                self.assertEqual(workers, len(bound), affinities)
                self.assertEqual(1, len(affinities[run.process.pid]), affinities)
                expected = {cpu: workers // cpus + (i < workers % cpus) for i, cpu in enumerate(mask)}
                self.assertEqual(expected, {cpu: bound.count(cpu) for cpu in mask}, affinities)

    def test_each_moves_one_worker_across_the_processors_in_order(self):
        cpus = min(3, len(AVAILABLE))
        path = os.path.join(self.folder(), "each.json")
        run = self.start(["--each", "1", "--record", record_path(path)], cpus)
        _, workers = self.expect_lines(run, cpus)
        self.assertEqual(1, workers)
        seen = []
        while run.process.poll() is None:
            try:
                affinity = thread_affinities(run.process.pid).get(run.process.pid)
            except OSError:
                break
            if affinity and len(affinity) == 1 and (not seen or seen[-1] != affinity):
                seen.append(affinity)
            time.sleep(0.05)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        self.assertEqual([{cpu} for cpu in AVAILABLE[:cpus]], seen)
        run.stop()
        match = SUMMARY.fullmatch(run.stderr)
        self.assertTrue(match, run.stderr)
        self.assertEqual(("1", None), match.group(4, 6))
        self.assertEqual(str(cpus), match.group(8) if cpus > 1 else match.group(10), run.stderr)
        record, _ = read_record(path)
        self.assertEqual(("passed", 0, 1, True, 1.0), (record["verdict"], record["exit_status"], record["workers"],
                                                       record["pinned"], record["each_seconds"]))
        processors = record["processors"]
        self.assertEqual(cpus, len(processors), processors)
        self.assertTrue(all(p["checks"] > 0 and p["failed_checks"] == 0 for p in processors), processors)
        self.assertEqual(record["checks"], sum(p["checks"] for p in processors) + record["outside_processors"]["checks"])

    def test_a_record_after_a_healthy_run_and_after_a_stop(self):
        cpus = min(2, len(AVAILABLE))
        folder = self.folder()
        path = os.path.join(folder, "run.json")
        run = self.start(["--for", "2", "--record", record_path(path), str(cpus)], cpus)
        self.expect_lines(run, cpus)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        record, lines = read_record(path)
        self.assertEqual(1, lines, "one line")
        self.assertEqual(["--for", "2", "--record", record_path(path), str(cpus)], record["command"][1:])
        self.assertEqual((1, OPTIONS.version or record["vecload"], "passed", 0, cpus, False),
                         (record["record"], record["vecload"], record["verdict"], record["exit_status"],
                          record["workers"], record["pinned"]))
        self.assertGreaterEqual(record["seconds"], 2.0)
        started = time.mktime(time.strptime(record["start"], "%Y-%m-%dT%H:%M:%SZ")) - time.timezone
        self.assertLess(abs(time.time() - started), 120, record["start"])
        # The default worker: one chain of four lanes, of its family's unit.
        self.assertEqual((False, 1, 4), (record["mode"]["full"], record["mode"]["chains"], record["mode"]["lanes"]))
        self.assertIn(record["mode"]["unit"], ("SSE", "NEON", "generic vectors"))
        numbers = [p["processor"] for p in record["processors"]]
        if not WINDOWS:
            self.assertEqual(AVAILABLE[:cpus], numbers)
        self.assertEqual(record["checks"], sum(p["checks"] for p in record["processors"])
                         + record["outside_processors"]["checks"])
        self.assertEqual([], [name for name in os.listdir(folder) if name != "run.json"], "no temporary file left")

        # Stopped: the record says so, and the process still dies of the signal.
        run = self.start(["--record", record_path(path), str(cpus)], cpus)
        self.expect_lines(run, cpus)
        time.sleep(1)
        status = run.stop(signal.SIGINT if WINDOWS else signal.SIGTERM)
        record, _ = read_record(path)
        self.assertEqual("stopped", record["verdict"])
        if not WINDOWS:
            self.assertEqual(-signal.SIGTERM, status)
            self.assertEqual(128 + signal.SIGTERM, record["exit_status"])
        self.assertEqual("", without_emulator_warnings(run.stderr))

        # To standard output, as one line after the program's own.
        run = self.start(["--for", "1", "--record", "-", "1"], cpus)
        self.expect_lines(run, cpus)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        last = run.read_line()
        self.assertEqual("passed", json.loads(last)["verdict"])

    def test_what_cannot_be_had_is_refused_with_status_2(self):
        folder = self.folder()
        bad = [["--each", "1", "4"], ["--each", "1", "--for", "5"], ["--each", "0"], ["--each"],
               ["--each", "1", "--each", "2"], ["--pin=2"], ["--record"], ["--record", "a", "--record", "b"],
               ["--record", record_path(os.path.join(folder, "missing", "run.json"))],
               ["--record", record_path(folder)]]
        for args in bad:
            with self.subTest(args=args):
                status, out, err = finish(args)
                self.assertEqual(2, status, err)
                self.assertEqual("", out)
                self.assertEqual(1, len(err.splitlines()), err)
                self.assertRegex(err, r"^vecload: --(each|pin|record) ")
        self.assertEqual([], os.listdir(folder), "nothing written")


@unittest.skipIf(WINDOWS, "not tried under wine's console on a pseudo-terminal")
class status_line(blackbox):
    """The status line, read through a real pseudo-terminal on standard error."""

    def start_on_terminal(self, args, cpus):
        """vecload with standard error on a pseudo-terminal and standard output
        on a pipe: the run, and the terminal's side to read."""
        import pty
        reader, writer = pty.openpty()
        run = running.__new__(running)
        command = ["taskset", "-c", cpu_list(cpus), *PREFIX, os.path.abspath(OPTIONS.binary), *args]
        run.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=writer,
                                       start_new_session=True,
                                       preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        os.close(writer)
        run.pending = b""
        run.limit = cpu_limit(run.process.pid)
        run.quota = cpu_limit(run.process.pid, exact=True)
        self.addCleanup(os.close, reader)
        self.addCleanup(run.stop_terminal)
        return run, reader

    def read_terminal(self, reader, seconds):
        """What the terminal showed over `seconds`, with the time of each read."""
        deadline, chunks = time.monotonic() + seconds, []
        while time.monotonic() < deadline:
            ready, _, _ = select.select([reader], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                continue
            try:
                chunks.append((time.monotonic(), os.read(reader, 65536).decode()))
            except OSError:
                break
        return chunks

    def statuses(self, chunks):
        """Each status line drawn, with the time it came."""
        found = []
        for when, text in chunks:
            for part in text.split("\r"):
                match = STATUS.fullmatch(part.rstrip(" "))
                if match:
                    found.append((when, match))
        return found

    def test_status_line_shows_the_pace_and_a_drop(self):
        # One worker for each processor that the process may really use, its
        # cgroup's quota counted: only then does moving them halve the pace.
        cpus = min(4, len(AVAILABLE))
        probe = self.start(["1"], cpus)
        workers = probe.usable(cpus)
        probe.stop()
        if workers < 2:
            self.skipTest("needs 2 processors to move the load to 1, may use %d" % workers)
        run, reader = self.start_on_terminal([str(workers)], cpus)
        started = time.monotonic()
        self.assertEqual(workers, self.expect_lines(run, cpus)[1])
        drawn = self.statuses(self.read_terminal(reader, 4.5))
        self.assertTrue(drawn, "no status line")
        self.assertLess(drawn[0][0] - started, 2.0, "the first status line came late")
        texts = [match.group(0) for _, match in drawn]
        self.assertGreaterEqual(len(set(texts)), 3, texts)
        checks = [float(match.group(8)) * (1e6 if match.group(9) else 1) for _, match in drawn]
        self.assertEqual(sorted(checks), checks, texts)
        self.assertGreater(checks[-1], checks[0])
        self.assertTrue(all(match.group(4) == str(workers) and match.group(10) == "no wrong result"
                            for _, match in drawn))
        # All of vecload's threads onto half as many processors: the pace halves.
        for tid in run.threads():
            os.sched_setaffinity(tid, set(AVAILABLE[:workers // 2]))
        drawn = self.statuses(self.read_terminal(reader, 3.5))
        shares = [int(match.group(7)) for _, match in drawn]
        self.assertTrue(shares and shares[-1] <= 75, "share of best after the move: %s" % shares)

    def test_status_line_under_load_shows_it_against_its_target(self):
        run, reader = self.start_on_terminal(["--load", "500m", "2"], 2)
        if run.usable_exactly(2) < 0.5:
            self.skipTest("this process may use less than half a CPU")
        self.expect_lines(run, 2)
        target = 0.5
        drawn = [LOAD_STATUS.fullmatch(part.rstrip(" ")) for _, text in self.read_terminal(reader, 4.5)
                 for part in text.split("\r")]
        drawn = [match for match in drawn if match]
        self.assertGreaterEqual(len(drawn), 3, "no status lines with the load")
        for match in drawn[1:]:
            self.assertAlmostEqual(target, float(match.group(3)), delta=0.005)
            self.assertAlmostEqual(target, float(match.group(2)), delta=0.1 * target + 0.01, msg=match.group(0))
        # Half the clock's pace at full pace while busy: still all of the best.
        self.assertGreaterEqual(int(drawn[-1].group(4)), 85, drawn[-1].group(0))

    @unittest.skipIf(SYSTEM_COUNT, "a plain POSIX build cannot bind a thread to a processor")
    def test_status_line_under_each_shows_the_processor_on_test(self):
        cpus = min(2, len(AVAILABLE))
        run, reader = self.start_on_terminal(["--each", "2"], cpus)
        self.expect_lines(run, cpus)
        drawn = [EACH_STATUS.fullmatch(part.rstrip(" ")) for _, text in self.read_terminal(reader, 2.0 * cpus + 1)
                 for part in text.split("\r")]
        on = []
        for match in drawn:
            if match and (not on or on[-1] != match.group(1, 2, 3)):
                on.append(match.group(1, 2, 3))
        expected = [(name_processor(cpu), str(i + 1), str(cpus)) for i, cpu in enumerate(AVAILABLE[:cpus])]
        self.assertEqual(expected, on)

    @unittest.skipIf(why_no_faults(), why_no_faults())
    def test_a_wrong_result_gets_a_whole_line_of_its_own(self):
        run, reader = self.start_on_terminal(["2"], 2)
        run.read_lines()
        self.read_terminal(reader, 1.5)
        tid = max(run.threads())
        os.sched_setaffinity(tid, {AVAILABLE[1]})
        done = subprocess.run([OPTIONS.fault_helper, str(tid), "1", "4"], capture_output=True, text=True, timeout=60)
        if done.returncode == 3:
            self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
        self.assertEqual(0, done.returncode, done.stderr)
        shown = "".join(text for _, text in self.read_terminal(reader, 2.5))
        # The status line is blanked out before the wrong result is written
        # from its start, so none of it is left on the line.
        self.assertRegex(shown, r"\r {60,}\rvecload: wrong result on ")
        # The terminal turns a line end into CR LF.
        lines = [line for line in re.split(r"[\r\n]", shown) if line.strip()]
        wrong = [line for line in lines if "wrong result on" in line]
        self.assertEqual(1, len(wrong), lines)
        self.assertTrue(WRONG_RESULT.fullmatch(wrong[0] + EOL), wrong[0])
        after = [STATUS.fullmatch(line.rstrip(" ")) for line in lines[lines.index(wrong[0]) + 1:]]
        self.assertTrue(after and all(after), "the status line comes back below: %s" % lines)
        self.assertEqual("1 wrong result", after[-1].group(10))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *UNITTEST_ARGS], verbosity=2)
