// The 64-bit ARM groups, each with what the kernel must say the processor
// has (AT_HWCAP): the plain ones, as the compiler writes them for this
// processor (mul, umulh, udiv, ror, clz; fdiv, fsqrt; scvtf, fcvtzs, fcvt),
// the fused multiply-add, half precision, and the crypto extension's AES,
// PMULL, SHA-256 and CRC32. The processor's model is not read here: the
// plain groups have no values that need one.
#include "units/arm64/aes_arm64.h"
#include "units/arm64/crc32_arm64.h"
#include "units/arm64/fused_arm64.h"
#include "units/arm64/half_arm64.h"
#include "units/arm64/pmull_arm64.h"
#include "units/arm64/sha256_arm64.h"
#include "units/instruction_groups.h"
#include "units/plain_groups.h"

namespace {

// The kernel's bits (AT_HWCAP), as arch/arm64's uapi numbers them.
constexpr unsigned long hwcap_fp = 1ul << 0, hwcap_asimd = 1ul << 1, hwcap_aes = 1ul << 3, hwcap_pmull = 1ul << 4,
                        hwcap_sha2 = 1ul << 6, hwcap_crc32 = 1ul << 7;

const instruction_group groups[] = {
    {.name = "integer", .check = group_scalar, .run_round = run_plain_integer_round},
    {.name = "fp", .check = group_fpu, .needs = {.hwcap = hwcap_fp}, .run_round = run_plain_fpu_round},
    {.name = "fmadd", .check = group_fpu, .needs = {.hwcap = hwcap_fp}, .run_round = run_fmadd_round},
    {.name = "fp", .check = group_convert, .needs = {.hwcap = hwcap_fp}, .run_round = run_plain_convert_round},
    {.name = "half",
     .check = group_convert,
     .needs = {.hwcap = hwcap_fp | hwcap_asimd},
     .run_round = run_fcvt_half_round},
    {.name = "aes",
     .instructions = "AES",
     .check = group_crypto,
     .needs = {.hwcap = hwcap_aes},
     .cipher = &armv8_aes_cipher},
    {.name = "pmull",
     .instructions = "PMULL",
     .check = group_crypto,
     .needs = {.hwcap = hwcap_pmull},
     .run_round = run_pmull_round},
    {.name = "sha256",
     .instructions = "SHA2",
     .check = group_crypto,
     .needs = {.hwcap = hwcap_sha2},
     .run_round = run_armv8_sha256_round},
    {.name = "crc32",
     .instructions = "CRC32",
     .check = group_crypto,
     .needs = {.hwcap = hwcap_crc32},
     .run_round = run_crc32c_round},
};

}  // namespace

group_table find_instruction_groups()
{
    return {groups, static_cast<int>(sizeof groups / sizeof groups[0])};
}

std::uint64_t read_model_signature()
{
    return 0;
}
