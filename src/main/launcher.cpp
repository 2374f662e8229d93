// The launch sequence: settle what the command line asks for, open the
// record, start all workers but one at a closed gate, begin the run,
// announce the processor and worker counts, and make the main thread the
// last one (where its stack is too small for one, a thread of its own in
// its place).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "checks/check_schedule.h"
#include "checks/check_table.h"
#include "common/line_buffer.h"
#include "main/arguments.h"
#include "main/launch_plan.h"
#include "main/usage_text.h"
#include "placement/processor_set.h"
#include "placement/worker_binding.h"
#include "run/metrics_keeper.h"
#include "run/record_keeper.h"
#include "run/run_watch.h"
#include "system/platform.h"
#include "system/standard_error.h"
#include "units/hypervisor.h"
#include "worker/load_worker.h"

namespace {

bool start_thread(const thread_start& worker)
{
    return start_detached(worker);
}

// --help, -h or --version, wherever it stands as an option: answered on
// standard output, and the program ends without loading anything, whatever
// else the line holds.
bool answer_option(int argc, const char* const* argv)
{
    const char* answered = read_arguments(argc, argv).answered;
    if (answered == nullptr)
        return false;
    if (std::strcmp(answered, "--version") == 0)
        std::printf("vecload %s\n", VECLOAD_VERSION);
    else {
        char usage[usage_size];
        line_buffer line = start_line(usage, sizeof usage);
        append_usage(line);
        std::fputs(usage, stdout);
    }
    return true;
}

// The checks chosen, in the table's order, for the workers to run; they
// last the run.
chosen_checks choose_checks(unsigned checks)
{
    chosen_checks chosen = {};
    for (int check = 0; check < check_count; ++check)
        if ((checks & (1u << check)) != 0)
            chosen.rows[chosen.count++] = &find_check_row(check);
    return chosen;
}

// Plans every check chosen, before anything starts; false after one told
// the user why it cannot be had.
bool plan_checks(const chosen_checks& chosen, const check_launch& launch)
{
    for (int i = 0; i < chosen.count; ++i)
        if (chosen.rows[i]->plan && !chosen.rows[i]->plan(launch))
            return false;
    return true;
}

// Whether a check chosen binds its workers as --pin does.
bool pins_workers(const chosen_checks& chosen)
{
    for (int i = 0; i < chosen.count; ++i)
        if (chosen.rows[i]->pinned)
            return true;
    return false;
}

// Each processor's microcode and PPIN, for the record; they last the run.
const processor_identity* read_identities()
{
    const processor_places set = find_processor_places();
    static processor_identity* identities = nullptr;
    identities = static_cast<processor_identity*>(
        std::calloc(static_cast<size_t>(set.count > 0 ? set.count : 1), sizeof(processor_identity)));
    for (int i = 0; i < set.count && identities; ++i)
        identities[i] = read_processor_identity(set.places[i].processor);
    return identities;
}

// The name of each check of `checks` (bit i for row i) by its row, null
// for the others, for the verdicts and the counts by check; they last the
// run, until the next call.
const char* const* name_checks(unsigned checks)
{
    static const char* names[most_checks] = {};
    for (int check = 0; check < check_count; ++check)
        names[check] = (checks & (1u << check)) != 0 ? find_check_row(check).name : nullptr;
    return names;
}

// Tells the user why `option`'s file cannot be written: "vecload: --record
// cannot write "x": its folder is missing (No such file or directory)".
void refuse_file(const char* option, const char* path, record_problem problem, int error)
{
    char shown[480];
    line_buffer line = start_line(shown, sizeof shown);
    append(line, "vecload: ");
    append(line, option);
    append(line, " cannot write ");
    append_quoted(line, path);
    append(line, ": ");
    append(line, record_problem_texts[problem]);
    if (error != 0) {
        append(line, " (");
        append(line, name_system_error(error));
        append(line, ")");
    }
    end_line(line);
    tell_user(shown);
}

// Sets up --metrics' file before anything starts, or tells the user why it
// cannot be written.
bool begin_metrics_argument(const char* path, unsigned checks)
{
    int error = 0;
    const record_problem problem = begin_metrics(path, name_checks(checks), &error);
    if (problem == record_fine)
        return true;
    refuse_file("--metrics", path, problem, error);
    return false;
}

// What the record tells of the run as it starts: every check's part, each
// with whether it runs.
record_facts describe_run(const launch_plan& plan, const chosen_checks& chosen, int argc, const char* const* argv)
{
    const worker_stretch& stretch = plan.full.count > 0 ? *plan.full.stretches[0] : default_stretch;
    record_facts facts = {};
    facts.settled = &plan.settled;
    facts.argc = argc;
    facts.argv = argv;
    facts.full = plan.full.count > 0;
    facts.unit = stretch.title;
    facts.chains = stretch.chains;
    facts.lanes = stretch.lanes;
    facts.kinds = plan.full;
    facts.pinned = plan.pin || plan.settled.each_ms > 0 || pins_workers(chosen);
    facts.part_count = list_record_parts(plan.checks, facts.parts);
    for (int i = 0; i < plan.left_out_count; ++i)
        facts.left_out[i] = plan.left_out[i];
    facts.left_out_count = plan.left_out_count;
    facts.model = read_processor_model();
    facts.name = read_machine_name();
    facts.hypervisor = read_hypervisor();
    facts.identities = read_identities();
    return facts;
}

// What the record tells of the checks the workers that started run, where
// fewer started than were asked for.
void revise_facts(const launch_plan& plan, const chosen_checks& chosen, record_facts& facts)
{
    facts.pinned = plan.pin || plan.settled.each_ms > 0 || pins_workers(chosen);
    facts.part_count = list_record_parts(plan.checks, facts.parts);
    for (int i = 0; i < plan.left_out_count; ++i)
        facts.left_out[i] = plan.left_out[i];
    facts.left_out_count = plan.left_out_count;
}

// Opens the record's file before anything starts, or tells the user why
// it cannot be written.
bool begin_record_argument(const char* path, const record_facts& facts, unsigned checks)
{
    int error = 0;
    const record_problem problem = begin_record(path, facts, name_checks(checks), &error);
    if (problem == record_fine)
        return true;
    refuse_file("--record", path, problem, error);
    return false;
}

// Leaves out each check chosen that cannot run with the workers that
// started (the shared lines with one), as one that "all" asked for is left
// out: the third line and the record say why.
void leave_out_for_workers(int started, launch_plan& plan, chosen_checks& chosen)
{
    check_launch launch = plan.launch;
    launch.workers = started;
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = find_check_row(check);
        const char* why = (plan.checks & (1u << check)) != 0 && row.refuse ? row.refuse(launch) : nullptr;
        if (why == nullptr)
            continue;
        plan.checks &= ~(1u << check);
        plan.settled.shares[check] = 0;
        if (plan.left_out_count < most_left_out)
            plan.left_out[plan.left_out_count++] = {row.name, why};
    }
    chosen = choose_checks(plan.checks);
}

