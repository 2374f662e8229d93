#!/usr/bin/env python3
"""The Windows executable as it lies on disk: it must run from a bare copy of
the one file, so it may import the system's own KERNEL32.dll, ADVAPI32.dll
(the registry, for the processor's name) and msvcrt.dll and nothing else, and it is large-address-aware, so that a 32-bit build has 4 GiB
of address space under 64-bit Windows instead of 2.
Usage: windows_executable_test.py OBJDUMP EXE"""
import re
import struct
import subprocess
import sys
import unittest

OBJDUMP, EXE = sys.argv[1], sys.argv[2]
LARGE_ADDRESS_AWARE = 0x0020


class windows_executable(unittest.TestCase):
    def test_only_the_systems_own_libraries(self):
        headers = subprocess.run([OBJDUMP, "-p", EXE], check=True, capture_output=True, text=True).stdout
        imported = sorted(re.findall(r"DLL Name: (\S+)", headers))
        self.assertEqual(["ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll"], imported)

    def test_large_address_aware(self):
        with open(EXE, "rb") as f:
            image = f.read(4096)
        # The PE signature's offset is at 0x3c; the COFF header follows it,
        # with its Characteristics 18 bytes in.
        (pe,) = struct.unpack_from("<I", image, 0x3C)
        self.assertEqual(b"PE\0\0", image[pe:pe + 4])
        (characteristics,) = struct.unpack_from("<H", image, pe + 4 + 18)
        self.assertTrue(characteristics & LARGE_ADDRESS_AWARE, "Characteristics: %#x" % characteristics)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
