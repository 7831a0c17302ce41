/* SPDX-License-Identifier: GPL-2.0-only */
// The carrier a code goes out on: its protocol's, or a raw or Pronto
// code's own, unless --carrier and --duty say otherwise, set on the
// transmitter before the code's frames.
#pragma once

#include <stdint.h>

#include "commands.h"

namespace vir {

struct Carrier {
  uint32_t hz;    // 0: the transmitter's default
  uint32_t duty;  // percent; 0: the default
};

// Whether the transmitter can send at this frequency.
bool carrier_in_range(uint32_t hz);

// The open transmitter, what --carrier and --duty asked for, and what it
// is set to.
struct Sender {
  int fd;
  Carrier given, now;
  bool fixed;  // it has no carrier request (an older vorit_send)
};

// --carrier and --duty (null: not given), checked against the
// transmitter's ranges. False after a usage message (exit status 2).
bool sender_options(const char *hz, const char *duty, const CliIo *io,
                    Sender *s);
// Opens the transmitter, which starts at its default carrier. False after
// a message.
bool sender_open(const CliIo *io, Sender *s);
void sender_close(const CliIo *io, Sender *s);
// Sets the carrier for a code whose own is `own` (0s: the default), unless
// --carrier or --duty gave another. A duty cycle outside the transmitter's
// range is brought into it with a warning, a frequency outside it refused,
// each naming `what`. A transmitter without the request gets one warning
// and sends at its default. False after a message.
bool sender_carrier(const CliIo *io, Sender *s, Carrier own, const char *what);

}  // namespace vir
