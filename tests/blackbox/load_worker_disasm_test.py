#!/usr/bin/env python3
"""Checks in the built binary that the workers' loops are really there.

The default worker's hot loop must be exactly the chain A, B (additions), C,
D (multiplications) on one vector register, the loop's count and the jump
back: no call, no store, nothing folded away. Each full-unit stretch's hot
loop must be its unit's arithmetic alone on one accumulator register per
chain, every register but the constants' a chain, and the loop's count: its
only other instructions those that put a chain's product y * u, or on ARM a
constant read from memory, in the one register kept for that; its memory
operands the constants' only; no store, no call. Every stretch runs a power of two of passes and then
compares what its chains hold with the values due. No function of the
program uses an instruction newer than its unit outside that unit's file.
Usage: load_worker_disasm_test.py OBJDUMP BINARY LIBRARY [--sse-only] [--unoptimized]
LIBRARY is the static library of the program's own code, whose functions are
the ones checked for instruction sets.
"""
import re
import subprocess
import sys
import unittest

OBJDUMP, BINARY, LIBRARY = sys.argv[1], sys.argv[2], sys.argv[3]
SSE_ONLY = "--sse-only" in sys.argv[4:]
UNOPTIMIZED = "--unoptimized" in sys.argv[4:]
NM = re.sub(r"objdump$", "nm", OBJDUMP)

# Per instruction set: the default chain's mnemonics in order, the loop's
# count, the check's compare, the calls, and how to tell a backward jump.
X86 = {"chain": ["addps", "addps", "mulps", "mulps"], "count": {"dec", "sub"}, "compare": {"cmpneqps"},
       "calls": {"call", "calll"}}
ARM = {"chain": ["fadd", "fadd", "fmul", "fmul"], "count": {"subs"}, "compare": {"fcmeq"},
       "calls": {"bl", "blr"}}

# The full-unit stretches, by function: one pass of a chain, what may write
# the one register kept for a product, x << k or a loaded constant, the
# register kind, the check's compare of each chain with its value due, and
# how many registers of that kind the unit has in 64-bit code (32-bit x86
# has 8 of each); on ARM the lanes' arrangement.
def sse_like(prefix, registers, kind):
    """The added and integer shapes of SSE (prefix "") and AVX ("v")."""
    v = prefix
    return {
        "float": {"pass": [v + "mulps", v + "subps"], "temporary": {"movaps", "mulps"} if not v else {"vmulps"},
                  "kind": kind, "compare": v + "cmpneqps", "registers": registers},
        "double": {"pass": [v + "mulpd", v + "subpd"], "temporary": {"movapd", "mulpd"} if not v else {"vmulpd"},
                   "kind": kind, "compare": v + "cmpneqpd", "registers": registers},
        "int32": {"pass": [v + "paddd", v + "pmulld", v + "pmulld", v + "psubd"], "temporary": set(), "kind": kind,
                  "compare": v + "pxor", "registers": registers},
        "int64": {"pass": [v + "paddq", v + "paddq", v + "psubq", v + "psubq"],
                  "temporary": {"movdqa", "psllq"} if not v else {"vpsllq"}, "kind": kind, "compare": v + "pxor",
                  "registers": registers},
    }


def fused(t, kind, registers):
    return {"pass": ["vfmadd231p" + t, "vfnmadd231p" + t], "temporary": set(), "kind": kind,
            "compare": "vcmpneqp" + t, "registers": registers}


def wide(t):
    return {"pass": ["vfmadd231p" + t, "vaddp" + t, "vfnmadd231p" + t, "vsubp" + t], "temporary": set(),
            "kind": "zmm", "compare": "vcmpneqp" + t, "registers": 32}


def wide_integer(w):
    return {"pass": ["vpadd" + w, "vpmull" + w, "vpmull" + w, "vpsub" + w], "temporary": set(), "kind": "zmm",
            "compare": "vpcmpneq" + w, "registers": 32}


def neon(passes, temporary, compare, lanes):
    return {"pass": passes, "temporary": temporary, "kind": "v", "compare": compare, "registers": 32, "lanes": lanes}


