#!/usr/bin/env python3
"""Black-box tests of vecload. The checks of the processor's other units
(--kinds scalar, fpu, convert, crypto): each runs and finds nothing however
the workers are scheduled, and a bit flipped with ptrace in a running
check's results, or in a chain one worker left for another, is named with
its check, group and instruction, kept in the record and ends the run with
status 3; a chain made wrong where it was encrypted is blamed there, and
retested there, not where it was decrypted.
Usage: other_units_test.py BINARY [--prefix=...] [--round-helper=...]"""
import functools
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from process_watch import limit_cpu, make_cgroup, remove_cgroup, usable_cgroup_hierarchy
from vecload_run import (AVAILABLE, EOL, OPTIONS, PLACE, PREFIX, RETESTS, STARTUP_SECONDS, SUMMARY, VERDICTS, WINDOWS,
                         blackbox, name_processor, read_record, record_path, run_tests, running,
                         without_emulator_warnings)

CHECKS = ("scalar", "fpu", "convert", "crypto")
# One wrong value: its check's group and instruction, operands, a chain's
# block or an agreed value's input, found and due; a line lists up to four.
GROUP_VALUE = (r"(\S+) ([^:;]+?)(?: (?:of|the chain of seed) 0x[0-9a-f]{16}(?:, 0x[0-9a-f]{16})?)?"
               r"(?:, block \d+)?(?:, input \d+)?: is 0x([0-9a-f]{16}), due 0x([0-9a-f]{16})")
GROUP_WRONG = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r")(?:, decrypted on processor \d+"
                         + PLACE + r")?: (scalar|fpu|convert|crypto), " + GROUP_VALUE + r"(?:; (?:[a-z0-9]+ )?"
                         + GROUP_VALUE.replace("(", "(?:").replace("(?:?:", "(?:") + r")*"
                         r"(?:; \d+ checks? failed since the last line)?(?:; at [^;]*)?" + EOL)
# A chain another processor encrypted wrong: the one that made it, first,
# and the one that decrypted it.
CHAIN_WRONG = re.compile(r"vecload: wrong result on processor (\d+)" + PLACE + r", decrypted on processor (\d+)"
                         + PLACE + r": crypto, \S+ encrypted the chain of seed 0x[0-9a-f]{16}, block \d+: "
                         r"is 0x[0-9a-f]{16}, due 0x[0-9a-f]{16}"
                         r"(?:; \d+ checks? failed since the last line)?(?:; at [^;]*)?" + EOL)


@functools.lru_cache(maxsize=None)
def checks_here():
    """The checks this build and machine run: those --kinds all keeps, as its
    third line tells them, read once."""
    run = running(["--kinds", "all", "1"], 1)
    try:
        run.read_line()
        run.read_line()
        filling = run.read_line()
    finally:
        run.stop()
    left = set(re.findall(r"; (\w+) left out", filling))
    return tuple(check for check in CHECKS if check not in left)


def why_no_flips():
    if not OPTIONS.round_helper:
        return "no round helper given (--round-helper)"
    if OPTIONS.sanitized:
        return "AddressSanitizer's allocator keeps the heap in reserved room of terabytes, too much to scan"
    return None


class other_units(blackbox):
    def run_checks(self, checks, args, cpus, cgroup=None):
        folder = tempfile.mkdtemp(prefix="vecload-units-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start(["--kinds", ",".join(checks), "--record", record_path(path), *args], cpus, cgroup=cgroup)
        self.expect_lines(run, cpus)
        self.assertRegex(run.read_line(), "^Filling .* per worker")
        return run, path


class healthy_runs(other_units):
    """No wrong result from any check, every group taking rounds, with a
    worker a processor, sixteen on one, and a tenth of the load."""

    def expect_nothing_found(self, args, used, cgroup=None):
        checks = checks_here()
        seconds = "20" if PREFIX and not WINDOWS else "4"
        run, path = self.run_checks(checks, ["--for", seconds, *args], used, cgroup)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 90))
        run.stop()
        summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)
        self.assertEqual(1, len(summary), run.stderr)
        self.assertRegex(summary[0], "no wrong result")
        record, _ = read_record(path)
        self.assertEqual("passed", record["verdict"])
        for check in checks:
            part = record[check]
            self.assertEqual([], part["wrong_results"], check)
            self.assertTrue(part["groups"] or part.get("chains"), (check, part))
            for group in part["groups"]:
                self.assertGreater(group["rounds"], 0, (check, group))
                self.assertEqual(0, group["failed"], (check, group))
            if "chains" in part and part["chains"]["cipher"]:
                self.assertGreater(part["chains"]["checked"], 0, part)
                self.assertEqual(0, part["chains"]["failed"], part)
            if "agreed" in part:
                self.assertGreater(part["agreed"]["checks"], 0, part)

    def test_every_check_finds_nothing_however_the_workers_are_scheduled(self):
        cpus = min(2, len(AVAILABLE))
        for args, used in (([str(cpus)], cpus), (["16"], 1), (["--load", "10%", str(cpus)], cpus)):
            with self.subTest(args=args):
                self.expect_nothing_found(args, used)

    @unittest.skipIf(WINDOWS, "a Windows program knows no cgroup")
    def test_every_check_finds_nothing_under_a_fifth_of_a_cpu(self):
        hierarchy, version2, reason = usable_cgroup_hierarchy("cpu")
        if not hierarchy:
            self.skipTest(reason)
        folder = make_cgroup(hierarchy, "vecload-units-%d" % os.getpid(), version2, "cpu")
        self.addCleanup(remove_cgroup, folder)
        limit_cpu(folder, version2, 0.2)
        cpus = min(2, len(AVAILABLE))
        self.expect_nothing_found([str(cpus)], cpus, folder)

    def test_a_check_the_build_cannot_run_is_refused(self):
        missing = [check for check in CHECKS if check not in checks_here()]
        if not missing:
            self.skipTest("every check runs here")
        self.expect_refused(["--kinds", missing[0]],
                            "^vecload: --kinds %s needs instructions that this processor or this build does not have"
                            % missing[0] + EOL + "$")


