// Thread start and stop signals on Linux and other POSIX systems.
#include "platform.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>
#include <unistd.h>

static void* run_entry(void* entry)
{
    reinterpret_cast<thread_entry>(entry)(nullptr);
    return nullptr;
}

bool start_detached(thread_entry entry)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run_entry, reinterpret_cast<void*>(entry)) != 0)
        return false;
    pthread_detach(thread);
    return true;
}

static void end_by_signal(int number)
{
    // The status a shell or a container engine reports for death by it.
    _exit(128 + number);
}

void install_stop_handlers()
{
    // The kernel drops every signal at its default action that is sent to
    // the first process of a PID namespace, so in a container Ctrl-C and
    // SIGTERM would do nothing. Elsewhere the default action stands.
    if (getpid() != 1)
        return;
    struct sigaction action = {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}
