// SPDX-License-Identifier: GPL-2.0-only
#include "pronto.h"

#include <string.h>

#include "format.h"
#include "number.h"

namespace vir {

namespace {

// The Pronto's clock: 4145146 Hz, a period of 0.241246 us. Microseconds
// and its periods convert by multiplying with fixed-point factors and
// shifting, so that no 64-bit division (a library call on the router's
// 32-bit core) is needed: 0.241246 * 2^24, and 4.145146 * 2^16.
constexpr uint32_t kClockHz = 4145146;
constexpr uint64_t kUsPerPeriodQ24 = 4047436;
constexpr uint64_t kPeriodsPerUsQ16 = 271656;

// Words as the form's header and its sequences hold them.
constexpr size_t kMaxWords = 4 + kMaxProntoDurations;

// The words of text: their count, or -1 with why set.
long read_words(const char *text, uint16_t *words, const char **why) {
  size_t n = 0;
  for (const char *s = text;;) {
    s += strspn(s, " \t\r\n");
    if (*s == '\0') break;
    uint32_t v = 0;
    size_t len = 0;
    for (; len < 4 && hex_digit(s[len]) >= 0; ++len)
      v = v << 4 | uint32_t(hex_digit(s[len]));
    if (len != 4 || (s[4] != '\0' && strchr(" \t\r\n", s[4]) == nullptr)) {
      *why = "a word is not 4 hex digits";
      return -1;
    }
    if (n == kMaxWords) {
      *why = "more than 1024 burst pairs";
      return -1;
    }
    words[n++] = static_cast<uint16_t>(v);
    s += 4;
  }
  return static_cast<long>(n);
}

const char *predefined(const uint16_t *w, size_t n, Pronto *out) {
  if (n != 6 || w[2] != 0 || w[3] != 1)
    return "a predefined code is 6 words: FORM FREQUENCY 0000 0001 and two "
           "words of the code";
  out->form = ProntoForm::kPredefined;
  out->carrier_hz = w[1] == 0 ? 0 : pronto_carrier_hz(w[1]);
  out->once = out->repeat = 0;
  uint32_t hi = w[4], lo = w[5];
  switch (w[0]) {
    case 0x5000:
      if (hi > 0x1F || lo > 0x7F)
        return "an RC-5 code's system is at most 001F, its command 007F";
      out->code = {"rc-5", hi << 8 | lo, out->carrier_hz};
      return nullptr;
    case 0x6000:
      if (hi > 0xFF || lo > 0xFF)
        return "an RC-6 code's system and command are at most 00FF";
      out->code = {"rc-6-0", hi << 8 | lo, out->carrier_hz};
      return nullptr;
    default:
      out->code = nec_code_of_bytes(hi >> 8, hi & 0xFF, lo >> 8, lo & 0xFF);
      out->code.carrier_hz = out->carrier_hz;
      return nullptr;
  }
}

}  // namespace

uint32_t pronto_carrier_hz(uint32_t word) {
  return (kClockHz + word / 2) / word;
}

uint32_t pronto_frequency_word(uint32_t carrier_hz) {
  uint32_t word = (kClockHz + carrier_hz / 2) / carrier_hz;
  return word == 0 ? 1 : word > 0xFFFF ? 0xFFFF : word;
}

const char *pronto_parse(const char *text, Pronto *out, uint32_t *us) {
  static uint16_t words[kMaxWords];
  const char *why = nullptr;
  long got = read_words(text, words, &why);
  if (got < 0) return why;
  size_t n = static_cast<size_t>(got);
  if (n < 4) return "a code starts with 4 words: FORM FREQUENCY ONCE REPEAT";
  if (words[0] == 0x5000 || words[0] == 0x6000 || words[0] == 0x900A)
    return predefined(words, n, out);
  if (words[0] != 0x0000 && words[0] != 0x0100)
    return "the form is none of 0000 (learned), 0100 (unmodulated), 5000 "
           "(RC-5), 6000 (RC-6) and 900A (NEC)";
  if (words[1] == 0) return "the frequency word is 0000: no carrier";
  if ((n - 4) % 2 != 0)
    return "an odd number of burst words: a pair is incomplete";
  size_t pairs = size_t(words[2]) + words[3];
  if (pairs == 0) return "no burst pairs: ONCE and REPEAT are both 0";
  if (4 + 2 * pairs != n)
    return "the word count disagrees with ONCE and REPEAT (4 + 2 words per "
           "pair)";
  out->form = words[0] == 0 ? ProntoForm::kLearned : ProntoForm::kUnmodulated;
  out->carrier_hz = words[0] == 0 ? pronto_carrier_hz(words[1]) : 0;
  out->once = 2 * size_t(words[2]);
  out->repeat = 2 * size_t(words[3]);
  out->code = {};
  for (size_t i = 0; i < 2 * pairs; ++i) {
    uint64_t periods = uint32_t{words[4 + i]} * words[1];
    us[i] =
        static_cast<uint32_t>((periods * kUsPerPeriodQ24 + (1 << 23)) >> 24);
  }
  return nullptr;
}

namespace {

// A sequence's words, closed by a space when it ends with a pulse.
void put_sequence(FILE *out, uint32_t word, const uint32_t *us, size_t n,
                  uint32_t gap_us) {
  for (size_t i = 0; i < n + (n % 2); ++i) {
    // Longer than the most a word holds at any carrier, and within 32 bits
    // as clock periods.
    uint64_t v = i < n ? us[i] : gap_us;
    if (v > 1000000000) v = 1000000000;
    uint32_t clock = static_cast<uint32_t>((v * kPeriodsPerUsQ16) >> 16);
    uint32_t periods = (clock + word / 2) / word;
    if (periods == 0) periods = 1;
    if (periods > 0xFFFF) periods = 0xFFFF;
    fmt_fprintf(out, " %04X", static_cast<unsigned>(periods));
  }
}

}  // namespace

void pronto_write(FILE *out, uint32_t carrier_hz, const uint32_t *once,
                  size_t n1, const uint32_t *repeat, size_t n2,
                  uint32_t gap_us) {
  if (n1 + n1 % 2 + n2 + n2 % 2 > kMaxProntoDurations) {
    n2 = 0;
    if (n1 >= kMaxProntoDurations) n1 = kMaxProntoDurations - 1;
  }
  uint32_t word = pronto_frequency_word(carrier_hz);
  fmt_fprintf(out, "0000 %04X %04X %04X", word,
              static_cast<unsigned>((n1 + 1) / 2),
              static_cast<unsigned>((n2 + 1) / 2));
  put_sequence(out, word, once, n1, gap_us);
  put_sequence(out, word, repeat, n2, gap_us);
  fputc('\n', out);
}

}  // namespace vir
