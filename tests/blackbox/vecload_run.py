#!/usr/bin/env python3
"""What the black-box tests of vecload share: the binary started as a user
would start it, watched from outside (its output on a pipe, its threads and
their processor time), and stopped with SIGINT; and the lines it writes, as
patterns. Each test file (*_test.py) takes the same arguments:

    BINARY [--prefix="CMD ..."] [--windows] [--system-count] [--sanitized]
    [--version=X.Y.Z] [--fault-helper=PATH] [unittest options]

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
results are skipped. --clock-probe is the clock probe alone
(tests/tools/clock_probe.cpp), to set beside vecload's own figure.
--share-helper is the program that changes a value in the lines a running
vecload's workers share (tests/tools/poke_shared_line.cpp), --copy-helper the
one that flips a bit in the buffers they copy (tests/tools/flip_copy_word.cpp).
--sequence-helper changes a register of a worker running a random instruction
sequence (tests/tools/flip_sequence_register.cpp), --scratch-helper a byte of
a sequence's scratch (tests/tools/flip_sequence_scratch.cpp), and
--sequence-printer prints a sequence as the build makes it
(tests/tools/print_code_sequence.cpp).
"""
import argparse
import ctypes
import json
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import time
import unittest

from process_watch import cpu_limit, join_cgroup, process_times, thread_times

parser = argparse.ArgumentParser()
parser.add_argument("binary")
parser.add_argument("--prefix", default="")
parser.add_argument("--windows", action="store_true")
parser.add_argument("--system-count", action="store_true")
parser.add_argument("--sanitized", action="store_true")
parser.add_argument("--version")
parser.add_argument("--fault-helper")
parser.add_argument("--clock-probe")
parser.add_argument("--share-helper")
parser.add_argument("--copy-helper")
parser.add_argument("--round-helper")
parser.add_argument("--stuck-helper")
parser.add_argument("--sequence-helper")
parser.add_argument("--scratch-helper")
parser.add_argument("--sequence-printer")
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


