#!/usr/bin/env python3
"""Black-box tests of vecload. vecload --full: every worker fills a vector unit, the widest by default, and
what a processor cannot run is refused.

Usage: full_unit_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import shutil
import signal
import unittest

from vecload_run import (AVAILABLE, EOL, FILLING, OPTIONS, PREFIX, REFUSED, UNIT_TITLES, WIDEST_FIRST, WINDOWS,
                         blackbox, finish, run_tests, runnable_units, without_emulator_warnings)


class full_unit(blackbox):
    """vecload --full: every thread fills a vector unit with independent chains."""

    def expect_filling(self, run, unit):
        title, lanes = UNIT_TITLES[unit]
        match = FILLING.fullmatch(run.read_line())
        self.assertTrue(match, "third line")
        self.assertEqual((title, str(lanes)), match.group(1, 3))
        self.assertGreaterEqual(int(match.group(2)), 5)

    def test_each_unit_prints_three_lines_and_every_worker_is_busy(self):
        units = runnable_units()
        self.assertTrue(units)
        cpus = min(4, len(AVAILABLE))
        # (arguments, the unit that runs): the widest by default, the count
        # before or after the option.
        cases = [(["--full", str(cpus)], next(u for u in WIDEST_FIRST if u in units)),
                 ([str(cpus), "--full=" + units[0]], units[0])]
        cases += [(["--full=" + unit.upper() if unit == units[-1] else "--full=" + unit, str(cpus)], unit)
                  for unit in units]
        for args, unit in cases:
            with self.subTest(args=args):
                run = self.start(args, cpus)
                _, announced = self.expect_lines(run, cpus)
                self.assertEqual(cpus, announced)
                self.expect_filling(run, unit)
                self.expect_workers(run, cpus, cpus)
                self.expect_clean_stop(run)

    def test_what_cannot_run_is_refused_with_status_2(self):
        units = runnable_units()
        other_family = "neon" if "neon" not in units else "sse"
        # (arguments, the start of the line on standard error)
        cases = [(["--full="], "vecload: --full= names no vector unit"),
                 (["--full=avx-512", "4"], 'vecload: there is no vector unit "avx-512"'),
                 (["--full=" + other_family], 'vecload: there is no vector unit "%s" in this build' % other_family),
                 (["2", "--full", "--full=" + units[0]], None)]
        for args, start in cases:
            with self.subTest(args=args):
                status, out, err = finish(args)
                self.assertEqual(2, status, err)
                self.assertEqual("", out, "nothing is started, not even the first line")
                if start is None:
                    self.assertEqual("vecload: --full may be given once" + EOL, err)
                    continue
                match = REFUSED.fullmatch(err)
                self.assertTrue(match and match.group(0).startswith(start), err)
                self.assertEqual(units, match.group(2).split(", "))


def emulated_x86():
    """qemu for this binary's x86 processor, to give it another processor's
    CPUID, or None and why there is none."""
    if WINDOWS or PREFIX:
        return None, "the binary already runs under an emulator"
    if OPTIONS.sanitized:
        return None, "AddressSanitizer's shadow memory does not map under qemu-user"
    with open(OPTIONS.binary, "rb") as f:
        header = f.read(20)
    machine = int.from_bytes(header[18:20], "little")
    emulator = {0x3e: "qemu-x86_64", 0x03: "qemu-i386"}.get(machine)
    if not emulator:
        return None, "not an x86 binary"
    if not shutil.which(emulator):
        return None, "%s is not installed (script/bootstrap installs qemu-user)" % emulator
    return emulator, None


@unittest.skipIf(emulated_x86()[0] is None, emulated_x86()[1])
class full_unit_on_other_processors(blackbox):
    """Real x86 processors of other generations, as qemu emulates them: what
    --full takes there, and what it refuses."""

    # qemu's processor models, less what its emulation cannot give (it warns).
    MODELS = {"sse only": "Nehalem",
              "AVX without the system's XSAVE": "Haswell,-xsave,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm",
              "AVX with FMA3": "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm"}

    def setUp(self):
        if "sse" not in runnable_units():
            self.skipTest("this build has no x86 units (the portable build)")

    def prefix(self, model):
        return [emulated_x86()[0], "-cpu", self.MODELS[model]]

    def test_each_processor_gets_its_widest_unit_and_refuses_the_rest(self):
        # (processor, the units it can run, what --full fills, refused unit, why)
        cases = [("sse only", ["sse"], "sse", "avx", "avx needs AVX, which this processor lacks"),
                 ("sse only", ["sse"], "sse", "avx512", "avx512 needs AVX-512F, which this processor lacks"),
                 ("AVX without the system's XSAVE", ["sse"], "sse", "fma",
                  "fma needs the operating system to save the AVX registers, which it does not"),
                 ("AVX with FMA3", ["sse", "avx", "fma"], "fma", "avx512",
                  "avx512 needs AVX-512F, which this processor lacks")]
        for model, units, widest, refused, why in cases:
            with self.subTest(processor=model, refused=refused):
                prefix = self.prefix(model)
                self.assertEqual(units, runnable_units(prefix))
                status, out, err = finish(["--full=" + refused, "2"], prefix)
                self.assertEqual(2, status, err)
                self.assertEqual("", out)
                self.assertEqual("vecload: %s; this machine can run: %s%s" % (why, ", ".join(units), EOL), err)
                run = self.start(["--full", "1"], 1, extra_prefix=prefix)
                self.expect_lines(run, 1)
                title, lanes = UNIT_TITLES[widest]
                self.assertEqual("Filling %s: " % title, run.read_line()[:len(title) + 10])
                self.assertEqual(-signal.SIGINT, run.stop())
                self.assertEqual("", without_emulator_warnings(run.stderr))


if __name__ == "__main__":
    run_tests()
