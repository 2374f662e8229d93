#!/usr/bin/env python3
"""Black-box tests of vecload. The check of random instruction sequences
(--kinds sequences): healthy runs find nothing however the workers are
scheduled or moved; a register of a worker flipped by ptrace while it runs a
sequence, and a byte of a sequence's scratch, are named as this check's
wrong result and end the run with status 3; a trap inside a sequence is
contained; a fault that stays on one processor (a hardware breakpoint that
flips registers there) is reproduced by the retests and blamed on that
processor; and the sequence a record keeps is the one its seed makes again.
Usage: sequences_test.py BINARY [--prefix=...] [--sequence-helper=...]
       [--scratch-helper=...] [--sequence-printer=...]"""
import functools
import os
import random
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from process_watch import limit_cpu, make_cgroup, remove_cgroup, usable_cgroup_hierarchy
from vecload_run import (AVAILABLE, EOL, OPTIONS, PLACE, PREFIX, RETESTS, STARTUP_SECONDS, SUMMARY, VERDICTS, WINDOWS,
                         blackbox, name_processor, read_record, record_path, run_tests, running,
                         wait_for_work, without_emulator_warnings)

CHECK = "sequences"
EMULATED = bool(PREFIX) and not WINDOWS
# This check's wrong result: the processor, or the first of two that
# disagreed with nothing to tell which was wrong ("unlike"), or the one a
# sequence ran on before it moved ("against"); the sequence's seed and
# index, what differed (a register, a scratch byte or a trap) and the body
# instruction nearest it, found and due.
SEQUENCE_WRONG = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r")(?:, (then|unlike|against) processor (\d+"
                            + PLACE + r"))?: sequences, seed 0x([0-9a-f]{16}), index (\d+), "
                            r"(scratch byte \d+|trap [a-z]+|[a-z0-9]+(?:\[\d+\])?) at instruction (\d+) \((\S+)\)"
                            r"(?:, code unlike the others')?: is (\S+), due (\S+)"
                            r"(?:; \d+ checks? failed since the last line)?(?:; at [^;]*)?" + EOL)


@functools.lru_cache(maxsize=None)
def left_out_reason():
    """Why `--kinds all` leaves the check out here, as its third line says;
    None where it runs."""
    run = running(["--kinds", "all", "1"], 1)
    try:
        run.read_line()
        run.read_line()
        filling = run.read_line()
    finally:
        run.stop()
    match = re.search(r"; sequences left out: it ([^;]+)", filling.rstrip("\r\n"))
    return match.group(1) if match else None


def why_not_run():
    reason = left_out_reason()
    return "this build or system runs no sequences: it " + reason if reason else None


def why_no_register_flips():
    if why_not_run():
        return why_not_run()
    if EMULATED:
        return "ptrace of an emulator shows the emulator's registers, not the program's"
    if not OPTIONS.sequence_helper:
        return "no sequence helper given (--sequence-helper): it reads and writes x86 registers"
    return None


def why_no_scratch_flips():
    if why_not_run():
        return why_not_run()
    if not OPTIONS.scratch_helper:
        return "no scratch helper given (--scratch-helper)"
    if OPTIONS.sanitized:
        return "AddressSanitizer's allocator keeps the heap in reserved room of terabytes, too much to scan"
    return None


