// The on-target cases; init.cpp runs them in the order of its table.
#ifndef CASES_H
#define CASES_H

// The debug kernel runs the functional cases, the lean kernel at about the
// router's speed the timing ones (tests/target/run.sh).
enum class GuestKind { checks, timing };

// Largest errors accepted from the emulated pins' timing on the checks
// guests, under run.sh's -icount. A replayed edge runs its handler 8-15 us
// after it is due, up to 20 us when it meets the guest's timer tick, so an
// interval may come out up to that much long or short.
constexpr long replay_tolerance_us = 50;
// A busy-waited output write is recorded 4-6 us after the wait ends (the
// descriptor lookup and the path through gpiolib, with lockdep), steadily.
constexpr long capture_tolerance_us = 10;

void vgpio_chip_case();
void vgpio_edge_case();
void vgpio_replay_case();
void vgpio_capture_case();
void vgpio_hold_case();
void vgpio_refuse_direction_case();

void recv_no_params_case();
void recv_manual_sense_case();
void recv_detect_sense_case();
void recv_open_log_case();
void recv_nec_frame_case();
void recv_poll_case();
void recv_held_pin_case();
void recv_direction_refused_case();
void recv_unload_frees_pin_case();
void recv_debug_switch_case();
void recv_signal_ends_read_case();
void recv_samples_kept_case();

void send_invert_drives_high_case();
void send_carrier_frame_case();
void send_plain_levels_case();
void send_bad_counts_case();
void send_no_pin_case();
void send_debug_switch_case();
void send_held_pin_case();
void send_direction_refused_case();

void rtsmon_too_many_arguments_case();
void rtsmon_unknown_chip_case();

void kmemleak_case();

void recv_fidelity_case();
void send_timing_case();

#endif
