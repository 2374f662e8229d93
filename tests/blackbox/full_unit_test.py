#!/usr/bin/env python3
"""Black-box tests of vecload. vecload --full: every worker fills a vector unit, the widest by default, and
what a processor cannot run is refused.

Usage: full_unit_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import shutil
import signal
import tempfile
import unittest

from vecload_run import (AVAILABLE, EOL, FILLING, KINDS_FILLING, OPTIONS, PREFIX, REFUSED, STARTUP_SECONDS,
                         SYSTEM_COUNT, UNIT_TITLES, WIDEST_FIRST, WINDOWS, blackbox, finish, listed_checks, read_record,
                         record_path, run_tests, runnable_units, without_emulator_warnings)

KINDS = ["float", "double", "int32", "int64"]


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


class kinds(blackbox):
    """vecload --kinds: the full unit's chains take turns at kinds of
    arithmetic, and each processor's checks are counted by kind."""

    def test_each_processor_runs_every_kind_in_turn(self):
        cpus = min(2, len(AVAILABLE))
        folder = tempfile.mkdtemp(prefix="vecload-kinds-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "kinds.json")
        # A plain POSIX build cannot tell its processors: one worker for a
        # second there, and no processor's count to read.
        placed = ["--for", "1", "1"] if SYSTEM_COUNT else ["--each", "1"]
        run = self.start([*placed, "--kinds", "all", "--record", record_path(path)], 1 if SYSTEM_COUNT else cpus)
        self.expect_lines(run, 1 if SYSTEM_COUNT else cpus)
        filling = KINDS_FILLING.fullmatch(run.read_line())
        self.assertTrue(filling, "the third line lists the kinds")
        self.assertEqual(KINDS, re.findall(r"(float|double|int32|int64) \d+ chains", filling.group(2)))
        self.assertEqual(", in turn,", filling.group(3))
        # Where the system tells no processors, all leaves the check between
        # them out, and says so; the portable build has no crypto check.
        left_out = ("; coherence left out: it needs the processors vecload may use, which this system does not tell"
                    if SYSTEM_COUNT else "")
        if runnable_units() == ["generic"]:
            left_out += ("; crypto left out: it needs instructions that this processor or this build does not have"
                         "; sequences left out: it needs instructions made at run time, which this build does not make")
        self.assertEqual(left_out, filling.group(4))
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 2 * cpus))
        run.stop()
        record, _ = read_record(path)
        self.assertEqual(KINDS, [kind["kind"] for kind in record["mode"]["kinds"]])
        if SYSTEM_COUNT:
            return
        self.assertEqual(cpus, len(record["processors"]), record["processors"])
        for processor in record["processors"]:
            counts = [processor["checks_by_check"][kind] for kind in KINDS]
            # A processor's checks are every check's, each counted by its
            # name: the stretches of each kind, the rounds at shared lines,
            # the copied buffers, the other units' rounds and chains.
            self.assertEqual(processor["checks"], sum(processor["checks_by_check"].values()), processor)
            # Stretch by stretch in turn: the kinds' counts on a processor
            # differ by the turn it was left in, and one more where a
            # stretch ended elsewhere than it began.
            self.assertGreater(min(counts), 0, processor)
            self.assertLessEqual(max(counts) - min(counts), 2, processor)

    def test_what_the_kinds_cannot_be_is_refused_with_status_2(self):
        # (arguments, the line on standard error)
        # The kinds of lanes as one list, then every other check --help lists.
        others = [name for name in listed_checks() if name not in KINDS]
        takes = ("vecload: --kinds takes a comma-separated list of float, double, int32 and int64, %s, or all, not "
                 % ", ".join(others))
        cases = [(["--kinds", "quad"], takes + '"quad"'),
                 (["--kinds=float,"], takes + '"float,"'),
                 (["--kinds", ""], takes + '""'),
                 (["--kinds", "Float"], takes + '"Float"'),
                 (["--kinds", "float", "--kinds", "int32", "2"], "vecload: --kinds may be given once")]
        # A share: a percentage above 0 and at most 100, given a check that
        # takes its turns by one; the shares with the rows' own add to 100 %
        # at most.
        malformed = ("vecload: --kinds takes a check's share of each worker's time as a percentage above 0 and at "
                     "most 100 (crypto=40%, scalar=12.5%), not ")
        cases += [(["--kinds", "scalar=" + share], malformed + '"scalar=%s"' % share)
                  for share in ("0%", "40", "100.5%", "1.125%", "%", "")]
        cases += [(["--kinds", "scalar=20%,float=50%"], 'vecload: --kinds "float=50%": float is a kind of lanes, which '
                   "take what the other checks leave of each worker's time, and takes no share"),
                  (["--kinds", "coherence=20%"], 'vecload: --kinds "coherence=20%": coherence takes its turns in the '
                   "window every period opens for all workers at once, 10 % of their working time, and takes no "
                   "share"),
                  (["--kinds", "all=10%"], 'vecload: --kinds "all=10%": all takes no share; give each check its own '
                   "(crypto=40%)"),
                  (["--kinds", "copy,scalar=60%"], "vecload: --kinds asks for shares that add to 110 % of each "
                   "worker's time, past 100 %: copy 50 %, scalar 60 %"),
                  (["--kinds", "scalar=60.25%,fpu=40%"], "vecload: --kinds asks for shares that add to 100.25 % of "
                   "each worker's time, past 100 %: scalar 60.25 %, fpu 40 %")]
        # The check between processors needs them told, and two workers.
        if SYSTEM_COUNT:
            cases.append((["--kinds", "coherence", "2"], "vecload: --kinds coherence needs the processors vecload may "
                          "use, which this system does not tell"))
        else:
            cases.append((["--kinds", "float,coherence", "1"], "vecload: --kinds coherence shares lines between "
                          "workers: it needs two or more, or --each"))
        for args, line in cases:
            with self.subTest(args=args):
                status, out, err = finish(args)
                self.assertEqual(2, status, err)
                self.assertEqual("", out, "nothing is started, not even the first line")
                self.assertEqual(line + EOL, err)


    def test_the_shares_asked_are_in_the_record_asked_and_measured(self):
        folder = tempfile.mkdtemp(prefix="vecload-shares-")
        self.addCleanup(shutil.rmtree, folder, True)
        # The checks of the other units that every build has, at shares asked
        # and at a row's own, one worker; the lanes take the rest.
        for kinds, asked in (("scalar=20%,convert=10%", {"scalar": 0.2, "convert": 0.1}),
                             ("fpu,scalar=12.5%", {"scalar": 0.125, "fpu": 0.05})):
            with self.subTest(kinds=kinds):
                path = os.path.join(folder, "shares.json")
                run = self.start(["--kinds", kinds, "--for", "3", "--record", record_path(path), "1"], 1)
                self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 10))
                run.stop()
                record, _ = read_record(path)
                shares = record["shares"]
                self.assertEqual([name for name in ("scalar", "fpu", "convert") if name in asked],
                                 [share["check"] for share in shares], "in the checks' order")
                for share in shares:
                    self.assertEqual(asked[share["check"]], share["asked"], share)
                    # The loop holds each check to its share of the turns'
                    # time; a turn's own length and its last one are the slack.
                    self.assertAlmostEqual(share["asked"], share["measured"], delta=0.05, msg=share)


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

    def test_a_kind_the_unit_lacks_is_refused_or_taken_by_a_narrower_unit(self):
        # Sandy Bridge: AVX without AVX2, so its integers run on SSE alone.
        prefix = [emulated_x86()[0], "-cpu", "SandyBridge,-pcid,-x2apic,-tsc-deadline"]
        self.assertEqual(["sse", "avx"], runnable_units(prefix))
        status, out, err = finish(["--full=avx", "--kinds", "double,int32", "2"], prefix)
        self.assertEqual((2, ""), (status, out), err)
        self.assertEqual("vecload: avx cannot run int32 here: it needs AVX2; this machine runs float, double, int32 "
                         "and int64 on sse; float and double on avx" + EOL, without_emulator_warnings(err))
        for kinds, title in (("double,int32", "SSE"), ("double", "AVX")):
            with self.subTest(kinds=kinds):
                run = self.start(["--kinds", kinds, "1"], 1, extra_prefix=prefix)
                self.expect_lines(run, 1)
                filling = KINDS_FILLING.fullmatch(run.read_line())
                self.assertTrue(filling, "the third line lists the kinds")
                self.assertEqual(title, filling.group(1))
                self.assertEqual(-signal.SIGINT, run.stop())
                self.assertEqual("", without_emulator_warnings(run.stderr))


if __name__ == "__main__":
    run_tests()
