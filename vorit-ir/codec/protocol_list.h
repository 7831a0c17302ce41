/* SPDX-License-Identifier: GPL-2.0-only */
// The protocols, one row each, and the engines that read their frames: the
// one list protocol.h takes the enumeration from and the codec its table
// and decoder. Internal to the codec apart from that: applications use
// protocol.h. A new protocol is a row here (and a reader row, unless an
// engine already reads its frames) and a file of its own with its timing,
// encoder and frame reader.
#pragma once

// P(id, name, mask, group, encoder, toggles, gap_us, period_us, header_us,
//   carrier_hz), in the order of enum Protocol:
// - id: the enumerator, name: the kernel's protocol name (ours where the
//   kernel has none);
// - mask: the scancode bits the kernel's layout has; a scancode with others
//   set does not fit (the encoder refuses what else does not);
// - group: the repeat group, which protocols a repeat code may continue
//   (NEC's repeat code follows Sanyo's frames too);
// - encoder: plays its frames; toggles: whether a scancode's frame has a
//   toggle bit (nullptr: never);
// - gap_us: the shortest silence between frames; period_us: start to start
//   of a held button's frames (0: the gap only); header_us: a header the
//   period does not count (JVC's runs from the first data bit, as the
//   header-less repeats do);
// - carrier_hz: the published carrier frequency.
// clang-format off
#define VORIT_IR_PROTOCOLS(P) \
  P(nec,        "nec",        0xFFFF,     nec,   nec_encode,   nullptr,        20000, 108000, 0, 38000) \
  P(nec_x,      "nec-x",      0xFFFFFF,   nec,   nec_encode,   nullptr,        20000, 108000, 0, 38000) \
  P(nec_32,     "nec-32",     0xFFFFFFFF, nec,   nec_encode,   nullptr,        20000, 108000, 0, 38000) \
  P(rc_5,       "rc-5",       0x1F7F,     rc5,   rc5_encode,   always_toggles, 50000, 113778, 0, 36000) \
  P(rc_5x_20,   "rc-5x-20",   0x1F7F3F,   rc5,   rc5_encode,   always_toggles, 50000, 113778, 0, 36000) \
  P(rc_6_0,     "rc-6-0",     0xFFFF,     rc6,   rc6_encode,   always_toggles, 20000, 107000, 0, 36000) \
  P(rc_6_6a_20, "rc-6-6a-20", 0xFFFFF,    rc6,   rc6_encode,   always_toggles, 20000, 107000, 0, 36000) \
  P(rc_6_6a_24, "rc-6-6a-24", 0xFFFFFF,   rc6,   rc6_encode,   always_toggles, 20000, 107000, 0, 36000) \
  P(rc_6_6a_32, "rc-6-6a-32", 0xFFFFFFFF, rc6,   rc6_encode,   always_toggles, 20000, 107000, 0, 36000) \
  P(rc_6_mce,   "rc-6-mce",   0xFFFF7FFF, rc6,   rc6_encode,   always_toggles, 20000, 107000, 0, 36000) \
  P(sony_12,    "sony-12",    0x1F007F,   sony,  sony_encode,  nullptr,         6000,  45000, 0, 40000) \
  P(sony_15,    "sony-15",    0xFF007F,   sony,  sony_encode,  nullptr,         6000,  45000, 0, 40000) \
  P(sony_20,    "sony-20",    0x1FFF7F,   sony,  sony_encode,  nullptr,         6000,  45000, 0, 40000) \
  P(jvc,        "jvc",        0xFFFF,     jvc,   jvc_encode,   nullptr,        20000,  55000, kJvcTiming.header_pulse + kJvcTiming.header_space, 38000) \
  P(sanyo,      "sanyo",      0x1FFFFF,   nec,   sanyo_encode, nullptr,        20000, 108000, 0, 38000) \
  P(sharp,      "sharp",      0x1FFF,     sharp, sharp_encode, nullptr,        40000,      0, 0, 38000) \
  P(rc_mm_12,   "rc-mm-12",   0xFFF,      rcmm,  rcmm_encode,  nullptr,        10000,  28000, 0, 36000) \
  P(rc_mm_24,   "rc-mm-24",   0xFFFFFF,   rcmm,  rcmm_encode,  nullptr,        10000,  28000, 0, 36000) \
  P(rc_mm_32,   "rc-mm-32",   0xFFFFFFFF, rcmm,  rcmm_encode,  rcmm32_toggles, 10000,  28000, 0, 36000) \
  P(samsung_32, "samsung-32", 0xFFFFFF,   samsung, samsung_encode, nullptr,  20000, 108000, 0, 38000) \
  P(samsung_36, "samsung-36", 0xFFFFFFF,  samsung, samsung_encode, nullptr,  20000, 108000, 0, 38000) \
  P(kaseikyo,   "kaseikyo",   0x3FFFFFF,  kaseikyo, kaseikyo_encode, nullptr, 74700,  0, 0, 36700) \
  P(denon,      "denon",      0x1FFF,     sharp, sharp_encode, nullptr,        43560,      0, 0, 38000) \
  P(rca,        "rca",        0xFFF,      rca,   rca_encode,   nullptr,         8000,      0, 0, 56000) \
  P(pulse_distance_16, "pulse-distance-16", 0xFFFF, sharp, sharp_encode, nullptr, 20000, 0, 0, 38000) \
  P(rc_5_sz,    "rc-5-sz",    0x2FFF,     rc5,   rc5_encode,   always_toggles, 50000, 113778, 0, 36000) \
  P(mcir2_kbd,  "mcir2-kbd",  0xFFFFFF,   mcir2, mcir2_encode, nullptr,        20000,      0, 0, 36000) \
  P(mcir2_mse,  "mcir2-mse",  0x1FFFFF,   mcir2, mcir2_encode, nullptr,        20000,      0, 0, 36000)

// The decoder's engines, R(timing, frame): the timing an engine reads with,
// and the reader that turns its raw symbols into a protocol's frame. An
// interval reaches them in this order, and of two frames that fit as well
// the first wins. A Manchester engine that borrows its states (RC-5X-20's)
// comes right after the one that lends them.
#define VORIT_IR_PULSE_DISTANCE_READERS(R) \
  R(kNecSanyoTiming,  nec_sanyo_frame)     \
  R(kJvcTiming,       jvc_frame)           \
  R(kJvcRepeatTiming, jvc_repeat_frame)    \
  R(kSonyTiming,      sony_frame)          \
  R(kSharpTiming,     sharp_frame)         \
  R(kRcmmTiming,      rcmm_frame)          \
  R(kSamsungTiming,   samsung_frame)       \
  R(kKaseikyoTiming,  kaseikyo_frame)      \
  R(kRcaTiming,       rca_frame)
#define VORIT_IR_MANCHESTER_READERS(R) \
  R(kRc5Timing,      rc5_frame)        \
  R(kRc5xTiming,     rc5x_frame)       \
  R(kRc6Mode0Timing, rc6_frame)        \
  R(kRc6ATiming,     rc6_frame)        \
  R(kMcir2Timing,    mcir2_frame)
// clang-format on
