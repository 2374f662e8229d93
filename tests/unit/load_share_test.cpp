// What --load asks for, and how it is spread over the workers.
#include "main/load_share.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two tables pin the path of a --load value: read_load turns the text into a load_request, and
// settle_worker_load turns a request, the usable CPUs and a worker count into a total and a share
// per worker. The first test covers the grammar and its refusals. The second starts from requests
// already built, so a fault in parsing cannot hide one in the spreading.
TEST(load_share, good_and_bad_texts)
{
    // (text, a share of what vecload may use, the value; refused when value < 0)
    const struct {
        const char* text;
        bool of_usable;
        // Also says whether the text is accepted. That works because zero loads are refused
        // themselves ("0", "0%", "0m"), so no accepted row needs a value of 0.
        double value;
    } cases[] = {
        {"50%", true, 0.5},     {"12.5%", true, 0.125}, {"100%", true, 1.0},   {"100.0%", true, 1.0},
        {"0.5%", true, 0.005},  {"1.5", false, 1.5},    {"2", false, 2.0},     {"0.25", false, 0.25},
        {"500m", false, 0.5},   {"1500m", false, 1.5},  {"1m", false, 0.001},  {"0", false, -1},
        {"0%", false, -1},      {"0.0", false, -1},     {"0m", false, -1},     {"101%", false, -1},
        {"100.01%", false, -1}, {"-5%", false, -1},     {"+5%", false, -1},    {"abc", false, -1},
        {"", false, -1},        {"50%%", false, -1},    {"50 %", false, -1},   {" 50%", false, -1},
        {"%", false, -1},       {".5", false, -1},      {"5.", false, -1},     {"1.5m", false, -1},
        {"500mm", false, -1},   {"1e3m", false, -1},    {"2 CPUs", false, -1}, {"9999999999", false, -1},
    };
    for (const auto& c : cases) {
        // Starts from a value no row expects, so a read_load that returned true without storing a
        // value would fail below.
        load_request request = {false, -7};
        const bool read = read_load(c.text, &request);
        EXPECT_EQ(c.value > 0, read) << '"' << c.text << '"';
        // The fields are compared only when table and function both accept; what a refused text
        // leaves in the request is not checked.
        if (c.value > 0 && read) {
            EXPECT_EQ(c.of_usable, request.of_usable) << '"' << c.text << '"';
            EXPECT_DOUBLE_EQ(c.value, request.value) << '"' << c.text << '"';
        }
    }
}

TEST(load_share, spread_over_the_workers)
{
    // The factor that remains, not the margin itself. Expected totals are built from it, so they
    // follow quota_margin if that constant changes.
    const double margin = 1 - quota_margin;
    // (request, usable CPUs, whether a quota sets them, workers, problem, total, share per worker)
    const struct {
        const char* what;
        load_request request;
        // The flag decides whether the margin applies: 100% of {4, false} expects the full 4.0,
        // while 100% of {0.7, true} on one worker expects 0.7 * margin.
        usable_cpus usable;
        int workers;
        load_problem problem;
        // In CPUs, and expected in refused rows too: a request for 5 on 4 usable CPUs still
        // reports 5.0.
        double total;
        // The total divided by the workers: 12.5% of 8 is 1.0, and over 16 workers that is 0.0625.
        // The 0 in refused rows is a filler that is never compared.
        double share;
    } cases[] = {
        {"500m on 4 processors", {false, 0.5}, {4, false}, 4, load_ok, 0.5, 0.125},
        {"500m on one worker", {false, 0.5}, {4, false}, 1, load_ok, 0.5, 0.5},
        {"50% of 2 processors, 2 workers", {true, 0.5}, {2, false}, 2, load_ok, 1.0, 0.5},
        {"50% of a 0.7-CPU quota is exact", {true, 0.5}, {0.7, true}, 1, load_ok, 0.35, 0.35},
        {"12.5% of 8 processors, 16 workers", {true, 0.125}, {8, false}, 16, load_ok, 1.0, 0.0625},
        {"100% of the mask is the plain load", {true, 1.0}, {4, false}, 4, load_ok, 4.0, 1.0},
        {"100% of the mask over twice the workers", {true, 1.0}, {4, false}, 8, load_ok, 4.0, 0.5},
        {"100% of a fractional quota keeps a margin", {true, 1.0}, {0.7, true}, 1, load_ok, 0.7 * margin, 0.7 * margin},
        {"the quota itself in millicores keeps it too",
         {false, 0.7},
         {0.7, true},
         1,
         load_ok,
         0.7 * margin,
         0.7 * margin},
        {"100% of a whole quota, a worker per CPU: no duty cycle, no margin",
         {true, 1.0},
         {2, true},
         2,
         load_ok,
         2.0,
         1.0},
        {"100% of a whole quota over more workers keeps the margin",
         {true, 1.0},
         {2, true},
         4,
         load_ok,
         2 * margin,
         0.5 * margin},
        {"below the margin nothing changes", {true, 0.9}, {0.7, true}, 1, load_ok, 0.63, 0.63},
        {"a whole number of CPUs at the mask", {false, 4}, {4, false}, 4, load_ok, 4.0, 1.0},
        {"more than vecload may use", {false, 5}, {4, false}, 8, load_above_usable, 5.0, 0},
        {"more than the quota", {false, 0.8}, {0.7, true}, 1, load_above_usable, 0.8, 0},
        {"more than the workers can do", {false, 1.5}, {4, false}, 1, load_above_workers, 1.5, 0},
        {"100% of the mask on fewer workers", {true, 1.0}, {4, false}, 2, load_above_workers, 4.0, 0},
    };
    for (const auto& c : cases) {
        const worker_load load = settle_worker_load(c.request, c.usable, c.workers);
        EXPECT_EQ(c.problem, load.problem) << c.what;
        // A tolerance, because products such as 0.9 * 0.7 need not equal the literal 0.63 to the
        // last bit.
        EXPECT_NEAR(c.total, load.total, 1e-12) << c.what;
        if (c.problem == load_ok) {
            EXPECT_NEAR(c.share, load.share, 1e-12) << c.what;
            // Ties the two results to each other, not just to the table: 0.125 on each of 4
            // workers must give back 0.5.
            EXPECT_NEAR(load.total, load.share * c.workers, 1e-12) << c.what;
        }
    }
}

}  // namespace
