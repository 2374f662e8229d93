// Processor count and thread start on Windows, through the system and the
// msvcrt runtime.
#include "platform.h"

#include <process.h>
#include <windows.h>

// Arguments reach main exactly as typed: the runtime must not expand "*" or
// "?" against the files of the current folder.
extern "C" {
int _dowildcard = 0;
}

int count_processors()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const int reported = static_cast<int>(info.dwNumberOfProcessors);
    return reported > 0 ? reported : 1;
}

bool start_detached(thread_entry entry)
{
    // _beginthread's thread is detached: the runtime closes its handle itself.
    return _beginthread(entry, 0, nullptr) != static_cast<uintptr_t>(-1);
}

void install_stop_handlers()
{
    // The console's Ctrl-C ends the process by its default action.
}
