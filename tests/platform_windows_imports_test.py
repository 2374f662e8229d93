#!/usr/bin/env python3
"""The Windows executable must run from a bare copy of the one file: it may
import the system's KERNEL32.dll and msvcrt.dll and nothing else.
Usage: platform_windows_imports_test.py OBJDUMP EXE"""
import re
import subprocess
import sys
import unittest

OBJDUMP, EXE = sys.argv[1], sys.argv[2]


class windows_imports(unittest.TestCase):
    def test_only_kernel32_and_msvcrt(self):
        headers = subprocess.run([OBJDUMP, "-p", EXE], check=True, capture_output=True, text=True).stdout
        imported = sorted(re.findall(r"DLL Name: (\S+)", headers))
        self.assertEqual(["KERNEL32.dll", "msvcrt.dll"], imported)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
