#!/usr/bin/env python3
"""Black-box tests of vecload. Limits: the worker count and --load under real cgroups with CPU quotas.

Usage: cgroup_limits_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import signal
import time
import unittest

from process_watch import (cpu_limit_of_folder, limit_cpu, make_cgroup, remove_cgroup, throttled_periods,
                           usable_cgroup_hierarchy)
from vecload_run import AVAILABLE, PREFIX, SYSTEM_COUNT, WINDOWS, blackbox, run_tests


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


if __name__ == "__main__":
    run_tests()