def die_with_test():
    """In a started program, before it runs: it ends when the test process
    does, however that ends (killed by ctest too), as the program's own
    session would otherwise outlive it; and SIGINT at its default action, as
    a terminal's foreground job has it, even where the tests were started
    with it ignored."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, int(signal.SIGKILL), 0, 0, 0)


class running:
    """The binary started under taskset, in its own session, with pipes."""

    def __init__(self, args, cpus, extra_prefix=(), cwd=None, cgroup=None):
        command = ["taskset", "-c", cpu_list(cpus), *extra_prefix, *PREFIX, os.path.abspath(OPTIONS.binary), *args]

        def prepare():
            die_with_test()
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

    def read_errors(self, seconds, after_first=None):
        """The lines written on stderr over the next `seconds`, each with the
        time it was read; with `after_first`, only until that many seconds
        after the first line. The lines that follow a wrong result's with its
        retests are kept apart, in `retest_lines`."""
        deadline = time.monotonic() + seconds
        lines, pending = [], getattr(self, "error_pending", b"")
        if not hasattr(self, "retest_lines"):
            self.retest_lines = []
        while True:
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if RETESTS.fullmatch(line.decode() + "\n"):
                    self.retest_lines.append(line.decode() + "\n")
                    continue
                if not lines and after_first is not None:
                    deadline = min(deadline, time.monotonic() + after_first)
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

    def thread_use(self, window=1.5, enough=None, least=0.5):
        """Share of the wall clock each thread spent on a processor over a
        window: the whole of it, or where `enough` is given, the first `least`
        seconds or more of it after which `enough` holds of the shares."""
        before, start = self.threads(), time.monotonic()
        while True:
            time.sleep(0.1 if enough else window)
            after, wall = self.threads(), time.monotonic() - start
            use = {tid: (after[tid] - before.get(tid, 0.0)) / wall for tid in after}
            if wall >= window or (wall >= least and enough(use)):
                return use

    def stop(self, number=signal.SIGINT):
        """Ends the run with `number` (SIGKILL after 20 s) and returns its
        status; what it wrote on standard error, where that is a pipe, is
        then in `stderr`."""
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
            errors = self.process.stderr.read() if self.process.stderr else b""
            self.stderr = (getattr(self, "error_pending", b"") + errors).decode()
            self.process.stdout.close()
            if self.process.stderr:
                self.process.stderr.close()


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

    def start_on_terminal(self, args, cpus, extra_prefix=(), cgroup=None):
        """vecload with standard error on a pseudo-terminal and standard output
        on a pipe: the run, and the terminal's side to read."""
        import pty
        reader, writer = pty.openpty()
        run = running.__new__(running)
        command = ["taskset", "-c", cpu_list(cpus), *extra_prefix, *PREFIX, os.path.abspath(OPTIONS.binary), *args]

        def prepare():
            die_with_test()
            if cgroup:
                join_cgroup(cgroup)

        run.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=writer,
                                       start_new_session=True, preexec_fn=prepare)
        os.close(writer)
        run.pending = b""
        run.limit = cpu_limit(run.process.pid)
        run.quota = cpu_limit(run.process.pid, exact=True)
        self.addCleanup(os.close, reader)
        self.addCleanup(run.stop)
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

    def expect_refused(self, args, pattern):
        """The command line is refused before anything starts: status 2,
        nothing on standard output, one line on standard error that matches
        `pattern`, which is returned."""
        status, out, err = finish(args)
        self.assertEqual(2, status, err)
        self.assertEqual("", out)
        self.assertEqual(1, len(err.splitlines()), err)
        self.assertRegex(err, pattern)
        return err

    def expect_clean_stop(self, run):
        """Ctrl-C ends the run and it dies of it, having said nothing on
        standard error. A Windows program ends with the console's
        STATUS_CONTROL_C_EXIT, of which wine passes on the low byte."""
        status = run.stop()
        self.assertEqual(0xC000013A & 0xFF if WINDOWS else -signal.SIGINT, status)
        self.assertEqual("", without_emulator_warnings(run.stderr))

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
            def every_worker_busy(use):
                busy = [tid for tid, share in use.items() if share >= BUSY]
                return len(busy) == workers and run.process.pid in busy
            use = run.thread_use(enough=every_worker_busy)
            busy = [tid for tid, share in use.items() if share >= BUSY]
            self.assertEqual(workers, len(busy), "share of the wall clock per thread: %s" % use)
            self.assertIn(run.process.pid, busy, "the main thread must be a worker")

    def load_per_second(self, run, seconds, period=0.1):
        """The CPUs the process used in each of the next `seconds` seconds, and
        the CPUs its threads waited in a run queue for a processor meanwhile.
        Under --load every worker is busy at the start of each `period` from
        the moment the lines are written, so the seconds start 0.8 of a period
        later, in the idle part: a second whose edge fell in the busy part
        would move a burst of work into its neighbour as the sampler wakes a
        little late on a busy machine (seen: 0.32 and 0.28 CPU in two seconds
        of 0.3)."""
        seen = []
        time.sleep(0.8 * period)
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
        libraries), and under AddressSanitizer the start of the workers'
        threads, which is costly there and outside their pace (seen: 0.313
        CPU in the first second of 0.3, 4 workers on 2 processors), neither
        of them vecload's load."""
        for second, (used, waited) in enumerate(seen):
            if (PREFIX or OPTIONS.sanitized) and second == 0:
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



def listed_checks():
    """The checks that the binary's --help lists, a line each ("  copy  buffers ..."), in its order."""
    status, out, err = finish(["--help"])
    names = re.findall(r"^  ([a-z][a-z0-9]*)  +\S", out, re.M)
    if status != 0 or not names:
        raise AssertionError("no list of checks: status %d, %r, %r" % (status, out, err))
    return names

