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

/*
 * The transmitter's carrier, set per open file with an ioctl whose argument
 * points to a 32-bit unsigned value, as the kernel's own infrared transmit
 * interface does it (LIRC_SET_SEND_CARRIER, LIRC_SET_SEND_DUTY_CYCLE), under
 * a code of our own ('J', free in the kernel's ioctl-number list):
 *
 *   __u32 hz = 56000;
 *   ioctl(fd, VORIT_SET_SEND_CARRIER, &hz);
 *
 * Every open starts at 38000 Hz and 50 %; a value outside the range is
 * refused with EINVAL and changes nothing, and another request gives ENOTTY.
 */
#define VORIT_SEND_CARRIER_DEFAULT 38000u
#define VORIT_SEND_CARRIER_MIN 30000u
#define VORIT_SEND_CARRIER_MAX 60000u
#define VORIT_SEND_DUTY_CYCLE_DEFAULT 50u /* percent */
#define VORIT_SEND_DUTY_CYCLE_MIN 10u
#define VORIT_SEND_DUTY_CYCLE_MAX 70u

/*
 * _IOW(type, nr, __u32), spelled out so that this header needs none of the
 * system's: the direction above a size of 4 bytes at bit 16, the type and
 * the number below. Where the direction sits and which value means "write"
 * is the architecture's: 3 bits at bit 29 with 4 on MIPS, PowerPC, SPARC and
 * Alpha, 2 bits at bit 30 with 2 on PA-RISC and with 1 everywhere else. The
 * backends and the tests compare the result with the system's _IOW.
 */
#if defined(__mips__) || defined(__powerpc__) || defined(__sparc__) || \
    defined(__alpha__)
#define VORIT_IOC_WRITE (4u << 29)
#elif defined(__hppa__)
#define VORIT_IOC_WRITE (2u << 30)
#else
#define VORIT_IOC_WRITE (1u << 30)
#endif
#define VORIT_IOCTL_TYPE 'J'
#define VORIT_IOW_U32(nr) \
  (VORIT_IOC_WRITE | (4u << 16) | ((unsigned)VORIT_IOCTL_TYPE << 8) | (nr))
#define VORIT_SET_SEND_CARRIER VORIT_IOW_U32(0x13u)
#define VORIT_SET_SEND_DUTY_CYCLE VORIT_IOW_U32(0x14u)

#endif