FULL_UNITS = {}
for name, kinds in (("sse", sse_like("", 16, "xmm")), ("avx", sse_like("v", 16, "ymm"))):
    FULL_UNITS.update({name + "_" + kind: shape for kind, shape in kinds.items()})
FULL_UNITS.update({
    # The FMA unit's integers are the AVX unit's stretches.
    "fma_float": fused("s", "ymm", 16), "fma_double": fused("d", "ymm", 16),
    "avx512_float": wide("s"), "avx512_double": wide("d"),
    "avx512_int32": wide_integer("d"), "avx512_int64": wide_integer("q"),
    "neon_float": neon(["fmla", "fadd", "fmls", "fsub"], {"ldr"}, "fcmeq", ".4s"),
    "neon_double": neon(["fmla", "fadd", "fmls", "fsub"], {"ldr"}, "fcmeq", ".2d"),
    "neon_int32": neon(["add", "mul", "mul", "sub"], {"ldr"}, "cmeq", ".4s"),
    "neon_int64": neon(["add", "add", "sub", "sub"], {"ldr", "ushl"}, "cmeq", ".2d"),
})

# The stretches that need more than SSE, which run only where the processor
# says it has it: outside the SSE-only check.
BEYOND_SSE = {"run_full_sse_double", "run_full_sse_int32", "run_full_sse_int64", "copy_sse_aligned", "copy_sse_split",
              "copy_sse_streaming", "copy_sse_permute", "copy_sse_shuffle"}

# The ways of copying, by function: the instructions (mnemonic, the
# register kind it works on) that must all be in the way's loop, and what
# may follow the loop.
def moves(load, store, kind, make=None):
    wanted = [(load, kind), (store, kind)]
    return wanted + [(make, kind)] if make else wanted


COPY_WAYS = {
    "copy_sse_aligned": moves("movdqa", "movdqa", "xmm"),
    "copy_sse_split": moves("movdqu", "movdqu", "xmm"),
    "copy_sse_streaming": moves("movdqa", "movntdq", "xmm") + [("sfence", None)],
    "copy_sse_permute": moves("movdqa", "movdqa", "xmm", "pshufd"),
    "copy_sse_shuffle": moves("movdqa", "movdqa", "xmm", "pshufb"),
    "copy_string": [("rep movsb", None)],
    "copy_avx_aligned": moves("vmovdqa", "vmovdqa", "ymm"),
    "copy_avx_split": moves("vmovdqu", "vmovdqu", "ymm"),
    "copy_avx_streaming": moves("vmovdqa", "vmovntdq", "ymm") + [("sfence", None)],
    "copy_avx_permute": moves("vmovdqa", "vmovdqa", "ymm", "vpermd"),
    "copy_avx_shuffle": moves("vmovdqa", "vmovdqa", "ymm", "vpshufb"),
    "copy_avx_gather": [("vpgatherdd", "ymm"), ("vmovdqa", "ymm")],
    "copy_avx512_aligned": moves("vmovdqa64", "vmovdqa64", "zmm"),
    "copy_avx512_split": moves("vmovdqu64", "vmovdqu64", "zmm"),
    "copy_avx512_streaming": moves("vmovdqa64", "vmovntdq", "zmm") + [("sfence", None)],
    "copy_avx512_permute": moves("vmovdqa64", "vmovdqa64", "zmm", "vpermd"),
    "copy_avx512_shuffle": moves("vmovdqa64", "vmovdqa64", "zmm", "vpshufb"),
    "copy_avx512_gather": [("vpgatherdd", "zmm"), ("vmovdqa64", "zmm")],
    "copy_neon_aligned": [("ldp", "q"), ("stp", "q")],
    "copy_neon_split": [("ld1", "v"), ("st1", "v")],
    "copy_neon_streaming": [("ldnp", "q"), ("stnp", "q")],
    "copy_neon_shuffle": [("ld1", "v"), ("tbl", "v"), ("st1", "v")],
}

