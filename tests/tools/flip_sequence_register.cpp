// Makes a real fault in a running vecload's sequences, in the registers of
// a worker while it runs one: seizes every thread of the process with
// ptrace and stops them in turn, each at whatever point it has reached,
// until one stands in a sequence's body (its instruction pointer in a code
// page the check made: executable memory that no file backs, and a general
// register holding an address in one of the frames' scratch, the body's
// base), then changes what MODE says and lets it go. It never
// single-steps: under wine a trap flag saved in the middle of the system's
// code would come back later as a debug exception.
// Usage: flip_sequence_register PID vector REGISTER BIT
//            flips bit BIT (0 to 127) of XMM register REGISTER
//        flip_sequence_register PID general BIT
//            flips bit BIT of a general register the body may use (neither
//            the stack pointer nor one that holds an address of the process)
//        flip_sequence_register PID base BIT
//            flips bit BIT of the body's base: its next access is wild
//        flip_sequence_register PID trap
//            writes ud2 over the instruction it stands at: a trap inside the
//            sequence
//        flip_sequence_register PID hold PROCESSOR SECONDS BIT [EVERY]
//            a fault that stays: a hardware breakpoint on every worker's
//            thread at the first body instruction of the sequence at its
//            page's start (each batch's first, and each that a retest makes
//            alone); for SECONDS, each time a thread reaches it on processor
//            PROCESSOR (every EVERY-th time), bit BIT of every XMM register
//            is flipped
// Prints what it changed, of which thread, on which processor (the
// thread's, as /proc tells it), at which place of the code page;
// exits 1 when it could not, 3 when ptrace is not allowed. Works on a
// 64-bit or 32-bit x86 process, or the process of a Windows program under
// wine, which runs its code on the processor itself.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <vector>

#include "checks/sequence_check.h"
#include "sequence_frames.h"

namespace {

enum { legacy_xmm = 160, header_state = 512, state_size = 16384 };

double read_seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<pid_t> list_threads(pid_t pid)
{
    std::vector<pid_t> threads;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR* folder = opendir(path);
    while (folder != nullptr) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr)
            break;
        if (entry->d_name[0] != '.')
            threads.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
    if (folder != nullptr)
        closedir(folder);
    return threads;
}

// The processor the thread last ran on: the 39th field of its stat.
int read_processor(pid_t pid, pid_t tid)
{
    char path[64], text[1024] = {};
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/stat", pid, tid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return -1;
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = '\0';
    // After the name in parentheses, which may hold spaces, the third field.
    const char* cursor = std::strrchr(text, ')');
    for (int field = 2; cursor != nullptr && field < 39; ++field)
        cursor = std::strchr(cursor + 1, ' ');
    return cursor != nullptr ? static_cast<int>(std::strtol(cursor + 1, nullptr, 10)) : -1;
}

// Waits for `tid` to stop; a signal it stopped to receive is kept in
// `pending`, to pass on as it goes.
bool wait_stop(pid_t tid, long& pending)
{
    int status = 0;
    if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status))
        return false;
    if (status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP)
        pending = WSTOPSIG(status);
    return true;
}

bool resume(pid_t tid, __ptrace_request request, long& pending)
{
    const long number = pending;
    pending = 0;
    return ptrace(request, tid, nullptr, number) == 0;
}

// The general registers as a 64-bit tracer sees them; a 32-bit process's
// in their low halves, with its own code segment.
struct general_registers {
    user_regs_struct regs;
};

bool is_narrow(const general_registers& state)
{
    return state.regs.cs == 0x23;
}

// The general registers the body may use, in the order of their numbers.
std::vector<unsigned long long*> list_general(general_registers& state)
{
    user_regs_struct& r = state.regs;
    if (is_narrow(state))
        return {&r.rax, &r.rcx, &r.rdx, &r.rbx, &r.rbp, &r.rsi, &r.rdi};
    return {&r.rax, &r.rcx, &r.rdx, &r.rbx, &r.rbp, &r.rsi, &r.rdi, &r.r8,
            &r.r9,  &r.r10, &r.r11, &r.r12, &r.r13, &r.r14, &r.r15};
}

