#!/usr/bin/env python3
"""What every test runs through: nothing that a test starts outlives it, when
the test ends by itself, when the ctest above it is killed, or on Ctrl-C;
a test that cleans up on SIGTERM gets to; its status is passed on; a quiet
test runs with the builder's session stopped, and it goes on after.

Usage: run_contained_test.py RUN_CONTAINED
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

RUN_CONTAINED = os.path.abspath(sys.argv.pop(1))
# A test that leaves a child, a grandchild in a session of its own, and one
# that ignores SIGTERM, all of them asleep, each named by `marker`.
LEAVER = ("sleep {m} & setsid sh -c 'sleep {m}' & sh -c 'trap \"\" TERM; sleep {m}' & "
          "echo started >{ready}; wait")

# A program that prints the states of the processes of a session (R
# running, S asleep, T stopped), sorted.
STATES = """import os
states = []
for name in os.listdir("/proc"):
    try:
        with open("/proc/%%s/stat" %% name) as f:
            stat = f.read()
    except OSError:
        continue
    fields = stat[stat.rfind(")") + 2:].split()
    if int(fields[3]) == %d:
        states.append(fields[0])
print("".join(sorted(states)))"""


def running(marker):
    """The processes whose command line holds `marker`."""
    found = []
    for name in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                if marker.encode() in f.read():
                    found.append(int(name))
        except OSError:
            continue
    return found


class run_contained(unittest.TestCase):
    def setUp(self):
        # The files the tests' scripts leave, in a folder that goes with them.
        self.folder = tempfile.mkdtemp(prefix="contained-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self, script, parent=False):
        """run_contained.py on `script`, started as ctest would, or below a
        stand-in for ctest that can be killed (`parent`)."""
        self.marker = "%d.%d" % (3000 + os.getpid() % 1000, time.monotonic_ns() % 100000)
        self.ready = os.path.join(self.folder, "ready")
        if os.path.exists(self.ready):
            os.unlink(self.ready)
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in running(self.marker)])
        command = [sys.executable, RUN_CONTAINED, "sh", "-c", script.format(m=self.marker, ready=self.ready)]
        if parent:
            # ctest's stand-in: it starts the wrapper and waits on it.
            command = [sys.executable, "-c", "import subprocess, sys; subprocess.run(sys.argv[1:])", *command]
        return subprocess.Popen(command, start_new_session=True)

    def wait_ready(self):
        deadline = time.monotonic() + 30
        while not os.path.exists(self.ready) and time.monotonic() < deadline:
            time.sleep(0.05)
        os.unlink(self.ready)
        self.assertGreaterEqual(len(running(self.marker)), 3, "the test's processes started")

    def expect_none_left(self, within=10):
        deadline = time.monotonic() + within
        while running(self.marker) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([], running(self.marker))

    def test_nothing_outlives_the_test_however_it_ends(self):
        # Ended by itself, leaving its processes: they go too, and its status
        # is passed on.
        run = self.start("(%s) >/dev/null & sleep 1; exit 7" % LEAVER.replace("; wait", ""))
        self.assertEqual(7, run.wait(timeout=60))
        self.expect_none_left()

        # ctest killed outright: the wrapper learns it from the system.
        run = self.start(LEAVER, parent=True)
        self.wait_ready()
        os.kill(run.pid, signal.SIGKILL)
        run.wait(timeout=10)
        self.expect_none_left()

        # Ctrl-C at a terminal: SIGINT to the whole foreground group.
        run = self.start(LEAVER, parent=True)
        self.wait_ready()
        os.killpg(run.pid, signal.SIGINT)
        run.wait(timeout=30)
        self.expect_none_left()

    def test_a_test_cleans_up_on_sigterm(self):
        done = os.path.join(self.folder, "done")
        run = self.start("trap 'echo cleaned >%s; exit 1' TERM; sleep {m} & sleep {m} & sleep {m} & "
                         "echo >{ready}; wait" % done, parent=True)
        self.wait_ready()
        os.kill(run.pid, signal.SIGTERM)
        run.wait(timeout=30)
        self.expect_none_left()
        with open(done) as f:
            self.assertEqual("cleaned\n", f.read())

    def test_a_quiet_test_runs_with_the_builder_stopped(self):
        # A builder in a session of its own, two processes deep, and a test
        # that reads their states while it runs.
        session = os.path.join(self.folder, "session")
        builder = subprocess.Popen(["sh", "-c", "echo $$ >%s; sh -c 'while :; do :; done' & wait" % session],
                                   start_new_session=True)
        self.addCleanup(builder.wait)
        self.addCleanup(lambda: os.killpg(builder.pid, signal.SIGKILL))
        deadline = time.monotonic() + 30
        while (not os.path.exists(session) or len(self.session_states(builder.pid)) < 2) and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        read_states = STATES % builder.pid
        for quiet, during in (("1", "TT"), ("", "RS")):
            with self.subTest(quiet=quiet):
                environment = dict(os.environ, VECLOAD_QUIET=quiet, VECLOAD_BUILDER_SESSION=session)
                done = subprocess.run([sys.executable, RUN_CONTAINED, sys.executable, "-c", read_states],
                                      env=environment, capture_output=True, text=True, timeout=60)
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual(during, done.stdout.strip())
                # Continued after it.
                self.assertNotIn("T", self.session_states(builder.pid))

    def session_states(self, session):
        return subprocess.run([sys.executable, "-c", STATES % session], capture_output=True, text=True,
                              timeout=60).stdout.strip()


if __name__ == "__main__":
    unittest.main(verbosity=2)
