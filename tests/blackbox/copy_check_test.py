#!/usr/bin/env python3
"""Black-box tests of vecload. The copy check (--kinds copy): a bit flipped with ptrace in the buffers that a running
vecload's workers copy is named with the way, the level, the byte and the words found and due, and ends the run with
status 3; healthy runs however many workers share a processor find nothing, and the record tells the buffers at each
level, where their sizes came from and the memory they take; and where that memory cannot be had, one line and status
2 before anything starts.

Usage: copy_check_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import resource
import shutil
import subprocess
import tempfile
import unittest

from shared_lines_test import topology_tree, why_no_cpu_tree
from vecload_run import (AVAILABLE, EOL, OPTIONS, PLACE, PREFIX, STARTUP_SECONDS, SUMMARY, SYSTEM_COUNT, WINDOWS,
                         blackbox, die_with_test, mounted_over, name_processor, read_record, record_path, run_tests,
                         runnable_units, without_emulator_warnings)


def runnable_units_family():
    """"x86" where this build runs the x86 units, which read CPUID."""
    return "x86" if {"sse", "avx", "fma", "avx512"} & set(runnable_units()) else "other"

COPY_WRONG = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r"): copy, "
                        r"(aligned|split|streaming|permute|shuffle|gather|string) way, level (\d+) buffer, "
                        r"byte (\d+) \((\d+) words? wrong\): is 0x([0-9a-f]{16}), due 0x([0-9a-f]{16})"
                        r"(?:; \d+ checks? failed since the last line)?(?:; at [^;]*)?" + EOL)
FLIPPED = re.compile(r"flipped bit (\d+) at byte (\d+) of a pattern of (\d+) bytes at 0x[0-9a-f]+")


def why_no_flips():
    if not OPTIONS.copy_helper:
        return "no copy helper given (--copy-helper)"
    if OPTIONS.sanitized:
        return "AddressSanitizer's allocator keeps the heap in reserved room of terabytes, too much to scan"
    return None


def levels_of(record, cpu):
    """The copy part's levels that name processor `cpu`: (level, cache's
    bytes, each buffer's bytes), in order."""
    return [(level["level"], level["cache_bytes"], level["buffer_bytes"]) for level in record["copy"]["levels"]
            if cpu in (level["processors"] or [])]


