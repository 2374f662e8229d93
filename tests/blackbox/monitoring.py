#!/usr/bin/env python3
"""The real monitoring that the tests set beside vecload: Debian's
prometheus-node-exporter and prometheus, each started by the test on the
loopback address, on a free port, with its log in a folder of the test's,
and ended by the test's cleanup, which kills the process it started and
nothing else."""
import json
import os
import pwd
import shutil
import socket
import subprocess
import time
import urllib.parse
import urllib.request

NODE_EXPORTER = shutil.which("prometheus-node-exporter")
PROMETHEUS = shutil.which("prometheus")
PROMTOOL = shutil.which("promtool")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as answer:
        return answer.read().decode()


def serve(test, name, command_of, path, folder, seconds=30):
    """Starts `command_of(port)` on a free port and waits until it answers
    `path` there: its address. Another process may take the port between
    its choice and the server's start; then the server ends, and another
    port is tried."""
    log = os.path.join(folder, name + ".log")
    for _ in range(5):
        port = free_port()
        with open(log, "w") as output:
            process = subprocess.Popen(command_of(port), stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT)
        test.addCleanup(process.wait)
        test.addCleanup(process.kill)
        address = "127.0.0.1:%d" % port
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and process.poll() is None:
            try:
                fetch("http://%s%s" % (address, path))
            except OSError:
                time.sleep(0.1)
                continue
            # It answered, and still runs: the port is its own.
            if process.poll() is None:
                return address
        with open(log) as f:
            said = f.read()
        if process.poll() is None or "address already in use" not in said:
            test.fail("%s did not answer on %s within %d s: %s" % (name, address, seconds, said[-2000:]))
    test.fail("%s found no free port" % name)


def start_node_exporter(test, textfile, folder, user=None):
    """A node exporter with the textfile collector alone, on `textfile`;
    as `user` (a name), where given. Its address."""
    prefix = []
    if user:
        entry = pwd.getpwnam(user)
        prefix = ["setpriv", "--reuid", str(entry.pw_uid), "--regid", str(entry.pw_gid), "--clear-groups"]
    return serve(test, "node-exporter",
                 lambda port: [*prefix, NODE_EXPORTER, "--web.listen-address=127.0.0.1:%d" % port,
                               "--collector.disable-defaults", "--collector.textfile",
                               "--collector.textfile.directory=" + textfile], "/metrics", folder)


def start_prometheus(test, targets, rules, folder):
    """A Prometheus server that scrapes `targets` and evaluates `rules` every
    second, with its configuration and storage in `folder`. Its address."""
    config = os.path.join(folder, "prometheus.yml")
    with open(config, "w") as f:
        json.dump({"global": {"scrape_interval": "1s", "scrape_timeout": "1s", "evaluation_interval": "1s"},
                   "rule_files": [os.path.abspath(rules)],
                   "scrape_configs": [{"job_name": "node", "static_configs": [{"targets": targets}]}]}, f)
    return serve(test, "prometheus",
                 lambda port: [PROMETHEUS, "--config.file=" + config,
                               "--storage.tsdb.path=" + os.path.join(folder, "data"),
                               "--web.listen-address=127.0.0.1:%d" % port], "/-/ready", folder, seconds=60)


def ask(address, api, **query):
    """The data of an answer of Prometheus' HTTP API."""
    url = "http://%s/api/v1/%s" % (address, api)
    if query:
        url += "?" + urllib.parse.urlencode(query)
    answer = json.loads(fetch(url))
    if answer.get("status") != "success":
        raise AssertionError("%s: %s" % (url, answer))
    return answer["data"]
