#!/usr/bin/env python3
"""Black-box tests of vecload in hostile surroundings, each a case of a table
run against the real binary: standard input, output or error closed, a small
stack limit (ulimit -s), a limit of one process for its user (prlimit
--nproc, as a user of its own that owns no other process), and a metrics
file that is the record's, standard output, a FIFO, a dangling link or one
whose usual temporary name is taken. Each run must end as the manual says,
its record and metrics whole, or be refused with status 2 and the reason;
never crash, and never lose a record without a word.

Usage: hostile_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import unittest

from vecload_run import (AVAILABLE, EOL, KINDS_FILLING, OPTIONS, PREFIX, STARTUP_SECONDS, SUMMARY, SYSTEM_COUNT,
                         WINDOWS, blackbox, check_record, cpu_list, die_with_test, record_path, run_tests,
                         without_emulator_warnings)

QEMU = bool(PREFIX) and not WINDOWS
CPUS = min(2, len(AVAILABLE))
# A run of a set length: long enough for a first metrics write and the end's.
RUN = ["--for", "1"]


def run_in_shell(snippet, args, cwd=None, env=None, timeout=STARTUP_SECONDS + 30):
    """vecload started by bash's `exec "$@"` after `snippet` (a limit, say),
    with the redirections that `snippet` ends with: its status and what it
    wrote on standard output and error, where those were left open."""
    command = ["taskset", "-c", cpu_list(CPUS), "bash", "-c", snippet, "bash", *PREFIX,
               os.path.abspath(OPTIONS.binary), *args]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, cwd=cwd, env=env,
                          timeout=timeout, preexec_fn=die_with_test)
    return done.returncode, done.stdout.decode(), without_emulator_warnings(done.stderr.decode())


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return check_record(json.loads(f.read()))


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def expect_last_metrics(test, text):
    """The metrics of a run that has ended, whole (of texts written one after
    another, the last): the run's checks and its end."""
    test.assertRegex(text, r"(?m)^vecload_run_checks_total [1-9]\d*$", text)
    test.assertEqual("0", re.findall(r"(?m)^vecload_running (\d)$", text)[-1], text)
    test.assertTrue(text.endswith("\n"), text[-200:])


def free_user():
    """A user id that owns no process and has no name here: a limit of one
    process for it is then this run's alone, whatever else runs beside."""
    owners = set()
    for pid in os.listdir("/proc"):
        try:
            owners.add(os.stat("/proc/" + pid).st_uid)
        except (OSError, ValueError):
            pass
    for uid in range(54000 + os.getpid() % 1000, 56000):
        if uid in owners:
            continue
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    return None


