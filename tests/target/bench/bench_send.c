// SPDX-License-Identifier: GPL-2.0-only
/*
 * Baseline of the transmitter for the benchmark, written straight against
 * the kernel API: /dev/bench-sender plays a written array of pulse and space
 * durations (us, pulse first, odd count) with interrupts off, the pulses as
 * a 38 kHz carrier of whole periods, each off half first, every pin write
 * through a fresh descriptor lookup.
 */
#include <linux/delay.h>
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/gpio/consumer.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#define MAX_UDELAY  5000 /* us per busy-wait call */
#define MAX_ENTRIES 1024

static int gpio_out_pin = -1;
module_param(gpio_out_pin, int, 0444);
static bool invert;
module_param(invert, bool, 0444);

/* Set at open, as the transmitter computes them. */
static u32 pulse_width, space_width; /* ns */

static void set_level(int level)
{
	gpiod_set_raw_value(gpio_to_desc(gpio_out_pin), level);
}

static void busy_wait(u32 us)
{
	for (; us > MAX_UDELAY; us -= MAX_UDELAY)
		udelay(MAX_UDELAY);
	udelay(us);
}

static void play_burst(u32 us)
{
	u32 cycles = us * 1000 / (pulse_width + space_width);
	u32 off_us = space_width / 1000, on_us = pulse_width / 1000;
	/* Both levels once per burst, as the transmitter works them out. */
	int off = invert, on = !invert;
	u32 i;

	for (i = 0; i < cycles; i++) {
		set_level(off);
		udelay(off_us);
		set_level(on);
		udelay(on_us);
	}
	set_level(off);
}

static int bench_open(struct inode *inode, struct file *file)
{
	u32 period = 1000000000u / 38000;

	pulse_width = period * 50 / 100;
	space_width = period - pulse_width;
	return 0;
}

static ssize_t bench_write(struct file *file, const char __user *ubuf,
			   size_t count, loff_t *pos)
{
	size_t n = count / 4, i;
	unsigned long flags;
	u32 *entries;

	if (count % 4 || n % 2 == 0 || n > MAX_ENTRIES)
		return -EINVAL;
	entries = memdup_user(ubuf, count);
	if (IS_ERR(entries))
		return PTR_ERR(entries);
	local_irq_save(flags);
	for (i = 0; i < n; i++) {
		if (i % 2 == 0) {
			if (entries[i])
				play_burst(entries[i]);
		} else {
			set_level(invert);
			if ((s32)entries[i] > 0)
				busy_wait(entries[i]);
		}
	}
	set_level(invert);
	local_irq_restore(flags);
	kfree(entries);
	return count;
}

static const struct file_operations bench_fops = {
	.owner = THIS_MODULE,
	.open = bench_open,
	.write = bench_write,
};

static struct miscdevice bench_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "bench-sender",
	.fops = &bench_fops,
};

static int __init bench_init(void)
{
	int ret = gpio_request(gpio_out_pin, "bench-sender");

	if (ret)
		return ret;
	ret = gpiod_direction_output_raw(gpio_to_desc(gpio_out_pin), invert);
	if (!ret)
		ret = misc_register(&bench_misc);
	if (ret)
		gpio_free(gpio_out_pin);
	return ret;
}

static void __exit bench_exit(void)
{
	misc_deregister(&bench_misc);
	gpio_free(gpio_out_pin);
}

module_init(bench_init);
module_exit(bench_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Baseline transmitter for the benchmark");
