// SPDX-License-Identifier: GPL-2.0-only
// Frames decoded per second on the host: each protocol's frames alone, and
// all protocols mixed, through one decoder.
#include <benchmark/benchmark.h>

#include "ir_test_support.h"

namespace {

// Presses of 16 codes, each frame followed by its gap.
irtest::Train presses(const std::vector<ir::Protocol> &protocols) {
  irtest::Train t;
  for (ir::Protocol p : protocols)
    for (const irtest::Code &c : irtest::samples(p, 16, 9))
      irtest::append(&t, irtest::press(c, 2));
  return t;
}

void decode_train(benchmark::State &state, const irtest::Train &t) {
  const size_t frames = irtest::decode(t).size();
  ir::DecoderStorage storage;
  ir::Decoded out;
  for (auto _ : state) {
    ir::Decoder *d = ir::decoder_init(&storage);
    size_t n = 0;
    for (const irtest::Interval &i : t)
      n += ir::decoder_feed(d, i.pulse, i.us, &out);
    n += ir::decoder_flush(d, &out);
    benchmark::DoNotOptimize(n);
  }
  state.counters["frames/s"] = benchmark::Counter(
      double(frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeProtocol(benchmark::State &state) {
  ir::Protocol p = ir::Protocol(state.range(0));
  state.SetLabel(ir::protocol_name(p));
  decode_train(state, presses({p}));
}
BENCHMARK(BM_DecodeProtocol)->DenseRange(0, ir::kProtocolCount - 1);

void BM_DecodeMixed(benchmark::State &state) {
  std::vector<ir::Protocol> all;
  for (size_t i = 0; i < ir::kProtocolCount; i++)
    all.push_back(ir::Protocol(i));
  decode_train(state, presses(all));
}
BENCHMARK(BM_DecodeMixed);

}  // namespace

BENCHMARK_MAIN();