class closed_standard_files(blackbox):
    """No file of vecload's takes a closed descriptor's number: the record and
    the metrics stay whole, and a record that cannot reach standard output
    is told, with status 1."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vecload-hostile-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def test_the_files_are_whole_whichever_is_closed(self):
        record, metrics = os.path.join(self.folder, "run.json"), os.path.join(self.folder, "vecload.prom")
        # (what is closed, the redirections, whether the lines reach standard output, the summing-up line error)
        cases = [("input", "<&-", True, True), ("output", ">&-", False, True), ("error", "2>&-", True, False),
                 ("all three", "<&- >&- 2>&-", False, False)]
        for closed, redirections, lines, summary in cases:
            with self.subTest(closed=closed):
                if WINDOWS and closed == "all three":
                    self.skipTest("wine's own socket to its server takes a closed descriptor, and wine breaks "
                                  "off the run with a protocol error")
                status, out, err = run_in_shell('exec "$@" ' + redirections,
                                                [*RUN, "--record", record_path(record), "--metrics",
                                                 record_path(metrics), "1"])
                self.assertEqual(0, status, err)
                if lines:
                    self.assertRegex(out, r"^\d+ cores detected" + EOL + "Munching with 1 threads")
                else:
                    self.assertEqual("", out)
                if summary:
                    self.assertRegex(err, SUMMARY)
                else:
                    self.assertEqual("", err)
                # Whole, and nothing but the record: its one line is JSON.
                text = read_text(record)
                self.assertNotIn("cores detected", text)
                self.assertNotIn("vecload: ran", text)
                self.assertEqual(1, read_json(record)["workers"])
                expect_last_metrics(self, read_text(metrics))
                self.assertEqual(["run.json", "vecload.prom"], sorted(os.listdir(self.folder)))
                os.remove(record)
                os.remove(metrics)

    def test_a_record_for_a_closed_output_is_told_with_status_1(self):
        status, out, err = run_in_shell('exec "$@" >&-', [*RUN, "--record", "-", "1"])
        self.assertEqual(1, status, err)
        self.assertEqual("", out)
        lines = err.splitlines(True)
        self.assertRegex(lines[0], SUMMARY)
        self.assertEqual(["vecload: the record could not be written to standard output" + EOL], lines[1:])


def why_no_stack_limit():
    if WINDOWS:
        return "a Windows program's stacks come from its header: ulimit -s means nothing to it"
    if QEMU:
        return "under qemu-user the program's stack is qemu's, sized by qemu, and qemu's own runs out first"
    if OPTIONS.sanitized:
        return "AddressSanitizer's own start needs more of the main thread's stack than the smallest limits leave"
    return None


@unittest.skipIf(why_no_stack_limit(), why_no_stack_limit())
class small_stack(blackbox):
    """A stack limit of 64, 32 or 16 KiB: every mode runs to its end, the
    lines as ever, and a stop ends it as it would with any stack."""

    # The kernel puts the environment on the main thread's stack, and under
    # 16 KiB the dynamic loader's own start runs out of it by the size of the
    # environment: the runs get a small one of their own.
    ENVIRONMENT = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def test_every_mode_runs_to_its_end(self):
        modes = [("default", [*RUN, "2"]), ("full", [*RUN, "--full", "2"]), ("all checks", [*RUN, "--kinds", "all", "2"])]
        # --each needs the processors told, which the plain POSIX build does not.
        if not SYSTEM_COUNT:
            modes.append(("each", ["--each", "1"]))
        for kib in (64, 32, 16):
            for mode, args in modes:
                with self.subTest(stack_kib=kib, mode=mode):
                    status, out, err = run_in_shell('ulimit -s %d && exec "$@"' % kib, args, env=self.ENVIRONMENT)
                    self.assertEqual(0, status, "%s: %s" % (out, err))
                    self.assertRegex(out, r"^\d+ cores detected\nMunching with \d+ threads, press Ctrl-C to stop\n")
                    self.assertRegex(err.splitlines(True)[-1], SUMMARY)

    def test_a_stop_ends_it_and_writes_the_record(self):
        folder = tempfile.mkdtemp(prefix="vecload-hostile-")
        self.addCleanup(shutil.rmtree, folder, True)
        for record in (False, True):
            with self.subTest(record=record):
                path = os.path.join(folder, "run.json")
                args = ["--record", path] if record else []
                run = self.start(args + ["2"], CPUS, extra_prefix=["prlimit", "--stack=%d" % (32 << 10)])
                self.expect_lines(run, CPUS)
                run.stop(signal.SIGINT)
                # With the record's handler it ends by the signal all the same.
                self.assertEqual(-signal.SIGINT, run.process.returncode, run.stderr)
                self.assertEqual("", run.stderr)
                if record:
                    written = read_json(path)
                    self.assertEqual(("stopped", 2), (written["verdict"], written["workers"]))


def why_no_process_limit():
    if WINDOWS:
        return "wine's own threads and its server count against a process limit"
    if QEMU:
        return "qemu-user starts a thread of its own before the program, which a limit of one process stops"
    if SYSTEM_COUNT:
        return "the plain POSIX build tells no processors, and so never runs the shared lines"
    if CPUS < 2:
        return "the shared lines need two processors, and the test may use one"
    if os.geteuid() == 0 and (not shutil.which("setpriv") or free_user() is None):
        return "a limit of processes binds no root process, and there is no setpriv or free user id to drop to"
    if not shutil.which("prlimit"):
        return "prlimit (util-linux) is not installed"
    return None


@unittest.skipIf(why_no_process_limit(), why_no_process_limit())
class one_process(blackbox):
    """Under a limit of one process for its user no extra thread starts: the
    record and the summing-up line tell the one worker that ran, and the
    shared lines, which need a partner, are left out and said."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vecload-hostile-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.prefix = "prlimit --nproc=1"
        if os.geteuid() == 0:
            uid = free_user()
            os.chown(self.folder, uid, uid)
            self.prefix = "setpriv --reuid=%d --regid=%d --clear-groups %s" % (uid, uid, self.prefix)

    def run_limited(self, limits, args):
        return run_in_shell('%s && exec %s "$@"' % (limits, self.prefix), args, cwd=self.folder)

    def test_the_record_tells_the_workers_that_ran(self):
        status, out, err = self.run_limited("true", [*RUN, "--kinds", "all", "--record", "run.json", "4"])
        self.assertEqual(0, status, err)
        lines = out.splitlines(True)
        self.assertEqual("Munching with 4 threads, press Ctrl-C to stop" + EOL, lines[1])
        filling = KINDS_FILLING.fullmatch(lines[2])
        self.assertTrue(filling, lines[2])
        self.assertIn("; coherence left out: it shares lines between workers", filling.group(4))
        errors = err.splitlines(True)
        self.assertEqual("vecload: 3 of 3 extra workers could not be started" + EOL, errors[0])
        summary = SUMMARY.fullmatch(errors[-1])
        self.assertTrue(summary, errors[-1])
        self.assertEqual("1", summary.group(4))
        record = read_json(os.path.join(self.folder, "run.json"))
        self.assertEqual(1, record["workers"])
        self.assertIsNone(record["coherence"])
        self.assertIn("coherence", [left["check"] for left in record["left_out"]])

    @unittest.skipIf(why_no_stack_limit(), why_no_stack_limit())
    def test_a_small_stack_with_no_thread_for_it_is_refused(self):
        status, out, err = self.run_limited("ulimit -s 32", [*RUN, "--record", "run.json", "1"])
        self.assertEqual(2, status, err)
        self.assertEqual("", out)
        self.assertEqual("vecload: the stack limit (ulimit -s) of 32 KiB is too small for the main thread, "
                         "and no thread could be started in its place\n", err)
        self.assertEqual([], os.listdir(self.folder))


