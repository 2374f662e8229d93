#!/usr/bin/env python3
"""The container image of deploy/Dockerfile under a real engine, podman: it
builds from the project's root, sizes itself by the container's CPU limit or
CPU set, stops at once on podman stop and on SIGINT, and the DaemonSet's pod
template, played as a Pod, reports the processors of its limits.cpu and,
with its textfile folder laid out as Debian's node exporter lays it out
(root's, 0755), writes its metrics there for a real node exporter, started
as Debian's user, to serve.

The Job's pod template, played the same way with a short --for, ends by
itself with status 0, and with 3 where the fault helper (FAULT_HELPER, the
tests' flip_lane_bit) flips a bit in one of its workers; the last line of its
log is the run's record, which says the same.

Usage: deploy_container_test.py PROJECT_DIR STATIC_BINARY WORK_DIR [FAULT_HELPER]

Podman runs as root with a storage of its own in WORK_DIR, and everything it
made there is removed afterwards.
"""
import hashlib
import json
import math
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

# The black-box tests' module for watching processes from outside.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from monitoring import NODE_EXPORTER, fetch, start_node_exporter  # noqa: E402
from process_watch import hold_processors, process_tree, survivors, thread_count  # noqa: E402

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "record.schema.json")

PROJECT, BINARY, WORK = (os.path.abspath(path) for path in sys.argv[1:4])
FAULT_HELPER = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
IMAGE = "localhost/vecload-test-%d:latest" % os.getpid()
AVAILABLE = sorted(os.sched_getaffinity(0))
# These machines have no CAP_SYS_RESOURCE, so no hard limit may be raised;
# containers are made with cgroupfs and runc, and with no network.
CONTAINERS_CONF = """[containers]
default_ulimits = ["nofile=4096:4096", "nproc=4096:4096"]
[engine]
cgroup_manager = "cgroupfs"
runtime = "runc"
events_logger = "none"
"""


def cpus_of(quantity):
    """A Kubernetes CPU quantity ("2", "1.5", "500m") in CPUs."""
    return float(quantity[:-1]) / 1000 if quantity.endswith("m") else float(quantity)


def unusable():
    """Why podman cannot be used here, or None."""
    if not shutil.which("podman"):
        return "podman is not installed (script/bootstrap installs it)"
    if os.geteuid() != 0:
        return "podman runs here as root only, with cgroupfs"
    if os.path.realpath(BINARY) != os.path.realpath(os.path.join(PROJECT, "build", "static", "vecload")):
        return "deploy/Dockerfile takes build/static/vecload, and this build is elsewhere"
    return None


# Podman refuses a run root of more than 50 characters, and its sockets
# there have a length limit too: it gets a short folder of its own, named
# after the build's, wherever the checkout lies, so that a run that was
# killed left its containers where the next run finds and ends them.
RUN_ROOT = "/tmp/vl-%s" % hashlib.sha1(WORK.encode()).hexdigest()[:12]


def remove_everything():
    """Ends and removes every pod, container and image of this storage."""
    podman("pod", "rm", "--all", "--force", check=False)
    podman("rm", "--all", "--force", check=False)
    podman("rmi", "--all", "--force", check=False)


def podman(*args, check=True, timeout=120, errors=False):
    """Podman's standard output; with `errors`, its standard error instead
    (where `podman logs` puts the container's)."""
    command = ["podman", "--root", os.path.join(WORK, "root"), "--runroot", RUN_ROOT,
               "--storage-driver", "vfs", *args]
    environment = dict(os.environ, CONTAINERS_CONF=os.path.join(WORK, "containers.conf"))
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout,
                          env=environment)
    if check and done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), done.returncode, done.stderr))
    return (done.stderr if errors else done.stdout).strip()


