/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The user-space interface of the two infrared devices: what a program that
 * reads /dev/vorit-receiver or writes /dev/vorit-sender relies on. Valid C
 * and C++, free of any library header, so that the modules, the host tests,
 * the guest program and vorit-ir all include the same definitions.
 */
#ifndef VORIT_IR_H
#define VORIT_IR_H

#define VORIT_RECEIVER_NAME "vorit-receiver"
#define VORIT_RECEIVER_PATH "/dev/" VORIT_RECEIVER_NAME
#define VORIT_SENDER_NAME "vorit-sender"
#define VORIT_SENDER_PATH "/dev/" VORIT_SENDER_NAME

/*
 * A receiver sample: one 32-bit word in the machine's byte order, bits 0-23
 * the interval in microseconds, bit 24 set for a pulse, bits 25-31 zero.
 * The duration's ceiling also marks a clock that stepped back or a silence
 * of 16 s or more.
 */
#define VORIT_SAMPLE_BYTES 4
#define VORIT_SAMPLE_DURATION_MASK 0x00FFFFFFu
#define VORIT_SAMPLE_PULSE_FLAG 0x01000000u
#define VORIT_SAMPLE_TIMEOUT VORIT_SAMPLE_DURATION_MASK
/* Samples the receiver holds for its reader; later ones are dropped. */
#define VORIT_RECEIVER_CAPACITY 256

/*
 * A transmitter train: an odd count of 32-bit durations in microseconds,
 * pulse first and last. Interrupts stay off while it plays, so both its
 * length and its total time are bounded.
 */
#define VORIT_SEND_MAX_ENTRIES 1024
#define VORIT_SEND_MAX_US 500000u

#endif
