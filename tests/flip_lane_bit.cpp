// Makes a real fault in a running worker: stops one thread with ptrace,
// steps it until its accumulator is in the middle of a pass (A added, B not
// yet; or C multiplied, D not yet: a state that no register holds outside
// the loop), flips one bit of one lane of that register, and lets it go.
// Usage: flip_lane_bit TID LANE BIT
// Prints which register it changed, and when (seconds on CLOCK_MONOTONIC,
// the clock of Python's time.monotonic); exits 1 when it could not, 3 when
// ptrace is not allowed.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/user.h>
#include <sys/wait.h>

#include "load_worker_constants.h"

#if defined(__x86_64__)
using vector_registers = user_fpregs_struct;
enum { register_count = 16 };
static const auto get_registers = PTRACE_GETFPREGS;
static const auto set_registers = PTRACE_SETFPREGS;
#elif defined(__i386__)
using vector_registers = user_fpxregs_struct;
enum { register_count = 8 };
static const auto get_registers = PTRACE_GETFPXREGS;
static const auto set_registers = PTRACE_SETFPXREGS;
#else
#error "the fault helper knows the x86 registers only"
#endif

static bool lanes_are(const std::uint32_t* lanes, const vector4& value)
{
    std::uint32_t bits[4];
    std::memcpy(bits, &value, sizeof bits);
    return lanes[0] == bits[0] && lanes[1] == bits[1] && lanes[2] == bits[2] && lanes[3] == bits[3];
}

static int read_number(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

static bool wait_stop(pid_t tid)
{
    int status;
    return waitpid(tid, &status, __WALL) == tid && WIFSTOPPED(status);
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TID LANE BIT\n", argv[0]);
        return 2;
    }
    const pid_t tid = static_cast<pid_t>(read_number(argv[1]));
    const int lane = read_number(argv[2]);
    const std::uint32_t flip = 1u << read_number(argv[3]);
    const vector4 added = start_x + add_a, multiplied = start_x * mul_c;

    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 || ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "flip_lane_bit: cannot trace %d: %s\n", tid, std::strerror(errno));
        return errno == EPERM ? 3 : 1;
    }
    if (!wait_stop(tid)) {
        std::fprintf(stderr, "flip_lane_bit: %d did not stop\n", tid);
        return 1;
    }
    for (long step = 0; step < 1000000; ++step) {
        vector_registers registers;
        if (ptrace(get_registers, tid, nullptr, &registers) != 0)
            break;
        for (int index = 0; index < register_count; ++index) {
            std::uint32_t* lanes = reinterpret_cast<std::uint32_t*>(registers.xmm_space) + std::ptrdiff_t{4} * index;
            if (!lanes_are(lanes, added) && !lanes_are(lanes, multiplied))
                continue;
            lanes[lane] ^= flip;
            const bool set = ptrace(set_registers, tid, nullptr, &registers) == 0;
            ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
            timespec now = {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (!set)
                break;
            std::printf("flipped bit 0x%08x of lane %d of xmm%d after %ld steps at %lld.%09ld\n", flip, lane, index,
                        step, static_cast<long long>(now.tv_sec), now.tv_nsec);
            return 0;
        }
        if (ptrace(PTRACE_SINGLESTEP, tid, nullptr, nullptr) != 0 || !wait_stop(tid))
            break;
    }
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    std::fprintf(stderr, "flip_lane_bit: no register of %d held the accumulator mid-pass\n", tid);
    return 1;
}
