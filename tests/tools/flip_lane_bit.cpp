// Makes a real fault in a running worker: stops one thread with ptrace, again
// and again at whatever point it has reached, until a vector register holds
// a chain in the middle of a pass (a state that no register holds outside
// the loop), flips one bit of one lane of that register, and lets it go. It
// never single-steps: under wine a trap flag saved in the middle of the
// system's code would come back later as a debug exception. It reads and writes the whole extended
// register state (XSAVE), so the lane may lie in the upper halves of a YMM
// or ZMM register, or in ZMM16 to ZMM31.
// Usage: flip_lane_bit TID LANE BIT                  the default worker's X
//        flip_lane_bit TID LANE BIT LANES CHAIN [KIND]
//                                                    chain CHAIN of a --full unit
//                                                    of LANES lanes of KIND (float,
//                                                    the default, double, int32, int64);
//                                                    BIT counts in the lane's width
// Prints which register it changed, and when (seconds on CLOCK_MONOTONIC,
// the clock of Python's time.monotonic); exits 1 when it could not, 3 when
// ptrace is not allowed.
#include <cerrno>
#include <cpuid.h>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <initializer_list>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include "stretch/default_chain.h"
#include "stretch/full_values.h"

namespace {

// Where XSAVE keeps each part of a vector register (the standard layout that
// ptrace hands out): XMM0-15 in the legacy area, the upper halves of YMM0-15,
// the upper 256 bits of ZMM0-15, and ZMM16-31 whole, each part's offset as
// CPUID leaf 0xD tells it.
struct xsave_layout {
    unsigned ymm_high, zmm_high, zmm_upper;  // 0 where the part is missing
};

enum { legacy_xmm = 160, header_state = 512, state_size = 16384 };

xsave_layout read_layout()
{
    xsave_layout layout = {};
    unsigned eax, ebx, ecx, edx;
    __cpuid_count(0xd, 0, eax, ebx, ecx, edx);
    const unsigned long long parts = eax | static_cast<unsigned long long>(edx) << 32;
    unsigned* offsets[] = {&layout.ymm_high, &layout.zmm_high, &layout.zmm_upper};
    const int components[] = {2, 6, 7};
    for (int i = 0; i < 3; ++i) {
        if ((parts >> components[i] & 1) == 0)
            continue;
        __cpuid_count(0xd, components[i], eax, ebx, ecx, edx);
        *offsets[i] = ebx;
    }
    return layout;
}

// Where lane `lane` of vector register `index` lies in the state, and which
// component holds it; nullptr where it has none.
std::uint32_t* find_lane(unsigned char* state, const xsave_layout& layout, int index, int lane, int* component)
{
    unsigned offset = 0;
    if (index < 16 && lane < 4) {
        offset = legacy_xmm + 16 * index + 4 * lane;
        *component = 1;
    } else if (index < 16 && lane < 8 && layout.ymm_high) {
        offset = layout.ymm_high + 16 * index + 4 * (lane - 4);
        *component = 2;
    } else if (index < 16 && lane < 16 && layout.zmm_high) {
        offset = layout.zmm_high + 32 * index + 4 * (lane - 8);
        *component = 6;
    } else if (index >= 16 && index < 32 && lane < 16 && layout.zmm_upper) {
        offset = layout.zmm_upper + 64 * (index - 16) + 4 * lane;
        *component = 7;
    } else {
        return nullptr;
    }
    return reinterpret_cast<std::uint32_t*>(state + offset);
}

// What a register of so many lanes is called.
const char* name_registers(int lanes)
{
    return lanes == 16 ? "zmm" : lanes == 8 ? "ymm" : "xmm";
}

std::uint32_t bits_of(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int read_number(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

double read_seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits for the thread to stop. A signal it stopped to receive (wine uses
// several for its own threads) is kept in `pending`, to be passed on when it
// is let go; the traps of single steps and the stops asked for are not.
bool wait_stop(pid_t tid, int& pending)
{
    int status;
    if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status))
        return false;
    const int number = WSTOPSIG(status);
    if (status >> 16 == 0 && number != SIGTRAP)
        pending = number;
    return true;
}

// Resumes the thread as `request` asks, with the signal it was stopped for.
bool resume(pid_t tid, __ptrace_request request, int& pending)
{
    const long number = pending;
    pending = 0;
    // ptrace takes the data as its fourth, variadic argument: a long is its size.
    return ptrace(request, tid, nullptr, number) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s TID LANE BIT [LANES CHAIN [KIND]]\n", argv[0]);
        return 2;
    }
    const pid_t tid = static_cast<pid_t>(read_number(argv[1]));
    value_kind kind = kind_float;
    for (int k = 0; argc == 7 && k < kind_count; ++k)
        if (std::strcmp(argv[6], kind_table[k].name) == 0)
            kind = static_cast<value_kind>(k);
    // A lane is one 32-bit word of the register, or two.
    const int words_per_lane = find_lane_bytes(kind) / 4;
    const int bit = read_number(argv[3]);
    const int lane_asked = read_number(argv[2]);
    const int lane = lane_asked * words_per_lane + bit / 32;
    const std::uint32_t flip = 1u << (bit % 32);

    // The values a register may hold mid-pass, lane by lane: for the default
    // worker X + A or X * C, for a full chain its values after each operation
    // but the last of a pass, for every shape of chain a unit of so many
    // lanes may have: each shape's are values that no other's chain holds.
    enum { most_patterns = 12 };
    std::uint32_t wanted[most_patterns][16] = {};
    int lanes = 4, patterns = 0;
    if (argc >= 6) {
        const int kind_lanes = read_number(argv[4]);
        lanes = kind_lanes * words_per_lane;
        if (lanes != 4 && lanes != 8 && lanes != 16) {
            std::fprintf(stderr, "flip_lane_bit: no unit has %s lanes of %s\n", argv[4], kind_table[kind].name);
            return 2;
        }
        const int chain = read_number(argv[5]);
        for (const chain_shape shape :
             {shape_added, shape_fused, shape_fused_with_addend, shape_multiplied, shape_shifted}) {
            const bool integer = kind_table[kind].integer;
            if (integer != (shape == shape_multiplied || shape == shape_shifted) ||
                (shape == shape_shifted && kind != kind_int64))
                continue;
            for (int step = 1; step < count_pass_steps(shape) && patterns < most_patterns; ++step, ++patterns)
                for (int i = 0; i < kind_lanes; ++i) {
                    const lane_bits bits = find_full_midpass(chain, i, kind_lanes, shape, kind, step);
                    for (int word = 0; word < words_per_lane; ++word)
                        wanted[patterns][i * words_per_lane + word] = static_cast<std::uint32_t>(bits >> (32 * word));
                }
        }
    } else {
        const vector4 added = start_x + add_a, multiplied = start_x * mul_c;
        for (int i = 0; i < 4; ++i) {
            wanted[0][i] = bits_of(added[i]);
            wanted[1][i] = bits_of(multiplied[i]);
        }
        patterns = 2;
    }
    const char* registers = name_registers(lanes);
    if (lane < 0 || lane >= lanes || bit < 0 || bit >= 32 * words_per_lane) {
        std::fprintf(stderr, "flip_lane_bit: a %s register of %s has no lane %d, bit %d\n", registers,
                     kind_table[kind].name, lane_asked, bit);
        return 2;
    }
    const xsave_layout layout = read_layout();

    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 || ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "flip_lane_bit: cannot trace %d: %s\n", tid, std::strerror(errno));
        return errno == EPERM ? 3 : 1;
    }
    int pending = 0;
    if (!wait_stop(tid, pending)) {
        std::fprintf(stderr, "flip_lane_bit: %d did not stop\n", tid);
        return 1;
    }
    static unsigned char state[state_size] __attribute__((aligned(64)));
    // Caught at a random point of the loop, a chain is mid-pass about half
    // the time; a thread out of it (writing its line, or in the system) is
    // let run for a moment and caught again, for up to ten seconds.
    const double deadline = read_seconds() + 10;
    for (long tries = 0; read_seconds() < deadline; ++tries) {
        if (tries > 0) {
            const timespec moment = {0, 100000 + 50000 * (tries % 7)};
            if (!resume(tid, PTRACE_CONT, pending))
                break;
            nanosleep(&moment, nullptr);
            if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || !wait_stop(tid, pending))
                break;
        }
        iovec vector = {state, sizeof state};
        if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &vector) != 0)
            break;
        // From the last register down: a stretch's chains take the highest,
        // and SSE's shifted chain copies one into register 1 before each
        // shift, where a flipped bit may be shifted out of the lane.
        for (int index = 31; index >= 0; --index) {
            for (int pattern = 0; pattern < patterns; ++pattern) {
                int matched = 0, component = 0;
                for (int i = 0; i < lanes; ++i) {
                    const std::uint32_t* bits = find_lane(state, layout, index, i, &component);
                    matched += bits && *bits == wanted[pattern][i];
                }
                if (matched != lanes)
                    continue;
                std::uint32_t* target = find_lane(state, layout, index, lane, &component);
                *target ^= flip;
                // The part must be marked as in use, or it would be loaded as zeros.
                std::uint64_t in_use;
                std::memcpy(&in_use, state + header_state, sizeof in_use);
                in_use |= std::uint64_t{1} << component;
                std::memcpy(state + header_state, &in_use, sizeof in_use);
                const bool set = ptrace(PTRACE_SETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &vector) == 0;
                resume(tid, PTRACE_DETACH, pending);
                timespec now = {};
                clock_gettime(CLOCK_MONOTONIC, &now);
                if (!set)
                    break;
                std::printf("flipped bit 0x%08x of lane %d of %s%d after %ld tries at %lld.%09ld\n", flip, lane_asked,
                            registers, index, tries + 1, static_cast<long long>(now.tv_sec), now.tv_nsec);
                return 0;
            }
        }
    }
    resume(tid, PTRACE_DETACH, pending);
    std::fprintf(stderr, "flip_lane_bit: no register of %d held the chain mid-pass\n", tid);
    return 1;
}
