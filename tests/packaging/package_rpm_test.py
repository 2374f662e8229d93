#!/usr/bin/env python3
"""The RPM package of a build: its name, rpmlint, its files and requirements,
and the package really installed (into a private root as root, unpacked with
rpm2cpio otherwise) with the black-box suite run on the installed binary.

Usage: package_rpm_test.py BUILD_DIR SOURCE_DIR VERSION PYTHON BLACKBOX_TEST [--static]
"""
import argparse
import glob
import gzip
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

parser = argparse.ArgumentParser()
for name in ("build", "source", "version", "python", "blackbox"):
    parser.add_argument(name)
parser.add_argument("--static", action="store_true")
OPTIONS = parser.parse_args()

FILES = ["/usr/bin/vecload", "/usr/share/doc/vecload", "/usr/share/doc/vecload/changelog.gz",
         "/usr/share/doc/vecload/copyright", "/usr/share/man/man1/vecload.1.gz"]
# What rpmlint may say, and why that is accepted.
ACCEPTED = {
    "E: no-signature": "signing is the publisher's step, with the publisher's key",
    "W: no-url-tag": "the project has no home page address to give yet",
    # rpmlint 2.4 records a manual page's section instead of its name, so it
    # says this of every binary; the page itself is checked below.
    "W: no-manual-page-for-binary": "a false report of Debian's rpmlint 2.4",
}
if OPTIONS.static:
    ACCEPTED["E: statically-linked-binary"] = "a static binary is what this package is for"


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def sonames(text):
    """The shared libraries named in rpm requirements, e.g. libc.so.6()(64bit)."""
    return {match.group(1) for match in re.finditer(r"^(\S+\.so[.\d]*)\(", text, re.M)}


class rpm_package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("rpmbuild", "rpm", "rpmlint", "rpm2cpio", "cpio") if not shutil.which(tool)]
        if missing:
            raise unittest.SkipTest("not installed (script/bootstrap installs them): " + " ".join(missing))
        cls.work = tempfile.mkdtemp()
        run("cpack", "--config", os.path.join(OPTIONS.build, "CPackConfig.cmake"), "-G", "RPM",
            "-B", os.path.join(cls.work, "out"))
        (cls.package,) = glob.glob(os.path.join(cls.work, "out", "*.rpm"))
        print("package:", os.path.basename(cls.package), file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_name(self):
        self.assertEqual("vecload-%s-1.%s.rpm" % (OPTIONS.version, platform.machine()),
                         os.path.basename(self.package))

    def test_rpmlint_finds_nothing_but_what_is_accepted(self):
        done = subprocess.run(["rpmlint", "-c", os.path.join(OPTIONS.source, "packaging", "rpm", "rpmlint.toml"),
                               self.package], capture_output=True, text=True)
        self.assertIn("1 packages and 0 specfiles checked", done.stdout, done.stdout + done.stderr)
        reports = re.findall(r"^vecload\.\w+: ([EW]: \S+)", done.stdout, re.M)
        self.assertIn("E: no-signature", reports, "rpmlint did not check the package:\n" + done.stdout)
        self.assertEqual([], [r for r in reports if r not in ACCEPTED], done.stdout)

    def test_header(self):
        query = "%{NAME}|%{VERSION}|%{RELEASE}|%{LICENSE}|%{SUMMARY}"
        self.assertEqual("vecload|%s|1|MIT|Keep processors busy with packed vector arithmetic" % OPTIONS.version,
                         run("rpm", "-qp", "--queryformat", query, self.package))
        self.assertIn("packed single-precision", run("rpm", "-qp", "--queryformat", "%{DESCRIPTION}", self.package))
        self.assertEqual(["/usr/share/doc/vecload/copyright"], run("rpm", "-qp", "--licensefiles",
                                                                  self.package).split())

    def test_files(self):
        self.assertEqual(FILES, run("rpm", "-qlp", self.package).split())

    def test_requires_exactly_the_libraries_the_binary_uses(self):
        required = sonames(run("rpm", "-qp", "--requires", self.package))
        unpacked = os.path.join(self.work, "unpacked")
        os.makedirs(unpacked)
        run("sh", "-c", 'rpm2cpio "$0" | cpio -idm --quiet', self.package, cwd=unpacked)
        dynamic = run("readelf", "-d", os.path.join(unpacked, "usr/bin/vecload"))
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic))
        self.assertEqual(needed, required)
        if OPTIONS.static:
            self.assertEqual(set(), required)
        else:
            # vecload is written to need the C library alone, no C++ runtime.
            self.assertEqual({"libc.so.6"}, required)

    def test_installed_package_runs(self):
        root = os.path.join(self.work, "root")
        if os.geteuid() == 0:
            run("rpm", "--root", root, "--initdb")
            run("rpm", "--root", root, "-i", "--nodeps", self.package)
            self.assertEqual("vecload-%s-1.%s" % (OPTIONS.version, platform.machine()),
                             run("rpm", "--root", root, "-q", "vecload").strip())
            # Every installed file as the package says it should be.
            run("rpm", "--root", root, "-V", "--nodeps", "vecload")
        else:
            os.makedirs(root)
            run("sh", "-c", 'rpm2cpio "$0" | cpio -idm --quiet', self.package, cwd=root)
        with gzip.open(os.path.join(root, "usr/share/man/man1/vecload.1.gz"), "rt") as f, \
                open(os.path.join(OPTIONS.source, "man", "vecload.1")) as shipped:
            self.assertEqual(shipped.read(), f.read())
        with open(os.path.join(root, "usr/share/doc/vecload/copyright")) as f, \
                open(os.path.join(OPTIONS.source, "packaging", "debian", "copyright")) as shipped:
            self.assertEqual(shipped.read(), f.read())
        # --version must say the package's own version.
        version = run("rpm", "-qp", "--queryformat", "%{VERSION}", self.package)
        # They end with this test, however it ends, and take their vecload with them.
        done = subprocess.run(["setpriv", "--pdeathsig", "TERM", OPTIONS.python, OPTIONS.blackbox,
                               os.path.join(root, "usr/bin/vecload"), "--version=" + version],
                              capture_output=True, text=True)
        self.assertEqual(0, done.returncode, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
