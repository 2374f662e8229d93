#!/usr/bin/env python3
"""Black-box tests of vecload. The status line on a real pseudo-terminal.

Usage: status_line_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import subprocess
import time
import unittest

from process_watch import process_times
from vecload_run import (AVAILABLE, EACH_STATUS, EOL, LOAD_STATUS, OPTIONS, PREFIX, RETESTS, STATUS, SYSTEM_COUNT, WINDOWS,
                         WRONG_RESULT, blackbox, name_processor, run_tests, why_no_faults)


@unittest.skipIf(WINDOWS, "not tried under wine's console on a pseudo-terminal")
class status_line(blackbox):
    """The status line, read through a real pseudo-terminal on standard error."""

    def statuses(self, chunks):
        """Each status line drawn, with the time it came."""
        found = []
        for when, text in chunks:
            for part in text.split("\r"):
                match = STATUS.fullmatch(part.rstrip(" "))
                if match:
                    found.append((when, match))
        return found

    def test_the_copy_check_shows_what_its_copies_move(self):
        # Wherever the system tells the processors or not: every worker
        # copies, bound or not.
        cpus = min(2, len(AVAILABLE))
        run, reader = self.start_on_terminal(["--kinds", "copy", str(cpus)], cpus)
        self.expect_lines(run, cpus)
        text = "".join(part for _, part in self.read_terminal(reader, 2.5))
        rates = [float(rate) for rate in re.findall(r" \+ ([\d.]+) GB/s copied  ", text)]
        self.assertTrue(rates, text)
        self.assertGreater(max(rates), 0.0, text)

    def test_the_shares_asked_are_shown_as_measured_and_asked(self):
        # The other units' checks that every build has; the lanes take the rest.
        run, reader = self.start_on_terminal(["--kinds", "scalar=20%,fpu", "1"], 1)
        self.expect_lines(run, 1)
        text = "".join(part for _, part in self.read_terminal(reader, 2.5))
        shown = re.findall(r" checks  scalar ([\d.]+) of 20 %, fpu ([\d.]+) of 5 %  no wrong result", text)
        self.assertTrue(shown, text)
        # Measured over the run: near what was asked once a second has gone.
        scalar, fpu = (float(share) for share in shown[-1])
        self.assertAlmostEqual(20, scalar, delta=5, msg=text)
        self.assertAlmostEqual(5, fpu, delta=3, msg=text)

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
        ran, clock = process_times(run.process.pid)[0], time.monotonic()
        # Read until three different status lines have been drawn, a line a
        # second, in 4.5 s at most.
        chunks, deadline = [], clock + 4.5
        while len({match.group(0) for _, match in self.statuses(chunks)}) < 3 and time.monotonic() < deadline:
            chunks += self.read_terminal(reader, min(0.25, max(deadline - time.monotonic(), 0)))
        drawn = self.statuses(chunks)
        cpus_before = (process_times(run.process.pid)[0] - ran) / (time.monotonic() - clock)
        self.assertTrue(drawn, "no status line")
        self.assertLess(drawn[0][0] - started, 2.0, "the first status line came late")
        texts = [match.group(0) for _, match in drawn]
        self.assertGreaterEqual(len(set(texts)), 3, texts)
        checks = [float(match.group(8)) * (1e6 if match.group(9) else 1) for _, match in drawn]
        self.assertEqual(sorted(checks), checks, texts)
        self.assertGreater(checks[-1], checks[0])
        self.assertTrue(all(match.group(4) == str(workers) and match.group(10) == "no wrong result"
                            for _, match in drawn))
        # All of vecload's threads onto half as many processors: the pace
        # falls with the processor time the workers get, from what a shared
        # machine really gave them before (seen under qemu beside other
        # work: 1.1 CPUs of 2, and the share fell only to 87 %).
        for tid in run.threads():
            os.sched_setaffinity(tid, set(AVAILABLE[:workers // 2]))
        time.sleep(0.5)
        ran, clock = process_times(run.process.pid)[0], time.monotonic()
        drawn = self.statuses(self.read_terminal(reader, 3.0))
        cpus_after = (process_times(run.process.pid)[0] - ran) / (time.monotonic() - clock)
        shares = [int(match.group(7)) for _, match in drawn]
        expected = 100 * cpus_after / cpus_before
        if expected > 65:
            self.skipTest("the machine gave the workers %.2f CPUs before the move and %.2f after: too little "
                          "of a drop to see" % (cpus_before, cpus_after))
        # Under an emulator the pace per processor second rises when its
        # threads share one processor (seen under qemu: a share of 66 where
        # the processor time fell to 50 %), so the drop is seen with more room.
        room = 25 if PREFIX else 15
        self.assertTrue(shares and shares[-1] <= expected + room,
                        "share of best after the move: %s, where the workers kept %.0f %% of their processor "
                        "time" % (shares, expected))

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
        # Half the clock's pace at full pace while busy: still all of the
        # best, where a pace over the clock would read half of it; a shared
        # machine moves the busy pace of a second by up to a fifth (seen under
        # qemu beside other work: 81 %).
        self.assertGreaterEqual(int(drawn[-1].group(4)), 75, drawn[-1].group(0))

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
        # Its retests' line follows it, and the status line comes back below both.
        later = lines[lines.index(wrong[0]) + 1:]
        self.assertEqual(1, sum(bool(RETESTS.fullmatch(line + EOL)) for line in later), lines)
        after = [STATUS.fullmatch(line.rstrip(" ")) for line in later if not RETESTS.fullmatch(line + EOL)]
        self.assertTrue(after and all(after), "the status line comes back below: %s" % lines)
        self.assertEqual("1 wrong result", after[-1].group(10))


if __name__ == "__main__":
    run_tests()
