// The launch sequence: count the processors, settle and announce the worker
// count, start all workers but one, and make the main thread the last one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "main/arguments.h"
#include "main/pin_plan.h"
#include "main/worker_count.h"
#include "main/worker_load.h"
#include "report/line_buffer.h"
#include "report/processor_tally.h"
#include "report/run_record.h"
#include "report/run_watch.h"
#include "report/standard_error.h"
#include "system/platform.h"
#include "units/vector_unit.h"
#include "worker/load_worker.h"

static const char usage[] =
    "Usage: vecload [--full[=UNIT]] [--for DURATION] [--load SHARE [--period DURATION]]\n"
    "               [--pin] [--record FILE] [COUNT]\n"
    "       vecload --each DURATION [--full[=UNIT]] [--load SHARE] [--record FILE]\n"
    "       vecload --help | --version\n"
    "Keeps COUNT workers busy with packed vector arithmetic until it is stopped.\n"
    "COUNT defaults to one worker per processor that vecload may use; it is at\n"
    "least 1 and at most 16 per processor. Stop it with Ctrl-C.\n"
    "--full fills the widest vector unit this machine has with independent\n"
    "chains; --full=UNIT fills that one: sse, avx, fma or avx512 on x86, neon\n"
    "on 64-bit ARM. Without it each worker runs one chain, a steady load.\n"
    "--for DURATION (seconds, or with s, m or h: 90m) ends it after that time,\n"
    "with status 0 if every check held and 3 if any failed. On a terminal a\n"
    "status line shows its pace.\n"
    "--load SHARE keeps that much load: a share of what vecload may use (50%),\n"
    "CPUs (1.5) or millicores (500m), spread over the workers, each working\n"
    "for its part of every period of --period (100ms) and sleeping the rest.\n"
    "--pin binds each worker to one processor, in turn; --each DURATION tests\n"
    "one processor at a time with one worker, each for DURATION, then ends.\n"
    "--record FILE writes a JSON record of the run when it ends (- for\n"
    "standard output).\n"
    "The manual page vecload(1) tells more.\n";

static bool start_thread(const thread_start& worker)
{
    return start_detached(worker);
}

// Exactly --help, -h or --version as the first argument: answered on
// standard output, and the program ends without loading anything. Every
// other argument is a count or --full.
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

// The full-unit stretch that --full asks for, or null after telling the user
// on standard error why there is none.
static const worker_stretch* choose_full_stretch(const launch_arguments& arguments)
{
    if (arguments.full_twice) {
        tell_user("vecload: --full may be given once\n");
        return nullptr;
    }
    const unit_table table = find_unit_table();
    const vector_facts facts = read_vector_facts();
    const unit_choice choice = choose_vector_unit(table, facts, arguments.unit);
    if (choice.problem == unit_ok)
        return choice.unit->stretch;
    char line[256];
    format_unit_problem(line, sizeof line, table, facts, arguments.unit);
    tell_user(line);
    return nullptr;
}

// Tells the user that `option` takes `what`, not the text they gave.
static void refuse_value(const char* option, const char* what, const char* text)
{
    char shown[256];
    line_buffer line = start_line(shown, sizeof shown);
    append(line, "vecload: ");
    append(line, option);
    append(line, " takes ");
    append(line, what);
    append(line, ", not ");
    append_quoted(line, text);
    end_line(line);
    tell_user(shown);
}

// The run's length, or false after telling the user why --for's is none.
static bool read_duration_argument(const launch_arguments& arguments, long long* seconds)
{
    if (arguments.for_twice) {
        tell_user("vecload: --for may be given once\n");
        return false;
    }
    if (read_duration(arguments.duration, seconds))
        return true;
    refuse_value("--for", "a duration above 0 and at most a year: seconds, or a number with s, m or h (90m)",
                 arguments.duration);
    return false;
}