const char* name_general(const general_registers& state, int index)
{
    static const char* const wide[] = {"rax", "rcx", "rdx", "rbx", "rbp", "rsi", "rdi", "r8",
                                       "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
    static const char* const narrow[] = {"eax", "ecx", "edx", "ebx", "ebp", "esi", "edi"};
    return is_narrow(state) ? narrow[index] : wide[index];
}

bool flip_vector(pid_t tid, int index, int bit)
{
    static unsigned char state[state_size] __attribute__((aligned(64)));
    iovec vector = {state, sizeof state};
    if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &vector) != 0)
        return false;
    for (int one = index < 0 ? 0 : index; one < (index < 0 ? 16 : index + 1); ++one)
        state[legacy_xmm + 16 * one + bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    // The SSE part must be marked as in use, or it would be loaded as zeros.
    state[header_state] |= 2;
    return ptrace(PTRACE_SETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &vector) == 0;
}

bool set_debug_register(pid_t tid, int number, unsigned long value)
{
    const auto offset = offsetof(struct user, u_debugreg) + sizeof(long) * static_cast<size_t>(number);
    // ptrace takes the offset and the value as pointers.
    return ptrace(PTRACE_POKEUSER, tid, reinterpret_cast<void*>(offset),  // NOLINT(performance-no-int-to-ptr)
                  reinterpret_cast<void*>(value)) == 0;                   // NOLINT(performance-no-int-to-ptr)
}

bool read_bytes(pid_t pid, std::uint64_t address, void* bytes, size_t count)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", pid);
    const int memory = open(path, O_RDONLY);
    const bool read =
        memory >= 0 && pread(memory, bytes, count, static_cast<off_t>(address)) == static_cast<ssize_t>(count);
    if (memory >= 0)
        close(memory);
    return read;
}

// The check's code page of a worker: its sequences, one after another on
// 64-byte boundaries from the page's start, the batch it makes at once.
// Pages next to each other with the same protection share a mapping.
constexpr std::uint64_t page_bytes = std::uint64_t{most_sequence_bytes} * sequence_batch;

std::uint64_t find_page(const std::vector<mapping>& maps, std::uint64_t address)
{
    const mapping* one = find_mapping(maps, address);
    return one->from + (address - one->from) / page_bytes * page_bytes;
}

// Where the sequence that holds `address` starts: the last 64-byte
// boundary of its page at or before it where the bytes are the entry's, as
// the page's first sequence has them (every sequence's entry is the same
// code: it loads the snapshot from the frame).
std::uint64_t find_sequence_start(pid_t pid, std::uint64_t page, std::uint64_t address)
{
    unsigned char entry[32], here[32];
    if (!read_bytes(pid, page, entry, sizeof entry))
        return page;
    for (std::uint64_t start = page + (address - page) / 64 * 64; start > page; start -= 64)
        if (read_bytes(pid, start, here, sizeof here) && std::memcmp(here, entry, sizeof here) == 0)
            return start;
    return page;
}

// Whether a thread stopped at `address` stands in the body of its sequence:
// before the sequence's end, which begins "pushf; push rax; mov rax,
// [base + out]" (the frame's end state through the base), and past the
// entry's setting of the base (so past its storing of the stack pointer the
// landing takes, which a trap needs), with the stack pointer it stored.
bool stands_in_body(pid_t pid, general_registers& state, const std::vector<mapping>& maps, found_frame& frame)
{
    const std::uint64_t address = state.regs.rip;
    // The base holds the frame's scratch's address.
    bool framed = false;
    for (const unsigned long long* value : list_general(state)) {
        const mapping* holder = find_mapping(maps, *value);
        framed = framed || (holder != nullptr && holder->writable &&
                            read_frame_at(pid, maps, *value - offsetof(sequence_frame, scratch), &frame));
    }
    std::uint64_t resume_sp = 0;
    if (!framed ||
        !read_bytes(pid, frame.address + 2 * static_cast<std::uint64_t>(frame.pointer_bytes), &resume_sp,
                    static_cast<size_t>(frame.pointer_bytes)) ||
        resume_sp != state.regs.rsp)
        return false;
    const std::uint64_t page = find_page(maps, address);
    const std::uint64_t start = find_sequence_start(pid, page, address);
    static unsigned char code[most_sequence_bytes];
    const std::uint64_t room = std::min<std::uint64_t>(sizeof code, page + page_bytes - start);
    if (!read_bytes(pid, start, code, room))
        return false;
    const signed char out = static_cast<signed char>(frame.pointer_bytes - 64);  // offsetof out less scratch's
    const unsigned char wide[] = {0x9c, 0x50, 0x48, 0x8b, 0x43, static_cast<unsigned char>(out)};
    const unsigned char narrow[] = {0x9c, 0x50, 0x8b, 0x43, static_cast<unsigned char>(out)};
    const unsigned char* end = is_narrow(state) ? narrow : wide;
    const size_t end_bytes = is_narrow(state) ? sizeof narrow : sizeof wide;
    for (std::uint64_t at = 0; at + end_bytes <= room; ++at)
        if (std::memcmp(code + at, end, end_bytes) == 0)
            return address < start + at;
    return false;
}

