/* SPDX-License-Identifier: GPL-2.0-only */
// The sampling interval of rtsmon.
#pragma once

#include <stdint.h>
#include <time.h>

// Milliseconds between the two readings of one line: 1000 without an
// argument (arg null), else atoi(arg) seconds, kept modulo 2^32.
uint32_t interval_ms_from_arg(const char *arg);
// The nanosleep request for an interval; nanoseconds stay below one second.
timespec sleep_request(uint32_t interval_ms);
