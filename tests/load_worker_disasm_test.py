#!/usr/bin/env python3
"""Checks in the built binary that the worker's loop is really there.

The loop must be exactly the chain A, B (additions), C, D (multiplications) on
one vector register and the jump back: no call, no store, nothing folded away.
Usage: load_worker_disasm_test.py OBJDUMP BINARY [--sse-only] [--unoptimised]

--unoptimised: a debug build keeps X on its stack frame around the loop (the
loop itself is the same), so only the loop is checked there.
"""
import re
import subprocess
import sys
import unittest

OBJDUMP, BINARY = sys.argv[1], sys.argv[2]
SSE_ONLY = "--sse-only" in sys.argv[3:]
UNOPTIMISED = "--unoptimised" in sys.argv[3:]

# Per instruction set: the chain's mnemonics in order, and the mnemonics of a
# backward jump.
X86 = {"chain": ["addps", "addps", "mulps", "mulps"], "jumps": {"jmp"}}
ARM = {"chain": ["fadd", "fadd", "fmul", "fmul"], "jumps": {"b"}}


def disassemble():
    out = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", BINARY],
                         check=True, capture_output=True, text=True).stdout
    # ELF names it munch_sse; 32-bit Windows decorates C names with "_".
    match = re.search(r"^[0-9a-f]+ <_?munch_sse>:\n(.*?)(?:\n\n|\Z)", out, re.S | re.M)
    if not match:
        raise AssertionError("no munch_sse in " + BINARY)
    code = []
    for line in match.group(1).splitlines():
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m:
            code.append((int(m.group(1), 16), m.group(2), m.group(3).split("//")[0].split("#")[0].strip()))
    return code


def is_store(mnemonic, operands):
    if mnemonic.startswith(("st", "push")):
        return True
    # AT&T: the destination is last, and memory operands have parentheses.
    parts = operands.rsplit(",", 1)
    return len(parts) == 2 and "(" in parts[1] and not mnemonic.startswith(("j", "cmp", "test"))


def destination(operands, arm):
    if arm:
        return operands.split(",")[0].strip()
    return operands.rsplit(",", 1)[-1].strip()


class worker_loop(unittest.TestCase):
    def setUp(self):
        self.code = disassemble()
        self.arm = any(m in ("fadd", "fmul") for _, m, _ in self.code)
        self.isa = ARM if self.arm else X86

    def backward_jumps(self):
        for index, (address, mnemonic, operands) in enumerate(self.code):
            target = re.match(r"([0-9a-f]+)", operands)
            if mnemonic in self.isa["jumps"] and target and int(target.group(1), 16) <= address:
                yield index, int(target.group(1), 16)

    def test_loop_is_the_chain_and_the_jump_back(self):
        jumps = list(self.backward_jumps())
        self.assertEqual(1, len(jumps), "expected one backward jump, the loop's")
        jump_index, target = jumps[0]
        start = next(i for i, (address, _, _) in enumerate(self.code) if address == target)
        body = self.code[start:jump_index]
        self.assertEqual(self.isa["chain"], [m for _, m, _ in body], "loop body: %s" % body)
        registers = {destination(operands, self.arm) for _, _, operands in body}
        self.assertEqual(1, len(registers), "the chain must run on one register: %s" % body)
        if self.arm:
            # fadd vX.4s, vA.4s, vX.4s: the accumulator is a source of every step.
            for _, _, operands in body:
                target, *sources = [part.strip() for part in operands.split(",")]
                self.assertTrue(target.endswith(".4s"), operands)
                self.assertIn(target, sources, operands)

    @unittest.skipIf(UNOPTIMISED, "an unoptimised build stores X around the loop")
    def test_no_call_and_no_store(self):
        for address, mnemonic, operands in self.code:
            where = "%x: %s %s" % (address, mnemonic, operands)
            self.assertFalse(is_store(mnemonic, operands), where)
            if mnemonic in ("call", "calll", "bl", "blr"):
                # 32-bit x86 position-independent code finds its constants
                # through this helper, once, before the loop.
                self.assertIn("<__x86.get_pc_thunk.", operands, where)

    @unittest.skipUnless(SSE_ONLY, "only the 32-bit build is limited to SSE")
    def test_needs_sse_only(self):
        sse = {"movaps", "movups", "addps", "mulps", "xorps", "movss", "movlps", "movhps", "movhlps", "movlhps"}
        for address, mnemonic, operands in self.code:
            if "%xmm" in operands:
                self.assertIn(mnemonic, sse, "%x: %s %s is not SSE" % (address, mnemonic, operands))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
