/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Every difference between kernel versions that the Linux backend meets,
 * as types and small helpers, so that no function body tests a version.
 * Built and booted here: 6.1 and 6.12. The older branches follow the API
 * changes back to the router kernels (3.x, 4.x) and build with nothing here
 * to try them on.
 */
#ifndef VK_COMPAT_H
#define VK_COMPAT_H

#include <linux/moduleparam.h>
#include <linux/types.h>
#include <linux/version.h>
#include <linux/wait.h>

/* 4.11 moved signal_pending() out of linux/sched.h. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 11, 0)
#include <linux/sched/signal.h>
#else
#include <linux/sched.h>
#endif

/* 4.13 renamed wait_queue_t. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 13, 0)
typedef struct wait_queue_entry vk_kwait_entry;
#else
typedef wait_queue_t vk_kwait_entry;
#endif

/* 4.16 gave poll masks their own type. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 16, 0)
typedef __poll_t vk_kpoll_t;
#else
typedef unsigned int vk_kpoll_t;
#endif

/*
 * The seam calls ktime_get_real_ts64() itself, a function from 4.18 on;
 * before, vk_linux.c defines it from this: getnstimeofday64() from 3.17 on
 * (the header's ktime_get_real_ts64 is an inline of it), do_gettimeofday()
 * before.
 */
#include <linux/time.h>
#include <linux/timekeeping.h>
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 18, 0)
#define VK_KERNEL_TIME_OF_DAY
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(3, 17, 0)
static inline void vk_kernel_time_of_day(s64 *sec, long *nsec)
{
	struct timespec64 now;

	getnstimeofday64(&now);
	*sec = now.tv_sec;
	*nsec = now.tv_nsec;
}
#else
static inline void vk_kernel_time_of_day(s64 *sec, long *nsec)
{
	struct timeval now;

	do_gettimeofday(&now);
	*sec = now.tv_sec;
	*nsec = now.tv_usec * NSEC_PER_USEC;
}
#endif

/*
 * 4.15 gave timer callbacks the timer itself (timer_setup); before, an
 * unsigned long the setup passed. 6.2 renamed del_timer_sync.
 */
#include <linux/timer.h>
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
typedef struct timer_list *vk_ktimer_arg;
#define vk_ktimer_from_arg(arg)		 (arg)
#define vk_kernel_timer_setup(timer, fn) timer_setup((timer), (fn), 0)
#else
typedef unsigned long vk_ktimer_arg;
#define vk_ktimer_from_arg(arg) ((struct timer_list *)(arg))
#define vk_kernel_timer_setup(timer, fn)                                       \
	setup_timer((timer), (fn), (unsigned long)(timer))
#endif
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 2, 0)
#define vk_kernel_timer_cancel(timer) timer_delete_sync(timer)
#else
#define vk_kernel_timer_cancel(timer) del_timer_sync(timer)
#endif

/*
 * 5.5 added compat_ptr_ioctl() (NULL without CONFIG_COMPAT); before, a
 * 32-bit caller on a 64-bit kernel gets ENOTTY from our ioctls.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 5, 0)
#include <linux/fs.h>
#define VK_COMPAT_PTR_IOCTL compat_ptr_ioctl
#else
#define VK_COMPAT_PTR_IOCTL NULL
#endif

/*
 * Operations of a parameter that also takes a bare name (no "=value"): from
 * 4.2 on; before, the kernel allows that to its own bool parameters only.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 2, 0)
#define VK_PARAM_OPS_NOARG(set_fn, get_fn)                                     \
	{                                                                      \
		.flags = KERNEL_PARAM_OPS_FL_NOARG, .set = (set_fn),           \
		.get = (get_fn)                                                \
	}
#else
#define VK_PARAM_OPS_NOARG(set_fn, get_fn)                                     \
	{                                                                      \
		.set = (set_fn), .get = (get_fn)                               \
	}
#endif

#endif
