#!/usr/bin/env python3
"""The Kubernetes manifests parse: the DaemonSet leaves the worker count to
its CPU limit and writes its metrics into the node's textfile folder as
that folder's owner with no capability, the Job screens one node for a set
time and reports the pod's status, and the autoscaling example's load lies
above its autoscaler's target.
Usage: deploy_manifest_test.py DAEMONSET JOB AUTOSCALE"""
import re
import sys
import unittest

import yaml

DAEMONSET, JOB, AUTOSCALE = sys.argv[1], sys.argv[2], sys.argv[3]


def load(path):
    with open(path) as f:
        return [d for d in yaml.safe_load_all(f) if d]


def cpus_of(quantity):
    """A Kubernetes CPU quantity: whole or decimal CPUs, or millicores."""
    match = re.fullmatch(r"(\d+(?:\.\d+)?)(m?)", str(quantity))
    return float(match.group(1)) / (1000 if match.group(2) else 1)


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
        self.assertEqual(["--metrics", "/textfile/vecload.prom"], container["args"])
        # The metrics go into the node exporter's textfile folder on the node.
        (mount,) = container["volumeMounts"]
        self.assertEqual("/textfile", mount["mountPath"])
        (volume,) = body["template"]["spec"]["volumes"]
        self.assertEqual((mount["name"], "/var/lib/prometheus/node-exporter"), (volume["name"], volume["hostPath"]["path"]))
        # That folder is root's, 0755: the pod writes there as its owner,
        # user 0, with every capability dropped and nothing to gain more.
        self.assertEqual({"runAsNonRoot": False, "runAsUser": 0, "runAsGroup": 0, "allowPrivilegeEscalation": False,
                          "readOnlyRootFilesystem": True, "capabilities": {"drop": ["ALL"]}},
                         container["securityContext"])
        self.assertNotIn("securityContext", body["template"]["spec"])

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
        # The record as the last line of the log, for a fleet to collect;
        # no count: the limit sets it, as in the DaemonSet.
        self.assertEqual(["--record", "-"], args[2:])
        resources = container["resources"]
        self.assertEqual(resources["requests"]["cpu"], resources["limits"]["cpu"])

    def test_autoscaled_load_lies_above_the_target(self):
        documents = load(AUTOSCALE)
        self.assertEqual(["Deployment", "HorizontalPodAutoscaler"], [d["kind"] for d in documents])
        deployment, autoscaler = documents
        body = deployment["spec"]
        self.assertEqual(body["selector"]["matchLabels"], body["template"]["metadata"]["labels"])
        target = autoscaler["spec"]["scaleTargetRef"]
        self.assertEqual(("Deployment", deployment["metadata"]["name"]), (target["kind"], target["name"]))
        (metric,) = autoscaler["spec"]["metrics"]
        self.assertEqual("cpu", metric["resource"]["name"])
        utilization = metric["resource"]["target"]["averageUtilization"]
        (container,) = body["template"]["spec"]["containers"]
        # Millicores, which the autoscaler compares with the request: a share
        # of the limit would not say what it measures.
        self.assertEqual("--load", container["args"][0])
        self.assertRegex(container["args"][1], r"^\d+m$")
        self.assertEqual(2, len(container["args"]))
        asked, resources = cpus_of(container["args"][1]), container["resources"]
        request, limit = cpus_of(resources["requests"]["cpu"]), cpus_of(resources["limits"]["cpu"])
        self.assertGreater(100 * asked / request, utilization, "the load must lie above the target to scale up")
        # More than the limit would be refused.
        self.assertLessEqual(asked, limit)
        self.assertLess(autoscaler["spec"]["minReplicas"], autoscaler["spec"]["maxReplicas"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
