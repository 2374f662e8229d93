#!/usr/bin/env python3
"""Black-box tests of vecload. The machine under the load: each processor's
clock as the load measures it, set beside the same probe run apart on the
same processor; and, in a private mount namespace with a tree of the
kernel's own layout mounted over /sys/class, a temperature and an energy
counter that the test advances at a known rate, on the status line, on the
summing-up line and in the record; and with /proc/interrupts and a
processor's sysfs folder mounted the same way, the machine checks counted
during the run, the processor's microcode and PPIN, and a processor taken
offline.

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

from process_watch import expand_list
from vecload_run import (AVAILABLE, OPTIONS, PREFIX, STARTUP_SECONDS, SUMMARY, SYSTEM_COUNT, WINDOWS, blackbox,
                         measures_its_clock, mounted_over, read_record, record_path, run_tests, wait_for_work)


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
        # Until a whole status line ends with both, as the second's power
        # needs two readings of the counter.
        shown, deadline, ends = "", time.monotonic() + STARTUP_SECONDS, None
        while not ends and time.monotonic() < deadline:
            shown += "".join(text for _, text in self.read_terminal(reader, 0.5))
            lines = [part.rstrip(" ") for part in shown.split("\r")[:-1] if "wrong result" in part]
            ends = next(filter(None, (re.fullmatch(r".*  (\d+) \u00b0C  (\d+) W", line) for line in lines)), None)
        self.assertTrue(ends, shown)
        self.assertEqual("67", ends.group(1))
        self.assertAlmostEqual(self.WATTS, float(ends.group(2)), delta=self.ONE_SECOND)


def interrupts_text(columns, counts):
    """/proc/interrupts as the kernel writes it, for the processors `columns` (those online), with the
    machine-check lines' `counts` by name ("MCE", "THR", "DFR"), each a count per column, and the lines
    around them that are not theirs."""
    def row(name, values, what):
        return "%4s:%s   %s\n" % (name, "".join("%11d" % v for v in values), what)
    text = "     " + "".join("%11s" % ("CPU%d" % c) for c in columns) + "\n"
    text += row("  0", [36] * len(columns), "IO-APIC   2-edge      timer")
    text += row("NMI", [0] * len(columns), "Non-maskable interrupts")
    names = {"MCE": "Machine check exceptions", "MCP": "Machine check polls", "THR": "Threshold APIC interrupts",
             "DFR": "Deferred Error APIC interrupts"}
    for name in ("MCE", "MCP", "THR", "DFR"):
        if name in counts:
            text += row(name, counts[name], names[name])
    return text + " ERR:          0\n MIS:          0\n"


@unittest.skipIf(why_no_mount(), why_no_mount())
class machine_checks(blackbox):
    """A /proc/interrupts of the kernel's layout bind-mounted over the real one, a processor's sysfs folder
    with its microcode and its package's PPIN over the real one, and the list of processors online over
    /sys/devices/system/cpu/online, in a mount namespace of vecload's own; the test raises the machine-check
    counts, or takes the processor offline in those files, while vecload runs."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vecload-proc-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.cpu = AVAILABLE[0]
        with open("/sys/devices/system/cpu/online") as f:
            self.online = expand_list(f.read())
        self.interrupts = os.path.join(self.root, "interrupts")
        # The processor's own folder: its topology and caches as the kernel
        # tells them, and the two files this machine's kernel may not have.
        self.folder = os.path.join(self.root, "cpu%d" % self.cpu)
        real = "/sys/devices/system/cpu/cpu%d" % self.cpu
        for part in ("topology", "cache"):
            if os.path.isdir(os.path.join(real, part)):
                shutil.copytree(os.path.join(real, part), os.path.join(self.folder, part),
                                ignore=shutil.ignore_patterns("uevent", "power"))
        os.makedirs(os.path.join(self.folder, "topology"), exist_ok=True)
        os.makedirs(os.path.join(self.folder, "microcode"), exist_ok=True)
        with open(os.path.join(self.folder, "topology", "ppin"), "w") as f:
            f.write("0x1f2e3d4c5b6a7988\n")
        with open(os.path.join(self.folder, "microcode", "version"), "w") as f:
            f.write("0xa0011d1\n")
        self.write_online(self.online)
        self.prefix = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'mount --bind "$0" /proc/interrupts && mount --bind "$1" %s && '
                       'mount --bind "$2" /sys/devices/system/cpu/online && shift 2 && exec "$@"' % real,
                       self.interrupts, self.folder, os.path.join(self.root, "online")]

    def write_online(self, online):
        """The kernel's list of the processors online, and the processor's own state, each in place."""
        with open(os.path.join(self.root, "online"), "w") as f:
            f.write(",".join(str(c) for c in online) + "\n")
        with open(os.path.join(self.folder, "online"), "w") as f:
            f.write("1\n" if self.cpu in online else "0\n")

    def write_interrupts(self, columns, counts):
        """In place, so that the file bind-mounted is the one changed."""
        with open(self.interrupts, "r+" if os.path.exists(self.interrupts) else "w") as f:
            f.truncate(0)
            f.write(interrupts_text(columns, counts))

    def counts_of(self, columns, mce, thr):
        """Every column's counts, and `mce` and `thr` on the processor on test."""
        return {"MCE": [mce if c == self.cpu else 1 for c in columns], "MCP": [614] * len(columns),
                "THR": [thr if c == self.cpu else 0 for c in columns]}

    def run_with(self, change):
        """A run of 3 s on the processor on test, `change` made to the files once its worker munches (the
        counts at the start are read before it starts); its record, and the summing-up line."""
        path = os.path.join(self.root, "run.json")
        run = self.start(["--for", "3", "--record", path, "1"], 1, extra_prefix=self.prefix)
        self.expect_lines(run, 1)
        wait_for_work(run)
        change()
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 3))
        run.stop()
        record, _ = read_record(path)
        (processor,) = [p for p in record["processors"] if p["processor"] == self.cpu]
        return processor, run.stderr

    def test_machine_checks_counted_during_the_run_are_named_and_kept(self):
        self.write_interrupts(self.online, self.counts_of(self.online, 3, 0))
        processor, summary = self.run_with(
            lambda: self.write_interrupts(self.online, self.counts_of(self.online, 5, 1)))
        self.assertEqual({"exceptions": {"start": 3, "end": 5}, "threshold": {"start": 0, "end": 1},
                          "deferred": None}, processor["machine_checks"])
        self.assertEqual(("passed", False), (processor["verdict"], processor["offline"]))
        self.assertEqual(("0xa0011d1", "0x1f2e3d4c5b6a7988"), (processor["microcode"], processor["ppin"]))
        self.assertTrue(SUMMARY.fullmatch(summary), summary)
        self.assertIn("; processor %d" % self.cpu, summary)
        self.assertRegex(summary, r" had 2 machine-check exceptions, 1 corrected error over its threshold\n$")

    def test_a_processor_the_system_tells_offline_is_not_screened_and_its_time_offline_told(self):
        self.write_interrupts(self.online, self.counts_of(self.online, 0, 0))
        rest = [c for c in self.online if c != self.cpu]
        went = []

        def take_offline():
            # As the kernel does: out of the list, its own file 0, and its column gone.
            self.write_online(rest)
            self.write_interrupts(rest, self.counts_of(rest, 0, 0))
            went.append(time.monotonic())

        processor, summary = self.run_with(take_offline)
        offline = time.monotonic() - went[0]
        self.assertEqual(("not screened", True, 1, True), (processor["verdict"], processor["offline"],
                                                           processor["offline_times"], processor["offline_at_end"]))
        # From the reading after the change to the end of the run, which the
        # test saw end a little after it did.
        self.assertGreater(processor["offline_seconds"], 0)
        self.assertLessEqual(processor["offline_seconds"], offline)
        self.assertEqual({"start": 0, "end": None}, processor["machine_checks"]["exceptions"])
        self.assertTrue(SUMMARY.fullmatch(summary), summary)
        told = re.search(r"; 0 passed, 0 failed, 1 not screened; processor %d\b[^;]* went offline at ([\d.]+) s "
                         r"for ([\d.]+) s, to the end\b" % self.cpu, summary)
        self.assertTrue(told, summary)
        self.assertAlmostEqual(processor["offline_seconds"], float(told.group(2)), delta=0.051)
        self.assertAlmostEqual(processor["first_offline_seconds"], float(told.group(1)), delta=0.051)


if __name__ == "__main__":
    run_tests()