class sequences(blackbox):
    def run_check(self, kinds, args, cpus, cgroup=None):
        folder = tempfile.mkdtemp(prefix="vecload-sequences-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start(["--kinds", kinds, "--record", record_path(path), *args], cpus, cgroup=cgroup)
        self.expect_lines(run, cpus)
        self.assertRegex(run.read_line(), "^Filling .* per worker")
        return run, path

    def sequence_checks(self, record):
        """Each processor's checks of sequences, by processor."""
        return {entry["processor"]: entry["checks_by_check"].get(CHECK, 0) for entry in record["processors"]}


@unittest.skipIf(why_not_run(), why_not_run())
class healthy_runs(sequences):
    """No wrong result and sequences checked (on every processor where
    --pin binds a worker to each), with a worker a processor, sixteen a
    processor, a tenth of the load, under `all`, a fifth of a CPU and the
    threads moved between processors from outside as they run."""

    def expect_nothing_found(self, run, path, processors):
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 90))
        run.stop()
        summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)
        self.assertEqual(1, len(summary), run.stderr)
        self.assertRegex(summary[0], "no wrong result")
        record, _ = read_record(path)
        self.assertEqual("passed", record["verdict"])
        checks = self.sequence_checks(record)
        self.assertGreater(sum(checks.values()), 0, record["processors"])
        for processor in processors:
            self.assertGreater(checks.get(processor, 0), 0, "processor %d checked no sequence: %s"
                               % (processor, {entry["processor"]: entry["checks_by_check"]
                                              for entry in record["processors"]}))
        self.assertEqual([], record[CHECK]["wrong_results"], record[CHECK])
        return record

    def test_nothing_is_found_however_the_workers_are_scheduled(self):
        cpus = min(2, len(AVAILABLE))
        seconds = "20" if EMULATED else "4"
        # (the checks, the arguments)
        for kinds, args in (("sequences", [str(cpus)]), ("all", [str(cpus)]), ("sequences", [str(16 * cpus)]),
                            ("sequences", ["--load", "10%", str(cpus)]), ("sequences", ["--pin", str(cpus)])):
            with self.subTest(kinds=kinds, args=args):
                run, path = self.run_check(kinds, ["--for", seconds, *args], cpus)
                # Every processor checks where --pin binds a worker to each;
                # else the system places them, which may keep two on one.
                pinned = "--pin" in args and not OPTIONS.system_count
                self.expect_nothing_found(run, path, AVAILABLE[:cpus] if pinned else [])

    @unittest.skipIf(WINDOWS, "a Windows program knows no cgroup")
    def test_nothing_is_found_under_a_fifth_of_a_cpu(self):
        hierarchy, version2, reason = usable_cgroup_hierarchy("cpu")
        if not hierarchy:
            self.skipTest(reason)
        folder = make_cgroup(hierarchy, "vecload-sequences-%d" % os.getpid(), version2, "cpu")
        self.addCleanup(remove_cgroup, folder)
        limit_cpu(folder, version2, 0.2)
        cpus = min(2, len(AVAILABLE))
        run, path = self.run_check("sequences", ["--for", "30" if EMULATED else "6", str(cpus)], cpus, folder)
        self.expect_nothing_found(run, path, [])

    def test_nothing_is_found_with_the_threads_moved_between_processors(self):
        if len(AVAILABLE) < 2:
            self.skipTest("a thread moves between two processors, and the test may use one")
        cpus = min(4, len(AVAILABLE))
        run, path = self.run_check("sequences", ["--for", "20" if EMULATED else "5", str(cpus)], cpus)
        # Every thread moved to a processor of the set at random, again
        # and again, as taskset on the threads would, until the run ends.
        moves, chooser = 0, random.Random(cpus)
        while run.process.poll() is None:
            for tid in run.threads():
                try:
                    os.sched_setaffinity(tid, {chooser.choice(AVAILABLE[:cpus])})
                    moves += 1
                except OSError:
                    pass  # a thread that has ended
            time.sleep(0.05)
        self.assertGreater(moves, 0)
        self.expect_nothing_found(run, path, [])


@unittest.skipIf(not why_not_run(), "the check runs here")
class left_out(sequences):
    """Where the build or the system makes no code, the check is refused
    with the reason and `all` runs without it, saying so."""

    def test_the_check_is_refused_and_all_leaves_it_out(self):
        reason = self.expect_refused(["--kinds", "sequences"], "^vecload: --kinds sequences .+" + EOL + "$")
        self.assertIn(left_out_reason(), reason)
        folder = tempfile.mkdtemp(prefix="vecload-sequences-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start(["--kinds", "all", "--for", "2", "--record", record_path(path), "1"], 1)
        self.expect_lines(run, 1)
        self.assertIn("; sequences left out: it ", run.read_line())
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 30))
        run.stop()
        record, _ = read_record(path)
        self.assertIn(CHECK, [item["check"] for item in record["left_out"]])
        self.assertIsNone(record[CHECK])


