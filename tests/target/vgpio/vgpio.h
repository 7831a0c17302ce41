/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Control interface of the emulated GPIO block (/dev/vgpio), shared by the
 * harness module and the guest's test program.
 */
#ifndef VGPIO_H
#define VGPIO_H

#include <linux/ioctl.h>
#include <linux/types.h>

#define VGPIO_LINES	 128
#define VGPIO_MAX_REPLAY 1024

struct vgpio_level {
	__u32 line;
	__u32 level;
};

/*
 * Drives an input line through count + 1 levels from a hard-irq hrtimer:
 * first_level after delay_us, then the opposite level after each duration
 * (all of them rounds times over, when rounds is above 1).
 */
struct vgpio_replay {
	__u32 line;
	__u32 first_level;
	__u32 delay_us;
	__u32 count;
	__u64 durations; /* user pointer to count __u32 microseconds */
	__u32 mode;	 /* VGPIO_PACED (0) or VGPIO_LATCHED */
	__u32 rounds;	 /* 0 or 1: once */
};

/*
 * Paced: the next step never comes sooner than the last one took, nor
 * sooner than 50 us after it, so that the rest of the guest keeps about
 * half the processor whatever the storm. Latched, as a real chip: an edge
 * that came while the handler ran is latched, and the interrupt is raised
 * again as soon as the handler returns (a change due within 20 us is waited
 * for in the interrupt); only while the line's interrupt is masked or of
 * another trigger do the steps keep the 50 us.
 */
#define VGPIO_PACED   0
#define VGPIO_LATCHED 1

/*
 * Result of a replay: when each level change of its first round really
 * happened. A replay
 * that falls behind its schedule behaves as a chip under overload: the
 * line's level follows the schedule, and the changes that came due while
 * the block was busy go out as one edge, which holds at most one pending
 * interrupt; the rest are coalesced into it. Each of the count changes is
 * then delivered (its edge ran the line's handler), missed (the interrupt
 * was masked or its trigger did not match) or coalesced.
 */
struct vgpio_edges {
	__u64 times; /* user pointer to max __s64 CLOCK_MONOTONIC ns */
	__u32 max;
	__u32 count;
	__s64 start; /* the time the first change was due */
	__u32 delivered;
	__u32 missed;
	__u32 coalesced;
	__u32 changes; /* every round's: delivered + missed + coalesced */
};

struct vgpio_event {
	__u64 ns; /* CLOCK_MONOTONIC */
	__u32 line;
	__u32 level;
};

/* Takes (and forgets) the writes to output lines recorded so far. */
struct vgpio_capture {
	__u64 events; /* user pointer to max struct vgpio_event */
	__u32 max;
	__u32 count;
	__u32 lost; /* writes dropped since the last read: log full */
	__u32 reserved;
};

/*
 * Costs, for the benchmark. Under -icount guest time counts executed
 * instructions, so a duration is a cost; the clock's own share is taken out.
 */
struct vgpio_dispatch_cost {
	__u64 ns;    /* in the edge interrupts' dispatch since the last read */
	__u32 edges; /* dispatches in that time */
	__u32 reserved;
};

struct vgpio_clock_cost {
	__u32 delay_us;	 /* in: a busy-wait of at most 1000 us to time */
	__u32 udelay_ns; /* out: udelay(delay_us), its call included */
	__u32 insns;	 /* out: a count of instructions run */
	__u32 insns_ns;	 /* out: and the time they took */
};

/* Sets an input level from hard-irq context and returns once it is set. */
#define VGPIO_SET_LEVEL _IOW('V', 1, struct vgpio_level)
#define VGPIO_GET_LEVEL _IOWR('V', 2, struct vgpio_level)
#define VGPIO_REPLAY	_IOW('V', 3, struct vgpio_replay)
/*
 * Waits for the running replay to end; on a file opened O_NONBLOCK, fails
 * with EAGAIN while it runs instead.
 */
#define VGPIO_REPLAY_WAIT  _IOWR('V', 4, struct vgpio_edges)
#define VGPIO_CAPTURE_READ _IOWR('V', 5, struct vgpio_capture)
/* level 1: claim the line as another driver would; 0: give it back. */
#define VGPIO_HOLD _IOW('V', 6, struct vgpio_level)
/* level 1: direction changes of the line fail with -EIO. */
#define VGPIO_REFUSE_DIRECTION _IOW('V', 7, struct vgpio_level)
/* Trigger type and mask of the line's interrupt (IRQ_TYPE_*, 1 masked). */
#define VGPIO_GET_IRQ_STATE _IOWR('V', 8, struct vgpio_level)
#define VGPIO_IRQ_MASKED    0x100
/*
 * level: a trigger type. Unmasks the line's interrupt with it, as a boot
 * loader or an earlier driver may leave a chip: an edge then reaches the
 * kernel before any handler is there, which keeps it pending and has the
 * chip send it again once a handler is requested.
 */
#define VGPIO_ARM _IOW('V', 9, struct vgpio_level)
/* Takes (and resets) the dispatch cost gathered so far. */
#define VGPIO_DISPATCH_COST _IOR('V', 10, struct vgpio_dispatch_cost)
#define VGPIO_CLOCK_COST    _IOWR('V', 11, struct vgpio_clock_cost)
/* Trigger types, numbered as the kernel's IRQ_TYPE_* (checked there). */
#define VGPIO_TRIGGER_NONE    0
#define VGPIO_TRIGGER_RISING  1
#define VGPIO_TRIGGER_FALLING 2
#define VGPIO_TRIGGER_BOTH    3

#endif
