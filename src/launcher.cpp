// The launch sequence: count the processors, settle and announce the worker
// count, start all workers but one, and make the main thread the last one.
#include <cstdio>
#include <cstring>

#include "load_worker.h"
#include "platform.h"
#include "worker_count.h"

static const char usage[] =
    "Usage: vecload [COUNT]\n"
    "       vecload --help | --version\n"
    "Keeps COUNT workers busy with packed vector arithmetic until it is stopped.\n"
    "COUNT defaults to one worker per processor that vecload may use; it is at\n"
    "least 1 and at most 16 per processor. Stop it with Ctrl-C.\n"
    "The manual page vecload(1) tells more.\n";

static bool start_thread()
{
    return start_detached(munch_sse);
}

// Exactly --help, -h or --version as the first argument: answered on
// standard output, and the program ends without loading anything. Every
// other argument is a count.
static bool answer_option(const char* argument)
{
    if (std::strcmp(argument, "--version") == 0)
        std::printf("vecload %s\n", VECLOAD_VERSION);
    else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0)
        std::fputs(usage, stdout);
    else
        return false;
    return true;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && answer_option(argv[1]))
        return std::fflush(stdout) == 0 ? 0 : 1;

    install_stop_handlers();
    const int processors = count_processors();
    // Flushed line by line: the process never exits normally, so anything
    // left in a buffer on a pipe or in a file would never be seen.
    std::printf("%d cores detected\n", processors);
    std::fflush(stdout);

    const int workers = settle_worker_count(argc >= 2 ? argv[1] : nullptr, processors);
    std::printf("Munching with %d threads, press Ctrl-C to stop\n", workers);
    std::fflush(stdout);

    // The extra workers wait at the gate until all are started, and it is
    // opened whatever happened, before anything that could block.
    close_start_gate();
    int failed = 0;
    for (int started = 1; started < workers; ++started)
        if (!start_thread())
            ++failed;
    open_start_gate();
    // A failed start does not stop the launch, but the load is then smaller
    // than announced, and the user must be told.
    if (failed > 0)
        std::fprintf(stderr, "vecload: %d of %d extra workers could not be started\n", failed, workers - 1);

    munch_sse(nullptr);
}
