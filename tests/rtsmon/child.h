/* SPDX-License-Identifier: GPL-2.0-only */
// Runs library code that prints or ends the process in a forked child.
#pragma once

#include <functional>
#include <string>

struct ChildRun {
  int status;       // as waitpid gives it
  std::string out;  // standard output, or both streams when merged
  std::string err;
};

// The child ends with status 0 when body returns, after flushing its
// standard output. With merged, both streams go to out in the order written.
ChildRun run_in_child(const std::function<void()> &body, bool merged = false);
