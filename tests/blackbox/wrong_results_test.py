#!/usr/bin/env python3
"""Black-box tests of vecload. Wrong results: a bit flipped with ptrace in a running worker's register is
named with its processor, chain and lane, and ends the run with status 3.

Usage: wrong_results_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from vecload_run import (AVAILABLE, BUSY, FAILED_PROCESSOR, FILLING, FLIPPED, KIND_WRONG_RESULT, RETESTS, KINDS_FILLING, LOAD_SUMMARY, OPTIONS,
                         PREFIX, STARTUP_SECONDS, START_BITS, SUMMARY, WINDOWS, WRONG_RESULT, blackbox,
                         measures_its_clock, name_processor, read_record, record_path, run_tests, runnable_units,
                         why_no_faults)


# Whether the build measures its processors' clocks, which the line then tells.
CLOCKED = measures_its_clock() if not why_no_faults() else False


@unittest.skipIf(why_no_faults(), why_no_faults())
class wrong_results(blackbox):
    """Real faults: a bit flipped with ptrace in a running worker's register.
    Wine runs a Windows program's code on the processor itself, so there the
    helper changes the real registers too, and the program's console handler
    gives the status."""

    busy_cpus = None

    def start_busy(self, args=()):
        """vecload with as many workers as it can keep busy, up to 4: found
        once, from a vecload in this test's own cgroup, which every run here
        shares."""
        if wrong_results.busy_cpus is None:
            probe = self.start(["1"], 4)
            wrong_results.busy_cpus = probe.usable(4)
            probe.stop()
        cpus = wrong_results.busy_cpus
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
        if not PREFIX:
            # Natively every thread is a worker, and each was seen busy.
            return max((tid for tid in run.threads() if tid != run.process.pid), default=run.process.pid)
        def others(use):
            return sorted(tid for tid, share in use.items() if share >= BUSY and tid != run.process.pid)
        busy = others(run.thread_use(enough=others))
        return busy[-1] if busy else run.process.pid

    def read_wrong_results(self, run):
        """The lines of the first second after a flip: the line comes at once,
        and whether another follows it shows within a fifth of a second (a
        line held back comes a second later, and the summing-up line's count
        of failed checks tells it)."""
        return run.read_errors(1.0, after_first=0.2)

    def expect_line(self, line, processor, lane, chain=None, due=True):
        """The line names the processor, the chain and the lane, and a found
        value that is not the one due (for the default worker, its start
        value); and, where the build measures it, the processor's clock."""
        match = WRONG_RESULT.fullmatch(line)
        self.assertTrue(match, line)
        self.assertEqual((name_processor(processor), None, chain, lane), match.group(1, 2, 3, 4), line)
        found, due_bits = int(match.group(6), 16), int(match.group(8), 16)
        if due:
            self.assertEqual(START_BITS[int(lane)], due_bits, line)
        self.assertNotEqual(due_bits, found, line)
        self.assertEqual(CLOCKED, match.group(10) is not None, line)
        if CLOCKED:
            self.assertGreater(float(match.group(10)), 0.2, line)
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
                lines = self.read_wrong_results(run)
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
                lines = self.read_wrong_results(run)
                self.assertEqual(1, len(lines), "one line within 1 s: %s" % lines)
                self.expect_line(lines[0][1], processor, str(lane), str(chain), due=False)
                self.expect_workers(run, cpus, cpus)
                self.expect_stop(run, signal.SIGINT, 3)
                self.expect_summary(run.stderr, cpus, 1, processor)

    def test_a_flipped_bit_of_each_kind_is_named_with_its_kind_chain_and_lane(self):
        if not [unit for unit in runnable_units() if unit in ("sse", "avx", "fma", "avx512")]:
            self.skipTest("the fault helper knows the x86 units only")
        # (kind, a lane in the upper half of the register or the lowest one,
        # the bit in the lane, whether vecload pins its workers itself, the
        # unit: the widest that runs the kind, or SSE, whose int64 chain
        # shifts where the widest may multiply)
        for kind, upper, bit, pinned, unit in (("double", True, 40, False, None), ("int32", False, 21, True, None),
                                               ("int64", True, 50, True, None), ("int64", False, 7, False, "sse")):
            with self.subTest(kind=kind, upper=upper, pinned=pinned, unit=unit):
                run = self.start(["1"], 4)
                cpus = run.usable(4)
                run.stop()
                full = ["--full=" + unit] if unit else []
                run = self.start([*full, "--kinds", kind, *(["--pin"] if pinned else []), str(cpus)], cpus)
                self.expect_lines(run, cpus)
                filling = KINDS_FILLING.fullmatch(run.read_line())
                self.assertTrue(filling, "no line for the kind")
                chains, lanes = map(int, re.search(r"(\d+) chains of (\d+) lanes", filling.group(2)).groups())
                self.expect_workers(run, cpus, cpus)
                chain, lane = chains - 1, lanes - 1 if upper else 0
                tid = self.busy_thread(run, False)
                if pinned:
                    (processor,) = os.sched_getaffinity(tid)
                else:
                    processor = self.pin(tid, cpus)
                self.flip(tid, lane, bit, lanes, chain, kind)
                lines = self.read_wrong_results(run)
                self.assertEqual(1, len(lines), "one line within 1 s: %s" % lines)
                match = KIND_WRONG_RESULT.fullmatch(lines[0][1])
                self.assertTrue(match, lines[0][1])
                self.assertEqual((name_processor(processor), kind, str(chain), str(lane)), match.group(1, 3, 4, 5))
                width = 16 if kind in ("double", "int64") else 8
                self.assertEqual((width, width), (len(match.group(6)), len(match.group(7))), lines[0][1])
                self.assertNotEqual(match.group(6), match.group(7))
                self.expect_stop(run, signal.SIGINT, 3)
                self.expect_summary(run.stderr, cpus, 1, processor)

    def test_a_flipped_bit_in_a_partly_loaded_worker_is_named(self):
        run, cpus = self.start_busy(["--load", "60%"])
        tid = self.busy_thread(run, False)
        processor = self.pin(tid, cpus)
        self.flip(tid, 2, 7)
        lines = self.read_wrong_results(run)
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
        lines = self.read_wrong_results(run)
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
        self.assertEqual(CLOCKED, wrong["clock_mhz"] is not None, wrong)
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
        self.assertEqual(3, len(lines), lines)
        self.expect_line(lines[0], processor, "0")
        # Its retests on the same processor: a flip lasts one stretch.
        retests = RETESTS.fullmatch(lines[1])
        self.assertTrue(retests, lines[1])
        self.assertEqual((str(processor), "0", "10"), (retests.group(1).split()[0], *retests.group(2, 3)))
        self.expect_summary(lines[2], cpus, 1, processor)

    def expect_summary(self, text, workers, failed, processor):
        """The summing-up line names the workers, the failed checks and where."""
        match = SUMMARY.fullmatch(text)
        self.assertTrue(match, text)
        self.assertEqual((str(workers), str(failed), name_processor(processor)), match.group(4, 6, 7), text)

    def expect_verdict(self, record, processor, retests, failed):
        """The record's processor failed its float lanes, first some time
        into the run, and was retested `retests` times, `failed` of which
        failed again; every other processor passed or was not screened."""
        for entry in record["processors"]:
            if entry["processor"] != processor:
                self.assertIn(entry["verdict"], ("passed", "not screened"), entry)
                continue
            self.assertEqual("failed", entry["verdict"], entry)
            (failure,) = entry["failures"]
            self.assertEqual("float", failure["check"], entry)
            self.assertGreater(failure["first_seconds"], 0, entry)
            self.assertLessEqual(failure["first_screened_seconds"], failure["first_seconds"], entry)
            self.assertEqual((retests, failed), (failure["retests"], failure["retests_failed"]), entry)
            self.assertEqual((retests, failed), (entry["retests"], entry["retests_failed"]), entry)
            self.assertEqual(failed > 0, entry["reproduced"], entry)

    def test_a_bit_flipped_once_fails_no_retest_and_one_held_fails_every_one(self):
        stuck = OPTIONS.stuck_helper
        # (the fault, the retests asked for, whether every retest fails)
        for fault, retests in (("flipped", None), ("held", 4)):
            if fault == "held" and not stuck:
                continue
            with self.subTest(fault=fault):
                folder = tempfile.mkdtemp(prefix="vecload-retests-")
                self.addCleanup(shutil.rmtree, folder, True)
                path = os.path.join(folder, "run.json")
                extra = ["--retests", str(retests)] if retests else []
                run, cpus = self.start_busy(["--record", record_path(path), *extra])
                tid = self.busy_thread(run, False)
                processor = self.pin(tid, cpus)
                made = retests or 10
                if fault == "flipped":
                    self.flip(tid, 1, 4)
                else:
                    done = subprocess.run([stuck, str(tid), "1", "0"], capture_output=True, text=True, timeout=60)
                    if done.returncode == 3:
                        self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
                    self.assertEqual(0, done.returncode, done.stderr)
                lines = self.read_wrong_results(run)
                self.assertGreaterEqual(len(lines), 1, lines)
                run.read_errors(0.5)
                # The wrong result's line is followed by its retests' on the
                # same processor, and a fault held in place fails every one.
                follow = [RETESTS.fullmatch(line) for line in run.retest_lines]
                self.assertTrue(follow, "no retests' line after %s" % lines)
                # Wine numbers the processors as the system does, and their places its own way.
                named = {int(m.group(1).split()[0]) for m in follow}
                if fault == "flipped":
                    self.assertEqual({processor}, named, run.retest_lines)
                    self.assertEqual(("0", str(made), ": not reproduced"), follow[0].group(2, 3, 4))
                else:
                    # D is every worker's: each of them fails, as the one pinned does.
                    self.assertIn(processor, named, run.retest_lines)
                    self.assertTrue(all(m.group(2) == m.group(3) == str(made) for m in follow), run.retest_lines)
                self.expect_stop(run, signal.SIGINT, 3)
                summary = SUMMARY.fullmatch(run.stderr)
                self.assertTrue(summary, run.stderr)
                failed = [m for m in FAILED_PROCESSOR.finditer(run.stderr) if m.group(1) == str(processor)]
                self.assertEqual(1, len(failed), run.stderr)
                record, _ = read_record(path)
                (entry,) = [p for p in record["processors"] if p["processor"] == processor]
                if fault == "flipped":
                    self.assertEqual((str(made), "0", ": not reproduced"), failed[0].group(4, 3, 5), run.stderr)
                    self.expect_verdict(record, processor, made, 0)
                else:
                    self.assertEqual(failed[0].group(3), failed[0].group(4), run.stderr)
                    self.assertGreaterEqual(entry["retests"], made, entry)
                    self.assertEqual(entry["retests"], entry["retests_failed"], entry)
                    self.assertTrue(entry["reproduced"], entry)
                self.assertEqual(made, record["retests"])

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
                self.assertEqual([], run.read_errors(2.0))
                self.expect_workers(run, cpus, cpus)
                self.expect_clean_stop(run)


if __name__ == "__main__":
    run_tests()