# The groups of instructions beside the vector units, by the functions that
# run them: the instructions each must hold (by their mnemonics' starts, as
# objdump writes them, "|" between forms that serve), not folded away by the
# compiler nor left to a call; "vaesenc %ymm" on a register of that kind.
# x86-64 only where a form has no 32-bit one.
X86_GROUPS = {
    ("run_plain_integer_round",): ["mul", "div", "rol", "shl", "shr", "bsr"],
    ("run_sets", "divide_wide", "run_wide_divide_round"): ["div", "adc"],
    ("run_bit_ops_round",): ["popcnt", "lzcnt", "tzcnt", "pdep", "pext", "mulx", "shlx"],
    ("add_two_chains", "run_carry_chains_round"): ["adcx", "adox"],
    ("run_plain_fpu_round",): ["divsd", "sqrtsd", "divss", "sqrtss"],
    ("run_fma_round", "run_fused_round"): ["vfmadd"],
    ("make_exact", "run_x87_round"): ["fdiv", "fsqrt", "fprem", "fscale"],
    ("compute_transcendentals", "make_transcendentals"): ["fsin", "fcos", "fsincos", "fptan", "fpatan", "f2xm1", "fyl2x", "fyl2xp1"],
    # A 32-bit processor converts 64-bit integers on the x87 unit.
    ("run_plain_convert_round",): ["cvtsi2sd|fild", "cvttsd2si|fistp", "cvtsi2ss", "cvttss2si", "cvtss2sd", "cvtsd2ss"],
    ("run_f16c_round", "run_half_round"): ["vcvtph2ps", "vcvtps2ph"],
    ("encrypt_chain",): ["aesenc", "aesenclast"],
    ("decrypt_chain",): ["aesdec", "aesdeclast", "aesimc"],
    ("run_pclmul_round", "run_carryless_round"): ["pclmul"],
    ("compress_blocks", "run_shani_round", "run_sha256_round"): ["sha256rnds2", "sha256msg1", "sha256msg2"],
    ("run_sse42_crc_round", "run_crc32_round"): ["crc32b", "crc32l"],
    ("run_bf16_round",): ["vcvtneps2bf16"],
    ("run_vaes_round",): ["vaesenc %zmm", "vaesenclast %zmm"],
    ("encrypt_blocks", "run_vaes256_round"): ["vaesenc %ymm", "vaesenclast %ymm"],
    ("decrypt_blocks", "run_vaes256_round"): ["vaesdec %ymm", "vaesdeclast %ymm"],
    ("run_vpclmul_round", "run_carryless_round"): ["vpclmul %ymm"],
}
ARM_GROUPS = {
    ("run_plain_integer_round",): ["mul", "umulh", "udiv", "ror", "lsl", "lsr", "clz"],
    ("run_plain_fpu_round",): ["fdiv", "fsqrt"],
    ("run_plain_convert_round",): ["scvtf", "fcvtzs", "fcvt"],
    ("run_fmadd_round", "run_fused_round"): ["fmadd"],
    ("run_fcvt_half_round", "run_half_round"): ["fcvtl", "fcvtn"],
    ("encrypt_chain",): ["aese", "aesmc"],
    ("decrypt_chain",): ["aesd", "aesimc"],
    ("run_pmull_round", "run_carryless_round"): ["pmull", "pmull2"],
    ("compress_blocks", "run_armv8_sha256_round", "run_sha256_round"): ["sha256h", "sha256h2", "sha256su0",
                                                                        "sha256su1"],
    ("run_crc32c_round", "run_crc32_round"): ["crc32cb", "crc32cw"],
}
GROUPS = X86_GROUPS
# The groups' functions whose instructions are their groups' own, beyond
# SSE, and the AVX encodings the F16C and FMA groups need.
GROUP_FUNCTIONS = {name for names in GROUPS for name in names} | {
    "make_product_error_case", "load_block", "widen_half_bits", "make_half_inputs", "load_double", "deposit", "extract", "multiply",
    "count_ones", "count_leading", "count_trailing", "name_wrong_results", "name_wrong_conversions", "name_wrong_bits"}
GROUPS_BEYOND = {name: {"avx", "fma"} for name in ("run_fma_round", "run_fused_round", "load_double")} | {
    name: {"avx"} for name in ("run_f16c_round", "run_half_round", "run_vpclmul_round", "run_carryless_round",
                               "encrypt_blocks", "decrypt_blocks", "run_vaes256_round", "load_lanes", "store_lanes",
                               "load_key", "make_lane_keys", "read_lanes_as")} | {
    name: {"avx", "avx512"} for name in ("run_bf16_round", "run_vaes_round")}

