#!/usr/bin/env python3
"""CPack makes a ZIP archive that holds the Windows executable alone.
Usage: package_windows_test.py BUILD_DIR"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = sys.argv[1]


class windows_archive(unittest.TestCase):
    def test_archive_holds_the_executable(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "ZIP", "-B", out],
                           check=True, stdout=subprocess.DEVNULL)
            (archive,) = glob.glob(os.path.join(out, "vecload-*-win*.zip"))
            with zipfile.ZipFile(archive) as z:
                self.assertEqual(["vecload.exe"], [n for n in z.namelist() if not n.endswith("/")])
                with open(os.path.join(BUILD, "vecload.exe"), "rb") as built:
                    # Stripped by CPack, so smaller, but the same program.
                    self.assertLessEqual(z.getinfo("vecload.exe").file_size, len(built.read()))
                self.assertEqual(b"MZ", z.read("vecload.exe")[:2])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
