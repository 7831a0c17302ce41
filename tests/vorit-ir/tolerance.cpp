// SPDX-License-Identifier: GPL-2.0-only
// Measures what each protocol's decoder takes and prints the table: whether
// it decodes its own output, the largest jitter, stretch and shift at which
// every sampled frame still decodes, what it makes of frames with every
// duration off by up to 20 % (decoded, missed, or read as another code), and
// the false-decode rate over a large random corpus; given a folder of remote
// files (.ir), the share of their raw recordings that decode to a code. A
// measuring program, not a test: its figures go into the project's notes.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ir_test_support.h"

using irtest::Code;
using irtest::Train;

namespace {

constexpr size_t kCodes = 40;

bool decodes(const Code &c, const Train &t) {
  std::vector<ir::Decoded> got = irtest::decode(t);
  return got.size() == 1 && got[0].protocol == c.protocol &&
         got[0].scancode == c.scancode && got[0].toggle == c.toggle &&
         !got[0].repeat;
}

// The largest value from 0 up, in steps, at which every code decodes.
template <typename Shape>
double largest(const std::vector<Code> &codes, double step, double limit,
               Shape shape) {
  double ok = -1;
  for (double v = 0; v <= limit; v += step) {
    for (const Code &c : codes)
      if (!decodes(c, shape(irtest::press(c), v))) return ok;
    ok = v;
  }
  return ok;
}

// The raw recordings of the remote files under dir: each "data:" line of a
// button of "type: raw", durations from a pulse on.
std::vector<Train> raw_recordings(const char *dir) {
  std::vector<Train> out;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".ir") continue;
    std::ifstream file(entry.path());
    std::string line;
    bool raw = false;
    while (std::getline(file, line)) {
      if (line.rfind("type:", 0) == 0)
        raw = line.find("raw") != std::string::npos;
      if (!raw || line.rfind("data:", 0) != 0) continue;
      std::istringstream durations(line.substr(5));
      Train t = {{false, 100000}};
      for (unsigned long us; durations >> us;)
        t.push_back({t.size() % 2 == 1, uint32_t(us)});
      out.push_back(t);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  long trains = argc > 1 ? atol(argv[1]) : 20000;
  if (argc > 2) {
    std::vector<Train> recordings = raw_recordings(argv[2]);
    size_t decoded = 0;
    for (const Train &t : recordings) decoded += !irtest::decode(t).empty();
    printf("raw recordings decoded: %zu of %zu (%.1f %%)\n\n", decoded,
           recordings.size(),
           recordings.empty() ? 0.0 : 100.0 * decoded / recordings.size());
  }
  printf("| protocol | decodes own output | jitter | stretch | shift |\n");
  printf("|---|---|---|---|---|\n");
  for (const irtest::Layout &l : irtest::layouts()) {
    std::vector<Code> codes = irtest::samples(l.protocol, kCodes, 1);
    bool own = true;
    for (const Code &c : codes) own = own && decodes(c, irtest::press(c));
    std::mt19937 rng(7);
    double jitter = largest(codes, 1, 50, [&](const Train &t, double pct) {
      return irtest::jittered(t, pct, &rng);
    });
    double stretch = largest(codes, 1, 200, [](const Train &t, double pct) {
      return irtest::stretched(t, pct);
    });
    double shift = largest(codes, 5, 2000, [](const Train &t, double us) {
      return irtest::shifted(t, uint32_t(us));
    });
    printf("| %s | %s | ±%.0f %% | %.0f %% | %.0f us |\n",
           ir::protocol_name(l.protocol), own ? "yes" : "no", jitter, stretch,
           shift);
  }
  printf("\n| protocol | frames | decodes | misses | wrong codes |\n");
  printf("|---|---|---|---|---|\n");
  std::vector<irtest::CorpusCount> corpus =
      irtest::jitter_corpus(irtest::kCorpusFrames, 20, irtest::kCorpusSeed);
  irtest::CorpusCount all{};
  for (size_t i = 0; i < ir::kProtocolCount; i++) {
    const irtest::CorpusCount &n = corpus[i];
    printf("| %s | %zu | %zu | %zu | %zu |\n",
           ir::protocol_name(ir::Protocol(i)), n.frames, n.decodes, n.misses,
           n.wrong);
    all.frames += n.frames;
    all.decodes += n.decodes;
    all.misses += n.misses;
    all.wrong += n.wrong;
  }
  printf("| all | %zu | %zu | %zu | %zu |\n", all.frames, all.decodes,
         all.misses, all.wrong);
  std::mt19937 rng(2024);
  long intervals = 0, frames = 0;
  for (long n = 0; n < trains; n++) {
    Train t = irtest::random_train(&rng, n % 2 == 0, 300);
    intervals += long(t.size());
    frames += long(irtest::decode(t).size());
  }
  printf("\nfalse decodes: %ld in %ld random trains, %ld intervals\n", frames,
         trains, intervals);
  return 0;
}