# What SSE (not SSE2) has for XMM registers.
SSE = {"movaps", "movups", "addps", "subps", "mulps", "xorps", "orps", "andps", "movss", "movlps", "movhps", "movhlps",
       "movlhps", "cmpneqps", "movmskps", "shufps", "unpcklps", "unpckhps", "ldmxcsr", "stmxcsr"}


def short_name(name):
    """A function's name without its namespace, template arguments, return
    type and parameters, and the "_" that 32-bit Windows puts before C
    names."""
    # A vector type's name holds parentheses of its own: "float __vector(4)".
    name = re.sub(r" __vector\(\d+\)", "", name.replace("(anonymous namespace)::", ""))
    while re.search(r"<[^<>]*>", name):
        name = re.sub(r"<[^<>]*>", "", name)
    return name.split("(")[0].split(" ")[-1].lstrip("_")


def disassemble():
    """Every function of the binary: its short name -> [(address, mnemonic, operands)]."""
    out = subprocess.run([OBJDUMP, "-d", "-C", "--no-show-raw-insn", BINARY],
                         check=True, capture_output=True, text=True).stdout
    functions, code = {}, None
    for line in out.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        # A local label that a 32-bit build keeps is part of its function.
        if header and not header.group(1).startswith(".L"):
            code = functions.setdefault(short_name(header.group(1)), [])
            continue
        m = re.match(r"\s*([0-9a-f]+):\s+(\S+)\s*(.*)", line)
        if m and code is not None:
            # Without objdump's comments ("# 5200 <add_a>", "// #32768"); an
            # ARM immediate's "#" has no blank after it.
            operands = re.sub(r"\s*(//|#\s).*", "", m.group(3)).strip()
            code.append((int(m.group(1), 16), m.group(2), operands))
    return functions


