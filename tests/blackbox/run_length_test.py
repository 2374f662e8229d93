#!/usr/bin/env python3
"""Black-box tests of vecload. The run's length and its stops: --for ends a run by itself, summed up, and
the stop signals end it, also as the first process of a PID namespace.

Usage: run_length_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import shutil
import signal
import time
import unittest

from process_watch import children, handled_signals
from vecload_run import FILLING, PREFIX, STARTUP_SECONDS, SUMMARY, WINDOWS, blackbox, run_tests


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
                self.expect_refused(args, r"^vecload: --for ")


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


if __name__ == "__main__":
    run_tests()