// The full unit's line: "Filling AVX-512: 30 chains of 16 lanes per
// worker", or with other kinds than float alone each kind's chains; and
// each check that "all" asked for and that cannot run here, with why.
void say_filling(const launch_plan& plan)
{
    const full_kinds& kinds = plan.full;
    const worker_stretch& first = *kinds.stretches[0];
    if (kinds.count == 1 && first.kind == default_kind) {
        std::printf("Filling %s: %d chains of %d lanes per worker", first.title, first.chains, first.lanes);
    } else {
        std::printf("Filling %s: ", first.title);
        for (int i = 0; i < kinds.count; ++i)
            std::printf("%s%s %d chains of %d lanes", i > 0 ? "; " : "", kind_table[kinds.stretches[i]->kind].name,
                        kinds.stretches[i]->chains, kinds.stretches[i]->lanes);
        std::printf("%s per worker", kinds.count > 1 ? ", in turn," : "");
    }
    for (int i = 0; i < plan.left_out_count; ++i)
        std::printf("; %s left out: it %s", plan.left_out[i].name, plan.left_out[i].why);
    std::printf("\n");
}

// The arithmetic of a check, the mean over the turns: each worker takes
// them in order, so that every kind makes as many checks as the others.
double count_mean_check_ops(const full_kinds& kinds)
{
    if (kinds.count == 0)
        return count_check_ops(default_stretch);
    double sum = 0;
    for (int i = 0; i < kinds.count; ++i)
        sum += count_check_ops(*kinds.stretches[i]);
    return sum / kinds.count;
}

bool has_integer_kind(const full_kinds& kinds)
{
    for (int i = 0; i < kinds.count; ++i)
        if (find_kind_traits(kinds.stretches[i]->kind).integer)
            return true;
    return false;
}

// Starts what each check runs beside the workers.
void begin_checks(const chosen_checks& chosen)
{
    for (int i = 0; i < chosen.count; ++i)
        if (chosen.rows[i]->begin)
            chosen.rows[i]->begin();
}

// The status for a command line that asks for what cannot be run.
enum { usage_status = 2 };

