#!/usr/bin/env python3
"""Black-box tests of vecload. Placement and the record: --pin, --each and --record.

Usage: placement_record_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import functools
import json
import os
import re
import shutil
import signal
import socket
import stat
import tempfile
import threading
import time
import unittest

from process_watch import hold_processors, thread_affinities, thread_places, usable_processors
from vecload_run import (AVAILABLE, EOL, OPTIONS, STARTUP_SECONDS, SUMMARY, SYSTEM_COUNT, WINDOWS, blackbox, check_record,
                         read_record, record_path, run_tests, without_emulator_warnings)


@unittest.skipIf(SYSTEM_COUNT, "a plain POSIX build cannot tell its processors or bind a thread to one")
class placement(blackbox):
    """--pin binds every worker to one processor in turn, --each tests one
    processor at a time, and --record writes what a fleet collects."""

    def folder(self):
        folder = tempfile.mkdtemp(prefix="vecload-record-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def test_pin_binds_every_worker_to_one_processor_round_robin(self):
        cpus = min(4, len(AVAILABLE))
        mask = AVAILABLE[:cpus]
        for args in (["--pin", str(2 * cpus)], ["--pin"], [str(cpus)]):
            with self.subTest(args=args):
                run = self.start(args, cpus)
                _, workers = self.expect_lines(run, cpus)
                deadline = time.monotonic() + STARTUP_SECONDS
                while len(run.threads()) < workers and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.5)
                affinities = thread_affinities(run.process.pid)
                bound = [min(a) for a in affinities.values() if len(a) == 1]
                if "--pin" not in args:
                    # The scheduler's placement: no thread is bound.
                    self.assertEqual([], bound, affinities)
                    self.assertTrue(all(a == set(mask) for a in affinities.values()), affinities)
                    continue
                # Every worker, the main thread's too, on one processor of
                # the mask, in order and round-robin past its end.
                self.assertEqual(workers, len(bound), affinities)
                self.assertEqual(1, len(affinities[run.process.pid]), affinities)
                expected = {cpu: workers // cpus + (i < workers % cpus) for i, cpu in enumerate(mask)}
                self.assertEqual(expected, {cpu: bound.count(cpu) for cpu in mask}, affinities)

    def test_each_moves_one_worker_across_the_processors_in_order(self):
        cpus = min(3, len(AVAILABLE))
        path = os.path.join(self.folder(), "each.json")
        run = self.start(["--each", "1", "--record", record_path(path)], cpus)
        _, workers = self.expect_lines(run, cpus)
        self.assertEqual(1, workers)
        seen = []
        while run.process.poll() is None:
            try:
                affinity = thread_affinities(run.process.pid).get(run.process.pid)
            except OSError:
                break
            if affinity and len(affinity) == 1 and (not seen or seen[-1] != affinity):
                seen.append(affinity)
            time.sleep(0.05)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        self.assertEqual([{cpu} for cpu in AVAILABLE[:cpus]], seen)
        run.stop()
        match = SUMMARY.fullmatch(run.stderr)
        self.assertTrue(match, run.stderr)
        self.assertEqual(("1", None), match.group(4, 6))
        self.assertEqual(str(cpus), match.group(8) if cpus > 1 else match.group(10), run.stderr)
        record, _ = read_record(path)
        self.assertEqual(("passed", 0, 1, True, 1.0), (record["verdict"], record["exit_status"], record["workers"],
                                                       record["pinned"], record["each_seconds"]))
        processors = record["processors"]
        self.assertEqual(cpus, len(processors), processors)
        self.assertTrue(all(p["checks"] > 0 and p["failed_checks"] == 0 for p in processors), processors)
        self.assertEqual(record["checks"], sum(p["checks"] for p in processors) + record["outside_processors"]["checks"])
        self.assertEqual(record["checks"], int(match.group(5)), "the summing-up line's checks: %s" % run.stderr)

    def test_a_record_after_a_healthy_run_and_after_a_stop(self):
        cpus = min(2, len(AVAILABLE))
        folder = self.folder()
        path = os.path.join(folder, "run.json")
        run = self.start(["--for", "2", "--record", record_path(path), str(cpus)], cpus)
        self.expect_lines(run, cpus)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        record, lines = read_record(path)
        self.assertEqual(1, lines, "one line")
        self.assertEqual(["--for", "2", "--record", record_path(path), str(cpus)], record["command"][1:])
        self.assertEqual((11, OPTIONS.version or record["vecload"], "passed", 0, cpus, False),
                         (record["record"], record["vecload"], record["verdict"], record["exit_status"],
                          record["workers"], record["pinned"]))
        self.assertGreaterEqual(record["seconds"], 2.0)
        self.assertEqual([], record["shares"], "the lanes alone take no share")
        started = time.mktime(time.strptime(record["start"], "%Y-%m-%dT%H:%M:%SZ")) - time.timezone
        self.assertLess(abs(time.time() - started), 120, record["start"])
        # The default worker: one chain of four lanes, of its family's unit.
        self.assertEqual((False, 1, 4), (record["mode"]["full"], record["mode"]["chains"], record["mode"]["lanes"]))
        self.assertIn(record["mode"]["unit"], ("SSE", "NEON", "generic vectors"))
        numbers = [p["processor"] for p in record["processors"]]
        if not WINDOWS:
            self.assertEqual(AVAILABLE[:cpus], numbers)
        self.assertEqual(record["checks"], sum(p["checks"] for p in record["processors"])
                         + record["outside_processors"]["checks"])
        # Each processor counts the run's one check by its name.
        for processor in record["processors"]:
            self.assertEqual({"float": processor["checks"]}, processor["checks_by_check"], processor)
        # The summing-up line and the record tell the same run, to the check.
        match = SUMMARY.fullmatch(run.stderr)
        self.assertTrue(match, run.stderr)
        self.assertEqual(record["checks"], int(match.group(5)), run.stderr)
        self.assertEqual([], [name for name in os.listdir(folder) if name != "run.json"], "no temporary file left")

        # Stopped: the record says so, and the process still dies of the signal.
        run = self.start(["--record", record_path(path), str(cpus)], cpus)
        self.expect_lines(run, cpus)
        time.sleep(1)
        status = run.stop(signal.SIGINT if WINDOWS else signal.SIGTERM)
        record, _ = read_record(path)
        self.assertEqual("stopped", record["verdict"])
        if not WINDOWS:
            self.assertEqual(-signal.SIGTERM, status)
            self.assertEqual(128 + signal.SIGTERM, record["exit_status"])
        self.assertEqual("", without_emulator_warnings(run.stderr))

        # To standard output, as one line after the program's own.
        run = self.start(["--for", "1", "--record", "-", "1"], cpus)
        self.expect_lines(run, cpus)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        last = run.read_line()
        self.assertEqual("passed", json.loads(last)["verdict"])

    @unittest.skipIf(WINDOWS, "links, pipes and device nodes are the Linux file system's")
    def test_the_record_follows_links_and_writes_into_pipes_devices_and_sockets(self):
        folder = self.folder()
        at = functools.partial(os.path.join, folder)
        os.mkdir(at("sub"))
        with open(at("sub", "real.json"), "w") as f:
            f.write("old")
        os.symlink("sub/real.json", at("link.json"))
        os.symlink("sub/new.json", at("dangling.json"))

        def finish_run(path):
            run = self.start(["--for", "1", "--record", path, "1"], 1)
            self.expect_lines(run, 1)
            status = run.process.wait(timeout=STARTUP_SECONDS)
            run.stop()
            return status, without_emulator_warnings(run.stderr)

        # A link is followed: its target is replaced, in the target's folder,
        # and the link stays a link; one that leads nowhere yet makes its
        # target.
        for link, target in (("link.json", "real.json"), ("dangling.json", "new.json")):
            with self.subTest(link=link):
                self.assertEqual(0, finish_run(at(link))[0])
                self.assertTrue(os.path.islink(at(link)))
                self.assertEqual("passed", read_record(at("sub", target))[0]["verdict"])
        self.assertEqual(["new.json", "real.json"], sorted(os.listdir(at("sub"))), "no temporary file left")

        # A pipe with its reader waiting gets the record and stays a pipe.
        os.mkfifo(at("pipe"))
        got = []
        def read_pipe():
            with open(at("pipe")) as f:
                got.append(f.read())
        reader = threading.Thread(target=read_pipe)
        reader.start()
        self.assertEqual(0, finish_run(at("pipe"))[0])
        reader.join(timeout=STARTUP_SECONDS)
        self.assertEqual("passed", check_record(json.loads(got[0]))["verdict"])
        self.assertTrue(stat.S_ISFIFO(os.stat(at("pipe")).st_mode))

        # So does a socket's listener.
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(at("socket"))
        listener.listen(1)
        received = []

        def receive():
            connection, _ = listener.accept()
            with connection:
                received.append(b"".join(iter(lambda: connection.recv(65536), b"")))
        receiver = threading.Thread(target=receive)
        receiver.start()
        self.assertEqual(0, finish_run(at("socket"))[0])
        receiver.join(timeout=STARTUP_SECONDS)
        self.assertEqual("passed", check_record(json.loads(received[0]))["verdict"])

        # Device nodes of this folder's own, as /dev/null and /dev/full are:
        # written into, never replaced; a write that fails is told, and the
        # run's status says so.
        try:
            os.mknod(at("null"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            os.mknod(at("full"), stat.S_IFCHR | 0o666, os.makedev(1, 7))
            open(at("full"), "wb").close()
        except OSError as error:
            self.skipTest("no device node can be made and opened here (%s): needs root, outside a nodev mount" % error)
        status, err = finish_run(at("null"))
        self.assertEqual(0, status, err)
        status, err = finish_run(at("full"))
        self.assertEqual(1, status, err)
        self.assertIn('vecload: the record could not be written to "%s"' % at("full"), err)
        for name in ("null", "full"):
            self.assertTrue(stat.S_ISCHR(os.stat(at(name)).st_mode), name)

    def test_what_cannot_be_had_is_refused_with_status_2(self):
        folder = self.folder()
        bad = [["--each", "1", "4"], ["--each", "1", "--for", "5"], ["--each", "0"], ["--each"],
               ["--each", "1", "--each", "2"], ["--pin=2"], ["--record"], ["--record", "a", "--record", "b"],
               ["--record", record_path(os.path.join(folder, "missing", "run.json"))],
               ["--record", record_path(folder)]]
        for args in bad:
            with self.subTest(args=args):
                self.expect_refused(args, r"^vecload: --(each|pin|record) ")
        self.assertEqual([], os.listdir(folder), "nothing written")
        # Each refusal says why, with the system's own words where it gave any.
        reasons = [(os.path.join(folder, "missing", "run.json"), "its folder is missing"), (folder, "it is a folder")]
        if not WINDOWS:
            reasons.append(("/proc/version", "no new file can be made in its folder"))
        for path, reason in reasons:
            with self.subTest(path=path):
                self.expect_refused(["--record", record_path(path)],
                                    r'^vecload: --record cannot write ".*": %s(?: \([^()]+\))?%s$' % (reason, EOL))

    def test_the_seed_is_given_or_made_and_kept_and_the_retests_asked_for(self):
        folder = self.folder()
        path = os.path.join(folder, "run.json")
        seeds = []
        # (the options, the seed and the retests the record keeps; None: one of the clock's, 10)
        for options, seed, retests in ((["--seed", "0x1F2E3D4C5B6A7988", "--retests", "3"], "0x1f2e3d4c5b6a7988", 3),
                                       (["--seed=42"], "0x000000000000002a", 10), ([], None, 10), ([], None, 10)):
            with self.subTest(options=options):
                run = self.start(["--for", "1", "--record", record_path(path), *options, "1"], 1)
                self.expect_lines(run, 1)
                self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
                run.stop()
                record, _ = read_record(path)
                self.assertEqual(retests, record["retests"])
                self.assertRegex(record["seed"], r"^0x[0-9a-f]{16}$")
                if seed:
                    self.assertEqual(seed, record["seed"])
                seeds.append(record["seed"])
        self.assertNotEqual(seeds[2], seeds[3], "each run without --seed has its own")
        for args in (["--seed", "0x"], ["--seed", "-1"], ["--seed", "18446744073709551616"], ["--seed"],
                     ["--retests", "1001"], ["--retests", "x"], ["--retests", "1", "--retests", "2"]):
            with self.subTest(args=args):
                self.expect_refused(args, r"^vecload: --(seed|retests) ")


def set_online(cpu, online):
    with open("/sys/devices/system/cpu/cpu%d/online" % cpu, "w") as f:
        f.write("1" if online else "0")


def read_cpusets():
    """Each cpuset of a version 1 cpuset hierarchy but its root, parents
    first, with its processors: a processor taken offline leaves every one
    of them for good, and a container engine's cpuset (podman's
    libpod_parent) would then refuse that processor to its containers."""
    roots = []
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        for fields in (line.split() for line in mounts):
            if fields[2] == "cgroup" and "cpuset" in fields[3].split(","):
                roots.append(fields[1])
    found = []
    for root in roots:
        for folder, _, _ in os.walk(root):
            if folder != root:
                try:
                    with open(os.path.join(folder, "cpuset.cpus"), encoding="utf-8") as f:
                        found.append((folder, f.read().strip()))
                except OSError:
                    pass
    return sorted(found, key=lambda entry: entry[0].count("/"))


def restore_cpusets(kept):
    """Gives each cpuset back the processors it had, parents first."""
    for folder, cpus in kept:
        try:
            with open(os.path.join(folder, "cpuset.cpus"), encoding="utf-8") as f:
                if f.read().strip() == cpus:
                    continue
            with open(os.path.join(folder, "cpuset.cpus"), "w", encoding="utf-8") as f:
                f.write(cpus)
        except OSError:
            pass  # gone meanwhile, or another's that changed it since


def find_offline_processor():
    """Of the two processors the test gives vecload, the one it can take offline (the second first, as the
    first may be processor 0, which often cannot go), and why none where it cannot."""
    if SYSTEM_COUNT:
        return None, "a plain POSIX build cannot tell its processors or bind a thread to one"
    if WINDOWS:
        return None, ("under wine a thread's affinity and the active processors are what wine holds, never what the "
                      "kernel changed when a processor went offline")
    if os.geteuid() != 0:
        return None, "taking a processor offline needs root"
    if usable_processors(len(AVAILABLE)) < 2:
        return None, "fewer than 2 processors usable: one must stay online beside the one taken offline"
    errors = []
    for cpu in (AVAILABLE[1], AVAILABLE[0]):
        try:
            # Online already: writing 1 changes nothing, and tells whether the file can be written.
            set_online(cpu, True)
            return cpu, None
        except OSError as error:
            errors.append("processor %d: %s" % (cpu, error))
    return None, "no processor of the test's own can be taken offline here (%s)" % "; ".join(errors)


OFFLINE_CPU, WHY_NOT_OFFLINE = find_offline_processor()


@unittest.skipIf(WHY_NOT_OFFLINE, WHY_NOT_OFFLINE)
class processor_offline(blackbox):
    """A processor of vecload's own taken offline while it runs, by the kernel's own sysfs file: the worker
    bound to it is never left outside vecload's processors, and is bound back to it when it returns; the
    summing-up line and the record tell how often, from when and for how long it was offline."""

    def wait_for(self, run, seen, seconds):
        """Waits, `seconds` at most, until `seen` holds of vecload's threads' places; how long it took."""
        began = time.monotonic()
        while True:
            places = thread_places(run.process.pid)
            if seen(places):
                return time.monotonic() - began
            self.assertLess(time.monotonic() - began, seconds, places)
            time.sleep(0.02)

    def test_a_worker_whose_processor_goes_offline_stays_within_the_set_and_is_bound_back(self):
        cpu = OFFLINE_CPU
        mask = set(AVAILABLE[:2])
        folder = tempfile.mkdtemp(prefix="vecload-offline-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        # The processors are held before the run starts: waiting for another
        # test's processor to come back would take the run's own seconds.
        self.enterContext(hold_processors(alone=True))
        kept = read_cpusets()
        self.addCleanup(restore_cpusets, kept)
        run = self.start(["--kinds", "all", "--pin", "--for", "15", "--record", record_path(path), "2"], 2)
        self.expect_lines(run, 2)

        def within_the_set(places):
            return all(allowed <= mask and on in mask for allowed, on in places.values())

        def bound_to_its_own(places):
            return [tid for tid, (allowed, _) in places.items() if allowed == {cpu}] == [worker]

        # The worker --pin binds to the processor on test.
        self.wait_for(run, lambda places: [a for a, _ in places.values() if a == {cpu}], STARTUP_SECONDS)
        (worker,) = [tid for tid, (allowed, _) in thread_places(run.process.pid).items() if allowed == {cpu}]
        offline = 0
        try:
            set_online(cpu, False)
            went = time.monotonic()
            # The system moves the worker elsewhere, and vecload binds it
            # back within its processors at once; it stays there while it
            # waits.
            self.wait_for(run, within_the_set, 1)
            time.sleep(1)
            self.assertTrue(within_the_set(thread_places(run.process.pid)))
            set_online(cpu, True)
            offline += time.monotonic() - went
            # A version 1 cpuset (vecload's own, where the machine gives it
            # two processors so) gets the processor back only when it is
            # given back, as an administrator would: then it is bound back.
            restore_cpusets(kept)
            self.wait_for(run, bound_to_its_own, 1)
            # Online for ten of the watch's readings, as offline before: its
            # worker binds itself back at once, the watch sees it every
            # tenth of a second.
            time.sleep(1)
            places = thread_places(run.process.pid)
            self.assertTrue(bound_to_its_own(places), (worker, places))
            # Taken offline again, to the end of the run.
            set_online(cpu, False)
            went = time.monotonic()
            self.wait_for(run, within_the_set, 1)
            self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
            offline += time.monotonic() - went
        finally:
            set_online(cpu, True)
            restore_cpusets(kept)
        run.stop()
        record, _ = read_record(path)
        by_number = {p["processor"]: p for p in record["processors"]}
        on_test, other = by_number[cpu], by_number[(mask - {cpu}).pop()]
        self.assertEqual(("not screened", True, 2, True), (on_test["verdict"], on_test["offline"],
                                                           on_test["offline_times"], on_test["offline_at_end"]))
        # Each time from the reading after the processor went to the one
        # after it came back, or the run's end.
        self.assertGreater(on_test["offline_seconds"], 0)
        self.assertLess(on_test["offline_seconds"], offline + 1)
        self.assertEqual(("passed", False, 0, None, False),
                         (other["verdict"], other["offline"], other["offline_times"], other["first_offline_seconds"],
                          other["offline_at_end"]))
        self.assertTrue(SUMMARY.fullmatch(run.stderr), run.stderr)
        told = re.search(r"; 1 passed, 0 failed, 1 not screened; processor %d\b[^;]* went offline 2 times from "
                         r"([\d.]+) s, for ([\d.]+) s in all, to the end\b" % cpu, run.stderr)
        self.assertTrue(told, run.stderr)
        self.assertAlmostEqual(on_test["first_offline_seconds"], float(told.group(1)), delta=0.051)
        self.assertAlmostEqual(on_test["offline_seconds"], float(told.group(2)), delta=0.051)


if __name__ == "__main__":
    run_tests()
