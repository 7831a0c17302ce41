// SPDX-License-Identifier: GPL-2.0-only
// The record of faults found in module code: every check of the simulation
// reports here, and a test expects the record to be empty at its end.
//
// Lock order: the record's lock is the innermost of the simulation; any
// other may be held when a fault is reported, and nothing is taken under it.
#include "sim_internal.h"

namespace vsim {
namespace {

internal::Record<std::string> g_violations;

}  // namespace

void internal::violation(const std::string &what) { g_violations.add(what); }

void internal::reset_violations() { g_violations.clear(); }

// ---- Test controls ----

std::vector<std::string> violations() { return g_violations.items(); }

}  // namespace vsim
