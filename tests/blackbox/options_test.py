#!/usr/bin/env python3
"""Black-box tests of vecload. The options that answer at once: --help, -h and --version, which start no
worker.

Usage: options_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from vecload_run import EOL, OPTIONS, PREFIX, STARTUP_SECONDS, WINDOWS, blackbox, run_tests


@unittest.skipIf(OPTIONS.version is None, "the expected version was not given")
class options(blackbox):
    """--help, -h and --version answer at once and start no worker."""

    def finish_timed(self, args, stdout=subprocess.PIPE):
        """Runs the binary to its end: its status, output and seconds taken."""
        started = time.monotonic()
        done = subprocess.run([*PREFIX, os.path.abspath(OPTIONS.binary), *args], stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=STARTUP_SECONDS)
        return done, time.monotonic() - started

    def test_help_and_version(self):
        usage = re.compile(re.escape("Usage: vecload [--full[=UNIT]] [--kinds LIST] [--for DURATION]")
                           + "%s.*\\[COUNT\\]%s.*--each DURATION.*Ctrl-C.*--full.*--kinds.*--for.*--load.*--pin.*"
                           "--each.*--record.*vecload\\(1\\)[^\n]*%s" % (EOL, EOL, EOL), re.S)
        version = re.compile(re.escape("vecload %s%s" % (OPTIONS.version, EOL)))
        # Answered wherever they stand, whatever else the line asks for.
        for args, expected in ((["--help"], usage), (["-h"], usage), (["--version"], version),
                               (["--kinds", "coherence", "--help"], usage), (["2", "--full", "--version"], version),
                               (["--lod", "-h"], usage)):
            with self.subTest(args=args):
                done, seconds = self.finish_timed(args)
                self.assertEqual(0, done.returncode, done.stderr)
                text = done.stdout.decode()
                self.assertTrue(expected.fullmatch(text), text)
                for line in text.splitlines():
                    self.assertLessEqual(len(line), 80, "a line wider than a terminal's 80 columns")
                self.assertNotIn("cores detected", text)
                self.assertEqual(b"", done.stderr)
                # An emulator takes its own time to come up.
                self.assertLess(seconds, STARTUP_SECONDS if PREFIX else 1.0)

    def test_what_looks_like_an_option_and_is_none_is_refused(self):
        # (arguments, the argument named)
        for args, named in ((["--lod", "50%"], "--lod"), (["--hel"], "--hel"), (["-H"], "-H"),
                            (["--help=x"], "--help=x"), (["4", "--version2"], "--version2"),
                            (["--full", "--fullx", "-x"], "--fullx"), (["--x", "--", "2"], "--x")):
            with self.subTest(args=args):
                err = self.expect_refused(args, r"^vecload: there is no option ")
                self.assertEqual('vecload: there is no option "%s"; vecload --help lists them%s' % (named, EOL), err)

    @unittest.skipIf(PREFIX, "strace would trace the emulator")
    def test_no_thread_is_started(self):
        if not shutil.which("strace"):
            self.skipTest("strace is not installed (script/bootstrap installs it)")
        for args in (["--help"], ["--version"], ["--full="], ["--full=xyz", "2"], ["4", "--full", "--full=sse"],
                     ["--for", "0"], ["2", "--for"], ["--load", "101%"], ["1", "--load", "100000"],
                     ["--period", "1s"], ["--lod", "50%"]):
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
            done, _ = self.finish_timed(["--help"], stdout=full)
        self.assertEqual(1, done.returncode)


if __name__ == "__main__":
    run_tests()
