#include "main/launch_plan.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "checks/check_table.h"
#include "common/line_buffer.h"
#include "common/seed_mix.h"
#include "main/arguments.h"
#include "main/worker_count.h"
#include "placement/processor_set.h"
#include "system/platform.h"
#include "system/standard_error.h"
#include "units/vector_unit.h"

namespace {

// Tells the user that `option` takes `what`, not the text they gave.
void refuse_value(const char* option, const char* what, const char* text)
{
    char shown[1024];  // room for every check's name, and some of the text asked for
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

// Tells the user what is wrong with --kinds' item in `list`.
void refuse_check_list(const check_list& list, const char* text)
{
    if (list.problem == list_unknown) {
        char what[64 + 32 * most_checks];
        line_buffer line = start_line(what, sizeof what);
        // The kinds of lanes as one list, then the checks beside them.
        append(line, "a comma-separated list of ");
        append_kind_names(line, all_kinds);
        for (int check = 0; check < check_count; ++check) {
            if (find_check_row(check).lanes != kind_count)
                continue;
            append(line, ", ");
            append(line, find_check_row(check).name);
        }
        append(line, ", or all");
        refuse_value("--kinds", what, text);
        return;
    }
    char item[160] = {};
    std::memcpy(item, list.item, list.item_length < 159 ? static_cast<std::size_t>(list.item_length) : 159);
    char shown[512];
    line_buffer line = start_line(shown, sizeof shown);
    append(line, "vecload: --kinds ");
    if (list.problem == list_share_malformed) {
        append(line,
               "takes a check's share of each worker's time as a percentage above 0 and at most 100 "
               "(crypto=40%, scalar=12.5%), not ");
        append_quoted(line, item);
    } else if (list.problem == list_share_of_all) {
        append_quoted(line, item);
        append(line, ": all takes no share; give each check its own (crypto=40%)");
    } else {
        const check_row& row = find_check_row(list.check);
        append_quoted(line, item);
        append(line, ": ");
        append(line, row.name);
        if (list.problem == list_share_of_lanes) {
            append(line,
                   " is a kind of lanes, which take what the other checks leave of each worker's time, "
                   "and takes no share");
        } else {
            append(line, " takes its turns in the window every period opens for all workers at once, ");
            append_share(line, find_row_share(row));
            append(line, " of their working time, and takes no share");
        }
    }
    end_line(line);
    tell_user(shown);
}

// The checks that --kinds asks for (the default chain's float lanes
// without it), the lanes' float where no kind of lanes is among them;
// `named` those it names itself, not by "all"; and the shares it asks for,
// by row (0: the row's own). False after telling the user that the list is
// none.
bool read_checks_argument(const launch_arguments& arguments, unsigned* checks, unsigned* named, int* asked)
{
    *checks = default_checks;
    *named = default_checks;
    if (arguments.kinds) {
        const check_list list = read_check_list(arguments.kinds);
        if (list.problem != list_fine) {
            refuse_check_list(list, arguments.kinds);
            return false;
        }
        *checks = list.checks;
        *named = list.named;
        for (int check = 0; check < most_checks; ++check)
            asked[check] = list.shares[check];
    }
    // The checks beside the arithmetic run beside float where no other
    // kind is asked for.
    if (find_lane_kinds(*checks) == 0)
        *checks |= default_checks;
    return true;
}

// Each check's share of the run (plan->checks), into the settled run;
// false after telling the user that they add past the whole of each
// worker's time.
bool settle_shares(const int* asked, launch_plan* plan)
{
    const int sum = settle_check_shares(plan->checks, asked, plan->settled.shares);
    for (int check = 0; check < check_count; ++check)
        plan->settled.shares_asked = plan->settled.shares_asked || asked[check] > 0;
    if (sum <= whole_share)
        return true;
    char shown[512];
    line_buffer line = start_line(shown, sizeof shown);
    append(line, "vecload: --kinds asks for shares that add to ");
    append_share(line, sum);
    append(line, " of each worker's time, past 100 %:");
    for (int check = 0, first = 1; check < check_count; ++check) {
        if (plan->settled.shares[check] == 0)
            continue;
        append(line, first ? " " : ", ");
        append(line, find_check_row(check).name);
        append(line, " ");
        append_share(line, plan->settled.shares[check]);
        first = 0;
    }
    end_line(line);
    tell_user(shown);
    return false;
}

// The full unit for the kinds of lanes that `checks` asks for, and their
// stretches; or false after telling the user why they cannot run.
bool choose_full_unit(const launch_arguments& arguments, unsigned checks, launch_plan* plan)
{
    const unsigned kinds = find_lane_kinds(checks);
    const unit_table table = find_unit_table();
    const unit_choice choice = choose_vector_unit(table, plan->launch.facts, arguments.unit, kinds);
    if (choice.problem == unit_ok) {
        plan->launch.unit = choice.unit;
        plan->full = {};
        for (int kind = 0; kind < kind_count; ++kind)
            if ((kinds & (1u << kind)) != 0)
                plan->full.stretches[plan->full.count++] =
                    find_unit_kind(*choice.unit, static_cast<value_kind>(kind)).stretch;
        return true;
    }
    char line[320];
    format_unit_problem(line, sizeof line, table, plan->launch.facts, arguments.unit, kinds);
    tell_user(line);
    return false;
}

// Leaves out each check that cannot run as settled: one named in --kinds is
// refused with the reason, one that "all" asked for is left out, and the
// third line and the record say why. False after the refusal.
bool settle_checks(unsigned named, launch_plan* plan)
{
    for (int check = 0; check < check_count; ++check) {
        const check_row& row = find_check_row(check);
        if ((plan->checks & (1u << check)) == 0 || row.refuse == nullptr)
            continue;
        const char* why = row.refuse(plan->launch);
        if (why == nullptr)
            continue;
        if ((named & (1u << check)) != 0) {
            char shown[256];
            line_buffer line = start_line(shown, sizeof shown);
            append(line, "vecload: --kinds ");
            append(line, row.name);
            append(line, " ");
            append(line, why);
            end_line(line);
            tell_user(shown);
            return false;
        }
        plan->checks &= ~(1u << check);
        if (plan->left_out_count < most_left_out)
            plan->left_out[plan->left_out_count++] = {row.name, why};
    }
    return true;
}

const char duration_text[] = "a duration above 0 and at most a year: seconds, or a number with s, m or h (90m)";

// The run's length, or false after telling the user why --for's is none.
bool read_duration_argument(const launch_arguments& arguments, long long* milliseconds)
{
    long long seconds = 0;
    if (!read_duration(arguments.duration, &seconds)) {
        refuse_value("--for", duration_text, arguments.duration);
        return false;
    }
    *milliseconds = seconds * 1000;
    return true;
}

// What --load and --period ask for, or false after telling the user why
// they cannot be had.
bool read_load_arguments(const launch_arguments& arguments, load_request* request, long long* period_ms)
{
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
worker_load settle_load(const load_request& request, int workers, bool each)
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

// Whether --each, --pin, --record and --metrics can be had as asked, after
// telling the user why not; `*each_ms` is --each's time on each processor.
bool read_placement_arguments(const launch_arguments& arguments, long long* each_ms)
{
    const char* refusal = nullptr;
    if (arguments.pin_value)
        refusal = "vecload: --pin takes no value\n";
    else if (arguments.each && arguments.count)
        refusal = "vecload: --each tests with one worker, so it takes no worker count\n";
    else if (arguments.each && arguments.duration)
        refusal = "vecload: --each ends after the last processor, so it takes no --for\n";
    else if (arguments.record && arguments.record[0] == '\0')
        refusal = "vecload: --record takes a file, or - for standard output\n";
    else if (arguments.metrics && arguments.metrics[0] == '\0')
        refusal = "vecload: --metrics takes a file\n";
    else if (arguments.metrics && std::strcmp(arguments.metrics, "-") == 0)
        refusal = "vecload: --metrics takes a file for the node exporter to read, not - (standard output)\n";
    else if (arguments.metrics && arguments.record && is_same_file(arguments.record, arguments.metrics))
        refusal = "vecload: --record and --metrics name the same file, which each would write over the other's\n";
    if (refusal) {
        tell_user(refusal);
        return false;
    }
    long long seconds = 0;
    if (arguments.each && !read_duration(arguments.each, &seconds)) {
        refuse_value("--each", duration_text, arguments.each);
        return false;
    }
    *each_ms = seconds * 1000;
    if ((arguments.pin || arguments.each) && find_processor_places().count == 0) {
        tell_user(arguments.pin
                      ? "vecload: --pin needs the processors vecload may use, which this system does not tell\n"
                      : "vecload: --each needs the processors vecload may use, which this system does not tell\n");
        return false;
    }
    return true;
}

// The seed the checks start from and the retests of a failed one, or false
// after telling the user why --seed's or --retests' is none.
bool read_check_arguments(const launch_arguments& arguments, launch_plan* plan)
{
    plan->settled.retests = default_retests;
    if (arguments.retests && !read_retests(arguments.retests, &plan->settled.retests)) {
        refuse_value("--retests", "a whole number from 0 to 1000", arguments.retests);
        return false;
    }
    if (arguments.seed) {
        if (read_seed(arguments.seed, &plan->settled.seed))
            return true;
        refuse_value("--seed", "a number of 64 bits, in decimal or in hexadecimal after 0x", arguments.seed);
        return false;
    }
    // Each run its own, which the record keeps for a run to repeat it.
    plan->settled.seed =
        mix_seed(static_cast<std::uint64_t>(read_clock_ns()), static_cast<std::uint64_t>(std::time(nullptr)));
    return true;
}

}  // namespace

bool settle_launch(int argc, const char* const* argv, launch_plan* plan)
{
    const launch_arguments arguments = read_arguments(argc, argv);
    *plan = {};
    if (arguments.unknown) {
        char shown[160];
        line_buffer line = start_line(shown, sizeof shown);
        append(line, "vecload: there is no option ");
        append_quoted(line, arguments.unknown);
        append(line, "; vecload --help lists them");
        end_line(line);
        tell_user(shown);
        return false;
    }
    if (arguments.twice) {
        char shown[64];
        line_buffer line = start_line(shown, sizeof shown);
        append(line, "vecload: ");
        append(line, arguments.twice);
        append(line, " may be given once");
        end_line(line);
        tell_user(shown);
        return false;
    }
    if (arguments.duration && !read_duration_argument(arguments, &plan->duration_ms))
        return false;
    unsigned named = 0;
    int asked[most_checks] = {};
    if (!read_checks_argument(arguments, &plan->checks, &named, asked))
        return false;
    plan->launch.facts = read_vector_facts();
    // --kinds implies --full.
    if ((arguments.full || arguments.kinds) && !choose_full_unit(arguments, plan->checks, plan))
        return false;
    load_request request = {};
    if ((arguments.load || arguments.period) && !read_load_arguments(arguments, &request, &plan->period_ms))
        return false;

    make_processor_set();
    if (!read_placement_arguments(arguments, &plan->settled.each_ms))
        return false;

    plan->processors = count_processors();
    plan->workers = arguments.each ? 1 : settle_worker_count(arguments.count, plan->processors);
    plan->launch.workers = plan->workers;
    plan->settled.workers = plan->workers;
    plan->launch.each = arguments.each != nullptr;
    plan->launch.set_count = find_processor_places().count;
    plan->launch.kinds = find_lane_kinds(plan->checks);
    if (!settle_checks(named, plan) || !settle_shares(asked, plan))
        return false;
    plan->load = {load_ok, 0, 1};
    plan->load_on = arguments.load != nullptr;
    if (plan->load_on &&
        (plan->load = settle_load(request, plan->workers, arguments.each != nullptr)).problem != load_ok)
        return false;
    plan->settled.load_cpus = plan->load_on ? plan->load.total : 0;
    plan->pin = arguments.pin;
    plan->record = arguments.record;
    plan->metrics = arguments.metrics;
    if (!read_check_arguments(arguments, plan))
        return false;
    plan->launch.seed = plan->settled.seed;
    return true;
}