struct stopped_in_body {
    pid_t tid;
    general_registers state;
    found_frame frame;
    std::vector<mapping> maps;
    int tries;
};

// Stops the threads in turn, each let run a moment between, until one
// stands in a sequence's body; for up to `seconds`. The thread found is
// left stopped, the others running.
bool stop_in_body(pid_t pid, const std::vector<pid_t>& threads, std::vector<long>& pending, double seconds,
                  stopped_in_body& found, int only_processor = -1)
{
    found.maps = read_mappings(pid);
    const double deadline = read_seconds() + seconds;
    for (found.tries = 1; read_seconds() < deadline; ++found.tries) {
        const size_t which = static_cast<size_t>(found.tries) % threads.size();
        const pid_t tid = threads[which];
        if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || !wait_stop(tid, pending[which]))
            continue;
        general_registers& state = found.state;
        const bool in_body = ptrace(PTRACE_GETREGS, tid, nullptr, &state.regs) == 0 &&
                             holds_made_code(found.maps, state.regs.rip) &&
                             stands_in_body(pid, state, found.maps, found.frame);
        if (in_body && (only_processor < 0 || read_processor(pid, tid) == only_processor)) {
            found.tid = tid;
            return true;
        }
        resume(tid, PTRACE_CONT, pending[which]);
        // The code pages are made anew as the run goes: look again now and then.
        if (found.tries % 512 == 0)
            found.maps = read_mappings(pid);
        const timespec moment = {0, 50000 + 25000 * (found.tries % 7)};
        nanosleep(&moment, nullptr);
    }
    std::fprintf(stderr, "flip_sequence_register: no thread of %d stood in a sequence's body in %.0f s\n", pid,
                 seconds);
    return false;
}

void print_place(const stopped_in_body& found, int processor)
{
    const mapping* page = find_mapping(found.maps, found.state.regs.rip);
    std::printf(" of thread %d on processor %d at byte %" PRIu64 " of its code's mapping after %d tries\n", found.tid,
                processor, static_cast<std::uint64_t>(found.state.regs.rip - page->from), found.tries);
}

