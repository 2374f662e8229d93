#!/usr/bin/env python3
"""Black-box tests of vecload. --load: a share of what vecload may use, kept from the first second.

Usage: load_share_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import time

from process_watch import process_times
from vecload_run import LOAD_SUMMARY, STARTUP_SECONDS, SUMMARY, WINDOWS, blackbox, run_tests


class load_share(blackbox):
    """--load: a share of what vecload may use, measured from outside as the
    processor time that the kernel counts for the process."""

    def test_a_share_is_kept_from_the_first_second(self):
        # (workers, processors in the mask, other arguments, the load as a
        # share of what may be used or as CPUs)
        for workers, cpus, options, share, cpus_asked in ((2, 2, ["--load", "50%"], 0.5, None),
                                                          (4, 4, ["--load=300m"], None, 0.3),
                                                          (3, 3, ["--load", "25%", "--period", "20ms"], 0.25, None)):
            probe = self.start(["1"], cpus)
            usable, reachable = probe.usable_exactly(cpus), probe.usable(cpus)
            probe.stop()
            if WINDOWS:
                # Under wine a worker's time is the clock less its sleeps, so
                # workers that outnumber the processors keep less than their
                # share (the README tells how much): one each.
                workers = min(workers, reachable)
            args = [str(workers), *options]
            with self.subTest(args=args):
                expected = share * usable if share else cpus_asked
                if expected > min(usable, workers, reachable):
                    self.skipTest("%s CPUs are more than %d workers on %d processors can use, or than the %s that "
                                  "vecload counts" % (expected, workers, reachable, usable))
                run = self.start(args, cpus)
                self.expect_lines(run, cpus)
                # Under wine a worker's time is the clock less its sleeps,
                # and each wait on wine's timer costs the process processor
                # time that this cannot count: some 3 % over at 75m a worker.
                period = 0.02 if "--period" in options else 0.1
                self.expect_load(self.load_per_second(run, 3, period), expected, 0.06 if WINDOWS else 0.04)
                self.expect_clean_stop(run)

    def test_a_long_period_steps_every_worker_together(self):
        probe = self.start(["1"], 2)
        workers = probe.usable(2)
        probe.stop()
        if workers < 2:
            self.skipTest("needs 2 processors to keep busy, has %d" % workers)
        run = self.start(["--load", "%dm" % (500 * workers), "--period", "2s", str(workers)], workers)
        self.expect_lines(run, workers)
        samples, waits, window = [], [], 0.25
        before, started = run.threads(), time.monotonic()
        waited = process_times(run.process.pid)[1]
        # Two periods: each worker busy for a second, then asleep for one.
        for step in range(1, 17):
            time.sleep(max(started + step * window - time.monotonic(), 0))
            after = run.threads()
            samples.append({tid: (after[tid] - before.get(tid, 0.0)) / window for tid in after})
            before = after
            now_waited = process_times(run.process.pid)[1]
            waits.append(now_waited - waited)
            waited = now_waited
        # The workers are the busiest threads (an emulator has threads of its own).
        totals = {tid: sum(sample.get(tid, 0.0) for sample in samples) for tid in samples[-1]}
        busiest = sorted(totals, key=totals.get)[-workers:]
        shares = [[sample.get(tid, 0.0) for tid in busiest] for sample in samples]
        # A worker that waited for its processor (another's thread there)
        # works on to its share of the period's processor time, into the
        # period's idle half: the samples of a period so shared, up to a
        # period (eight samples) after the wait, tell nothing of stepping.
        kept = [share for i, share in enumerate(shares) if sum(waits[max(0, i - 7):i + 1]) < 0.05]
        if not kept:
            self.skipTest("the workers' processors were shared throughout: %s" % waits)
        for share in kept:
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
                self.expect_refused(args, r"^vecload: --(load|period) ")


if __name__ == "__main__":
    run_tests()
