// The on-target cases; init.cpp runs them in the order of its table.
#ifndef CASES_H
#define CASES_H

// Largest errors accepted from the emulated pins' timing, under run.sh's
// -icount. A replayed edge runs its handler 8-15 us after it is due; one that
// meets the guest's timer tick 20-40 us later still, so an interval may come
// out that much long or short (75 us seen once, on a frame's first edge).
constexpr long replay_tolerance_us = 100;
// A busy-waited output write is recorded 4-5 us after the wait ends (the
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

void vorit_ir_send_decode_case();
void vorit_ir_receive_decode_case();
void vorit_ir_decode_cost_case();

void rtsmon_too_many_arguments_case();
void rtsmon_unknown_chip_case();

void kmemleak_case();

#endif
