// The on-target cases; init.cpp runs them in the order of its table.
#ifndef CASES_H
#define CASES_H

// Largest errors accepted from the emulated pins' timing, under -icount.
// A replayed edge is due 33 us before its handler runs, steadily; one that
// meets the guest's timer tick runs about 60 us later still, so an interval
// may come out that much long or short.
constexpr long replay_tolerance_us = 100;
// A busy-waited output write is recorded 12 us after the wait ends (the path
// through gpiolib with lockdep), and as steadily.
constexpr long capture_tolerance_us = 20;

void vgpio_chip_case();
void vgpio_edge_case();
void vgpio_replay_case();
void vgpio_capture_case();
void vgpio_hold_case();
void vgpio_refuse_direction_case();

void kmemleak_case();

#endif
