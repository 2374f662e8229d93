// Thread start on Windows, through the msvcrt runtime.
#include "platform.h"

#include <cstdint>
#include <process.h>

// Arguments reach main exactly as typed: the runtime must not expand "*" or
// "?" against the files of the current folder.
extern "C" {
int _dowildcard = 0;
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
