// SPDX-License-Identifier: GPL-2.0-only
// Seeded random sequences of loads, file operations, edges, clock steps,
// signals and injected failures, run against both real modules over the
// kernel simulation and checked step by step against the reference model.
//
// Usage: vorit_fuzz SECONDS SEED [COUNT] [-v]
// Sequence i runs with seed SEED + i, so a failing sequence's seed given as
// SEED replays it first. On a failure the shortest failing sequence found
// by removing operations is printed, and the exit status is 1.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "operations.h"
#include "runner.h"
#include "shrink.h"

using fuzz::Failure;
using fuzz::Sequence;
using Clock = std::chrono::steady_clock;

int main(int argc, char **argv) {
  std::vector<std::string> pos;
  bool verbose = false;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-v") == 0)
      verbose = true;
    else
      pos.push_back(argv[i]);
  }
  if (pos.size() < 2 || pos.size() > 3) {
    std::fprintf(stderr, "usage: %s SECONDS SEED [COUNT] [-v]\n", argv[0]);
    return 2;
  }
  double seconds = std::strtod(pos[0].c_str(), nullptr);
  uint64_t seed = std::strtoull(pos[1].c_str(), nullptr, 0);
  uint64_t limit =
      pos.size() == 3 ? std::strtoull(pos[2].c_str(), nullptr, 0) : UINT64_MAX;
  auto start = Clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  uint64_t sequences = 0, operations = 0;
  while (sequences < limit && (sequences == 0 || elapsed() < seconds)) {
    uint64_t this_seed = seed + sequences;
    Sequence s = fuzz::draw_sequence(this_seed);
    if (verbose) std::printf("sequence %llu\n", (unsigned long long)this_seed);
    bool sound = true;
    std::optional<Failure> f = fuzz::attempt(s, verbose, &sound);
    sequences++;
    if (!f) {
      operations += s.ops.size();
      continue;
    }
    operations += f->index + 1;
    std::printf("fuzz: FAILED after %.1f s: seed %llu, operation %zu: %s\n",
                elapsed(), (unsigned long long)this_seed, f->index,
                f->message.c_str());
    std::fflush(stdout);
    if (sound) s = fuzz::shrink(s, &*f);
    std::printf(
        "fuzz: shortest failing sequence found (%zu operations, "
        "lines %u and %u, clock from %lld s %lld us):\n",
        s.ops.size(), s.lines[0], s.lines[1], (long long)s.start_sec,
        (long long)s.start_usec);
    for (size_t i = 0; i < s.ops.size(); i++)
      std::printf("  %zu: %s\n", i, fuzz::describe(s.ops[i]).c_str());
    std::printf("fuzz: it fails with: %s\n", f->message.c_str());
    std::printf("fuzz: %llu sequences, %llu operations in %.1f s\n",
                (unsigned long long)sequences, (unsigned long long)operations,
                elapsed());
    std::printf("fuzz: replay with: scripts/fuzz.sh 0 %llu\n",
                (unsigned long long)this_seed);
    std::fflush(stdout);
    if (!sound) std::_Exit(1);  // a reader thread could not be ended
    return 1;
  }
  double t = elapsed();
  std::printf(
      "fuzz: %llu sequences, %llu operations in %.1f s (%.0f "
      "operations/s), seeds %llu to %llu: all agree with the model\n",
      (unsigned long long)sequences, (unsigned long long)operations, t,
      operations / (t > 0 ? t : 1), (unsigned long long)seed,
      (unsigned long long)(seed + sequences - 1));
  return 0;
}
