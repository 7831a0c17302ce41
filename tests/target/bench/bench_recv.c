// SPDX-License-Identifier: GPL-2.0-only
/*
 * Baselines of the receiver's edge interrupt for the benchmark, written
 * straight against the kernel API. handler= picks one:
 *   steps    the receiver's work per edge, step for step: descriptor lookup
 *            and line read, time of day, duration, classification, noise
 *            filter, each sample into a byte FIFO behind two interrupts-off
 *            windows (the length test, then the put) saved and restored as
 *            our build does, the wake-up (the debug lines, which no
 *            benchmarked edge reaches, left out);
 *   minimal  the floor: read the line, take the time of day, put 4 bytes
 *            into the FIFO, wake the queue;
 *   null     nothing: what remains is the kernel's own dispatch.
 * /dev/bench-receiver: open requests the pin's interrupt on both edges, read
 * takes the samples without blocking, release frees the interrupt.
 */
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/gpio/consumer.h>
#include <linux/interrupt.h>
#include <linux/kfifo.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "vorit_kernel.h"

/*
 * The interrupt save and restore of our build for this kernel (Kbuild): the
 * seam's inline di/ei where our modules have them, else the kernel's.
 */
#ifdef VK_INLINE_IRQFLAGS
#define irq_save(flags)	   ((flags) = vk_local_irq_save())
#define irq_restore(flags) vk_local_irq_restore(flags)
#else
#define irq_save(flags)	   local_irq_save(flags)
#define irq_restore(flags) local_irq_restore(flags)
#endif

#define DURATION_MASK 0x00ffffffu
#define PULSE_FLAG    0x01000000u
#define LONG_SPACE    20000 /* us; a longer space is held back */
#define ENOUGH_PULSE  250   /* us of pulse that releases it */

static int gpio_in_pin = -1;
module_param(gpio_in_pin, int, 0444);
static int sense = 1;
module_param(sense, int, 0444);
static char *handler = "steps";
module_param(handler, charp, 0444);

static struct {
	wait_queue_head_t wait_poll;
	u32 chunk_size;
	u32 size;
	struct __kfifo fifo;
} buf;

static struct gpio_desc *line;
static irq_handler_t chosen;
static s32 last_sec, last_usec;
static s32 filter_space, filter_pulse;
static u32 filter_holding;

static u32 buf_len(void)
{
	unsigned long flags;
	u32 len;

	irq_save(flags);
	len = buf.fifo.in - buf.fifo.out;
	irq_restore(flags);
	return len;
}

static void put_sample(u32 sample)
{
	unsigned long flags;

	if (buf_len() == buf.size * buf.chunk_size)
		return;
	irq_save(flags);
	__kfifo_in(&buf.fifo, &sample, buf.chunk_size);
	irq_restore(flags);
}

static s32 saturate(u32 sum)
{
	return sum < DURATION_MASK ? sum : DURATION_MASK;
}

static void release_held(u32 pulse)
{
	put_sample(filter_space);
	put_sample(PULSE_FLAG | pulse);
	filter_holding = 0;
	filter_pulse = 0;
}

static void noise_filter(u32 sample)
{
	u32 d = sample & DURATION_MASK;

	if (!filter_holding) {
		if ((sample & PULSE_FLAG) || d <= LONG_SPACE) {
			put_sample(sample);
		} else {
			filter_space = sample;
			filter_holding = 1;
		}
	} else if (sample & PULSE_FLAG) {
		filter_pulse = saturate(filter_pulse + d);
		if (filter_pulse > ENOUGH_PULSE)
			release_held(filter_pulse);
	} else if (d > LONG_SPACE) {
		filter_space = saturate(filter_space + filter_pulse + d);
		filter_pulse = 0;
	} else {
		release_held(filter_pulse);
		put_sample(sample);
	}
}

