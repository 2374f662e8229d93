// Code made at run time on Linux and other POSIX systems: pages from mmap,
// made execute-read by mprotect, and traps inside them contained by a
// handler on a stack of its own that moves the trapping thread to the
// code's landing.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "system/platform.h"

namespace {

// The program counter and the stack pointer in a signal's context, by
// architecture; none where this build knows no layout of it.
#if defined(__linux__) && defined(__x86_64__)
const bool knows_context = true;
std::uintptr_t read_context_pc(const ucontext_t& context)
{
    return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
}
void land_context(ucontext_t& context, std::uintptr_t pc, std::uintptr_t sp)
{
    context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc);
    context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(sp);
}
#elif defined(__linux__) && defined(__i386__)
const bool knows_context = true;
std::uintptr_t read_context_pc(const ucontext_t& context)
{
    return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_EIP]);
}
void land_context(ucontext_t& context, std::uintptr_t pc, std::uintptr_t sp)
{
    context.uc_mcontext.gregs[REG_EIP] = static_cast<greg_t>(pc);
    context.uc_mcontext.gregs[REG_ESP] = static_cast<greg_t>(sp);
}
#elif defined(__linux__) && defined(__aarch64__)
const bool knows_context = true;
std::uintptr_t read_context_pc(const ucontext_t& context)
{
    return static_cast<std::uintptr_t>(context.uc_mcontext.pc);
}
void land_context(ucontext_t& context, std::uintptr_t pc, std::uintptr_t sp)
{
    context.uc_mcontext.pc = pc;
    context.uc_mcontext.sp = sp;
}
#else
const bool knows_context = false;
std::uintptr_t read_context_pc(const ucontext_t&)
{
    return 0;
}
void land_context(ucontext_t&, std::uintptr_t, std::uintptr_t) {}
#endif

const int trap_signals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP};
const code_trap_kind trap_kinds[] = {trap_illegal, trap_access, trap_alignment, trap_arithmetic, trap_breakpoint};

thread_local code_guard* thread_guard = nullptr;
thread_local void* handler_stack = nullptr;

code_trap_kind find_trap_kind(int signal)
{
    for (std::size_t i = 0; i < sizeof trap_signals / sizeof trap_signals[0]; ++i)
        if (trap_signals[i] == signal)
            return trap_kinds[i];
    return trap_none;
}

// A trap in the guarded page lands; any other is the system's again, and
// taken as it would have been once the handler returns and the
// instruction traps anew.
void land_trap(int signal, siginfo_t*, void* raw)
{
    auto& context = *static_cast<ucontext_t*>(raw);
    code_guard* guard = thread_guard;
    const std::uintptr_t pc = read_context_pc(context);
    const auto start = reinterpret_cast<std::uintptr_t>(guard ? guard->start : nullptr);
    if (guard == nullptr || pc < start || pc - start >= guard->bytes) {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
        if (signal == SIGTRAP)  // a breakpoint's trap comes after its instruction: made again
            raise(SIGTRAP);
        return;
    }
    guard->trap = find_trap_kind(signal);
    guard->trap_at = pc;
    land_context(context, reinterpret_cast<std::uintptr_t>(guard->landing), *guard->resume_sp);
}

long page_bytes()
{
    const long bytes = sysconf(_SC_PAGESIZE);
    return bytes > 0 ? bytes : 4096;
}

}  // namespace

bool make_code_page(code_page* page, size_t bytes)
{
    const auto page_size = static_cast<size_t>(page_bytes());
    const size_t whole = (bytes + page_size - 1) / page_size * page_size;
    void* start = mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return false;
    // A system that forbids code made at run time refuses the change.
    if (mprotect(start, whole, PROT_READ | PROT_EXEC) != 0 || mprotect(start, whole, PROT_READ | PROT_WRITE) != 0) {
        munmap(start, whole);
        return false;
    }
    *page = {static_cast<unsigned char*>(start), whole};
    return true;
}

bool open_code_page(const code_page& page)
{
    return mprotect(page.start, page.bytes, PROT_READ | PROT_WRITE) == 0;
}

bool seal_code_page(const code_page& page)
{
    if (mprotect(page.start, page.bytes, PROT_READ | PROT_EXEC) != 0)
        return false;
    __builtin___clear_cache(reinterpret_cast<char*>(page.start), reinterpret_cast<char*>(page.start + page.bytes));
    return true;
}

void free_code_page(code_page& page)
{
    if (page.start)
        munmap(page.start, page.bytes);
    page = {};
}

bool contain_code_traps()
{
    if (!knows_context)
        return false;
    // Installed by whichever thread asks first; again by another meanwhile
    // does no harm.
    static std::atomic<int> installed{0};  // 1: installed; -1: refused
    if (installed.load(std::memory_order_acquire) == 0) {
        struct sigaction action = {};
        action.sa_sigaction = land_trap;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        bool all = true;
        for (const int signal : trap_signals)
            all = sigaction(signal, &action, nullptr) == 0 && all;
        installed.store(all ? 1 : -1, std::memory_order_release);
    }
    return installed.load(std::memory_order_acquire) == 1;
}

bool guard_code_traps(code_guard* guard)
{
    if (guard && !handler_stack) {
        // The handler's own stack, for the thread's run: a trap with the
        // code's stack pointer anywhere still lands.
        const size_t bytes = 64 << 10;
        handler_stack = std::malloc(bytes);
        stack_t stack = {};
        stack.ss_sp = handler_stack;
        stack.ss_size = bytes;
        if (!handler_stack || sigaltstack(&stack, nullptr) != 0) {
            std::free(handler_stack);
            handler_stack = nullptr;
            return false;
        }
    }
    thread_guard = guard;
    return true;
}
