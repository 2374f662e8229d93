#!/usr/bin/env python3
"""Black-box test of vecload's metrics under the alert rules it ships
(deploy/vecload-alerts.yaml), in a real chain: a real Prometheus server,
evaluating them every second, scrapes a real node exporter whose textfile
collector reads a real vecload's --metrics file, both started here on the
loopback address. A bit flipped in the worker's register fires the alert of
that processor, and of no other; once vecload is killed, its file, which
says it runs, is alerted as stale when it is a minute old (the test ages
it), and as gone when it is removed.

Usage: alerts_test.py BINARY [options of vecload_run.py] [unittest options]
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from datetime import datetime

from monitoring import NODE_EXPORTER, PROMETHEUS, ask, start_node_exporter, start_prometheus
from vecload_run import (AVAILABLE, OPTIONS, SYSTEM_COUNT, blackbox, record_path, run_tests,
                         why_no_faults)

RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "deploy", "vecload-alerts.yaml")
# The file is written every five seconds, scraped and evaluated every one.
SECONDS = 30


def why_not():
    if not PROMETHEUS or not NODE_EXPORTER:
        return "prometheus and prometheus-node-exporter (Debian's) are not installed"
    if SYSTEM_COUNT:
        return "the plain POSIX build tells no processors, so no processor's verdict"
    return why_no_faults()


@unittest.skipIf(why_not(), why_not())
class alerts(blackbox):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vecload-alerts-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.textfile = os.path.join(self.folder, "textfile")
        os.mkdir(self.textfile)
        self.path = os.path.join(self.textfile, "vecload.prom")

    def firing(self, name):
        """The labels of every alert of `name` that fires."""
        return [a["labels"] for a in ask(self.prometheus, "alerts")["alerts"]
                if a["labels"]["alertname"] == name and a["state"] == "firing"]

    def wait_for(self, what, seconds=SECONDS):
        """`what()` once it is true, polled."""
        deadline = time.monotonic() + seconds
        while True:
            found = what()
            if found or time.monotonic() > deadline:
                return found
            time.sleep(0.2)

    def rules(self):
        (group,) = [g for g in ask(self.prometheus, "rules")["groups"] if g["name"] == "vecload"]
        return group

    def evaluated_since(self, moment):
        """The group's rules were evaluated after `moment` (a time.time())."""
        stamp = re.sub(r"\.(\d{6})\d*", r".\1", self.rules()["lastEvaluation"].replace("Z", "+00:00"))
        return datetime.fromisoformat(stamp).timestamp() > moment

    def test_a_failed_processor_a_killed_run_and_a_removed_file_are_alerted(self):
        cpu = AVAILABLE[0]
        run = self.start(["--metrics", record_path(self.path), "1"], 1)
        self.expect_lines(run, 1)
        self.expect_workers(run, 1, 1)
        exporter = start_node_exporter(self, self.textfile, self.folder)
        self.prometheus = start_prometheus(self, [exporter], RULES, self.folder)

        # The chain works: the processor's passed verdict reaches Prometheus,
        # and the rules, evaluated over it, fire nothing.
        passed = 'vecload_verdict{verdict="passed",processor="%d"} == 1' % cpu
        self.assertTrue(self.wait_for(lambda: ask(self.prometheus, "query", query=passed)["result"]),
                        "no passed verdict of processor %d in Prometheus within %d s" % (cpu, SECONDS))
        seen = time.time()
        self.assertTrue(self.wait_for(lambda: self.evaluated_since(seen)), "the rules were not evaluated")
        self.assertEqual({"ok"}, {rule["health"] for rule in self.rules()["rules"]}, self.rules())
        self.assertEqual([], ask(self.prometheus, "alerts")["alerts"])

        done = subprocess.run([OPTIONS.fault_helper, str(run.process.pid), "1", "4"], capture_output=True, text=True,
                              timeout=60)
        if done.returncode == 3:
            self.skipTest("ptrace is not allowed here: " + done.stderr.strip())
        self.assertEqual(0, done.returncode, done.stderr)
        failed = self.wait_for(lambda: self.firing("VecloadProcessorFailed"))
        self.assertEqual(1, len(failed), "one processor's alert within %d s: %s" % (SECONDS, failed))
        with open(self.path) as f:
            labels = re.search(r'(?m)^vecload_failed_checks_total\{processor="%d",package="(\d+)",core="(\d+)"\} 1$'
                               % cpu, f.read())
        self.assertTrue(labels, "the file does not count the failed check")
        self.assertEqual({"alertname": "VecloadProcessorFailed", "severity": "critical", "instance": exporter,
                          "job": "node", "processor": str(cpu), "package": labels.group(1),
                          "core": labels.group(2), "verdict": "failed"}, failed[0])

        # Killed, its file still says it runs; aged a minute and more, it is stale.
        run.stop(signal.SIGKILL)
        with open(self.path) as f:
            self.assertIn("\nvecload_running 1\n", f.read())
        self.assertEqual([], self.firing("VecloadMetricsStale"))
        old = time.time() - 90
        os.utime(self.path, (old, old))
        stale = self.wait_for(lambda: self.firing("VecloadMetricsStale"))
        self.assertEqual([{"alertname": "VecloadMetricsStale", "severity": "warning", "instance": exporter,
                           "job": "node", "file": self.path}], stale)

        # Removed, it is gone; the processor's alert holds all the same.
        os.remove(self.path)
        gone = self.wait_for(lambda: self.firing("VecloadMetricsGone"))
        self.assertEqual([{"alertname": "VecloadMetricsGone", "severity": "warning", "instance": exporter,
                           "job": "node"}], gone)
        self.assertTrue(self.wait_for(lambda: not self.firing("VecloadMetricsStale")), "a gone file is still stale")
        self.assertEqual(failed, self.firing("VecloadProcessorFailed"))


if __name__ == "__main__":
    run_tests()