// Changes the stopped thread as `mode` asks; true where it did.
bool change_thread(pid_t pid, stopped_in_body& found, const char* mode, int argc, char** argv)
{
    const pid_t tid = found.tid;
    const int processor = read_processor(pid, tid);
    general_registers& state = found.state;
    if (std::strcmp(mode, "vector") == 0 && argc == 5) {
        const int index = static_cast<int>(std::strtol(argv[3], nullptr, 10)) % (is_narrow(state) ? 8 : 16);
        const int bit = static_cast<int>(std::strtol(argv[4], nullptr, 10)) & 127;
        if (!flip_vector(tid, index, bit))
            return false;
        std::printf("flipped bit %d of xmm%d", bit, index);
    } else if ((std::strcmp(mode, "general") == 0 || std::strcmp(mode, "base") == 0) && argc == 4) {
        const bool base = mode[0] == 'b';
        const int bit = static_cast<int>(std::strtol(argv[3], nullptr, 10)) & (is_narrow(state) ? 31 : 63);
        std::vector<unsigned long long*> registers = list_general(state);
        // The base holds the scratch's address; the others, any that holds no address.
        std::vector<int> chosen;
        for (size_t i = 0; i < registers.size(); ++i) {
            const std::uint64_t value = *registers[i];
            if (base ? value == found.frame.scratch : find_mapping(found.maps, value) == nullptr)
                chosen.push_back(static_cast<int>(i));
        }
        if (chosen.empty())
            return false;
        const int index = chosen[static_cast<size_t>(found.tries) % chosen.size()];
        *registers[static_cast<size_t>(index)] ^= 1ULL << bit;
        if (ptrace(PTRACE_SETREGS, tid, nullptr, &state.regs) != 0)
            return false;
        std::printf("flipped bit %d of %s", bit, name_general(state, index));
    } else if (std::strcmp(mode, "trap") == 0 && argc == 3) {
        // ud2 over the instruction's first two bytes, through the page's
        // protection as ptrace may.
        std::uint64_t word = 0;
        if (!peek(tid, state.regs.rip, &word))
            return false;
        word = (word & ~0xffffULL) | 0x0b0f;
        if (!poke(tid, state.regs.rip, word))
            return false;
        std::printf("wrote ud2");
    } else {
        std::fprintf(stderr, "flip_sequence_register: what to change? see the usage\n");
        return false;
    }
    print_place(found, processor);
    return true;
}

bool arm_breakpoints(pid_t tid, const std::vector<std::uint64_t>& places)
{
    unsigned long control = 0;
    for (size_t i = 0; i < places.size() && i < 4; ++i) {
        if (!set_debug_register(tid, static_cast<int>(i), static_cast<unsigned long>(places[i])))
            return false;
        control |= 1UL << (2 * i);  // local enable; an execution breakpoint of one byte
    }
    return set_debug_register(tid, 7, control);
}

// Where the body of the sequence at `start` begins: after the entry, which
// ends with the flags and then the general registers loaded from the
// snapshot through rax (eax), rax's own last ("mov rax, [rax + 0]"); 0 where
// it is not found.
std::uint64_t find_body_start(pid_t pid, std::uint64_t start)
{
    static unsigned char code[most_sequence_bytes];
    if (!read_bytes(pid, start, code, 1024))
        return 0;
    bool flags = false;
    for (std::uint64_t at = 0; at + 3 <= 1024; ++at) {
        flags = flags || code[at] == 0x9d;  // popf
        if (flags && code[at] == 0x8b && code[at + 1] == 0x40 && code[at + 2] == 0x00)
            return at + 3;
    }
    return 0;
}