class faults(sequences):
    """Real faults in a running check's sequences."""

    def run_faulted(self, args, cpus, seconds):
        """A run of the check alone, with its record, once its sequences
        are being run: the process has used a fifth of a second more."""
        run, path = self.run_check("sequences", ["--for", str(seconds + 30), *args], cpus)
        wait_for_work(run, 0.2)
        return run, path

    def helper(self, command, timeout=120):
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        if done.returncode == 3:
            self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
        return done

    def fault_until_named(self, run, make_command, seconds):
        """Makes the fault again and again until a line names it or
        `seconds` have passed: a register flipped may be written over before
        the end state is stored, a scratch byte flipped between two runs of
        a sequence is filled anew. The lines, and what the helper said each
        time."""
        deadline, said, tries = time.monotonic() + seconds, [], 0
        while time.monotonic() < deadline and run.process.poll() is None:
            tries += 1
            done = self.helper(make_command(tries))
            said.append(done.stdout + done.stderr)
            lines = [text for _, text in run.read_errors(0.5, after_first=0.3)]
            if lines:
                return lines, said
        self.fail("no line named the fault in %d s: %s" % (seconds, said[-3:]))

    def expect_named(self, run, path, lines, processors):
        """The first line is this check's wrong result, on a processor of
        `processors`, naming its sequence, with a value found that is not
        the one due; the run ends with status 3, and the record keeps the
        wrong result and the sequence whole."""
        match = SEQUENCE_WRONG.fullmatch(lines[0])
        self.assertTrue(match, lines[0])
        # Wine numbers the processors as the system does, and their places its own way.
        self.assertIn(int(match.group(1).split()[0]), processors, lines[0])
        self.assertTrue(any(name_processor(cpu) == match.group(1) for cpu in processors), lines[0])
        self.assertNotEqual(match.group(9), match.group(10), lines[0])
        self.assertEqual(3, run.stop(signal.SIGINT))
        summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)[-1]
        self.assertTrue(SUMMARY.fullmatch(summary), summary)
        record, _ = read_record(path)
        self.assertEqual("failed", record["verdict"])
        part = record[CHECK]
        self.assertGreater(part["failed"] + part["unsettled"], 0, part)
        self.assertTrue(part["wrong_results"], part)
        self.assertIn((match.group(4), int(match.group(5))),
                      [(value["seed"][2:], value["index"]) for value in part["wrong_results"]], lines[0])
        kept = part["kept"]
        self.assertTrue(kept and kept["code"] and kept["found"] != kept["due"], part)
        return match, record


