#!/usr/bin/env python3
"""The Kubernetes manifests parse: the DaemonSet leaves the worker count to
its CPU limit, and the Job screens one node for a set time and reports the
pod's status.
Usage: deploy_manifest_test.py DAEMONSET JOB"""
import re
import sys
import unittest

import yaml

DAEMONSET, JOB = sys.argv[1], sys.argv[2]


def load(path):
    with open(path) as f:
        return [d for d in yaml.safe_load_all(f) if d]


def seconds_of(duration):
    """What vecload's --for takes: a number with s, m or h, or none."""
    match = re.fullmatch(r"(\d+)([smh]?)", duration)
    return int(match.group(1)) * {"": 1, "s": 1, "m": 60, "h": 3600}[match.group(2)] if match else None


class manifests(unittest.TestCase):
    def test_daemonset_count_follows_cpu_limit(self):
        documents = load(DAEMONSET)
        self.assertEqual(["DaemonSet"], [d["kind"] for d in documents])
        body = documents[0]["spec"]
        self.assertEqual(body["selector"]["matchLabels"], body["template"]["metadata"]["labels"])
        (container,) = body["template"]["spec"]["containers"]
        resources = container["resources"]
        self.assertEqual(resources["requests"]["cpu"], resources["limits"]["cpu"])
        # vecload sizes itself by the limit; a count here would have to be kept equal to it.
        self.assertNotIn("args", container)

    def test_job_screens_one_node_for_a_set_time(self):
        documents = load(JOB)
        self.assertEqual(["Job"], [d["kind"] for d in documents])
        job = documents[0]
        body = job["spec"]
        pod = body["template"]["spec"]
        # The pod's status is the Job's: no retry, no restart.
        self.assertEqual(0, body["backoffLimit"])
        self.assertEqual("Never", pod["restartPolicy"])
        self.assertEqual("NODE", pod["nodeName"])
        self.assertIn("NODE", job["metadata"]["name"])
        (container,) = pod["containers"]
        args = container["args"]
        self.assertEqual("--for", args[0])
        duration = seconds_of(args[1])
        self.assertEqual(3600, duration)
        self.assertGreater(body["activeDeadlineSeconds"], duration)
        # No count: the limit sets it, as in the DaemonSet.
        self.assertEqual(2, len(args))
        resources = container["resources"]
        self.assertEqual(resources["requests"]["cpu"], resources["limits"]["cpu"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
