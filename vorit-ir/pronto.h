/* SPDX-License-Identifier: GPL-2.0-only */
// Pronto hex, the codes universal-remote sites publish: 4-digit hex words,
//   FORM FREQUENCY ONCE REPEAT  then the words of both sequences.
// The learned form 0000 gives the carrier as its period in units of
// 0.241246 us (0x006D: 38 kHz), then ONCE burst pairs played once and
// REPEAT pairs played while a button is held, each pair a pulse and a space
// in carrier periods. 0100 is the same without a carrier (the frequency
// word is then the time unit). The predefined forms name a code: 5000 RC-5
// (system, command), 6000 RC-6 mode 0 (system, command), 900A NEC (device
// and subdevice, command and its complement), each as ONCE 0, REPEAT 1 and
// two words.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "remote.h"

namespace vir {

enum class ProntoForm : uint8_t {
  kLearned,
  kUnmodulated,
  kPredefined,
};

struct Pronto {
  ProntoForm form;
  // Learned: the carrier; unmodulated: 0; predefined: the frequency word's
  // carrier, or 0 for the protocol's own when the word is 0.
  uint32_t carrier_hz;
  // Learned and unmodulated: the durations in microseconds, pulse first,
  // of the sequence played once and then of the repeat sequence (each an
  // even count: whole pairs).
  size_t once, repeat;
  // Predefined: the code.
  NamedCode code;
};

// The most durations a code holds (both sequences): 1024 burst pairs.
constexpr size_t kMaxProntoDurations = 2048;

// Parses the words of text (blanks and line ends between them); the
// durations go to us[kMaxProntoDurations]. Null, or what is wrong.
const char *pronto_parse(const char *text, Pronto *out, uint32_t *us);

// The frequency word of a carrier, and back (both rounded).
uint32_t pronto_frequency_word(uint32_t carrier_hz);
uint32_t pronto_carrier_hz(uint32_t word);

// Writes a learned code of one line: the once sequence (n1 durations,
// pulse first) and the repeat sequence (n2); an odd sequence is closed by
// a space of gap_us. At most kMaxProntoDurations in all.
void pronto_write(FILE *out, uint32_t carrier_hz, const uint32_t *once,
                  size_t n1, const uint32_t *repeat, size_t n2,
                  uint32_t gap_us);

}  // namespace vir