@unittest.skipIf(why_no_register_flips(), why_no_register_flips())
class register_flips(faults):
    """ptrace into the registers of a worker while it runs a sequence's body."""

    def test_a_register_flipped_in_a_running_sequence_is_named_with_status_3(self):
        cpus = min(2, len(AVAILABLE))
        # (what is flipped, the helper's arguments after the mode by try)
        for mode, args in (("vector", lambda tries: [str(tries % 8), str(tries * 37 % 128)]),
                           ("general", lambda tries: [str(tries * 13 % 32)])):
            with self.subTest(mode=mode):
                run, path = self.run_faulted(["--pin", str(cpus)], cpus, 60)
                lines, said = self.fault_until_named(
                    run, lambda tries: [OPTIONS.sequence_helper, str(run.process.pid), mode, *args(tries)], 60)
                # Each flip was made on a worker's thread where --pin bound it:
                # the line names one of those processors.
                flipped = {int(cpu) for cpu in re.findall(r"^flipped bit \d+ of \w+ of thread \d+ on processor (\d+)",
                                                          "".join(said), re.M)}
                self.assertTrue(flipped and flipped <= set(AVAILABLE[:cpus]), said)
                self.expect_named(run, path, lines, flipped)

    def test_a_trap_inside_a_sequence_is_contained(self):
        cpus = min(2, len(AVAILABLE))
        # (the fault: an undefined instruction written over the one a worker
        # stands at in a body; the body's base flipped far out, so that its
        # next access through it is wild)
        for mode, args, trap in (("trap", [], "illegal"), ("base", ["40"], "access")):
            with self.subTest(mode=mode):
                run, path = self.run_faulted(["--pin", str(cpus)], cpus, 60)
                lines, said = self.fault_until_named(
                    run, lambda tries: [OPTIONS.sequence_helper, str(run.process.pid), mode, *args], 60)
                # The trap is this sequence's end state, told as it differs
                # from the others': the run goes on, every worker working.
                match = SEQUENCE_WRONG.fullmatch(lines[0])
                self.assertTrue(match, lines[0])
                self.assertEqual("trap " + trap, match.group(6), lines[0])
                before = sum(run.threads().values())
                deadline = time.monotonic() + 30
                while sum(run.threads().values()) < before + 0.5 * cpus and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIsNone(run.process.poll(), "the run ended after the trap: %s" % said[-1])
                self.expect_workers(run, cpus, cpus)
                self.expect_named(run, path, lines, AVAILABLE[:cpus])

    def test_a_fault_that_stays_is_reproduced_and_blamed_on_its_processor(self):
        if len(AVAILABLE) < 2:
            self.skipTest("the fault is told apart from another processor, and the test may use one")
        # (every how many times the breakpoint flips, the processors): every
        # second time, the processor's own runs disagree and blame it; every
        # time, its runs agree and the others' vote blames it, which two
        # processors cannot settle.
        cases = [(2, min(3, len(AVAILABLE))), (1, 2)] + ([(1, 3)] if len(AVAILABLE) >= 3 else [])
        for every, cpus in cases:
            with self.subTest(every=every, cpus=cpus):
                processor = AVAILABLE[cpus - 1]
                run, path = self.run_faulted(["--pin", "--retests", "4", str(cpus)], cpus, 60)
                holder = subprocess.Popen([OPTIONS.sequence_helper, str(run.process.pid), "hold", str(processor), "60",
                                           "21", str(every)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
                self.addCleanup(holder.wait)
                self.addCleanup(holder.kill)
                lines = [text for _, text in run.read_errors(60, after_first=3.0)]
                self.assertTrue(lines, "no line named the fault held on processor %d" % processor)
                for text in lines:
                    self.assertTrue(SEQUENCE_WRONG.fullmatch(text), text)
                first = SEQUENCE_WRONG.fullmatch(lines[0])
                self.assertEqual(3, run.stop(signal.SIGINT))
                holder.kill()
                said = holder.communicate()[0]
                self.assertRegex(said, r"held bit 21 of every xmm register on processor %d" % processor)
                summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)[-1]
                self.assertTrue(SUMMARY.fullmatch(summary), summary)
                record, _ = read_record(path)
                entries = {entry["processor"]: entry for entry in record["processors"]}
                if every == 1 and cpus == 2:
                    # Two processors disagree and nothing tells which is wrong.
                    self.assertEqual("unlike", first.group(2), lines[0])
                    self.assertEqual(set(AVAILABLE[:2]), {int(first.group(n).split()[0]) for n in (1, 3)}, lines[0])
                    self.assertEqual(("0", "0", "2"), VERDICTS.search(summary).group(2, 3, 4), summary)
                    self.assertEqual(["unsettled"] * 2, [entries[cpu]["verdict"] for cpu in AVAILABLE[:2]])
                    continue
                # Blamed on its processor alone, every retest failing there.
                self.assertEqual(name_processor(processor), first.group(1), lines[0])
                self.assertNotEqual("unlike", first.group(2), lines[0])
                retests = [RETESTS.fullmatch(text) for text in run.retest_lines]
                self.assertTrue(retests, "no retests' line after %s" % lines)
                self.assertEqual({processor}, {int(m.group(1).split()[0]) for m in retests}, run.retest_lines)
                self.assertTrue(all(m.group(2) == m.group(3) == "4" for m in retests), run.retest_lines)
                self.assertEqual("1", VERDICTS.search(summary).group(2), summary)
                self.assertEqual("failed", entries[processor]["verdict"], entries[processor])
                self.assertTrue(entries[processor]["reproduced"], entries[processor])
                self.assertEqual([CHECK], [failure["check"] for failure in entries[processor]["failures"]])
                # The others fail nothing (a sequence whose third end state
                # came too late for the board may leave one unsettled).
                for other in AVAILABLE[:cpus - 1]:
                    self.assertIn(entries[other]["verdict"], ("passed", "unsettled"), entries[other])
                    self.assertEqual([], entries[other]["failures"], entries[other])


@unittest.skipIf(why_no_scratch_flips(), why_no_scratch_flips())
class scratch_flips(faults):
    """A byte of a sequence's scratch flipped through /proc/PID/mem."""

    def flip_scratch(self, run, seconds, frame="0"):
        times = "10000" if EMULATED else "2000"
        lines, said = self.fault_until_named(
            run, lambda tries: [OPTIONS.scratch_helper, str(run.process.pid), "4", times, frame], seconds)
        self.assertRegex(said[-1], r"flipped bit 0x10 of the scratch of the frame at 0x[0-9a-f]+, \d+ times")
        return lines

    def test_a_scratch_byte_flipped_is_named_with_status_3(self):
        cpus = min(2, len(AVAILABLE))
        seconds = 90 if EMULATED else 30
        run, path = self.run_faulted(["--pin", str(cpus)], cpus, seconds)
        lines = self.flip_scratch(run, seconds)
        match, _ = self.expect_named(run, path, lines, AVAILABLE[:cpus])
        self.assertRegex(match.group(6), r"^scratch byte \d+$", lines[0])

    def test_the_seed_of_the_record_makes_the_sequence_again(self):
        if not OPTIONS.sequence_printer:
            self.skipTest("no sequence printer given (--sequence-printer)")
        seconds = 90 if EMULATED else 30
        kept = []
        # Two runs of one seed, and one of another.
        for seed in ("0x5eed5eed5eed5eed", "0x5eed5eed5eed5eed", "0x0123456789abcdef"):
            with self.subTest(seed=seed):
                run, path = self.run_faulted(["--seed", seed, "1"], 1, seconds)
                lines = self.flip_scratch(run, seconds)
                _, record = self.expect_named(run, path, lines, AVAILABLE[:1])
                self.assertEqual(seed, record["seed"])
                kept.append(record[CHECK]["kept"])
        # The bytes each record keeps are those its seed and index make.
        for one in kept:
            made = subprocess.run([*PREFIX, OPTIONS.sequence_printer, one["seed"], str(one["index"]),
                                   str(record[CHECK]["instructions"])],
                                  capture_output=True, text=True, timeout=STARTUP_SECONDS)
            self.assertEqual(0, made.returncode, made.stderr)
            self.assertEqual(one["code"], made.stdout.strip(), one["index"])
        # Sequences of one seed and index are alike in both runs; another
        # seed's sequence of the first's index is another.
        again = subprocess.run([*PREFIX, OPTIONS.sequence_printer, kept[2]["seed"], str(kept[0]["index"]),
                                str(record[CHECK]["instructions"])], capture_output=True, text=True,
                               timeout=STARTUP_SECONDS)
        self.assertNotEqual(kept[0]["code"], again.stdout.strip())


if __name__ == "__main__":
    run_tests()
