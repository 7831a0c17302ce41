// SPDX-License-Identifier: GPL-2.0-only
/*
 * Client for testing the emulated GPIO block on its own. With pin set it
 * claims that input and arms its interrupt the way the receiver does, calling
 * the chip's operations directly with interrupts off, and counts the edges it
 * sees. With out_pin set it plays a fixed pattern on that output at load,
 * timed by busy-waits with interrupts off as the transmitter does.
 */
#include <linux/delay.h>
#include <linux/gpio.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/module.h>

static int pin = -1;
module_param(pin, int, 0444);
static uint trigger = IRQ_TYPE_EDGE_BOTH;
module_param(trigger, uint, 0444);
static uint edges;
module_param(edges, uint, 0444);
/* Edges whose handler ran in hard-irq context with interrupts off. */
static uint hardirq_edges;
module_param(hardirq_edges, uint, 0444);
/* Level read in the handler at the last edge. */
static int last_level = -1;
module_param(last_level, int, 0444);

static int out_pin = -1;
module_param(out_pin, int, 0444);
/* The pattern: after level i (1, 0, 1, ...) a wait of i * 100 us. */
#define PATTERN_STEPS 10

static struct irq_data *irqd;
static int irq;

static irqreturn_t probe_edge(int irq, void *cookie)
{
	edges++;
	if (in_hardirq() && irqs_disabled())
		hardirq_edges++;
	last_level = gpiod_get_raw_value(gpio_to_desc(pin));
	return IRQ_HANDLED;
}

static int play_pattern(void)
{
	struct gpio_desc *d = gpio_to_desc(out_pin);
	unsigned long flags;
	int ret, i;

	ret = gpio_request(out_pin, "vgpio-probe-out");
	if (ret)
		return ret;
	ret = gpiod_direction_output_raw(d, 0);
	if (ret) {
		gpio_free(out_pin);
		return ret;
	}
	local_irq_save(flags);
	for (i = 1; i <= PATTERN_STEPS; i++) {
		gpiod_set_raw_value(d, i & 1);
		udelay(i * 100);
	}
	local_irq_restore(flags);
	return 0;
}

static int arm_input(void)
{
	unsigned long flags;
	int ret;

	ret = gpio_request(pin, "vgpio-probe");
	if (ret)
		return ret;
	ret = gpiod_direction_input(gpio_to_desc(pin));
	if (ret)
		goto fail;
	irq = gpiod_to_irq(gpio_to_desc(pin));
	irqd = irq_get_irq_data(irq);
	ret = -ENXIO;
	if (!irqd || !irqd->chip)
		goto fail;
	ret = request_irq(irq, probe_edge, 0, "vgpio-probe", NULL);
	if (ret)
		goto fail;
	local_irq_save(flags);
	irqd->chip->irq_set_type(irqd, trigger);
	irqd->chip->irq_unmask(irqd);
	local_irq_restore(flags);
	return 0;
fail:
	gpio_free(pin);
	return ret;
}

static int __init probe_init(void)
{
	int ret = 0;

	if (out_pin >= 0)
		ret = play_pattern();
	if (!ret && pin >= 0) {
		ret = arm_input();
		if (ret && out_pin >= 0)
			gpio_free(out_pin);
	}
	return ret;
}

static void __exit probe_exit(void)
{
	unsigned long flags;

	if (out_pin >= 0)
		gpio_free(out_pin);
	if (pin < 0)
		return;
	local_irq_save(flags);
	irqd->chip->irq_set_type(irqd, IRQ_TYPE_NONE);
	irqd->chip->irq_mask(irqd);
	local_irq_restore(flags);
	free_irq(irq, NULL);
	gpio_free(pin);
}

module_init(probe_init);
module_exit(probe_exit);
MODULE_LICENSE("GPL");