def own_functions():
    """The short names of the functions the program's own library defines."""
    out = subprocess.run([NM, "-C", "--defined-only", LIBRARY], check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ [TtWw] (.*)$", line)
        if m:
            names.add(short_name(m.group(1)))
    return names


FUNCTIONS = disassemble()
THIRTY_TWO_BIT = re.search(r"file format (elf32-i386|pei-i386)",
                           subprocess.run([OBJDUMP, "-f", BINARY], capture_output=True, text=True).stdout) is not None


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


def memory_base(operands, arm):
    """The base register of an operand's memory address, or None."""
    m = re.search(r"\[(\w+)" if arm else r"\((%\w+)\)", operands)
    return m.group(1) if m else None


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


def backward_jumps(code, arm):
    """(index of the jump, index of its target) for every jump back."""
    index_of = {address: index for index, (address, _, _) in enumerate(code)}
    for index, (address, mnemonic, operands) in enumerate(code):
        # The target's address, before objdump's <name+offset>, whose
        # parameters may have commas of their own.
        target = re.search(r"([0-9a-f]+)", re.sub(r"\s*<.*>$", "", operands).split(",")[-1])
        if is_jump(mnemonic, arm) and target and int(target.group(1), 16) <= address:
            yield index, index_of[int(target.group(1), 16)]


def find_hot_loop(test, code, arm, first_mnemonic):
    """The innermost loop that holds `first_mnemonic`: (first index, jump index)."""
    loops = [(start, jump) for jump, start in backward_jumps(code, arm)
             if first_mnemonic in [m for _, m, _ in code[start:jump]]]
    test.assertTrue(loops, "no loop holds %s" % first_mnemonic)
    return min(loops, key=lambda loop: loop[1] - loop[0])


def expect_power_of_two_count(test, code, start, jump, arm):
    """The count is set just before the loop: the passes between two checks."""
    counter = destination(code[jump - 1][2], arm)
    _, mnemonic, operands = code[start - 1]
    test.assertEqual((mnemonic, destination(operands, arm)), ("mov", counter), code[start - 1])
    passes = immediate(operands)
    test.assertTrue(passes and passes & (passes - 1) == 0, "%s passes is not a power of two" % passes)


class default_worker(unittest.TestCase):
    def setUp(self):
        names = [name for name in FUNCTIONS if name in ("run_default_sse", "run_default_neon")]
        if not names:
            raise AssertionError("no default stretch in " + BINARY)
        self.code = FUNCTIONS[names[0]]
        self.arm = names[0].endswith("neon")
        self.isa = ARM if self.arm else X86

    def hot_loop(self):
        return find_hot_loop(self, self.code, self.arm, self.isa["chain"][0])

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
        expect_power_of_two_count(self, self.code, start, jump, self.arm)
        # Right after the loop, X itself is compared with the value due.
        x = register_of(destination(self.code[start][2], self.arm))
        after = self.code[jump + 1:jump + 8]
        compares = [(m, o) for _, m, o in after if m in self.isa["compare"]]
        self.assertEqual(1, len(compares), "no compare after the loop: %s" % after)
        if self.arm:
            self.assertIn(x, [register_of(part) for part in compares[0][1].split(",")[1:]], compares)
        else:
            self.assertEqual(x, register_of(destination(compares[0][1], False)), compares)

    def test_no_call_and_no_store_up_to_the_check(self):
        start, jump = self.hot_loop()
        # From the loads of X and the constants (after whatever registers the
        # function saves, and a sanitizer's checks) to the compare; X is
        # stored for the report after the loop.
        first = next(i for i, (_, m, o) in enumerate(self.code)
                     if m in ("movaps", "ldr") and re.search(r"%xmm|\bq\d", o))
        last = next(i for i in range(jump, len(self.code)) if self.code[i][1] in self.isa["compare"])
        for index, (address, mnemonic, operands) in enumerate(self.code[first:last + 1], first):
            self.assertNotIn(mnemonic, self.isa["calls"], "%x: %s %s" % (address, mnemonic, operands))
            if index <= jump:
                self.assertFalse(is_store(mnemonic, operands), "%x: %s %s" % (address, mnemonic, operands))

    @unittest.skipUnless(SSE_ONLY, "only the 32-bit build is limited to SSE")
    def test_needs_sse_only(self):
        for address, mnemonic, operands in self.code:
            if "%xmm" in operands:
                self.assertIn(mnemonic, SSE, "%x: %s %s is not SSE" % (address, mnemonic, operands))


class full_units(unittest.TestCase):
    """Each full-unit stretch of the build."""

    def units(self):
        found = {unit: FUNCTIONS["run_full_" + unit] for unit in FULL_UNITS if "run_full_" + unit in FUNCTIONS}
        if not found and not any(name.startswith("run_generic") for name in FUNCTIONS):
            raise AssertionError("no full-unit stretch in " + BINARY)
        return found

    def test_hot_loop_is_the_units_arithmetic_on_every_register(self):
        for unit, code in self.units().items():
            with self.subTest(unit=unit):
                shape = FULL_UNITS[unit]
                arm = unit.startswith("neon")
                start, jump = find_hot_loop(self, code, arm, shape["pass"][0])
                body = code[start:jump]
                self.assertIn(body[-1][1], (ARM if arm else X86)["count"], body[-1])
                arithmetic = body[:-1]
                chains, temporaries, bases = {}, set(), set()
                for address, mnemonic, operands in arithmetic:
                    where = "%x: %s %s" % (address, mnemonic, operands)
                    self.assertIn(mnemonic, set(shape["pass"]) | shape["temporary"], where)
                    self.assertFalse(is_store(mnemonic, operands), "no store in the loop: " + where)
                    base = memory_base(operands, arm)
                    if base:
                        bases.add(base)
                    parts = [part.strip() for part in operands.split(",") if not memory_base(part, arm)]
                    if arm and mnemonic == "ldr":
                        # ldr q1, [x2, #64]: the register kept for loads.
                        temporaries.add("v" + parts[0][1:])
                        continue
                    registers = [register_of(part) for part in parts]
                    self.assertTrue(all(r.startswith(shape["kind"]) for r in registers), where)
                    if arm:
                        self.assertTrue(all(part.endswith(shape["lanes"]) for part in parts), where)
                    target = registers[0] if arm else registers[-1]
                    # An accumulator: the chain's register is a source too;
                    # or the one register kept for the product, from the
                    # constants.
                    # SSE's two-operand forms and the multiply-adds (x86's
                    # 231 forms, ARM's fmla and fmls: the destination is the
                    # addend) read their destination.
                    if arm:
                        reads_target = mnemonic in ("fmla", "fmls")
                    else:
                        reads_target = ("fmadd231" in mnemonic or "fnmadd231" in mnemonic or
                                        not mnemonic.startswith(("v", "mov")))
                    if reads_target:
                        sources = registers
                    else:
                        sources = registers[1:] if arm else registers[:-1]
                    if target not in sources or (mnemonic in shape["temporary"] and target in temporaries):
                        self.assertIn(mnemonic, shape["temporary"], where)
                        temporaries.add(target)
                        continue
                    chains.setdefault(target, []).append(mnemonic)
                self.assertLessEqual(len(temporaries), 1, temporaries)
                self.assertFalse(temporaries & set(chains), "a product's register is no chain")
                # Every memory operand reads the constants, through one register.
                self.assertLessEqual(len(bases), 1, bases)
                constants = {r for _, _, o in arithmetic for r in map(register_of, o.split(","))
                             if r.startswith(shape["kind"])} - set(chains)
                # Every chain runs the whole pass, in order, once a loop.
                for register, mnemonics in chains.items():
                    self.assertEqual(shape["pass"], mnemonics, register)
                # Every register of the unit is a chain but the constants'.
                registers = 8 if THIRTY_TWO_BIT else shape["registers"]
                self.assertEqual(registers, len(chains) + len(constants), "chains %s, constants %s"
                                 % (sorted(chains), sorted(constants)))
                self.assertLessEqual(len(constants), 3, constants)
                if not THIRTY_TWO_BIT:
                    # Latency 4 on two pipes at the least.
                    self.assertGreaterEqual(len(chains), 8)
                expect_power_of_two_count(self, code, start, jump, arm)
                # After the loop, one compare of each chain with its value due
                # (in memory on x86).
                compares = [o for _, m, o in code[jump + 1:]
                            if m == shape["compare"] and (arm or memory_base(o, False))]
                compared = {register_of(part) for o in compares for part in o.split(",")}
                self.assertEqual(len(chains), len(compares), compares)
                self.assertTrue(set(chains) <= compared, compares)
                # No call in the whole stretch, from its first load to its
                # last compare (a sanitizer may add its own around it).
                compare_at = [i for i, (_, m, _) in enumerate(code) if m == shape["compare"]]
                loads = [i for i, (_, m, _) in enumerate(code[:start])
                         if m.endswith(("movaps", "movups", "movapd", "movdqa", "movdqa64")) or m == "ldr"]
                for address, mnemonic, operands in code[min(loads, default=start):compare_at[-1] + 1]:
                    self.assertNotIn(mnemonic, (ARM if arm else X86)["calls"], "%x: %s" % (address, mnemonic))


def newest_register_kind(operands):
    for kind, pattern in (("avx512", r"%zmm|%k[0-7]"), ("avx", r"%ymm")):
        if re.search(pattern, operands):
            return kind
    return None


class instruction_sets(unittest.TestCase):
    """No instruction newer than a unit outside that unit's stretch."""

    def test_own_functions_use_their_units_instructions_only(self):
        if not any(name.startswith("run_full_") for name in FUNCTIONS) or "run_full_neon_float" in FUNCTIONS:
            self.skipTest("only x86 builds have units of different ages")
        # What each stretch may use beyond SSE.
        allowed = {}
        for kind in ("float", "double", "int32", "int64"):
            allowed.update({"run_full_avx_" + kind: {"avx"}, "run_full_fma_" + kind: {"avx", "fma"},
                            "run_full_avx512_" + kind: {"avx", "fma", "avx512"}})
        for way in ("aligned", "split", "streaming", "permute", "shuffle", "gather"):
            allowed.update({"copy_avx_" + way: {"avx"}, "copy_avx512_" + way: {"avx", "avx512"}})
        allowed.update(GROUPS_BEYOND)
        own = own_functions() | {"main"}
        checked = 0
        for name in sorted(own & set(FUNCTIONS)):
            checked += 1
            may = allowed.get(name, set())
            for address, mnemonic, operands in FUNCTIONS[name]:
                where = "%s %x: %s %s" % (name, address, mnemonic, operands)
                kind = newest_register_kind(operands)
                if kind:
                    self.assertIn(kind, may, where)
                if mnemonic.startswith("vfmadd"):
                    self.assertIn("fma", may, where)
                if "%xmm" in operands and mnemonic.startswith("v"):
                    self.assertIn("avx", may, where)
                if (SSE_ONLY and "%xmm" in operands and not mnemonic.startswith("v") and name not in BEYOND_SSE
                        and name not in GROUP_FUNCTIONS):
                    self.assertIn(mnemonic, SSE, "%s is not SSE" % where)
        self.assertIn("run_full_sse_float", own, "the program's own functions were not found in " + LIBRARY)
        self.assertGreater(checked, 10)


class instruction_groups(unittest.TestCase):
    """Each group's instructions are in the functions that run it."""

    @unittest.skipIf(UNOPTIMIZED, "an unoptimized build calls its intrinsics as functions of their own")
    def test_each_groups_instructions_are_in_its_functions(self):
        if "run_bit_ops_round" in FUNCTIONS:
            groups = X86_GROUPS
        elif "run_pmull_round" in FUNCTIONS:
            groups = ARM_GROUPS
        else:
            self.skipTest("the portable build's groups are whatever the compiler writes")
        for names, wanted in groups.items():
            with self.subTest(group=names[0]):
                code = [(m, o) for name in names for _, m, o in FUNCTIONS.get(name, [])]
                self.assertTrue(code, "none of %s in the binary" % (names,))
                mnemonics = {m for m, _ in code}
                for instruction in wanted:
                    forms, _, kind = instruction.partition(" %")
                    self.assertTrue(any(m.startswith(tuple(forms.split("|"))) and (not kind or "%" + kind in o)
                                        for m, o in code),
                                    "%s not in %s: %s" % (instruction, names, sorted(mnemonics)))


def operand_kind(operand, arm):
    """The register kind an operand names: xmm, ymm, zmm; q or v on ARM."""
    if arm:
        m = re.match(r"\{?\s*(q|v)\d+", operand)
        return m.group(1) if m else None
    m = re.search(r"%([xyz]mm)\d+", operand)
    return m.group(1) if m else None


class copy_ways(unittest.TestCase):
    """Each way's loop moves data by its own instructions, and nothing else
    does the copy: no call in it."""

    def test_each_way_copies_by_its_instructions(self):
        found = [name for name in COPY_WAYS if name in FUNCTIONS]
        if not found:
            self.skipTest("the portable unit copies with the C library's copy")
        arm = "copy_neon_aligned" in FUNCTIONS
        for name in found:
            with self.subTest(way=name):
                code = FUNCTIONS[name]
                # The string copy is one instruction that loops by itself.
                # The way's loop: the shortest one back over its first
                # instruction (a sanitizer adds loops and calls of its own
                # around the asm statement).
                first = COPY_WAYS[name][0][0]
                jumps = sorted((jump - start, jump, start) for jump, start in backward_jumps(code, arm)
                               if any(m == first for _, m, _ in code[start:jump + 1]))
                self.assertTrue(jumps or name == "copy_string", "%s has a loop" % name)
                _, jump, start = jumps[0] if jumps else (0, len(code) - 1, 0)
                body = code[start:jump + 1]
                seen = set()
                for _, mnemonic, operands in body:
                    self.assertNotIn(mnemonic, (ARM if arm else X86)["calls"], name)
                    if mnemonic == "rep":
                        mnemonic = "rep " + operands.split()[0]
                    for operand in re.split(r",(?![^{]*})", operands) or [""]:
                        seen.add((mnemonic, operand_kind(operand.strip(), arm)))
                    seen.add((mnemonic, None))
                after = {(m, None) for _, m, _ in code[jump:]}
                for wanted in COPY_WAYS[name]:
                    self.assertIn(wanted, seen | after if wanted[0] == "sfence" else seen, name)
        expected = {"copy_neon_aligned"} if arm else {"copy_sse_aligned", "copy_string"}
        self.assertTrue(expected <= set(found), found)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