class metrics_file(blackbox):
    """--metrics' file found as the record's is: never the record's own, never
    standard output, a FIFO written into, a link's target replaced, a
    temporary name of the run's own; and every refusal with its reason."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vecload-hostile-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "vecload.prom")

    def at(self, name):
        return os.path.join(self.folder, name)

    def test_what_cannot_be_written_is_refused_with_the_reason(self):
        same = "vecload: --record and --metrics name the same file, which each would write over the other's" + EOL
        reason = r"\(.+\)" + EOL if WINDOWS else r"\(No such file or directory\)\n"
        # (the case, the arguments, the line's pattern)
        cases = [("the record's file", ["--metrics", self.path, "--record", self.path], re.escape(same)),
                 ("standard output", ["--metrics", "-"],
                  re.escape("vecload: --metrics takes a file for the node exporter to read, not - (standard output)"
                            + EOL)),
                 ("a missing folder", ["--metrics", self.at("missing/vecload.prom")],
                  r'vecload: --metrics cannot write ".+": its folder is missing ' + reason),
                 ("a record's missing folder", ["--record", self.at("missing/run.json")],
                  r'vecload: --record cannot write ".+": its folder is missing ' + reason)]
        if not WINDOWS:
            os.symlink("vecload.prom", self.at("link.prom"))
            cases.append(("the record's file by a link", ["--metrics", self.at("link.prom"), "--record", self.path],
                          re.escape(same)))
            cases.append(("a file as a folder", ["--metrics", "/proc/version/vecload.prom"],
                          r'vecload: --metrics cannot write ".+": its folder is missing \(Not a directory\)\n'))
        for case, args, pattern in cases:
            with self.subTest(case=case):
                given = [record_path(arg) if arg.startswith("/") else arg for arg in args]
                status, out, err = run_in_shell('exec "$@"', [*given, "1"])
                self.assertEqual(2, status, err)
                self.assertEqual("", out)
                self.assertRegex(err, "^" + pattern + "$")
                self.assertEqual([] if WINDOWS else ["link.prom"], os.listdir(self.folder))
        # Once the file is there, the same file is found by what it is.
        with open(self.path, "w"):
            pass
        status, _, err = run_in_shell('exec "$@"', ["--metrics", record_path(self.path), "--record",
                                                    record_path(os.path.join(self.folder, ".", "vecload.prom")), "1"])
        self.assertEqual((2, same), (status, err))

    def test_a_temporary_name_taken_is_none_of_the_runs(self):
        # The name another writer of the same file would have taken.
        os.mkdir(self.path + ".tmp")
        status, _, err = run_in_shell('exec "$@"', [*RUN, "--metrics", record_path(self.path), "1"])
        self.assertEqual(0, status, err)
        expect_last_metrics(self, read_text(self.path))
        self.assertEqual(sorted(["vecload.prom", "vecload.prom.tmp"]), sorted(os.listdir(self.folder)))

    @unittest.skipIf(WINDOWS, "wine's programs see no POSIX links")
    def test_a_dangling_link_leads_to_the_file_it_names(self):
        os.symlink("target.prom", self.path)
        status, _, err = run_in_shell('exec "$@"', [*RUN, "--metrics", self.path, "1"])
        self.assertEqual(0, status, err)
        self.assertTrue(stat.S_ISLNK(os.lstat(self.path).st_mode), "the link is left a link")
        expect_last_metrics(self, read_text(self.at("target.prom")))
        self.assertEqual(["target.prom", "vecload.prom"], sorted(os.listdir(self.folder)))

    @unittest.skipIf(WINDOWS, "wine's programs see no POSIX FIFOs")
    def test_a_fifo_is_written_into(self):
        os.mkfifo(self.path)
        read = []

        def drain():
            with open(self.path, "rb") as fifo:
                read.append(fifo.read())

        reader = threading.Thread(target=drain, daemon=True)
        reader.start()
        status, _, err = run_in_shell('exec "$@"', [*RUN, "--metrics", self.path, "1"])
        self.assertEqual(0, status, err)
        reader.join(timeout=STARTUP_SECONDS)
        self.assertFalse(reader.is_alive(), "the FIFO was left open")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path).st_mode), "the FIFO is left a FIFO")
        # Every text written whole after the last, the end's last.
        expect_last_metrics(self, read[0].decode())
        self.assertEqual(["vecload.prom"], os.listdir(self.folder))


if __name__ == "__main__":
    run_tests()
