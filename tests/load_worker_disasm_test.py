#!/usr/bin/env python3
"""Checks in the built binary that the worker's loop is really there.

The hot loop must be exactly the chain A, B (additions), C, D
(multiplications) on one vector register, the loop's count and the jump back:
no call, no store, nothing folded away. It must run a power of two of passes,
and X must then be compared with the value due, before the stretch starts
again.
Usage: load_worker_disasm_test.py OBJDUMP BINARY [--sse-only]
"""
import re
import subprocess
import sys
import unittest

OBJDUMP, BINARY = sys.argv[1], sys.argv[2]
SSE_ONLY = "--sse-only" in sys.argv[3:]

# Per instruction set: the chain's mnemonics in order, the loop's count, the
# check's compare, the calls, and how to tell a backward jump.
X86 = {"chain": ["addps", "addps", "mulps", "mulps"], "count": {"dec", "sub"}, "compare": {"cmpneqps"},
       "calls": {"call", "calll"}}
ARM = {"chain": ["fadd", "fadd", "fmul", "fmul"], "count": {"subs"}, "compare": {"fcmeq"},
       "calls": {"bl", "blr"}}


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
            # Without objdump's comments ("# 5200 <add_a>", "// #32768"); an
            # ARM immediate's "#" has no blank after it.
            operands = re.sub(r"\s*(//|#\s).*", "", m.group(3)).strip()
            code.append((int(m.group(1), 16), m.group(2), operands))
    return code


def is_jump(mnemonic, arm):
    if arm:
        return mnemonic in ("b", "cbz", "cbnz") or mnemonic.startswith("b.")
    return mnemonic.startswith("j")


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


def register_of(operand):
    """A vector register without its arrangement: v3.4s and v3.16b are v3."""
    return operand.strip().split(".")[0].lstrip("%")


def immediate(operands):
    m = re.search(r"[$#](0x[0-9a-f]+|\d+)", operands)
    return int(m.group(1), 0) if m else None


class worker_loop(unittest.TestCase):
    def setUp(self):
        self.code = disassemble()
        self.arm = any(m in ("fadd", "fmul") for _, m, _ in self.code)
        self.isa = ARM if self.arm else X86
        self.index_of = {address: index for index, (address, _, _) in enumerate(self.code)}

    def backward_jumps(self):
        """(index of the jump, index of its target) for every jump back."""
        for index, (address, mnemonic, operands) in enumerate(self.code):
            target = re.search(r"([0-9a-f]+)", operands.split(",")[-1])
            if is_jump(mnemonic, self.arm) and target and int(target.group(1), 16) <= address:
                yield index, self.index_of[int(target.group(1), 16)]

    def hot_loop(self):
        """The innermost loop that holds the chain: (first index, jump index)."""
        loops = [(start, jump) for jump, start in self.backward_jumps()
                 if self.isa["chain"][0] in [m for _, m, _ in self.code[start:jump]]]
        self.assertTrue(loops, "no loop holds the chain")
        return min(loops, key=lambda loop: loop[1] - loop[0])

    def test_hot_loop_is_the_chain_and_its_count(self):
        start, jump = self.hot_loop()
        body = self.code[start:jump]
        mnemonics = [m for _, m, _ in body]
        self.assertEqual(self.isa["chain"], mnemonics[:4], "loop body: %s" % body)
        self.assertEqual(5, len(body), "nothing but the chain and the count: %s" % body)
        self.assertIn(mnemonics[4], self.isa["count"], "loop body: %s" % body)
        self.assertNotEqual(self.code[jump][1], "jmp" if not self.arm else "b", "the loop must end")
        registers = {destination(operands, self.arm) for _, _, operands in body[:4]}
        self.assertEqual(1, len(registers), "the chain must run on one register: %s" % body)
        if self.arm:
            # fadd vX.4s, vA.4s, vX.4s: the accumulator is a source of every step.
            for _, _, operands in body[:4]:
                target, *sources = [part.strip() for part in operands.split(",")]
                self.assertTrue(target.endswith(".4s"), operands)
                self.assertIn(target, sources, operands)

    def test_a_power_of_two_of_passes_then_the_check(self):
        start, jump = self.hot_loop()
        counter = destination(self.code[jump - 1][2], self.arm)
        # The count is set just before the loop: the passes between two checks.
        _, mnemonic, operands = self.code[start - 1]
        self.assertEqual((mnemonic, destination(operands, self.arm)), ("mov", counter), self.code[start - 1])
        passes = immediate(operands)
        self.assertTrue(passes and passes & (passes - 1) == 0, "%s passes is not a power of two" % passes)
        # Right after the loop, X is compared, and the code goes back to a
        # new stretch when it matches.
        x = register_of(destination(self.code[start][2], self.arm))
        after = self.code[jump + 1:jump + 8]
        compares = [(m, o) for _, m, o in after if m in self.isa["compare"]]
        self.assertEqual(1, len(compares), "no compare after the loop: %s" % after)
        if self.arm:
            self.assertIn(x, [register_of(part) for part in compares[0][1].split(",")[1:]], compares)
        else:
            # movaps X, T; cmpneqps due, T
            copied = [o for _, m, o in after if m == "movaps" and register_of(o.split(",")[0]) == x]
            self.assertTrue(copied and destination(copied[0], False) == destination(compares[0][1], False), after)
        self.assertTrue(any(target < start and index > jump for index, target in self.backward_jumps()),
                        "no way back to the next stretch after the check")

    def test_no_call_and_no_store_in_the_stretch(self):
        start, jump = self.hot_loop()
        # From the loads of X and the constants to the check's compare.
        first = start - 1
        while first > 0 and self.code[first - 1][1] in ("movaps", "ldr", "add", "adrp"):
            first -= 1
        last = next(i for i in range(jump, len(self.code)) if self.code[i][1] in self.isa["compare"])
        for address, mnemonic, operands in self.code[first:last + 1]:
            where = "%x: %s %s" % (address, mnemonic, operands)
            self.assertFalse(is_store(mnemonic, operands), where)
            self.assertNotIn(mnemonic, self.isa["calls"], where)

    @unittest.skipUnless(SSE_ONLY, "only the 32-bit build is limited to SSE")
    def test_needs_sse_only(self):
        sse = {"movaps", "movups", "addps", "mulps", "xorps", "movss", "movlps", "movhps", "movhlps", "movlhps",
               "cmpneqps", "movmskps"}
        for address, mnemonic, operands in self.code:
            if "%xmm" in operands:
                self.assertIn(mnemonic, sse, "%x: %s %s is not SSE" % (address, mnemonic, operands))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