// What --load and --period ask for, or false after telling the user why
// they cannot be had.
static bool read_load_arguments(const launch_arguments& arguments, load_request* request, long long* period_ms)
{
    if (arguments.load_twice || arguments.period_twice) {
        tell_user(arguments.load_twice ? "vecload: --load may be given once\n"
                                       : "vecload: --period may be given once\n");
        return false;
    }
    if (arguments.period && !arguments.load) {
        tell_user("vecload: --period is the period of --load, which is not given\n");
        return false;
    }
    if (!read_load(arguments.load, request)) {
        refuse_value("--load", "a share of what vecload may use (50%, 12.5%), CPUs (1.5) or millicores (500m)",
                     arguments.load);
        return false;
    }
    *period_ms = default_period_ms;
    if (arguments.period && !read_period(arguments.period, period_ms)) {
        refuse_value("--period",
                     "a duration from 10ms to 1h: milliseconds with ms, seconds, or a number with s, m or h",
                     arguments.period);
        return false;
    }
    return true;
}

// The load each of `workers` keeps, or a problem after telling the user why
// the load cannot be had. Under --each, the one processor on test is what
// vecload may use.
static worker_load settle_load(const load_request& request, int workers, bool each)
{
    usable_cpus usable = measure_usable_cpus();
    if (each && usable.cpus >= 1)
        usable = {1, false};
    const worker_load load = settle_worker_load(request, usable, workers);
    char line[160];
    if (load.problem == load_above_usable)
        std::snprintf(line, sizeof line,
                      "vecload: --load asks for %.2f CPUs, more than the %.2f that vecload may use\n", load.total,
                      usable.cpus);
    else if (load.problem == load_above_workers)
        std::snprintf(line, sizeof line,
                      "vecload: --load asks for %.2f CPUs, more than %d %s can use at one CPU each\n", load.total,
                      workers, workers == 1 ? "worker" : "workers");
    if (load.problem != load_ok)
        tell_user(line);
    return load;
}

// Whether --each, --pin and --record can be had as asked, after telling the
// user why not; `*each_ms` is --each's time on each processor.
static bool read_placement_arguments(const launch_arguments& arguments, long long* each_ms)
{
    const char* refusal = nullptr;
    if (arguments.each_twice || arguments.record_twice)
        refusal =
            arguments.each_twice ? "vecload: --each may be given once\n" : "vecload: --record may be given once\n";
    else if (arguments.pin_value)
        refusal = "vecload: --pin takes no value\n";
    else if (arguments.each && arguments.count)
        refusal = "vecload: --each tests with one worker, so it takes no worker count\n";
    else if (arguments.each && arguments.duration)
        refusal = "vecload: --each ends after the last processor, so it takes no --for\n";
    else if (arguments.record && arguments.record[0] == '\0')
        refusal = "vecload: --record takes a file, or - for standard output\n";
    if (refusal) {
        tell_user(refusal);
        return false;
    }
    long long seconds = 0;
    if (arguments.each && !read_duration(arguments.each, &seconds)) {
        refuse_value("--each", "a duration above 0 and at most a year: seconds, or a number with s, m or h (90m)",
                     arguments.each);
        return false;
    }
    *each_ms = seconds * 1000;
    if ((arguments.pin || arguments.each) && find_processor_set().count == 0) {
        tell_user(arguments.pin
                      ? "vecload: --pin needs the processors vecload may use, which this system does not tell\n"
                      : "vecload: --each needs the processors vecload may use, which this system does not tell\n");
        return false;
    }
    return true;
}

// Opens the record's file before anything starts, or tells the user why
// it cannot be written.
static bool begin_record_argument(const launch_arguments& arguments, const record_facts& facts)
{
    if (begin_record(arguments.record, facts))
        return true;
    char shown[320];
    line_buffer line = start_line(shown, sizeof shown);
    append(line, "vecload: --record cannot write ");
    append_quoted(line, arguments.record);
    append(line, ": its folder is missing or not writable, or it is a folder");
    end_line(line);
    tell_user(shown);
    return false;
}

