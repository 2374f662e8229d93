#!/usr/bin/env python3
"""Black-box tests of vecload. --metrics: the run's figures in the Prometheus text format, replaced whole every
few seconds and at the end, held to the real promtool and read by a real prometheus-node-exporter started here on
the loopback address with its textfile collector on the file's folder.

Usage: metrics_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from monitoring import NODE_EXPORTER, PROMTOOL, fetch, start_node_exporter
from vecload_run import AVAILABLE, STARTUP_SECONDS, SYSTEM_COUNT, WINDOWS, blackbox, record_path, run_tests


@unittest.skipIf(not PROMTOOL, "promtool (Debian's prometheus) is not installed")
class metrics(blackbox):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vecload-metrics-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.path = os.path.join(self.folder, "vecload.prom")

    def read_file(self):
        with open(self.path) as f:
            return f.read()

    def expect_valid(self, text):
        """promtool finds nothing to say of it: the format holds, and so do its rules for names and help."""
        done = subprocess.run([PROMTOOL, "check", "metrics"], input=text, capture_output=True, text=True, timeout=60)
        self.assertEqual((0, ""), (done.returncode, done.stdout + done.stderr), text)

    def wait_for(self, pattern, seconds):
        """The file's text once it holds `pattern`."""
        deadline = time.monotonic() + seconds
        text = ""
        while time.monotonic() < deadline:
            if os.path.exists(self.path):
                text = self.read_file()
                if re.search(pattern, text, re.M):
                    return text
            time.sleep(0.1)
        self.fail("no %r in the metrics within %s s: %s" % (pattern, seconds, text))

    def test_the_figures_while_it_runs_and_once_it_has_ended(self):
        cpu = AVAILABLE[0]
        run = self.start(["--for", "7", "--metrics", record_path(self.path), "1"], 1)
        self.expect_lines(run, 1)
        # Written at the start and every five seconds: while it runs, the
        # processor's checks mount and its verdict is passed.
        text = self.wait_for(r"^vecload_run_checks_total [1-9]", 6)
        self.assertIn("vecload_running 1\n", text)
        labels = r'\{processor="%d"[^}]*\}' % cpu
        # Each processor's, where the system tells them.
        if not SYSTEM_COUNT:
            self.assertRegex(text, r"(?m)^vecload_checks_total%s [1-9]" % labels)
            self.assertRegex(text, r'(?m)^vecload_verdict\{processor="%d"[^}]*,verdict="passed"\} 1$' % cpu)
        self.expect_valid(text)
        if NODE_EXPORTER and not WINDOWS:
            self.expect_served(cpu)
        self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 7))
        run.stop()
        text = self.read_file()
        self.assertIn("vecload_running 0\n", text)
        self.assertRegex(text, r"(?m)^vecload_run_seconds [67]\.\d{3}$")
        self.assertRegex(text, r'(?m)^vecload_info\{version="[^"]+",seed="0x[0-9a-f]{16}"\} 1$')
        self.assertRegex(text, r"(?m)^vecload_run_failed_checks_total 0$")
        if not SYSTEM_COUNT:
            self.assertRegex(text, r"(?m)^vecload_failed_checks_total%s 0$" % labels)
        self.expect_valid(text)
        # Nothing is left beside it: the collector reads only what ends in .prom.
        self.assertEqual(["vecload.prom"], os.listdir(self.folder))

    def expect_served(self, cpu):
        """A node exporter of its own, on the loopback address, with the textfile collector alone on the
        file's folder: its /metrics serves vecload's series, and the collector read the file without error."""
        logs = tempfile.mkdtemp(prefix="vecload-exporter-")
        self.addCleanup(shutil.rmtree, logs, True)
        served = fetch("http://%s/metrics" % start_node_exporter(self, self.folder, logs))
        self.assertRegex(served, r"(?m)^vecload_run_checks_total \d")
        if not SYSTEM_COUNT:
            self.assertRegex(served,
                             r'(?m)^vecload_checks_total\{core="\d+",package="\d+",processor="%d"\} \d' % cpu)
        self.assertRegex(served, r"(?m)^vecload_running 1$")
        self.assertRegex(served, r"(?m)^node_textfile_scrape_error 0$")

    def test_each_processor_counts_every_check_by_its_name(self):
        """Each processor's checks by check are the run's checks, one series each, and sum to its checks, in the
        last figures as in the record of the same run."""
        cpus = min(2, len(AVAILABLE))
        record = os.path.join(self.folder, "run.json")
        for kinds in ("float", "float,int64,copy"):
            with self.subTest(kinds=kinds):
                run = self.start(["--for", "2", "--kinds", kinds, "--metrics", record_path(self.path),
                                  "--record", record_path(record), str(cpus)], cpus)
                self.assertEqual(0, run.process.wait(timeout=STARTUP_SECONDS + 2))
                run.stop()
                text = self.read_file()
                self.expect_valid(text)
                if SYSTEM_COUNT:
                    self.assertNotIn("vecload_checks_by_check_total{", text)
                    continue
                totals = {m.group(1): int(m.group(2)) for m in
                          re.finditer(r'(?m)^vecload_checks_total\{processor="(\d+)"[^}]*\} (\d+)$', text)}
                by_check = {}
                for m in re.finditer(r'(?m)^vecload_checks_by_check_total\{processor="(\d+)"[^}]*,check="(\w+)"\} (\d+)$',
                                     text):
                    by_check.setdefault(m.group(1), {})[m.group(2)] = int(m.group(3))
                self.assertEqual(sorted(totals), sorted(by_check), text)
                with open(record) as f:
                    processors = {str(p["processor"]): p for p in json.loads(f.read())["processors"]}
                for processor, counts in by_check.items():
                    self.assertEqual(kinds.split(","), list(counts), text)
                    self.assertEqual(totals[processor], sum(counts.values()), text)
                    # The record and the last figures are of one reading.
                    self.assertEqual(counts, processors[processor]["checks_by_check"])
                    self.assertEqual(totals[processor], processors[processor]["checks"])

    def test_a_stop_writes_the_last_figures(self):
        run = self.start(["--metrics", record_path(self.path), "1"], 1)
        self.expect_lines(run, 1)
        self.wait_for(r"^vecload_running 1$", 6)
        run.stop(signal.SIGINT)
        text = self.read_file()
        self.assertIn("vecload_running 0\n", text)
        self.expect_valid(text)

    def test_a_file_that_cannot_be_written_is_refused_before_the_run(self):
        missing = os.path.join(self.folder, "no such folder", "vecload.prom")
        run = self.start(["--metrics", record_path(missing), "1"], 1)
        self.assertEqual(2, run.process.wait(timeout=STARTUP_SECONDS))
        run.stop()
        self.assertRegex(run.stderr, r'^vecload: --metrics cannot write "[^"]+": its folder is missing \(.+\)\r?\n$')
        self.assertFalse(os.path.exists(os.path.dirname(missing)))


if __name__ == "__main__":
    run_tests()
