#!/usr/bin/env python3
"""The include check of script/lint, on small trees of its own: an include
up the table of rooms, and two modules that include each other, are named
by file and line; a tree that keeps the order passes.

Usage: check_includes_test.py CHECK_INCLUDES
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.abspath(sys.argv.pop(1))
DESIGN = """# Design
| order | room | what |
|---|---|---|
| 1 | `top` | above |
| 2 | `low` | below |
"""


def check(files):
    """Runs the check on a tree of `files` (path: text): its status and output."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in {"docs/design.md": DESIGN, **files}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        done = subprocess.run([CHECK, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


class check_includes(unittest.TestCase):
    def test_cases(self):
        # (files, status, what the output names)
        cases = [
            ({"src/top/a.cpp": '#include "low/b.h"\n#include "top/a.h"\n', "src/low/b.h": "#pragma once\n",
              "src/top/a.h": "#pragma once\n"}, 0, []),
            ({"src/top/a.h": "", "src/low/b.cpp": '// b\n#include "top/a.h"\n'}, 1,
             ['src/low/b.cpp:2: includes "top/a.h": top/ is above low/']),
            ({"src/low/b.h": '#include "low/c.h"\n', "src/low/c.cpp": '#include "low/b.h"\n'}, 1,
             ["and src/low/c include each other"]),
            ({"src/side/d.h": ""}, 1, ["src/side/d.h:1: its room side/ is not in docs/design.md's table"]),
            ({"src/top/a.cpp": '#include "nowhere/e.h"\n'}, 1, ['src/top/a.cpp:1: includes "nowhere/e.h", of no room']),
        ]
        for files, status, named in cases:
            with self.subTest(files=sorted(files)):
                got, out = check(files)
                self.assertEqual(status, got, out)
                for text in named:
                    self.assertIn(text, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