// The launch and, once it has started the others, the last worker: the
// status of a command line refused, else it never returns.
int launch(int argc, char** argv)
{
    if (answer_option(argc, argv))
        return std::fflush(stdout) == 0 ? 0 : 1;

    // It lasts the run: the run, the workers and the record read what it settled.
    static launch_plan plan = {};
    if (!settle_launch(argc, argv, &plan))
        return usage_status;
    const bool full = plan.full.count > 0;
    // They last the run: the workers read them as they start.
    static chosen_checks chosen;
    chosen = choose_checks(plan.checks);
    if (!plan_checks(chosen, plan.launch))
        return usage_status;

    // Every thread started from here waits at the gate until the run is
    // settled with the workers that started, and it is opened whatever
    // happened; a refusal before then ends them with the process.
    close_start_gate();
    plan.settled.version = VECLOAD_VERSION;
    plan.settled.start_utc = static_cast<long long>(std::time(nullptr));
    record_facts facts = describe_run(plan, chosen, argc, argv);
    if (plan.record && !begin_record_argument(plan.record, facts, plan.checks))
        return usage_status;
    if (plan.metrics && !begin_metrics_argument(plan.metrics, plan.checks))
        return usage_status;

    // Every worker runs the same entry; the full-unit one is told its
    // checks.
    // Assigned, not initialised: a static's guarded start would need the C++
    // runtime, which vecload does not link.
    static thread_start worker;
    worker = {full ? munch_full : munch_sse, full ? &chosen : nullptr};
    int failed = 0;
    for (int started = 1; started < plan.workers; ++started)
        if (!start_thread(worker))
            ++failed;
    const int workers = plan.workers - failed;
    plan.settled.workers = workers;
    if (failed > 0) {
        leave_out_for_workers(workers, plan, chosen);
        revise_facts(plan, chosen, facts);
        revise_record(facts);
    }

    // --each starts its worker on the first processor of the set. The
    // checks that share what they size among the workers bind them as --pin
    // does.
    if (plan.pin || plan.settled.each_ms > 0 || pins_workers(chosen))
        plan_worker_pins(plan.workers);
    run_plan run = {};
    run.settled = &plan.settled;
    run.ops_per_check = count_mean_check_ops(plan.full);
    run.integer_ops = has_integer_kind(plan.full);
    run.duration_ms = plan.duration_ms;
    run.status_line = is_error_terminal();
    run.record = plan.record != nullptr;
    run.coherence = (plan.checks & (1u << check_coherence)) != 0;
    run.copy = (plan.checks & (1u << check_copy)) != 0;
    run.check_names = name_checks(plan.checks);
    plan.settled.check_names = run.check_names;
    set_worker_checks(plan.settled);
    begin_run(run);

    // The lines once a stop is handled as the run will handle it, so that
    // a Ctrl-C as soon as they are seen still writes the record. Flushed
    // line by line: the process never exits normally, so anything left in a
    // buffer on a pipe or in a file would never be seen.
    install_stop_handlers();
    std::printf("%d cores detected\n", plan.processors);
    std::fflush(stdout);
    std::printf("Munching with %d threads, press Ctrl-C to stop\n", plan.workers);
    if (full)
        say_filling(plan);
    std::fflush(stdout);

    // Every worker's periods start from here, so that the load steps up and
    // down on every processor at once.
    const long long epoch = read_clock_ns();
    if (plan.load_on)
        set_worker_load(plan.load.share, plan.period_ms * 1000000, epoch);
    set_check_schedule({plan.load_on ? plan.period_ms * 1000000 : default_period_ms * 1000000,
                        plan.load_on ? plan.load.share : 1, epoch});
    begin_checks(chosen);
    open_start_gate();
    // A failed start does not stop the launch, but the load is then smaller
    // than announced, and the user must be told.
    if (failed > 0) {
        char line[96];
        std::snprintf(line, sizeof line, "vecload: %d of %d extra workers could not be started\n", failed,
                      plan.workers - 1);
        tell_user(line);
    }

    munch_and_watch(full ? &chosen : nullptr);
}

// The command line, for the launch on a thread of its own.
struct command_line {
    int argc;
    char** argv;
};

void launch_on_thread(void* line)
{
    const command_line& given = *static_cast<const command_line*>(line);
    std::exit(launch(given.argc, given.argv));
}

}  // namespace

int main(int argc, char** argv)
{
    guard_standard_files();
    // Where the stack limit (ulimit -s) leaves the main thread too small a
    // stack for the launch and a worker, they run on a thread with the
    // stack a worker has, and the main thread waits.
    long long kib = 0;
    if (!is_main_stack_small(&kib))
        return launch(argc, argv);
    static command_line given;
    given = {argc, argv};
    static thread_start start;
    start = {launch_on_thread, &given};
    if (start_detached(start))
        wait_for_end();
    char shown[160];
    std::snprintf(shown, sizeof shown,
                  "vecload: the stack limit (ulimit -s) of %lld KiB is too small for the main thread, "
                  "and no thread could be started in its place\n",
                  kib);
    tell_user(shown);
    return usage_status;
}
