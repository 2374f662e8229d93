// How much load: what --load asks for, and the share of one processor that
// each worker keeps. Pure functions, so that tests can give them any request
// and machine.
#pragma once

#include "system/platform.h"

struct load_request {
    bool of_usable;  // a share of what vecload may use (P%), else a number of CPUs
    double value;    // the share, above 0 and at most 1, or the CPUs, above 0
};

// "P%" with 0 < P <= 100 and decimals allowed ("12.5%"), a decimal number
// of CPUs ("1.5"), or whole millicores as Kubernetes writes them ("500m").
// False for anything else.
bool read_load(const char* text, load_request* request);

enum load_problem { load_ok, load_above_usable, load_above_workers };

struct worker_load {
    load_problem problem;
    double total;  // the CPUs all workers use together
    double share;  // of one processor's time, for each worker; 1 is the plain load
};

// A duty-cycled load exactly at its cgroup's quota is still throttled now and
// then (the kernel's periods and the workers' do not line up), so it keeps
// this share of the quota back.
constexpr double quota_margin = 0.02;

// The total spread evenly over `workers`; refused when it asks for more than
// vecload may use or than the workers can do (one CPU each).
worker_load settle_worker_load(const load_request& request, const usable_cpus& usable, int workers);