// A fault that stays on one processor: on every worker's page, at the first
// body instruction of the sequence at its start (each batch's first, and
// every sequence a retest makes alone), a breakpoint; each time a thread
// reaches one on PROCESSOR (every EVERY-th time, by thread), every XMM
// register's bit BIT flipped.
int hold_fault(pid_t pid, std::vector<pid_t>& threads, std::vector<long>& pending, int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: flip_sequence_register PID hold PROCESSOR SECONDS BIT [EVERY]\n");
        return 2;
    }
    const int processor = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    const double seconds = std::strtod(argv[4], nullptr);
    const int bit = static_cast<int>(std::strtol(argv[5], nullptr, 10)) & 127;
    const long every = argc == 7 ? std::max(1L, std::strtol(argv[6], nullptr, 10)) : 1;
    stopped_in_body found = {};
    if (!stop_in_body(pid, threads, pending, 20, found, processor))
        return 1;
    const std::uint64_t page = find_page(found.maps, found.state.regs.rip);
    const std::uint64_t body = find_body_start(pid, page);
    if (body == 0) {
        std::fprintf(stderr, "flip_sequence_register: no entry's end in the code at 0x%" PRIx64 "\n", page);
        return 1;
    }
    // Each thread's page, where it is found running one of its sequences
    // within a few seconds; threads never found there are no workers.
    std::vector<std::uint64_t> pages(threads.size());
    for (size_t i = 0; i < threads.size(); ++i)
        if (threads[i] == found.tid) {
            pages[i] = page;
            resume(found.tid, PTRACE_CONT, pending[i]);
        }
    const double deadline = read_seconds() + 5;
    for (size_t i = 0; i < threads.size() && read_seconds() < deadline; ++i) {
        if (pages[i] != 0)
            continue;
        stopped_in_body other = {};
        const std::vector<pid_t> one = {threads[i]};
        std::vector<long> its = {0};
        if (!stop_in_body(pid, one, its, deadline - read_seconds(), other))
            continue;
        pages[i] = find_page(other.maps, other.state.regs.rip);
        resume(threads[i], PTRACE_CONT, its[0]);
    }
    int armed = 0;
    for (size_t i = 0; i < threads.size(); ++i) {
        if (pages[i] == 0 || ptrace(PTRACE_INTERRUPT, threads[i], nullptr, nullptr) != 0 ||
            !wait_stop(threads[i], pending[i]))
            continue;
        armed += arm_breakpoints(threads[i], {pages[i] + body});
        resume(threads[i], PTRACE_CONT, pending[i]);
    }
    std::printf("held bit %d of every xmm register on processor %d, every %ld time%s, at byte %" PRIu64
                " of each page's first sequence, on %d threads\n",
                bit, processor, every, every == 1 ? "" : "s", body, armed);
    std::fflush(stdout);
    long hits = 0, there = 0, flips = 0;
    std::vector<long> reached(threads.size());
    const double end = read_seconds() + seconds;
    while (read_seconds() < end) {
        int status = 0;
        const pid_t tid = waitpid(-1, &status, __WALL | WNOHANG);
        if (tid < 0)
            break;  // every thread has ended
        if (tid == 0) {
            const timespec moment = {0, 100000};
            nanosleep(&moment, nullptr);
            continue;
        }
        if (!WIFSTOPPED(status))
            continue;
        long signal = 0;
        siginfo_t info = {};
        if (WSTOPSIG(status) == SIGTRAP && status >> 16 == 0 && ptrace(PTRACE_GETSIGINFO, tid, nullptr, &info) == 0 &&
            info.si_code == TRAP_HWBKPT) {
            ++hits;
            size_t which = 0;
            while (which < threads.size() && threads[which] != tid)
                ++which;
            if (read_processor(pid, tid) == processor && which < threads.size() && reached[which]++ % every == 0) {
                ++there;
                flips += flip_vector(tid, -1, bit);
            }
        } else if (status >> 16 == 0) {
            signal = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, tid, nullptr, signal);
    }
    // Every thread let go without its breakpoints.
    for (size_t i = 0; i < threads.size(); ++i) {
        if (ptrace(PTRACE_INTERRUPT, threads[i], nullptr, nullptr) != 0 || !wait_stop(threads[i], pending[i]))
            continue;
        set_debug_register(threads[i], 7, 0);
        resume(threads[i], PTRACE_DETACH, pending[i]);
    }
    std::printf("%ld hits, %ld flipped on processor %d\n", hits, flips, processor);
    return flips > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PID vector REGISTER BIT | general BIT | base BIT | trap | "
                     "hold PROCESSOR SECONDS BIT\n",
                     argv[0]);
        return 2;
    }
    const auto pid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    std::vector<pid_t> threads = list_threads(pid);
    std::vector<long> pending(threads.size());
    for (size_t i = 0; i < threads.size(); ++i)
        if (ptrace(PTRACE_SEIZE, threads[i], nullptr, nullptr) != 0) {
            std::fprintf(stderr, "flip_sequence_register: cannot trace %d: %s\n", threads[i], std::strerror(errno));
            return errno == EPERM ? 3 : 1;
        }
    if (threads.empty())
        return 1;
    if (std::strcmp(argv[2], "hold") == 0)
        return hold_fault(pid, threads, pending, argc, argv);
    stopped_in_body found = {};
    if (!stop_in_body(pid, threads, pending, 20, found))
        return 1;
    const bool changed = change_thread(pid, found, argv[2], argc, argv);
    for (size_t i = 0; i < threads.size(); ++i)
        if (threads[i] == found.tid)
            resume(threads[i], PTRACE_DETACH, pending[i]);
    // The others, seized but running, are let go as this ends.
    return changed ? 0 : 1;
}