@unittest.skipIf(why_no_flips(), why_no_flips())
class flipped_bits(other_units):
    """Real faults: a bit flipped by ptrace in a running check's results, or
    in a chain left for another worker."""

    def flip_until_named(self, run, bit, seconds, *chain):
        """Flips every result of each round in use (with `chain`, only the
        chain in that worker's box), 2000 times 0.2 ms apart (10000 under
        qemu), again and again until a line names one or `seconds` have
        passed: a round's results live only between their making and their
        check, which under qemu's emulation a flip seldom falls between (a
        flip of the fpu's named after 5 to 40 s of calls of 2000 here, and
        within the first call of 10000 in four runs of four)."""
        deadline = time.monotonic() + seconds
        times = "10000" if PREFIX and not WINDOWS else "2000"
        while time.monotonic() < deadline:
            done = subprocess.run([OPTIONS.round_helper, str(run.process.pid), str(bit), times, *chain],
                                  capture_output=True, text=True, timeout=120)
            if done.returncode == 3:
                self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
            lines = [text for _, text in run.read_errors(0.5, after_first=0.3)]
            if lines:
                return lines
        self.fail("no line named a flipped bit in %d s of flips" % seconds)

    def test_a_flipped_bit_is_named_with_its_check_kept_and_ends_with_status_3(self):
        for check in checks_here():
            with self.subTest(check=check):
                # Two workers for the chains to cross between.
                cpus = 2 if check == "crypto" and len(AVAILABLE) > 1 else 1
                seconds = 90 if PREFIX and not WINDOWS else 20
                run, path = self.run_checks([check], ["--for", str(seconds + 10), str(cpus)], cpus)
                lines = self.flip_until_named(run, 17, seconds)
                match = GROUP_WRONG.fullmatch(lines[0])
                self.assertTrue(match, lines[0])
                self.assertEqual(check, match.group(2), lines[0])
                self.assertTrue(any(name_processor(cpu) == match.group(1) for cpu in AVAILABLE[:cpus]), lines[0])
                # Every stop ends with 3 once a check has failed.
                self.assertEqual(3, run.stop())
                summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)[-1]
                self.assertTrue(SUMMARY.fullmatch(summary), summary)
                record, _ = read_record(path)
                self.assertEqual("failed", record["verdict"])
                kept = record[check]["wrong_results"]
                self.assertTrue(kept, record[check])
                # The line's value is kept in the record; with two workers
                # the other's may be kept first, as each keeps its value
                # before it writes its line.
                self.assertIn((match.group(3), "0x" + match.group(5)),
                              [(value["group"], value["value_bits"]) for value in kept], lines[0])

    def test_a_chain_made_wrong_is_blamed_and_retested_where_it_was_encrypted(self):
        if "crypto" not in checks_here():
            self.skipTest("this build or processor has no crypto check")
        if len(AVAILABLE) < 2:
            self.skipTest("a chain crosses between two processors, and the test may use one")
        # Two workers bound to a processor each: the first's chains, flipped
        # in its box, are wrong as it made them, and the second decrypts them.
        seconds = 90 if PREFIX and not WINDOWS else 20
        run, path = self.run_checks(["crypto"], ["--pin", "--for", str(seconds + 10), "2"], 2)
        run.read_errors(1.0)
        lines = self.flip_until_named(run, 17, seconds, "0")
        match = CHAIN_WRONG.fullmatch(lines[0])
        self.assertTrue(match, lines[0])
        maker, decrypter = int(match.group(1)), int(match.group(2))
        self.assertNotEqual(maker, decrypter, lines[0])
        for text in lines[1:]:
            self.assertEqual(maker, int(CHAIN_WRONG.fullmatch(text).group(1)), text)
        run.read_errors(1.0)
        # Encrypted again on the maker's processor, as it is now, the chain holds.
        retests = [RETESTS.fullmatch(text) for text in run.retest_lines]
        self.assertTrue(retests, "no retests' line after %s" % lines)
        self.assertEqual((maker, "0", ": not reproduced"),
                         (int(retests[0].group(1).split()[0]), retests[0].group(2), retests[0].group(4)),
                         run.retest_lines)
        self.assertEqual(3, run.stop())
        summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)[-1]
        self.assertTrue(SUMMARY.fullmatch(summary), summary)
        self.assertEqual(("1", "1", "0"), VERDICTS.search(summary).group(1, 2, 3), summary)
        record, _ = read_record(path)
        entries = {entry["processor"]: entry for entry in record["processors"]}
        self.assertEqual(("failed", "passed"), (entries[maker]["verdict"], entries[decrypter]["verdict"]), record)
        (failure,) = entries[maker]["failures"]
        self.assertEqual("crypto", failure["check"], failure)
        self.assertGreater(failure["retests"], 0, failure)
        self.assertEqual(0, failure["retests_failed"], failure)
        self.assertEqual(([], 0), (entries[decrypter]["failures"], entries[decrypter]["failed_checks"]), record)
        kept = record["crypto"]["wrong_results"][0]
        self.assertEqual((decrypter, maker, [maker], "encrypted"),
                         (kept["processor"], kept["made_on"], kept["blamed"], kept["instruction"]), kept)


if __name__ == "__main__":
    run_tests()
