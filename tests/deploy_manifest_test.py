#!/usr/bin/env python3
"""The Kubernetes manifest parses, and leaves the worker count to its CPU limit.
Usage: deploy_manifest_test.py MANIFEST"""
import sys
import unittest

import yaml

MANIFEST = sys.argv[1]


class daemonset(unittest.TestCase):
    def test_parses_and_count_follows_cpu_limit(self):
        with open(MANIFEST) as f:
            documents = [d for d in yaml.safe_load_all(f) if d]
        self.assertEqual(["DaemonSet"], [d["kind"] for d in documents])
        body = documents[0]["spec"]
        self.assertEqual(body["selector"]["matchLabels"], body["template"]["metadata"]["labels"])
        (container,) = body["template"]["spec"]["containers"]
        resources = container["resources"]
        self.assertEqual(resources["requests"]["cpu"], resources["limits"]["cpu"])
        # vecload sizes itself by the limit; a count here would have to be kept equal to it.
        self.assertNotIn("args", container)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