# The processors' names, "processor 3 (package 0, core 3)", and after the
# checks how many processors of the set were checked and how often; then what
# the machine did where it is known (group 13): the clock's range, the
# hottest temperature, the mean power, the throttling and the slow processors.
PLACE = r"(?: \((?:package \d+, )?core \d+\))?"
CLOCK = r"([\d.]+)(?:\u2013([\d.]+))? GHz"
SUMMARY = re.compile(r"vecload: ran (\d+):(\d\d):(\d\d) with (\d+) workers?(?:, load [\d.]+ CPU asked, [\d.]+ used)?: "
                     r"(\d+) checks?, "
                     r"(?:no wrong result|(\d+) failed, on (?:processors? ((?:\d+" + PLACE + r"(?:, )?)+?)(?: and \d+ more)?"
                     r"|an unknown processor|a processor outside vecload's own)"
                     r"(?:; every wrong shared value was (?:read on|written on|moved from) [^;]*)?)"
                     r"(?:; (?:all (\d+)|(\d+) of (\d+)) processors? checked(?:, (\d+)(?: to (\d+))? times?)?"
                     r"(?:, not [^;]*)?)?"
                     r"(?:; \d+ passed, \d+ failed, \d+ not screened(?:, \d+ unsettled)?"
                     r"(?:; processor [^;]* failed [^;]*|; and \d+ more failed"
                     r"|; processors? [^;]* disagreed, and nothing told which was wrong"
                     r"|; processor [^;]* went offline [^;]*|; and \d+ more went offline)*)?"
                     r"((?:; clock [\d.]+(?:\u2013[\d.]+)? GHz)?(?:(?:; |, )hottest -?\d+ \u00b0C)?"
                     r"(?:(?:; |, )\d+ W on average)?(?:; the system throttled [^;]*)?"
                     r"(?:; (?:processor [^;]* ran at [\d.]+ GHz, \d+ % below the others|and \d+ more below the others))*)"
                     r"(?:; (?:processor [^;]* had [^;]*|and \d+ more had machine checks))*"
                     + EOL)
# The line that follows a wrong result's, after its retests.
RETESTS = re.compile(r"vecload: processor (\d+" + PLACE + r"): (\d+) of (\d+) retests? failed(: not reproduced)?" + EOL)
# The verdicts of the summing-up line: how many passed, failed and were not
# screened, and each failed processor with what failed there; then how many
# were unsettled, where any was.
VERDICTS = re.compile(r"; (\d+) passed, (\d+) failed, (\d+) not screened(?:, (\d+) unsettled)?"
                      r"((?:; processor [^;]* failed [^;]*)*)")
FAILED_PROCESSOR = re.compile(r"; processor (\d+)" + PLACE + r" failed ((?:(?: and )?[a-z0-9]+ \d+ times? from [\d.]+ s "
                              r"\([\d.]+ s into its checks\))+)(?:, (\d+) of (\d+) retests? failed(: not reproduced)?)?")
# The machine's figures at the end of a status line, where known: the
# clock (or its range), the hottest temperature and the power.
MACHINE_STATUS = r"(?:  " + CLOCK + r")?(?:  (-?\d+) \u00b0C)?(?:  (\d+) W)?"
LOAD_STATUS = re.compile(r"\d+:\d\d:\d\d  (\d+) workers?  load ([\d.]+) of ([\d.]+) CPU  [\d.]+ [MG]FLOP/s  (\d+) % of best  "
                         r"[\d.]+( M)? checks  (no wrong result|\d+ wrong results?)" + MACHINE_STATUS)
EACH_STATUS = re.compile(r"\d+:\d\d:\d\d  1 worker  on processor (\d+" + PLACE + r"), (\d+) of (\d+)  [\d.]+ [MG]FLOP/s  "
                         r"\d+ % of best  [\d.]+( M)? checks  (no wrong result|\d+ wrong results?)" + MACHINE_STATUS)
STATUS = re.compile(r"(\d+):(\d\d):(\d\d)  (\d+) workers?  ([\d.]+) ([MG])FLOP/s  (\d+) % of best  ([\d.]+)( M)? checks  "
                    r"(no wrong result|\d+ wrong results?)" + MACHINE_STATUS)


