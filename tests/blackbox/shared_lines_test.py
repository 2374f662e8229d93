#!/usr/bin/env python3
"""Black-box tests of vecload. The check between processors (--kinds coherence): a value changed with ptrace in
the lines that a running vecload's workers share is named with its check, place and processors and ends the run
with status 3; healthy runs however the workers are scheduled find nothing; and the record lists who shared
lines at which distance, from a topology tree of the kernel's layout in a private mount namespace.

Usage: shared_lines_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from process_watch import limit_cpu, make_cgroup, remove_cgroup, usable_cgroup_hierarchy
from vecload_run import (AVAILABLE, EOL, OPTIONS, PLACE, PREFIX, STARTUP_SECONDS, SUMMARY, SYSTEM_COUNT, WINDOWS,
                         blackbox, finish, mounted_over, name_processor, read_record, record_path, run_tests,
                         without_emulator_warnings)

SHARED_WRONG = re.compile(r"vecload: wrong result on processor (\d+" + PLACE + r"): coherence (slot|counter|lock|message)"
                          r" check(?:, (?:line|box) (\d+))?(?:, (?:slot|word) (\d+))?, "
                          r"(?:value of processor (\d+" + PLACE + r")|the sharers' adds|value of no known processor), "
                          r"(core|cache|package|machine) distance: is (\S+), due (\S+)"
                          r"(?:; coherence [a-z]+ check, [^;]*distance: is \S+, due \S+)*"
                          r"(?:; \d+ checks? failed since the last line)?(?:; at [^;]*)?" + EOL)


def why_no_pokes():
    if SYSTEM_COUNT:
        return "the plain POSIX build does not tell the processors, which the check needs"
    if not OPTIONS.share_helper:
        return "no shared-line helper given (--share-helper)"
    if OPTIONS.sanitized:
        return "AddressSanitizer's allocator keeps the heap in reserved room of terabytes, too much to scan"
    if len(AVAILABLE) < 2:
        return "lines are shared between two processors or more; this test has one"
    return None


class shared_lines(blackbox):
    def sharing_cpus(self):
        """Two processors where the test has them: two workers share a group."""
        if len(AVAILABLE) < 2:
            self.skipTest("lines are shared between two processors or more; this test has one")
        return 2

    def start_sharing(self, args, cpus):
        run = self.start(["--kinds", "coherence", *args], cpus)
        self.expect_lines(run, cpus)
        self.assertRegex(run.read_line(), "^Filling .* per worker" + EOL + "$")
        return run


@unittest.skipIf(why_no_pokes(), why_no_pokes())
class changed_values(shared_lines):
    """Real faults: a value changed by ptrace in the shared lines of a running
    vecload. Under wine the Windows program's memory is the Linux process's
    own, and the helper changes it there."""

    def poke_until_named(self, run, *change):
        """Changes the value again and again (a slot that its owner writes
        anew before anyone reads it is caught by the owner itself, but a
        change the helper makes while a sharer writes that word is lost),
        until a line names it; returns the lines."""
        for _ in range(20):
            done = subprocess.run([OPTIONS.share_helper, str(run.process.pid), *map(str, change)],
                                  capture_output=True, text=True, timeout=60)
            if done.returncode == 3:
                self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
            self.assertEqual(0, done.returncode, done.stderr)
            lines = [text for _, text in run.read_errors(1.0, after_first=0.2)]
            if lines:
                return lines
        self.fail("no line named %s after 20 changes" % " ".join(map(str, change)))

    def expect_named(self, line, check, place, cpus):
        match = SHARED_WRONG.fullmatch(line)
        self.assertTrue(match, line)
        self.assertEqual(check, match.group(2), line)
        self.assertEqual(place, match.group(3, 4), line)
        # Under wine a processor's name has the form alone, which == matches.
        names = [name_processor(cpu) for cpu in AVAILABLE[:cpus]]
        self.assertTrue(any(name == match.group(1) for name in names), line)
        if check == "counter":
            self.assertIsNone(match.group(5), line)
            self.assertNotEqual(int(match.group(7)), int(match.group(8)), line)
            return match
        found, due = int(match.group(7), 16), int(match.group(8), 16)
        self.assertNotEqual(found, due, line)
        # A record no holder has written yet (its values name processor
        # 0xfff) has no writer to name.
        if check == "lock" and due >> 44 & 0xfff == 0xfff:
            self.assertIsNone(match.group(5), line)
        else:
            self.assertTrue(any(name == match.group(5) for name in names), line)
        return match

    def test_a_changed_slot_counter_and_record_are_named_and_end_it_with_status_3(self):
        cpus = self.sharing_cpus()
        # (what the helper changes, the check and place the line names)
        for change, check, place in ((("slot", 3, 1, 20), "slot", ("3", "1")),
                                     (("counter", 1), "counter", (None, None)),
                                     (("record", 2, 5), "lock", (None, "2"))):
            with self.subTest(check=check):
                run = self.start_sharing([str(cpus)], cpus)
                lines = self.poke_until_named(run, *change)
                self.expect_named(lines[0], check, place, cpus)
                self.assertEqual(3, run.stop(signal.SIGINT))
                summary = without_emulator_warnings(run.stderr).splitlines(keepends=True)[-1]
                match = SUMMARY.fullmatch(summary)
                self.assertTrue(match, run.stderr)
                self.assertGreaterEqual(int(match.group(6)), 1, summary)

    def test_a_run_of_a_set_length_keeps_the_wrong_value_in_its_record(self):
        cpus = self.sharing_cpus()
        folder = tempfile.mkdtemp(prefix="vecload-shared-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start_sharing(["--for", "4", "--record", record_path(path), str(cpus)], cpus)
        line = self.poke_until_named(run, "slot", 9, 0, 33)[0]
        match = self.expect_named(line, "slot", ("9", "0"), cpus)
        self.assertEqual(3, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        record, _ = read_record(path)
        self.assertEqual("failed", record["verdict"])
        # The owner and the other sharer may both have found the change: the
        # record keeps each, in the order they were found.
        said = {"check": "slot", "line": 9, "slot": 0, "processor": int(match.group(1).split(" ")[0]),
                "writer": int(match.group(5).split(" ")[0]), "distance": match.group(6),
                "value_bits": int(match.group(7), 16), "due_bits": int(match.group(8), 16)}
        kept = [{key: int(found[key], 16) if key.endswith("_bits") else found[key] for key in said}
                for found in record["coherence"]["wrong_results"]]
        self.assertIn(said, kept)
        kept = next(found for found in record["coherence"]["wrong_results"]
                    if found["processor"] == said["processor"])
        reader = next(p for p in record["processors"] if p["processor"] == kept["processor"])
        self.assertGreaterEqual(reader["shared_read_wrong"], 1)


# A status line that shows some of the sharers' new values.
UPDATES_SHOWN = re.compile(r" \+ (?:[1-9][\d.]*|0\.[1-9])(?: [kM])? updates/s  ")


@unittest.skipIf(SYSTEM_COUNT, "the plain POSIX build does not tell the processors, which the check needs")
class healthy_runs(shared_lines):
    """A healthy machine gives no wrong result however the workers are
    scheduled; each run is short, so these show that the checks hold under
    each schedule, and the benchmark-sized runs of docs/tests.md give them
    their hours."""

    def run_healthy(self, args, cpus, cgroup=None, seconds=3):
        """A healthy run, its record read back. On a terminal it lasts until
        the status line shows the sharers' new values (a busy machine or an
        emulator may take many seconds to give every sharer its rounds), then
        Ctrl-C ends it; a Windows program, whose status line wine's console
        does not draw here, runs `seconds` and ends by itself."""
        folder = tempfile.mkdtemp(prefix="vecload-shared-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        args = ["--kinds", "coherence", "--record", record_path(path), *args]
        if WINDOWS:
            run = self.start(["--for", str(seconds), *args], cpus, cgroup=cgroup)
            run.read_lines()
            self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 60))
            run.stop()
            errors = without_emulator_warnings(run.stderr)
        else:
            run, reader = self.start_on_terminal(args, cpus, cgroup=cgroup)
            run.read_lines()
            shown, deadline = "", time.monotonic() + STARTUP_SECONDS + 60
            while not UPDATES_SHOWN.search(shown) and time.monotonic() < deadline:
                shown += "".join(text for _, text in self.read_terminal(reader, 0.5))
            self.assertRegex(shown, UPDATES_SHOWN)
            # With a record and no fault, Ctrl-C still ends it by its signal.
            self.assertEqual(-signal.SIGINT, run.stop())
            shown += "".join(text for _, text in self.read_terminal(reader, 2))
            # A stop with no fault writes no summing-up line: nothing but the
            # status lines, and none of them counts a wrong result.
            self.assertNotIn("vecload:", shown)
            self.assertNotRegex(shown, r"\d wrong results?")
            return self.read_healthy_record(path)
        self.assertTrue(SUMMARY.fullmatch(errors), errors)
        self.assertIn("no wrong result", errors)
        return self.read_healthy_record(path)

    def read_healthy_record(self, path):
        record, _ = read_record(path)
        self.assertEqual("passed" if WINDOWS else "stopped", record["verdict"])
        self.assertEqual([], record["coherence"]["wrong_results"])
        self.assertTrue(record["pinned"])
        return record

    def test_no_wrong_value_however_the_workers_are_scheduled(self):
        cpus = self.sharing_cpus()
        # (what, arguments): 16 workers a processor preempt each other in the
        # middle of their rounds; --load sleeps most of each period.
        for what, args in (("one worker a processor", [str(cpus)]), ("16 workers a processor", [str(16 * cpus)]),
                           ("--load 10%", ["--load", "10%", str(cpus)])):
            with self.subTest(what=what):
                record = self.run_healthy(args, cpus)
                coherence = record["coherence"]
                self.assertEqual([], coherence["wrong_results"])
                self.assertGreater(coherence["checks"], 0)
                self.assertGreater(coherence["updates_seen"], 0)
                self.assertTrue(coherence["groups"], record)
                shared = {cpu for group in coherence["groups"] for cpu in group["processors"]}
                for processor in record["processors"]:
                    if processor["processor"] in shared:
                        self.assertGreater(processor["checks_by_check"]["coherence"], 0, processor)

    @unittest.skipIf(WINDOWS, "a Windows program knows no cgroup")
    def test_no_wrong_value_under_a_fifth_of_a_cpu(self):
        cpus = self.sharing_cpus()
        hierarchy, version2, reason = usable_cgroup_hierarchy("cpu")
        if not hierarchy:
            self.skipTest(reason)
        folder = make_cgroup(hierarchy, "vecload-shared-%d" % os.getpid(), version2, "cpu")
        self.addCleanup(remove_cgroup, folder)
        limit_cpu(folder, version2, 0.2)
        record = self.run_healthy([str(cpus)], cpus, cgroup=folder, seconds=4)
        self.assertEqual([], record["coherence"]["wrong_results"])
        self.assertGreater(record["coherence"]["checks"], 0)


@unittest.skipIf(SYSTEM_COUNT, "the plain POSIX build does not tell the processors, which the check needs")
class each_processor(shared_lines):
    def test_under_each_the_processor_on_test_shares_with_partners_that_stay_idle_between_turns(self):
        cpus = self.sharing_cpus()
        folder = tempfile.mkdtemp(prefix="vecload-shared-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start(["--each", "2", "--kinds", "coherence", "--record", record_path(path)], cpus)
        run.read_lines()
        # Midway, the worker on test is busy and its partner, waiting for the
        # next turn at their lines, mostly asleep: a turn is a tenth of each
        # period, and a loaded machine only gives it less.
        time.sleep(1.5)
        use = run.thread_use(window=1.5)
        if not PREFIX:
            busy = max(use.values())
            self.assertLessEqual(sum(use.values()) - busy, 0.3, use)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 2 * cpus))
        run.stop()
        record, _ = read_record(path)
        self.assertEqual("passed", record["verdict"])
        coherence = record["coherence"]
        on_test = [group["processors"][0] for group in coherence["groups"]]
        self.assertEqual(sorted(on_test), sorted(p["processor"] for p in record["processors"]))
        for group in coherence["groups"]:
            self.assertEqual(2, len(group["processors"]), group)
        for processor in record["processors"]:
            self.assertGreater(processor["checks_by_check"]["coherence"], 0, processor)
            self.assertGreater(processor["updates_seen"], 0, processor)


def why_no_cpu_tree():
    """Why a tree of the kernel's layout cannot be mounted over
    /sys/devices/system/cpu for the binary here; None where it can."""
    if WINDOWS or SYSTEM_COUNT:
        return "the tree is Linux's sysfs"
    if PREFIX:
        return "under an emulator the tree would be read as well, but the test keeps to the native build"
    if not shutil.which("unshare"):
        return "unshare (util-linux) is not installed"
    if os.geteuid() != 0:
        return "mounting over /sys/devices/system/cpu in a mount namespace needs root"
    return None


def why_no_tree():
    if why_no_cpu_tree():
        return why_no_cpu_tree()
    if len(AVAILABLE) < 2:
        return "lines are shared between two processors or more; this test has one"
    return None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text + "\n")


@unittest.skipIf(SYSTEM_COUNT, "the plain POSIX build does not tell the processors, which the check needs")
class one_processor(shared_lines):
    """On one processor there are no lines to share between processors,
    however many workers run: asked for by name the check is refused with
    the reason, and "all" leaves it out and says so on the third line and in
    the record."""

    WHY = "shares lines between processors: it needs two or more, and vecload may use one"

    def test_named_it_is_refused_and_all_says_it_is_left_out(self):
        status, out, err = finish(["--kinds", "coherence", "2"], ["taskset", "-c", str(AVAILABLE[0])])
        self.assertEqual(2, status, err)
        self.assertEqual("", out, "nothing is started, not even the first line")
        self.assertEqual("vecload: --kinds coherence " + self.WHY + EOL, err)
        folder = tempfile.mkdtemp(prefix="vecload-shared-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        run = self.start(["--kinds", "all", "--for", "1", "--record", record_path(path), "2"], 1)
        self.expect_lines(run, 1)
        third = run.read_line()
        self.assertTrue(third.endswith(" per worker; coherence left out: it " + self.WHY + EOL), third)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 2))
        run.stop()
        record, _ = read_record(path)
        self.assertEqual([{"check": "coherence", "why": self.WHY}], record["left_out"])
        self.assertIsNone(record["coherence"])
        self.assertIsNotNone(record["copy"])


def topology_tree(root, machine, caches=True, last_size="16384K", second_size="512K"):
    """cpuN/topology and cpuN/cache in the kernel's layout (32 KiB,
    `second_size`, 512 KiB unless told or a dict of each cpu's, and
    `last_size`, 16 MiB unless told, or a dict of each last-level cache id's
    size; no cache folder where `caches` is false), for the processors of
    `machine`: (cpu, package, core, the cpus of its core, last-level cache
    id)."""
    for cpu, package, core, siblings, cache in machine:
        folder = os.path.join(root, "cpu%d" % cpu)
        write(os.path.join(folder, "topology", "physical_package_id"), str(package))
        write(os.path.join(folder, "topology", "core_id"), str(core))
        write(os.path.join(folder, "topology", "core_cpus_list"), ",".join(map(str, siblings)))
        for index, (kind, level, size, shared, number) in enumerate(
                (("Data", 1, "32K", siblings, core), ("Instruction", 1, "32K", siblings, core),
                 ("Unified", 2, second_size[cpu] if isinstance(second_size, dict) else second_size, siblings, core),
                 ("Unified", 3, last_size[cache] if isinstance(last_size, dict) else last_size,
                  [c for c, _, _, _, l3 in machine if l3 == cache], cache))
                if caches else ()):
            index_folder = os.path.join(folder, "cache", "index%d" % index)
            write(os.path.join(index_folder, "type"), kind)
            write(os.path.join(index_folder, "level"), str(level))
            write(os.path.join(index_folder, "size"), size)
            write(os.path.join(index_folder, "shared_cpu_list"), ",".join(map(str, shared)))
            write(os.path.join(index_folder, "id"), str(number))


@unittest.skipIf(why_no_tree(), why_no_tree())
class distances(shared_lines):
    def test_the_record_lists_who_shared_at_which_distance_from_the_systems_topology(self):
        root = tempfile.mkdtemp(prefix="vecload-sys-cpu-")
        self.addCleanup(shutil.rmtree, root, True)
        if len(AVAILABLE) >= 4:
            a, b, c, d = AVAILABLE[:4]
            # Two threads of one core; a core of another cache in its
            # package; another package.
            machine = [(a, 0, 0, [a, b], 0), (b, 0, 0, [a, b], 0), (c, 0, 1, [c], 1), (d, 1, 0, [d], 2)]
            expected = [("core", [a, b]), ("package", [a, c]), ("machine", [a, d])]
        else:
            a, b = AVAILABLE[:2]
            machine = [(a, 0, 0, [a], 0), (b, 1, 0, [b], 1)]
            expected = [("machine", [a, b])]
        topology_tree(root, machine)
        cpus = len(machine)
        folder = tempfile.mkdtemp(prefix="vecload-shared-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        mounted = mounted_over(root, "/sys/devices/system/cpu")
        run = self.start(["--kinds", "coherence", "--for", "3", "--record", path, str(cpus)], cpus,
                         extra_prefix=mounted)
        run.read_lines()
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        record, _ = read_record(path)
        groups = [(group["distance"], group["processors"]) for group in record["coherence"]["groups"]]
        self.assertEqual(expected, groups)
        places = {p["processor"]: (p["package"], p["core"]) for p in record["processors"]}
        self.assertEqual({cpu: (package, core) for cpu, package, core, _, _ in machine}, places)
        for processor in record["processors"]:
            self.assertGreater(processor["checks_by_check"]["coherence"], 0, processor)
            self.assertGreater(processor["updates_seen"], 0, processor)


if __name__ == "__main__":
    run_tests()