// The status for a command line that asks for what cannot be run.
enum { usage_status = 2 };

int main(int argc, char** argv)
{
    if (argc >= 2 && answer_option(argv[1]))
        return std::fflush(stdout) == 0 ? 0 : 1;

    const launch_arguments arguments = read_arguments(argc, argv);
    long long duration = 0;
    if (arguments.duration && !read_duration_argument(arguments, &duration))
        return usage_status;
    const worker_stretch* full = nullptr;
    if (arguments.full && (full = choose_full_stretch(arguments)) == nullptr)
        return usage_status;
    load_request request = {};
    long long period_ms = 0;
    if ((arguments.load || arguments.period) && !read_load_arguments(arguments, &request, &period_ms))
        return usage_status;

    make_processor_set();
    long long each_ms = 0;
    if (!read_placement_arguments(arguments, &each_ms))
        return usage_status;

    const int processors = count_processors();
    const int workers = arguments.each ? 1 : settle_worker_count(arguments.count, processors);
    worker_load load = {load_ok, 0, 1};
    if (arguments.load && (load = settle_load(request, workers, arguments.each != nullptr)).problem != load_ok)
        return usage_status;

    const worker_stretch& stretch = full ? *full : default_stretch;
    const record_facts facts = {VECLOAD_VERSION,
                                argc,
                                argv,
                                static_cast<long long>(std::time(nullptr)),
                                full != nullptr,
                                stretch.title,
                                stretch.chains,
                                stretch.lanes,
                                workers,
                                arguments.pin || arguments.each,
                                each_ms,
                                load.total,
                                read_processor_model()};
    if (arguments.record && !begin_record_argument(arguments, facts))
        return usage_status;

    install_stop_handlers();
    // Flushed line by line: the process never exits normally, so anything
    // left in a buffer on a pipe or in a file would never be seen.
    std::printf("%d cores detected\n", processors);
    std::fflush(stdout);

    std::printf("Munching with %d threads, press Ctrl-C to stop\n", workers);
    if (full)
        std::printf("Filling %s: %d chains of %d lanes per worker\n", full->title, full->chains, full->lanes);
    std::fflush(stdout);

    // Every worker runs the same entry; the full-unit one is told its
    // stretch. main never returns, so the threads may read this as they start.
    const thread_start worker = {full ? munch_full : munch_sse, const_cast<worker_stretch*>(full)};

    if (arguments.pin || arguments.each) {
        const processor_set& set = find_processor_set();
        auto* usable =
            static_cast<processor_number*>(std::calloc(static_cast<size_t>(set.count), sizeof(processor_number)));
        auto* plan =
            static_cast<processor_number*>(std::calloc(static_cast<size_t>(workers), sizeof(processor_number)));
        if (usable && plan) {
            for (int i = 0; i < set.count; ++i)
                usable[i] = set.places[i].processor;
            plan_pins(usable, set.count, workers, plan);
            set_worker_pins(plan, workers);
        }
    }
    begin_run({workers, count_check_flop(stretch), duration * 1000, is_error_terminal(), load.total, each_ms,
               arguments.record != nullptr});
    // Every worker's periods start from here, so that the load steps up and
    // down on every processor at once.
    if (arguments.load)
        set_worker_load(load.share, period_ms * 1000000, read_clock_ns());

    // The extra workers wait at the gate until all are started, and it is
    // opened whatever happened, before anything that could block.
    close_start_gate();
    int failed = 0;
    for (int started = 1; started < workers; ++started)
        if (!start_thread(worker))
            ++failed;
    open_start_gate();
    // A failed start does not stop the launch, but the load is then smaller
    // than announced, and the user must be told.
    if (failed > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "vecload: %d of %d extra workers could not be started\n", failed, workers - 1);
        tell_user(line);
    }

    munch_and_watch(full);
}
