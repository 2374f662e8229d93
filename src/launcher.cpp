// The launch sequence: count the processors, settle and announce the worker
// count, start all workers but one, and make the main thread the last one.
#include <cstdio>

#include "load_worker.h"
#include "platform.h"
#include "worker_count.h"

static bool start_thread()
{
    return start_detached(munch_sse);
}

int main(int argc, char** argv)
{
    install_stop_handlers();
    const int processors = count_processors();
    // Flushed line by line: the process never exits normally, so anything
    // left in a buffer on a pipe or in a file would never be seen.
    std::printf("%d cores detected\n", processors);
    std::fflush(stdout);

    const int workers = settle_worker_count(argc >= 2 ? argv[1] : nullptr, processors);
    std::printf("Munching with %d threads, press Ctrl-C to stop\n", workers);
    std::fflush(stdout);

    int failed = 0;
    for (int started = 1; started < workers; ++started)
        if (!start_thread())
            ++failed;
    // A failed start does not stop the launch, but the load is then smaller
    // than announced, and the user must be told.
    if (failed > 0)
        std::fprintf(stderr, "vecload: %d of %d extra workers could not be started\n", failed, workers - 1);

    munch_sse(nullptr);
}
