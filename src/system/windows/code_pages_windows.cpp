// Code made at run time on Windows: pages from VirtualAlloc, read-write,
// made execute-read by VirtualProtect with the instruction cache flushed;
// traps inside them contained by a vectored exception handler that moves
// the trapping thread to the code's landing.
#include <atomic>
#include <cstdint>
#include <windows.h>

#include "system/platform.h"

namespace {

// The program counter and the stack pointer in an exception's context, by
// architecture; none where this build knows no layout of it.
#if defined(_M_X64) || defined(__x86_64__)
const bool knows_context = true;
void land_context(CONTEXT& context, std::uintptr_t pc, std::uintptr_t sp)
{
    context.Rip = pc;
    context.Rsp = sp;
}
#elif defined(_M_IX86) || defined(__i386__)
const bool knows_context = true;
void land_context(CONTEXT& context, std::uintptr_t pc, std::uintptr_t sp)
{
    context.Eip = static_cast<DWORD>(pc);
    context.Esp = static_cast<DWORD>(sp);
}
#elif defined(_M_ARM64) || defined(__aarch64__)
const bool knows_context = true;
void land_context(CONTEXT& context, std::uintptr_t pc, std::uintptr_t sp)
{
    context.Pc = pc;
    context.Sp = sp;
}
#else
const bool knows_context = false;
void land_context(CONTEXT&, std::uintptr_t, std::uintptr_t) {}
#endif

thread_local code_guard* thread_guard = nullptr;

code_trap_kind find_trap_kind(DWORD code)
{
    switch (code) {
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
        return trap_illegal;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_STACK_OVERFLOW:
        return trap_access;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return trap_alignment;
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
        return trap_breakpoint;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
        return trap_arithmetic;
    default:
        return trap_none;
    }
}

// A trap in the guarded page lands; any other goes on to the next handler.
LONG CALLBACK land_trap(EXCEPTION_POINTERS* pointers)
{
    code_guard* guard = thread_guard;
    const auto at = reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
    const auto start = reinterpret_cast<std::uintptr_t>(guard ? guard->start : nullptr);
    const code_trap_kind kind = find_trap_kind(pointers->ExceptionRecord->ExceptionCode);
    if (guard == nullptr || kind == trap_none || at < start || at - start >= guard->bytes)
        return EXCEPTION_CONTINUE_SEARCH;
    guard->trap = kind;
    guard->trap_at = at;
    land_context(*pointers->ContextRecord, reinterpret_cast<std::uintptr_t>(guard->landing), *guard->resume_sp);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool make_code_page(code_page* page, size_t bytes)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const size_t page_size = system.dwPageSize > 0 ? system.dwPageSize : 4096;
    const size_t whole = (bytes + page_size - 1) / page_size * page_size;
    void* start = VirtualAlloc(nullptr, whole, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (start == nullptr)
        return false;
    // A process that forbids code made at run time (its dynamic-code
    // policy) refuses the change.
    DWORD was = 0;
    if (!VirtualProtect(start, whole, PAGE_EXECUTE_READ, &was) || !VirtualProtect(start, whole, PAGE_READWRITE, &was)) {
        VirtualFree(start, 0, MEM_RELEASE);
        return false;
    }
    *page = {static_cast<unsigned char*>(start), whole};
    return true;
}

bool open_code_page(const code_page& page)
{
    DWORD was = 0;
    return VirtualProtect(page.start, page.bytes, PAGE_READWRITE, &was) != 0;
}

bool seal_code_page(const code_page& page)
{
    DWORD was = 0;
    return VirtualProtect(page.start, page.bytes, PAGE_EXECUTE_READ, &was) != 0 &&
           FlushInstructionCache(GetCurrentProcess(), page.start, page.bytes) != 0;
}

void free_code_page(code_page& page)
{
    if (page.start)
        VirtualFree(page.start, 0, MEM_RELEASE);
    page = {};
}

bool contain_code_traps()
{
    if (!knows_context)
        return false;
    // Added once, by whichever thread asks first.
    static std::atomic<int> installed{0};  // 1: added; -1: refused; 2: being added
    int none = 0;
    if (installed.compare_exchange_strong(none, 2))
        installed.store(AddVectoredExceptionHandler(1, land_trap) != nullptr ? 1 : -1);
    while (installed.load() == 2) {}
    return installed.load() == 1;
}

bool guard_code_traps(code_guard* guard)
{
    thread_guard = guard;
    return true;
}