static irqreturn_t steps_handler(int irq, void *dev_id)
{
	int level = gpiod_get_raw_value(gpio_to_desc(gpio_in_pin));
	struct timespec64 now;
	s32 sec, usec, seconds;
	u32 duration;

	if (sense == -1)
		return IRQ_HANDLED;
	ktime_get_real_ts64(&now);
	sec = now.tv_sec;
	usec = now.tv_nsec / NSEC_PER_USEC;
	seconds = (u32)sec - (u32)last_sec;
	if (seconds < 0 || (seconds == 0 && usec < last_usec)) {
		duration = DURATION_MASK;
	} else if (seconds > 15) {
		duration = DURATION_MASK;
		if (level == sense)
			sense = !sense;
	} else {
		duration = (u32)seconds * 1000000 + (u32)usec - (u32)last_usec;
	}
	noise_filter(duration | (level == sense ? PULSE_FLAG : 0));
	last_sec = sec;
	last_usec = usec;
	__wake_up(&buf.wait_poll, TASK_INTERRUPTIBLE, 1, NULL);
	return IRQ_HANDLED;
}

static irqreturn_t minimal_handler(int irq, void *dev_id)
{
	int level = gpiod_get_raw_value(line);
	struct timespec64 now;
	u32 sample;

	ktime_get_real_ts64(&now);
	sample = (u32)(now.tv_nsec / NSEC_PER_USEC) | (level ? PULSE_FLAG : 0);
	__kfifo_in(&buf.fifo, &sample, sizeof(sample));
	wake_up_interruptible(&buf.wait_poll);
	return IRQ_HANDLED;
}

static irqreturn_t null_handler(int irq, void *dev_id)
{
	return IRQ_HANDLED;
}

static int bench_open(struct inode *inode, struct file *file)
{
	struct timespec64 now;

	ktime_get_real_ts64(&now);
	last_sec = now.tv_sec;
	last_usec = now.tv_nsec / NSEC_PER_USEC;
	return request_irq(gpiod_to_irq(line), chosen,
			   IRQF_TRIGGER_RISING | IRQF_TRIGGER_FALLING,
			   "bench-receiver", NULL);
}

static int bench_release(struct inode *inode, struct file *file)
{
	free_irq(gpiod_to_irq(line), NULL);
	return 0;
}

static ssize_t bench_read(struct file *file, char __user *ubuf, size_t count,
			  loff_t *pos)
{
	unsigned long flags;
	size_t done = 0;
	unsigned int n;
	u32 sample;

	while (done + sizeof(sample) <= count) {
		irq_save(flags);
		n = __kfifo_out(&buf.fifo, &sample, sizeof(sample));
		irq_restore(flags);
		if (n < sizeof(sample))
			break;
		if (copy_to_user(ubuf + done, &sample, sizeof(sample)))
			return -EFAULT;
		done += sizeof(sample);
	}
	return done ? done : -EAGAIN;
}

static const struct file_operations bench_fops = {
	.owner = THIS_MODULE,
	.open = bench_open,
	.release = bench_release,
	.read = bench_read,
};

static struct miscdevice bench_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "bench-receiver",
	.fops = &bench_fops,
};

static int __init bench_init(void)
{
	int ret;

	if (!strcmp(handler, "steps"))
		chosen = steps_handler;
	else if (!strcmp(handler, "minimal"))
		chosen = minimal_handler;
	else if (!strcmp(handler, "null"))
		chosen = null_handler;
	else
		return -EINVAL;
	init_waitqueue_head(&buf.wait_poll);
	buf.chunk_size = 4;
	buf.size = 256;
	ret = __kfifo_alloc(&buf.fifo, buf.size * buf.chunk_size, 1,
			    GFP_KERNEL);
	if (ret)
		return ret;
	ret = gpio_request(gpio_in_pin, "bench-receiver");
	if (ret)
		goto fail_fifo;
	line = gpio_to_desc(gpio_in_pin);
	ret = gpiod_direction_input(line);
	if (ret)
		goto fail_pin;
	ret = misc_register(&bench_misc);
	if (ret)
		goto fail_pin;
	return 0;

fail_pin:
	gpio_free(gpio_in_pin);
fail_fifo:
	__kfifo_free(&buf.fifo);
	return ret;
}

static void __exit bench_exit(void)
{
	misc_deregister(&bench_misc);
	gpio_free(gpio_in_pin);
	__kfifo_free(&buf.fifo);
}

module_init(bench_init);
module_exit(bench_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Baseline edge handlers for the receiver benchmark");