class copy_check(blackbox):
    def start_copying(self, args, cpus=1):
        run = self.start(["--kinds", "copy", *args], cpus)
        self.expect_lines(run, cpus)
        self.assertRegex(run.read_line(), "^Filling .* per worker" + EOL + "$")
        return run

    def expect_buffers(self, record, workers):
        """The record's copy check: the unit's ways, a level at least for the
        first two, each level's two buffers in whole blocks within half their
        share, and the memory they take within each cache's size."""
        copy = record["copy"]
        self.assertTrue(copy["ways"], copy)
        self.assertIn("aligned", copy["ways"])
        levels = copy["levels"]
        self.assertEqual([1, 2], [level["level"] for level in levels][:2], levels)
        bound = 0
        for level in levels:
            self.assertIn(level["from"], ("sysfs", "Windows", "CPUID", "default"), level)
            self.assertEqual(0, level["buffer_bytes"] % 512, level)
            self.assertLessEqual(2 * level["buffer_bytes"], max(level["cache_bytes"] // level["sharers"] // 2, 1024),
                                 level)
            bound += level["cache_bytes"]
        # Two buffers of a level a worker, each with its slack; the workers
        # spread evenly over the processors the levels name.
        named = sorted({cpu for level in levels for cpu in level["processors"] or [None]}, key=str)
        memory = sum(2 * (level["buffer_bytes"] + 64) * len(level["processors"] or [None]) for level in levels)
        self.assertEqual(0, workers % len(named), (workers, named))
        self.assertEqual(memory * (workers // len(named)), copy["memory_bytes"])
        self.assertLessEqual(copy["memory_bytes"], bound * max(1, len(record["processors"])))
        return copy


@unittest.skipIf(why_no_flips(), why_no_flips())
class flipped_bits(copy_check):
    """Real faults: a bit flipped by ptrace in the buffers of a running
    vecload. Under wine the Windows program's memory is the Linux process's
    own, and the helper changes it there."""

    def flip_until_named(self, run, bit):
        """Flips a bit in the middle of each buffer that holds a pattern,
        again and again (a word flipped while the worker copies that buffer
        over it is lost), until a line names one; returns the lines and every
        flip as (byte, pattern bytes)."""
        flips = set()
        for _ in range(20):
            done = subprocess.run([OPTIONS.copy_helper, str(run.process.pid), str(bit)], capture_output=True,
                                  text=True, timeout=120)
            if done.returncode == 3:
                self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
            if done.returncode == 0:
                flips |= {(int(m.group(2)), int(m.group(3))) for m in FLIPPED.finditer(done.stdout)}
            lines = [text for _, text in run.read_errors(2.0, after_first=0.5)]
            if lines:
                return lines, flips
        self.fail("no line named a flipped bit after 20 flips: %s" % sorted(flips))

    def test_a_flipped_bit_is_named_kept_in_the_record_and_a_stop_then_ends_with_status_3(self):
        folder = tempfile.mkdtemp(prefix="vecload-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        # No set length: a slow build's flips may take longer than any
        # length would give them, and Ctrl-C after a wrong result ends it
        # with status 3 and the summing-up line too.
        run = self.start_copying(["--record", record_path(path), "1"])
        # Every level has had its rounds before the first flip.
        run.read_errors(1.5)
        lines, flips = self.flip_until_named(run, 21)
        match = COPY_WRONG.fullmatch(lines[0])
        self.assertTrue(match, lines[0])
        self.assertTrue(any(name_processor(cpu) == match.group(1) for cpu in AVAILABLE[:1]), lines[0])
        offset, found, due = int(match.group(4)), int(match.group(6), 16), int(match.group(7), 16)
        # The word the helper flipped, with the bit it flipped: a buffer's
        # pattern starts where the buffer does.
        self.assertIn(offset, {byte for byte, _ in flips}, (lines[0], flips))
        self.assertEqual(1 << 21, found ^ due, lines[0])
        self.assertEqual(1, int(match.group(5)), lines[0])
        self.assertEqual(3, run.stop())
        summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)[-1]
        self.assertTrue(SUMMARY.fullmatch(summary), summary)
        record, _ = read_record(path)
        self.assertEqual("failed", record["verdict"])
        copy = self.expect_buffers(record, 1)
        said = {"way": match.group(2), "level": int(match.group(3)), "offset": offset, "wrong_words": 1,
                "value_bits": "0x" + match.group(6), "due_bits": "0x" + match.group(7)}
        self.assertIn(said, [{key: wrong[key] for key in said} for wrong in copy["wrong_results"]])
        self.assertIn(said["level"], [level["level"] for level in copy["levels"]])
        checked = next(p for p in record["processors"] if p["copy_wrong"] > 0)
        self.assertGreaterEqual(checked["failed_checks"], checked["copy_wrong"])


class healthy_runs(copy_check):
    """No wrong word however the workers are scheduled, every processor's
    buffers checked."""

    def test_one_worker_a_processor_and_sixteen_on_one_find_nothing(self):
        cpus = min(2, len(AVAILABLE))
        for args, workers in (([str(cpus)], cpus), (["16"], 16)):
            with self.subTest(workers=workers):
                folder = tempfile.mkdtemp(prefix="vecload-copy-")
                self.addCleanup(shutil.rmtree, folder, True)
                path = os.path.join(folder, "run.json")
                used = cpus if workers == cpus else 1
                # Under qemu a stretch takes a tenth of a second, and 16
                # workers on one processor take half a minute to have checked
                # what a round at each level left.
                seconds = ("30" if workers > cpus else "10") if PREFIX and not WINDOWS else "3"
                run = self.start_copying(["--for", seconds, "--record", record_path(path), *args], used)
                self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 30))
                run.stop()
                summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)
                self.assertEqual(1, len(summary), run.stderr)
                self.assertRegex(summary[0], "no wrong result")
                record, _ = read_record(path)
                self.assertEqual("passed", record["verdict"])
                copy = self.expect_buffers(record, workers)
                self.assertEqual([], copy["wrong_results"])
                if SYSTEM_COUNT:
                    # The plain POSIX build knows no processors to count by.
                    self.assertIsNone(copy["checks"])
                    continue
                self.assertGreater(copy["checks"], 0)
                for processor in record["processors"][:used]:
                    self.assertGreater(processor["checks_by_check"]["copy"], 0, processor)
                    self.assertEqual(0, processor["copy_wrong"], processor)
                    self.assertGreaterEqual(processor["copy_bytes"], 512 * processor["checks_by_check"]["copy"], processor)
                self.assertEqual(sum(p["copy_bytes"] for p in record["processors"]), copy["bytes_checked"])

    def test_all_kinds_take_the_copies_too(self):
        folder = tempfile.mkdtemp(prefix="vecload-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        # Under qemu every kind's stretch takes a while before the copies'
        # second round at a level checks the first's.
        seconds = "12" if PREFIX and not WINDOWS else "2"
        run = self.start(["--kinds", "all", "--for", seconds, "--record", record_path(path), "1"], 1)
        status = run.process.wait(timeout=STARTUP_SECONDS + 30)
        run.stop()
        self.assertEqual(0, status, run.stderr)
        record, _ = read_record(path)
        self.assertIsNotNone(record["copy"])
        if not SYSTEM_COUNT:
            self.assertGreater(record["copy"]["checks"], 0)


@unittest.skipIf(why_no_cpu_tree(), why_no_cpu_tree())
class cache_trees(copy_check):
    """The buffers from a tree of the kernel's layout mounted over
    /sys/devices/system/cpu in a private mount namespace: its sizes where it
    has cache folders; where it has none, what the processor itself tells
    (CPUID on x86), else the defaults."""

    def run_on_tree(self, caches):
        cpus = min(2, len(AVAILABLE))
        machine = [(cpu, 0, i, [cpu], 0) for i, cpu in enumerate(AVAILABLE[:cpus])]
        root = tempfile.mkdtemp(prefix="vecload-sys-cpu-")
        self.addCleanup(shutil.rmtree, root, True)
        topology_tree(root, machine, caches)
        folder = tempfile.mkdtemp(prefix="vecload-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        mounted = mounted_over(root, "/sys/devices/system/cpu")
        run = self.start(["--kinds", "copy", "--for", "1", "--record", path, str(cpus)], cpus, extra_prefix=mounted)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        record, _ = read_record(path)
        return self.expect_buffers(record, cpus)["levels"], cpus

    def run_each_on_tree(self, root):
        """The record of a second of --each on each of two processors, over the tree at `root`."""
        folder = tempfile.mkdtemp(prefix="vecload-copy-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start(["--kinds", "copy", "--each", "1", "--record", path], 2,
                         extra_prefix=mounted_over(root, "/sys/devices/system/cpu"))
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 4))
        run.stop()
        return read_record(path)[0]

    def test_the_tree_s_caches_size_the_buffers(self):
        levels, cpus = self.run_on_tree(True)
        # 32 KiB and 512 KiB a core, 16 MiB shared by the set's processors;
        # a level's two buffers take half the worker's share.
        self.assertEqual([(1, 32768, "sysfs", 1, 8192), (2, 524288, "sysfs", 1, 131072),
                          (3, 16 << 20, "sysfs", cpus, (16 << 20) // cpus // 4)],
                         [(level["level"], level["cache_bytes"], level["from"], level["sharers"],
                           level["buffer_bytes"]) for level in levels])

    def test_a_tree_without_caches_leaves_them_to_the_processor_or_the_defaults(self):
        levels, cpus = self.run_on_tree(False)
        sources = {level["from"] for level in levels}
        if "x86" in runnable_units_family():
            self.assertEqual({"CPUID"}, sources, levels)
        else:
            self.assertEqual({"default"}, sources, levels)
            self.assertEqual([32768, 524288, 8 << 20], [level["cache_bytes"] for level in levels])


    @unittest.skipIf(len(AVAILABLE) < 2, "this test has one processor")
    def test_under_each_the_buffers_are_those_of_the_processor_on_test(self):
        # Two processors, each with a last-level cache of its own, the
        # second's a quarter of the first's: the one worker's rounds there
        # check buffers of that processor's size.
        a, b = AVAILABLE[:2]
        root = tempfile.mkdtemp(prefix="vecload-sys-cpu-")
        self.addCleanup(shutil.rmtree, root, True)
        topology_tree(root, [(a, 0, 0, [a], 0), (b, 1, 0, [b], 1)], last_size={0: "16384K", 1: "4096K"})
        record = self.run_each_on_tree(root)
        # Every level's rounds in turn: the mean bytes of a check tell the
        # last level's buffers, 4 MiB on the first and 1 MiB on the second.
        means = {}
        for processor in record["processors"]:
            self.assertGreater(processor["checks_by_check"]["copy"], 3, processor)
            means[processor["processor"]] = processor["copy_bytes"] / processor["checks_by_check"]["copy"]
        self.assertGreater(means[a], 2 * means[b], means)
        self.assertEqual({a: 16 << 20, b: 4 << 20},
                         {cpu: levels_of(record, cpu)[-1][1] for cpu in (a, b)}, record["copy"]["levels"])

    @unittest.skipIf(len(AVAILABLE) < 2, "this test has one processor")
    def test_under_each_the_record_lists_each_processor_s_levels(self):
        # Two processors of one last-level cache whose second levels differ,
        # 512 KiB and 2 MiB: the record's levels are each one's own.
        a, b = AVAILABLE[:2]
        root = tempfile.mkdtemp(prefix="vecload-sys-cpu-")
        self.addCleanup(shutil.rmtree, root, True)
        topology_tree(root, [(a, 0, 0, [a], 0), (b, 0, 1, [b], 0)], second_size={a: "512K", b: "2048K"})
        record = self.run_each_on_tree(root)
        # Under --each the one worker has each processor's caches to itself,
        # a quarter of each level for each of its two buffers.
        expected = {cpu: [(1, 32 << 10, 8 << 10), (2, second, second // 4), (3, 16 << 20, (16 << 20) // 2 // 4)]
                    for cpu, second in ((a, 512 << 10), (b, 2 << 20))}
        self.assertEqual(expected, {cpu: levels_of(record, cpu) for cpu in (a, b)}, record["copy"]["levels"])


@unittest.skipIf(why_no_cpu_tree(), why_no_cpu_tree())
@unittest.skipIf(PREFIX or WINDOWS or OPTIONS.sanitized or SYSTEM_COUNT,
                 "an address-space limit stops an emulator, wine or AddressSanitizer before vecload itself, and the "
                 "plain POSIX build reads no caches from the system")
class no_room(blackbox):
    def test_buffers_that_cannot_be_had_are_one_line_and_status_2_before_anything_starts(self):
        # A last-level cache of 4 GiB, mounted over sysfs, wants buffers of
        # 1 GiB: room for the program, not for them.
        cpu = AVAILABLE[0]
        root = tempfile.mkdtemp(prefix="vecload-sys-cpu-")
        self.addCleanup(shutil.rmtree, root, True)
        topology_tree(root, [(cpu, 0, 0, [cpu], 0)], last_size="4194304K")

        def limited():
            die_with_test()
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        done = subprocess.run(["taskset", "-c", str(cpu)] + mounted_over(root, "/sys/devices/system/cpu") +
                              [os.path.abspath(OPTIONS.binary), "--kinds", "copy", "--for", "5", "1"],
                              capture_output=True, text=True, timeout=60, preexec_fn=limited)
        self.assertEqual(2, done.returncode, done.stderr)
        self.assertEqual("", done.stdout)
        self.assertRegex(done.stderr, r"^vecload: there is no room for the buffers the copies take \(\d+ KiB\)\n$")


if __name__ == "__main__":
    run_tests()
