#!/usr/bin/env python3
"""Black-box tests of vecload. The machine under the load: each processor's
clock as the load measures it, set beside the same probe run apart on the
same processor; and, in a private mount namespace with a tree of the
kernel's own layout mounted over /sys/class, a temperature and an energy
counter that the test advances at a known rate, on the status line, on the
summing-up line and in the record.

Usage: machine_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from vecload_run import (AVAILABLE, OPTIONS, PREFIX, STARTUP_SECONDS, SUMMARY, SYSTEM_COUNT, WINDOWS, blackbox,
                         measures_its_clock, mounted_over, read_record, record_path, run_tests)


def run_probe(cpu, *duty):
    """The clock of processor `cpu` as the probe alone measures it, in kHz: busy all through, or for the first
    of `duty`'s two numbers of milliseconds of every period of the second."""
    done = subprocess.run(["taskset", "-c", str(cpu), OPTIONS.clock_probe] + [str(d) for d in duty],
                          capture_output=True, text=True, timeout=60, check=True)
    return int(done.stdout)


class clock(blackbox):
    def test_the_record_tells_each_checked_processor_s_clock(self):
        if not measures_its_clock():
            self.skipTest("the portable build cannot know a cycle count, so it measures no clock")
        folder = tempfile.mkdtemp(prefix="vecload-clock-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        cpus = min(2, len(AVAILABLE))
        run = self.start(["--for", "3", "--pin", "--record", record_path(path), str(cpus)], cpus)
        self.expect_lines(run, cpus)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        record, _ = read_record(path)
        checked = [p for p in record["processors"] if p["checks"] > 0]
        self.assertEqual(cpus, len(checked), record["processors"])
        for processor in checked:
            clock = processor["clock_mhz"]
            self.assertIsNotNone(clock, processor)
            self.assertLessEqual(clock["least"], clock["mean"])
            self.assertLessEqual(clock["mean"], clock["most"])
            # Under an emulator the chain runs at the emulator's pace.
            if not PREFIX or WINDOWS:
                self.assertGreater(clock["least"], 200, processor)
                self.assertLess(clock["most"], 7000, processor)
        self.assertRegex(SUMMARY.fullmatch(run.stderr).group(13), r"^; clock [\d.]+")

    def hold_to_probe(self, arguments, duty=()):
        """Runs vecload on one processor with `arguments` against the probe of the same `duty` before and
        after, until a round in which the probe found the same clock before and after, and vecload's
        measurements held, has vecload's mean within 2 % of the probe's."""
        # The processor that a run on one processor is given.
        cpu = AVAILABLE[0]
        folder = tempfile.mkdtemp(prefix="vecload-clock-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "run.json")
        # A shared machine's clock moves with what else runs (a processor's
        # boost follows how many others are busy): only a round in which the
        # probe alone found the same clock before and after vecload, and
        # vecload's own measurements held, each within 2 %, tells anything.
        rounds, steady_rounds = [], 0
        for _ in range(5):
            before = run_probe(cpu, *duty)
            run = self.start(["--for", "3", "--record", path] + arguments + ["1"], 1)
            self.expect_lines(run, 1)
            self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
            run.stop()
            after = run_probe(cpu, *duty)
            record, _ = read_record(path)
            (processor,) = [p for p in record["processors"] if p["processor"] == cpu]
            clock = processor["clock_mhz"]
            mean = clock["mean"] * 1000
            rounds.append((before, mean, after))
            steady = abs(before - after) <= 0.02 * min(before, after) and clock["most"] <= clock["least"] * 1.02
            # Within 2 % of the probe's own measurements, in a steady round;
            # a shared machine's clock moved 2.3 % in one (seen on 2
            # processors), and beside eight other builds' tests (the CI's
            # run) two rounds in three missed, so each of five rounds gets
            # its own chance.
            steady_rounds += steady
            if steady and min(before, after) * 0.98 <= mean <= max(before, after) * 1.02:
                return
        if not steady_rounds:
            self.skipTest("the processor's clock did not hold within 2 %% in any round (kHz before, vecload's, "
                          "after): %s" % rounds)
        self.fail("no steady round within 2 %% of the probe (kHz before, vecload's, after): %s" % rounds)

    @unittest.skipIf(not OPTIONS.clock_probe, "no clock probe given (--clock-probe)")
    @unittest.skipIf(PREFIX, "an emulator runs the chain at its own pace")
    def test_the_clock_is_the_probe_s_own_run_apart_on_the_same_processor(self):
        self.hold_to_probe([])

    @unittest.skipIf(not OPTIONS.clock_probe, "no clock probe given (--clock-probe)")
    @unittest.skipIf(PREFIX, "an emulator runs the chain at its own pace")
    def test_under_a_share_of_load_the_clock_is_a_probe_s_of_the_same_duty_cycle(self):
        # Measured as the worker woke, the clock read 4.00 to 4.17 GHz here
        # under 30 %, where this probe over the busy 30 ms of each 100 ms
        # read 4.17 to 4.25.
        self.hold_to_probe(["--load", "30%"], (30, 100))


# A package counter's range, and a start 75 J short of its wrap: some 1.5 s
# at the source's 50 W, so that a run of 3 s sees it wrap.
ENERGY_RANGE_UJ = 262143328850
ENERGY_START_UJ = ENERGY_RANGE_UJ - 75000000


def sensor_tree(root):
    """A /sys/class of the kernel's layout: coretemp for package 0 (66.5 °C
    in its hottest core) and package 0's RAPL counter. Returns the counter's
    file."""
    hwmon = os.path.join(root, "hwmon", "hwmon0")
    rapl = os.path.join(root, "powercap", "intel-rapl:0")
    os.makedirs(hwmon)
    os.makedirs(rapl)
    os.makedirs(os.path.join(root, "thermal"))
    files = {os.path.join(hwmon, "name"): "coretemp", os.path.join(hwmon, "temp1_label"): "Package id 0",
             os.path.join(hwmon, "temp1_input"): "64000", os.path.join(hwmon, "temp2_label"): "Core 0",
             os.path.join(hwmon, "temp2_input"): "66500", os.path.join(rapl, "name"): "package-0",
             os.path.join(rapl, "max_energy_range_uj"): str(ENERGY_RANGE_UJ),
             os.path.join(rapl, "energy_uj"): str(ENERGY_START_UJ)}
    for path, text in files.items():
        with open(path, "w") as f:
            f.write(text + "\n")
    return os.path.join(rapl, "energy_uj")


class energy_source:
    """Advances a RAPL counter at `watts`, from near its wrap, every 10 ms,
    each value written whole and renamed over the last."""

    def __init__(self, path, watts):
        self.path, self.watts, self.stopped = path, watts, threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        started, base, wrap = time.monotonic(), ENERGY_START_UJ, ENERGY_RANGE_UJ
        while not self.stopped.wait(0.01):
            value = int(base + self.watts * 1e6 * (time.monotonic() - started)) % wrap
            with open(self.path + ".new", "w") as f:
                f.write("%d\n" % value)
            os.replace(self.path + ".new", self.path)

    def stop(self):
        self.stopped.set()
        self.thread.join()


def why_no_mount():
    if WINDOWS:
        return "Windows has no documented interface to temperatures or power without a driver"
    if SYSTEM_COUNT:
        return "the plain POSIX build reads no sysfs"
    if not shutil.which("unshare"):
        return "unshare (util-linux) is not installed"
    if os.geteuid() != 0:
        return "mounting over /sys/class in a mount namespace needs root"
    return None


@unittest.skipIf(why_no_mount(), why_no_mount())
class sensors(blackbox):
    WATTS = 50.0
    # One second's power is the counter's rise over vecload's second, and the
    # source writes the counter every 10 ms from a Python thread: a thread
    # stalled 0.1 s on a loaded machine moves a tenth of a second's energy
    # into the next reading (seen: 55.8 W for 50). A wrap handled wrong is off
    # by far more; the mean over the run holds within 5 %.
    ONE_SECOND = 0.2 * WATTS

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vecload-sys-class-")
        self.addCleanup(shutil.rmtree, self.root, True)
        source = energy_source(sensor_tree(self.root), self.WATTS)
        self.addCleanup(source.stop)
        # The binary alone sees the tree, in a mount namespace of its own.
        self.mounted = mounted_over(self.root, "/sys/class")

    def test_the_record_and_the_summing_up_line_tell_temperature_and_power(self):
        path = os.path.join(self.root, "..", os.path.basename(self.root) + ".json")
        self.addCleanup(lambda: os.path.exists(path) and os.remove(path))
        run = self.start(["--for", "3", "--record", path, "1"], 1, extra_prefix=self.mounted)
        self.expect_lines(run, 1)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        match = SUMMARY.fullmatch(run.stderr)
        self.assertTrue(match, run.stderr)
        machine = re.search(r"hottest (\d+) \u00b0C, (\d+) W on average$", match.group(13))
        self.assertTrue(machine, match.group(13))
        self.assertEqual("67", machine.group(1))
        self.assertAlmostEqual(self.WATTS, float(machine.group(2)), delta=0.05 * self.WATTS + 0.5)
        record, _ = read_record(path)
        (package,) = record["packages"]
        self.assertEqual(0, package["package"])
        self.assertEqual({"hottest": 66.5, "last": 66.5}, package["temperature_c"])
        # The counter wrapped during the run, and the power holds across it.
        power = package["power_w"]
        self.assertAlmostEqual(self.WATTS, power["mean"], delta=0.05 * self.WATTS)
        self.assertAlmostEqual(self.WATTS, power["most"], delta=self.ONE_SECOND)

    def test_the_status_line_tells_temperature_and_power(self):
        run, reader = self.start_on_terminal(["1"], 1, extra_prefix=self.mounted)
        self.expect_lines(run, 1)
        shown = "".join(text for _, text in self.read_terminal(reader, 3.5))
        lines = [part.rstrip(" ") for part in shown.split("\r") if "wrong result" in part]
        self.assertTrue(lines, shown)
        ends = re.fullmatch(r".*  (\d+) \u00b0C  (\d+) W", lines[-1])
        self.assertTrue(ends, lines[-1])
        self.assertEqual("67", ends.group(1))
        self.assertAlmostEqual(self.WATTS, float(ends.group(2)), delta=self.ONE_SECOND)


if __name__ == "__main__":
    run_tests()
