#!/usr/bin/env python3
"""The black-box tests that can tell an installed vecload from the one the
build made: that it starts, counts its processors and workers, answers its
options with the package's version, ends by itself and on a stop, and
writes its record where it is told. The packages' tests run these on the
binary they unpacked or installed; the rest of the suite runs on the build's.

Usage: installed_test.py BINARY --version=X.Y.Z [options of vecload_run.py]
"""
import sys
import unittest

import vecload_run  # reads the arguments

CHOSEN = [
    "launch_count_test.launcher.test_worker_count_from_argument",
    "launch_count_test.launcher.test_sigint_ends_it_and_leaves_nothing_running",
    "options_test.options",
    "run_length_test.run_length.test_a_short_run_ends_with_0_and_sums_itself_up",
    "run_length_test.stop_signals",
    "placement_record_test.placement.test_a_record_after_a_healthy_run_and_after_a_stop",
]

if __name__ == "__main__":
    if vecload_run.UNITTEST_ARGS:
        sys.exit("installed_test.py runs its own choice of tests, not %s" % vecload_run.UNITTEST_ARGS)
    suite = unittest.defaultTestLoader.loadTestsFromNames(CHOSEN)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
