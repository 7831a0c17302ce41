// SPDX-License-Identifier: GPL-2.0-only
// The operations a sequence is made of. A new kind is one record in one of
// the ops_*.h files (its weight, fields, draw, describe and apply) and its
// name in Kind below.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "gen.h"
#include "ops_files.h"
#include "ops_lines.h"
#include "ops_modules.h"

namespace fuzz {

// In the order of the draw: a kind takes the next kWeight of 100.
using Kind =
    std::variant<Burst, Edge, Read, Open, Close, Load, Unload, Write, Ioctl,
                 Poll, Clock, Signal, ParamWrite, FailAlloc, IrqError,
                 RefuseRegister, Hold, FailDirection, LoseIrq, RequestEdge>;

struct Op {
  Target target;
  Kind kind;
};

struct Sequence {
  uint64_t seed;
  unsigned lines[2];
  int64_t start_sec, start_usec;
  std::vector<Op> ops;
};

// The sequence a seed gives.
Sequence draw_sequence(uint64_t seed);
std::string describe(const Op &op);

}  // namespace fuzz
