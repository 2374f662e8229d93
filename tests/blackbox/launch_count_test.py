#!/usr/bin/env python3
"""Black-box tests of vecload. The launch and the worker count: how many workers start, that every one runs,
and that a stop by Ctrl-C leaves nothing running.

Usage: launch_count_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import select
import signal
import tempfile
import unittest

from process_watch import (make_cgroup, process_tree, remove_cgroup, session_members, survivors,
                           usable_cgroup_hierarchy, virtual_memory, write)
from vecload_run import AVAILABLE, OPTIONS, PREFIX, STARTUP_SECONDS, WINDOWS, blackbox, run_tests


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
            # Only the exact options answer; plain arguments are counts.
            ((" --help",), 2, 1),
            # "--" ends the options.
            (("--", "3"), 2, 3),
            (("--", "-4"), 2, 1),
        ]
        for args, cpus, workers in cases:
            with self.subTest(args=args, cpus=cpus):
                run = self.start(args, cpus)
                cores, announced = self.expect_lines(run, cpus)
                expected = cores if workers is None else workers
                self.assertEqual(expected, announced)
                self.expect_workers(run, expected, cpus)
                self.expect_clean_stop(run)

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
                self.expect_clean_stop(run)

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


if __name__ == "__main__":
    run_tests()