@unittest.skipIf(unusable(), unusable())
class container(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.path.isdir(WORK) and os.path.isdir(RUN_ROOT):
            remove_everything()
        cls.addClassCleanup(shutil.rmtree, RUN_ROOT, ignore_errors=True)
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        os.makedirs(RUN_ROOT, exist_ok=True)
        with open(os.path.join(WORK, "containers.conf"), "w") as f:
            f.write(CONTAINERS_CONF)
        podman("build", "-q", "-t", IMAGE, "-f", os.path.join(PROJECT, "deploy", "Dockerfile"), PROJECT)

    @classmethod
    def tearDownClass(cls):
        remove_everything()
        shutil.rmtree(WORK, ignore_errors=True)

    def setUp(self):
        self.started = []
        # Never while a test of another preset has a processor offline.
        self.enterContext(hold_processors(alone=False))

    def tearDown(self):
        self.watch_containers()
        podman("pod", "rm", "--all", "--force", check=False)
        podman("rm", "--all", "--force", check=False)
        # Nothing of the engine or the program may stay behind: every
        # container's monitor (conmon) and the processes below it.
        self.assertEqual([], survivors(self.started, timeout=10), "processes left behind")

    def watch_containers(self):
        """Notes the processes of every container of this storage, so that
        tearDown can check they are gone."""
        for container in podman("ps", "--all", "--quiet").split():
            pids = podman("inspect", "--format", "{{.State.ConmonPid}} {{.State.Pid}}", container, check=False)
            for pid in pids.split():
                if int(pid) > 0:
                    self.started += [p for p in process_tree(int(pid)) if p not in self.started]

    def run_container(self, *options):
        container = podman("run", "--detach", "--network", "none", *options, IMAGE)
        self.watch_containers()
        return container

    def expect_running(self, container, cores):
        """Both lines, with `cores` processors and as many workers, and that
        many threads in the container's process."""
        deadline = time.monotonic() + 30
        while podman("logs", container).count("\n") < 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual("%d cores detected\nMunching with %d threads, press Ctrl-C to stop" % (cores, cores),
                         podman("logs", container))
        pid = int(podman("inspect", "--format", "{{.State.Pid}}", container))
        self.assertEqual(cores, thread_count(pid))
        self.watch_containers()

    def test_count_follows_cpu_limit_and_cpu_set(self):
        # Each smaller than the machine, so that neither can be the mask's size by chance.
        if len(AVAILABLE) < 2:
            self.skipTest("needs at least 2 processors")
        limit = 2 if len(AVAILABLE) > 2 else 1
        cpu_set = AVAILABLE[:min(3, len(AVAILABLE) - 1)]
        for options, cores in ((["--cpus", str(limit)], limit),
                               (["--cpuset-cpus", ",".join(map(str, cpu_set))], len(cpu_set)),
                               (["--cpus", "0.5"], 1)):
            with self.subTest(options=options):
                container = self.run_container(*options)
                self.expect_running(container, cores)
                podman("rm", "--force", container)

    def test_stop_and_interrupt_end_it_at_once(self):
        # podman stop sends SIGTERM and waits 10 s before it kills.
        for stop, status in ((["stop", "--time", "10"], 143), (["kill", "--signal", "INT"], 130)):
            with self.subTest(stop=stop[0]):
                container = self.run_container("--cpus", "1")
                self.expect_running(container, 1)
                started = time.monotonic()
                podman(*stop, container)
                self.assertEqual(str(status), podman("wait", container, timeout=20))
                self.assertLess(time.monotonic() - started, 2.5, "it did not end at once")
                podman("rm", container)

    def pod_of(self, manifest, suffix=""):
        """A manifest's pod template, as it stands, as a Pod of its own, for
        this machine and this image: its container, and the Pod."""
        with open(os.path.join(PROJECT, "deploy", manifest)) as f:
            controller = next(d for d in yaml.safe_load_all(f) if d)
        pod = dict(controller["spec"]["template"], apiVersion="v1", kind="Pod")
        pod["metadata"] = dict(pod["metadata"], name="vecload-test-%d%s" % (os.getpid(), suffix))
        body = pod["spec"]
        body.pop("nodeSelector", None)  # one machine, no node labels
        body.pop("nodeName", None)
        (container,) = body["containers"]
        container["image"] = IMAGE
        return container, pod

    def play(self, pod):
        with tempfile.NamedTemporaryFile("w", suffix=".yaml", dir=WORK) as f:
            yaml.safe_dump(pod, f)
            f.flush()
            podman("kube", "play", "--network", "none", f.name)

    def test_job_pod_ends_with_its_status(self):
        # (what is done to it, the status it must end with, what its last line says)
        cases = [(None, 0, "no wrong result")]
        if FAULT_HELPER and os.path.exists(FAULT_HELPER):
            cases.append(("a bit flipped", 3, r"1 failed, on processor \d+"))
        for fault, status, summed in cases:
            with self.subTest(fault=fault):
                container, pod = self.pod_of("vecload-job.yaml", "-%d" % status)
                # The Job's own command line, with a short length.
                self.assertEqual(["--for", "1h", "--record", "-"], container["args"])
                container["args"] = ["--for", "4s", "--record", "-"]
                container["resources"]["limits"]["cpu"] = container["resources"]["requests"]["cpu"] = "1"
                self.play(pod)
                name = "%s-%s" % (pod["metadata"]["name"], container["name"])
                self.expect_running(name, 1)
                if fault:
                    pid = int(podman("inspect", "--format", "{{.State.Pid}}", name))
                    done = subprocess.run([FAULT_HELPER, str(pid), "1", "7"], capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual(str(status), podman("wait", name, timeout=60))
                lines = podman("logs", name, errors=True).splitlines()
                self.assertTrue(lines, "nothing on standard error")
                self.assertRegex(lines[-1], r"^vecload: ran 0:00:0[45] with 1 worker: \d+ checks, .*" + summed)
                record = json.loads(podman("logs", name).splitlines()[-1])
                # The record holds to the schema that the project publishes for it.
                import jsonschema
                with open(SCHEMA) as f:
                    jsonschema.validate(record, json.load(f))
                self.assertEqual((status, "failed" if fault else "passed", 1),
                                 (record["exit_status"], record["verdict"], record["workers"]))
                self.assertEqual(1 if fault else 0, sum(p["failed_checks"] for p in record["processors"]))
                podman("pod", "rm", "--force", pod["metadata"]["name"])

    def test_daemonset_pod_reports_its_cpu_limit(self):
        container, pod = self.pod_of("vecload-daemonset.yaml")
        # The limit must lie below the machine's processors to show in the
        # count; where the manifest's does not, half a CPU gives 1.
        if cpus_of(container["resources"]["limits"]["cpu"]) >= len(AVAILABLE):
            for resources in container["resources"].values():
                resources["cpu"] = "500m"
        limit = cpus_of(container["resources"]["limits"]["cpu"])
        self.assertLess(limit, len(AVAILABLE))
        # The node's textfile folder as Debian's node exporter leaves it,
        # root's and 0755, in a node's tree of this test's own.
        textfile = tempfile.mkdtemp(prefix="node-", dir=WORK)
        for part in ("", "var", "lib", "prometheus", "node-exporter"):
            textfile = os.path.join(textfile, part)
            os.makedirs(textfile, exist_ok=True)
            os.chown(textfile, 0, 0)
            os.chmod(textfile, 0o755)
        (volume,) = pod["spec"]["volumes"]
        self.assertEqual("/var/lib/prometheus/node-exporter", volume["hostPath"]["path"])
        volume["hostPath"]["path"] = textfile
        self.play(pod)
        name = "%s-%s" % (pod["metadata"]["name"], container["name"])
        self.expect_running(name, math.ceil(limit))
        # Written at the start and every five seconds, whole, where the node
        # exporter reads it.
        path = os.path.join(textfile, "vecload.prom")
        deadline, text = time.monotonic() + 30, ""
        while time.monotonic() < deadline and "vecload_checks_total{" not in text:
            if podman("inspect", "--format", "{{.State.Running}}", name) != "true":
                self.fail("the pod's container ended: %s" % podman("logs", name, errors=True))
            time.sleep(0.2)
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
        self.assertRegex(text, r'(?m)^vecload_verdict\{processor="\d+"[^}]*,verdict="passed"\} 1$')
        # The folder is as it was, and the file is its owner's, for others to read.
        folder, written = os.stat(textfile), os.stat(path)
        self.assertEqual((0, 0, 0o755), (folder.st_uid, folder.st_gid, folder.st_mode & 0o7777))
        self.assertEqual((0, 0o644), (written.st_uid, written.st_mode & 0o7777))
        promtool = shutil.which("promtool")
        if promtool:
            done = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True, text=True,
                                  timeout=60)
            self.assertEqual((0, ""), (done.returncode, done.stdout + done.stderr))
        if NODE_EXPORTER:
            self.expect_served(textfile)

    def expect_served(self, textfile):
        """A node exporter on the folder, as the user that Debian's runs as
        (prometheus; or nobody), serves the pod's figures."""
        user = "prometheus" if user_exists("prometheus") else "nobody"
        exporter = start_node_exporter(self, textfile, tempfile.mkdtemp(prefix="exporter-", dir=WORK), user)
        served = fetch("http://%s/metrics" % exporter)
        self.assertRegex(served, r'(?m)^vecload_verdict\{core="\d+",package="\d+",processor="\d+",'
                                 r'verdict="passed"\} 1$')
        self.assertRegex(served, r"(?m)^vecload_running 1$")
        self.assertRegex(served, r"(?m)^node_textfile_scrape_error 0$")


def user_exists(name):
    try:
        pwd.getpwnam(name)
        return True
    except KeyError:
        return False

def interrupt(number, frame):
    raise KeyboardInterrupt


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, interrupt)
    try:
        unittest.main(argv=sys.argv[:1], verbosity=2)
    except KeyboardInterrupt:
        # Interrupted, as by Ctrl-C on ctest or its SIGTERM: the containers, which run apart
        # from this process, end with it all the same.
        if unusable() is None and os.path.isdir(WORK):
            remove_everything()
        raise