LOAD_SUMMARY = re.compile(r"vecload: ran \S+ with \d+ workers?, load ([\d.]+) CPU asked, ([\d.]+) used: .*" + EOL)


# The worker's start value, lane by lane, as its line shows it.
START_BITS = (0x4ab5a5a5, 0xc9cc3e1b, 0x4b5a5a5b, 0xca6d2c93)
WRONG_RESULT = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r")(?:, then processor (\d+" + PLACE + r"))?: "
                          r"(?:chain (\d+), )?lane (\d+) is (\S+) \(0x([0-9a-f]{8})\), due (\S+) \(0x([0-9a-f]{8})\)"
                          r"(?:; (\d+) checks? failed since the last line)?"
                          r"(?:; at (?:([\d.]+) GHz)?(?:, )?(?:(-?\d+) \u00b0C)?)?" + EOL)
# The same for a run of --kinds: the kind before the chain, a floating-point
# value with its bits, an integer's bits alone.
KIND_WRONG_RESULT = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r")(?:, then processor (\d+" + PLACE
                               + r"))?: (float|double|int32|int64) chain (\d+), lane (\d+) "
                               r"is (?:\S+ \()?0x([0-9a-f]{8}|[0-9a-f]{16})\)?, due (?:\S+ \()?0x([0-9a-f]{8}|[0-9a-f]{16})\)?"
                               r"(?:; (\d+) checks? failed since the last line)?"
                               r"(?:; at (?:([\d.]+) GHz)?(?:, )?(?:(-?\d+) \u00b0C)?)?" + EOL)
# A check that "all" asked for and that cannot run here is said after them.
KINDS_FILLING = re.compile(r"Filling (.+?): ((?:(?:float|double|int32|int64) \d+ chains of \d+ lanes(?:; )?)+)"
                           r"(, in turn,)? per worker((?:; [a-z0-9]+ left out: it [^;]+)*)" + EOL)
FLIPPED = re.compile(r"flipped bit 0x[0-9a-f]{8} of lane (\d+) of ([a-z]+)(\d+) after")


def why_no_faults():
    if PREFIX and not WINDOWS:
        return "ptrace of an emulator shows the emulator's registers, not the program's"
    if not OPTIONS.fault_helper:
        return "no fault helper given (--fault-helper)"
    return None


def mounted_over(tree, target):
    """A prefix that runs a command in a mount namespace of its own with the
    folder `tree` bind-mounted over `target`: the command alone sees it."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            'mount --bind "$0" %s && exec "$@"' % target, tree]


def record_path(path):
    """The record's path as the program is given it: under wine, on wine's
    drive Z:, which is the Linux root."""
    return "Z:" + path.replace("/", "\\") if WINDOWS else path


SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "record.schema.json")


def check_record(record):
    """The record holds to the schema that the project publishes for it
    (docs/record.schema.json), with python3-jsonschema."""
    import jsonschema
    with open(SCHEMA_PATH) as f:
        jsonschema.validate(record, json.load(f))
    return record


def read_record(path):
    """The record, checked against its schema, and how many lines it takes."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return check_record(json.loads(text)), text.count("\n")


def measures_its_clock():
    """Whether the build measures its processors' clock: all but the portable
    one, which cannot know a cycle count."""
    return "generic" not in runnable_units()


def run_tests():
    unittest.main(module="__main__", argv=[sys.argv[0], *UNITTEST_ARGS], verbosity=2)


def wait_for_work(run, seconds=0.1, timeout=STARTUP_SECONDS):
    """Waits until the process has run `seconds` on a processor more than when
    this was called: after its lines, its workers munching, past what the run
    reads at its start. Fails where that does not come within `timeout`."""
    deadline = time.monotonic() + timeout
    ran = process_times(run.process.pid)[0]
    while process_times(run.process.pid)[0] < ran + seconds:
        if run.process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("the run used less than %s s of a processor in %s s" % (seconds, timeout))
        time.sleep(0.02)
