// SPDX-License-Identifier: GPL-2.0-only
/*
 * Emulated GPIO block for the test guest: 128 lines at base 0 with an
 * interrupt per line. Every operation takes one raw spinlock only, so pins
 * can be read and written from interrupt handlers and with interrupts off.
 * Input levels change only in a hard-irq hrtimer callback, which is where
 * the line's interrupt handler then runs, as after a real edge.
 */
#include <linux/delay.h>
#include <linux/gpio.h>
#include <linux/gpio/driver.h>
#include <linux/hrtimer.h>
#include <linux/irq.h>
#include <linux/irqdomain.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>
#include <linux/wait.h>

#include "vgpio.h"

#define CAPTURE_EVENTS 16384

struct vgpio_line {
	u8 level;
	u8 output;
	u8 masked;
	u8 refuse_direction;
	unsigned int type;
};

struct vgpio {
	raw_spinlock_t lock;
	struct vgpio_line lines[VGPIO_LINES];
	struct gpio_chip gc;
	struct irq_domain *domain;

	/* Replay, one at a time; the durations are ktime offsets. */
	struct hrtimer timer;
	wait_queue_head_t replay_done;
	bool replaying;
	unsigned int replay_line;
	unsigned int replay_level;
	unsigned int replay_count;   /* durations */
	unsigned int replay_changes; /* after the first level, every round's */
	bool replay_latched;
	unsigned int replay_step;
	ktime_t replay_due; /* of the next change not yet out */
	ktime_t replay_start;
	unsigned int replay_delivered;
	unsigned int replay_missed;
	unsigned int replay_coalesced;
	ktime_t *replay_durations;
	s64 *replay_times;

	/* Writes to output lines, oldest first, and a spare slot. */
	struct vgpio_event *capture;
	unsigned int captured;
	unsigned int lost;

	/* Edge dispatch cost since the last VGPIO_DISPATCH_COST. */
	u64 dispatch_ns;
	u32 dispatched;

	/* Lines claimed through VGPIO_HOLD. */
	DECLARE_BITMAP(held, VGPIO_LINES);

	/* An edge the kernel asked to have sent again, and its line. */
	struct hrtimer resend;
	unsigned int resend_line;
};

static struct vgpio *vg;

/*
 * A write the full log cannot keep costs what a logged one does (it goes to
 * the spare slot past the end), so that a long train's timing counts every
 * write alike.
 */
static void capture_write(unsigned int line, int level)
{
	unsigned int slot = vg->captured;

	if (slot == CAPTURE_EVENTS)
		vg->lost++;
	else
		vg->captured++;
	vg->capture[slot] = (struct vgpio_event){
		.ns = ktime_get_ns(), .line = line, .level = level};
}

static int vgpio_get(struct gpio_chip *gc, unsigned int offset)
{
	unsigned long flags;
	int level;

	raw_spin_lock_irqsave(&vg->lock, flags);
	level = vg->lines[offset].level;
	raw_spin_unlock_irqrestore(&vg->lock, flags);
	return level;
}

static void vgpio_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&vg->lock, flags);
	if (vg->lines[offset].output) {
		vg->lines[offset].level = !!value;
		capture_write(offset, !!value);
	}
	raw_spin_unlock_irqrestore(&vg->lock, flags);
}

static int vgpio_set_direction(unsigned int offset, bool output, int value)
{
	struct vgpio_line *l = &vg->lines[offset];
	unsigned long flags;
	int ret = 0;

	raw_spin_lock_irqsave(&vg->lock, flags);
	if (l->refuse_direction) {
		ret = -EIO;
	} else {
		l->output = output;
		if (output) {
			l->level = !!value;
			capture_write(offset, !!value);
		}
	}
	raw_spin_unlock_irqrestore(&vg->lock, flags);
	return ret;
}

static int vgpio_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	return vgpio_set_direction(offset, false, 0);
}

static int vgpio_direction_output(struct gpio_chip *gc, unsigned int offset,
				  int value)
{
	return vgpio_set_direction(offset, true, value);
}

static int vgpio_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return vg->lines[offset].output ? GPIO_LINE_DIRECTION_OUT
					: GPIO_LINE_DIRECTION_IN;
}

static int vgpio_to_irq(struct gpio_chip *gc, unsigned int offset)
{
	return irq_find_mapping(vg->domain, offset);
}

static void vgpio_irq_mask(struct irq_data *d)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&vg->lock, flags);
	vg->lines[irqd_to_hwirq(d)].masked = 1;
	raw_spin_unlock_irqrestore(&vg->lock, flags);
}

static void vgpio_irq_unmask(struct irq_data *d)
{
	unsigned long flags;

	raw_spin_lock_irqsave(&vg->lock, flags);
	vg->lines[irqd_to_hwirq(d)].masked = 0;
	raw_spin_unlock_irqrestore(&vg->lock, flags);
}

static int vgpio_irq_set_type(struct irq_data *d, unsigned int type)
{
	unsigned long flags;

	if (type & ~IRQ_TYPE_EDGE_BOTH)
		return -EINVAL;
	raw_spin_lock_irqsave(&vg->lock, flags);
	vg->lines[irqd_to_hwirq(d)].type = type;
	raw_spin_unlock_irqrestore(&vg->lock, flags);
	return 0;
}

static enum hrtimer_restart resend_edge(struct hrtimer *t)
{
	generic_handle_domain_irq(vg->domain, vg->resend_line);
	return HRTIMER_NORESTART;
}

/*
 * Called with the interrupt's descriptor locked, so the edge goes out from
 * a hard-irq timer as soon as interrupts are on again, as a chip's
 * retriggered edge would.
 */
static int vgpio_irq_retrigger(struct irq_data *d)
{
	vg->resend_line = irqd_to_hwirq(d);
	hrtimer_start(&vg->resend, 0, HRTIMER_MODE_REL_HARD);
	return 1;
}

static struct irq_chip vgpio_irq_chip = {
	.name = "vgpio",
	.irq_mask = vgpio_irq_mask,
	.irq_unmask = vgpio_irq_unmask,
	.irq_set_type = vgpio_irq_set_type,
	.irq_retrigger = vgpio_irq_retrigger,
};

static int vgpio_irq_map(struct irq_domain *d, unsigned int virq,
			 irq_hw_number_t hwirq)
{
	irq_set_chip_and_handler(virq, &vgpio_irq_chip, handle_simple_irq);
	return 0;
}

static const struct irq_domain_ops vgpio_domain_ops = {
	.map = vgpio_irq_map,
	.xlate = irq_domain_xlate_onecell,
};

/*
 * The time from the dispatch's entry to its return, less the share of the
 * clock reading itself: the gap between two readings in a row.
 */
static void dispatch_timed(unsigned int line)
{
	u64 start, end, clock;

	start = ktime_get_ns();
	generic_handle_domain_irq(vg->domain, line);
	end = ktime_get_ns();
	clock = ktime_get_ns() - end;
	raw_spin_lock(&vg->lock);
	vg->dispatch_ns += end - start - clock;
	vg->dispatched++;
	raw_spin_unlock(&vg->lock);
}

/*
 * Hard-irq context: sets the level and, when the edges the line went
 * through match its trigger, runs its handler; true when it ran.
 */
static bool drive_input(unsigned int line, unsigned int level,
			unsigned int edges)
{
	struct vgpio_line *l = &vg->lines[line];
	bool fire;

	raw_spin_lock(&vg->lock);
	l->level = level;
	fire = !l->masked && (l->type & edges);
	raw_spin_unlock(&vg->lock);
	/* Unlocked: the handler reads the line through vgpio_get. */
	if (fire)
		dispatch_timed(line);
	return fire;
}

/*
 * Least time between the end of one replay step and the next, but for a
 * latched replay's delivered edges: the rest of the timer interrupt (other
 * timers due, its exit, the clock event's programming, all dear on the
 * debug kernels) fits in it on every guest, so the kernel never finds the
 * next expiry already past. With 10 us the 6.1 checks guest now and then
 * found it so three times in a row, and reported "hrtimer: interrupt took".
 * The floor caps a paced storm at about 20 000 edges/s.
 */
#define REPLAY_MIN_GAP_NS (50 * NSEC_PER_USEC)
/*
 * A latched replay waits in the interrupt for a change due this soon: a
 * timer restarted that close would come due before the timer interrupt
 * ends, with the same "interrupt took" when it happens three times over.
 */
#define LATCH_WAIT_NS (20 * NSEC_PER_USEC)

static ktime_t replay_duration(unsigned int change)
{
	return vg->replay_durations[change % vg->replay_count];
}

/*
 * One step: the level changes due by now go out together, as on a chip
 * whose handler is still busy when the next edges come: the level follows
 * the schedule, and one edge (of both directions when there were several
 * changes) reaches the line's interrupt; the others are coalesced. True
 * when the edge ran the line's handler.
 */
static bool replay_changes(ktime_t now)
{
	unsigned int first = vg->replay_step, last = first, i, level, edges;
	bool delivered;

	while (last < vg->replay_changes &&
	       ktime_compare(ktime_add(vg->replay_due, replay_duration(last)),
			     now) <= 0)
		vg->replay_due =
			ktime_add(vg->replay_due, replay_duration(last++));
	for (i = first; i <= last && i <= vg->replay_count; i++)
		vg->replay_times[i] = ktime_to_ns(now);
	level = vg->replay_level ^ (last & 1);
	if (last > first)
		edges = IRQ_TYPE_EDGE_BOTH;
	else if (level != vg->lines[vg->replay_line].level)
		edges = level ? IRQ_TYPE_EDGE_RISING : IRQ_TYPE_EDGE_FALLING;
	else
		edges = IRQ_TYPE_NONE; /* the line had that level already */
	vg->replay_coalesced += last - first;
	delivered = drive_input(vg->replay_line, level, edges);
	if (delivered)
		vg->replay_delivered++;
	else
		vg->replay_missed++;
	vg->replay_step = last + 1;
	return delivered;
}

/*
 * Hard-irq context. The timer never restarts at a time already past, nor
 * (paced) right after this step: the kernel would run it again within the
 * same interrupt, and a storm the guest cannot serve would then keep the
 * processor there. A paced step waits at least as long as the last one
 * took; a latched replay whose edge ran the handler goes on at once with
 * the changes that came meanwhile, for as long as they come.
 */
static enum hrtimer_restart replay_step(struct hrtimer *t)
{
	ktime_t now = ktime_get(), end, next;
	bool delivered;
	s64 gap;

	for (;;) {
		delivered = replay_changes(now);
		if (vg->replay_step > vg->replay_changes) {
			vg->replaying = false;
			wake_up(&vg->replay_done);
			return HRTIMER_NORESTART;
		}
		vg->replay_due = ktime_add(
			vg->replay_due, replay_duration(vg->replay_step - 1));
		end = ktime_get();
		if (!vg->replay_latched || !delivered)
			break;
		if (ktime_to_ns(ktime_sub(vg->replay_due, end)) >
		    LATCH_WAIT_NS) {
			hrtimer_set_expires(t, vg->replay_due);
			return HRTIMER_RESTART;
		}
		while (ktime_before(end, vg->replay_due))
			end = ktime_get();
		now = end;
	}
	gap = max_t(s64, ktime_to_ns(ktime_sub(end, now)), REPLAY_MIN_GAP_NS);
	next = ktime_add_ns(end, gap);
	hrtimer_set_expires(
		t, ktime_after(vg->replay_due, next) ? vg->replay_due : next);
	return HRTIMER_RESTART;
}

static int start_replay(const struct vgpio_replay *r,
			const u32 __user *durations)
{
	unsigned int i, rounds = max(r->rounds, 1u);
	u32 us;

	if (r->line >= VGPIO_LINES || r->count > VGPIO_MAX_REPLAY ||
	    r->mode > VGPIO_LATCHED || (rounds > 1 && !r->count) ||
	    rounds > U32_MAX / VGPIO_MAX_REPLAY)
		return -EINVAL;
	if (vg->replaying)
		return -EBUSY;
	for (i = 0; i < r->count; i++) {
		if (get_user(us, durations + i))
			return -EFAULT;
		vg->replay_durations[i] = ns_to_ktime((u64)us * NSEC_PER_USEC);
	}
	vg->replay_line = r->line;
	vg->replay_level = !!r->first_level;
	vg->replay_count = r->count;
	vg->replay_changes = r->count * rounds;
	vg->replay_latched = r->mode == VGPIO_LATCHED;
	vg->replay_step = 0;
	vg->replay_delivered = 0;
	vg->replay_missed = 0;
	vg->replay_coalesced = 0;
	vg->replaying = true;
	vg->replay_start = ktime_add_us(ktime_get(), r->delay_us);
	vg->replay_due = vg->replay_start;
	hrtimer_start(&vg->timer, vg->replay_due, HRTIMER_MODE_ABS_HARD);
	return 0;
}

static long wait_replay(struct file *f, struct vgpio_edges __user *uarg)
{
	struct vgpio_edges e;
	unsigned int n;
	int ret;

	if (copy_from_user(&e, uarg, sizeof(e)))
		return -EFAULT;
	if ((f->f_flags & O_NONBLOCK) && READ_ONCE(vg->replaying))
		return -EAGAIN;
	ret = wait_event_interruptible(vg->replay_done, !vg->replaying);
	if (ret)
		return ret;
	n = min(e.max, vg->replay_count + 1);
	if (copy_to_user(u64_to_user_ptr(e.times), vg->replay_times,
			 n * sizeof(*vg->replay_times)))
		return -EFAULT;
	e.count = n;
	e.start = ktime_to_ns(vg->replay_start);
	e.delivered = vg->replay_delivered;
	e.missed = vg->replay_missed;
	e.coalesced = vg->replay_coalesced;
	e.changes = vg->replay_changes + 1;
	return copy_to_user(uarg, &e, sizeof(e)) ? -EFAULT : 0;
}

static long read_capture(struct vgpio_capture __user *uarg)
{
	struct vgpio_capture c;
	struct vgpio_event *copy;
	unsigned long flags;
	unsigned int n;
	int ret = 0;

	if (copy_from_user(&c, uarg, sizeof(c)))
		return -EFAULT;
	copy = kvmalloc_array(CAPTURE_EVENTS, sizeof(*copy), GFP_KERNEL);
	if (!copy)
		return -ENOMEM;
	raw_spin_lock_irqsave(&vg->lock, flags);
	n = vg->captured;
	memcpy(copy, vg->capture, n * sizeof(*copy));
	c.lost = vg->lost;
	vg->captured = 0;
	vg->lost = 0;
	raw_spin_unlock_irqrestore(&vg->lock, flags);

	if (n > c.max) {
		c.lost += n - c.max;
		n = c.max;
	}
	c.count = n;
	if (copy_to_user(u64_to_user_ptr(c.events), copy, n * sizeof(*copy)) ||
	    copy_to_user(uarg, &c, sizeof(c)))
		ret = -EFAULT;
	kvfree(copy);
	return ret;
}

static long read_dispatch_cost(struct vgpio_dispatch_cost __user *uarg)
{
	struct vgpio_dispatch_cost d = {};
	unsigned long flags;

	raw_spin_lock_irqsave(&vg->lock, flags);
	d.ns = vg->dispatch_ns;
	d.edges = vg->dispatched;
	vg->dispatch_ns = 0;
	vg->dispatched = 0;
	raw_spin_unlock_irqrestore(&vg->lock, flags);
	return copy_to_user(uarg, &d, sizeof(d)) ? -EFAULT : 0;
}

static long clock_cost(struct vgpio_clock_cost __user *uarg)
{
	enum { rounds = 48 };
	const unsigned long loops = 100000;
	/* Worked out after the last reading, so none lies between two. */
	static u64 t[3 + 4 * rounds];
	struct vgpio_clock_cost c;
	unsigned long flags;
	u64 udelay_ns = 0;
	unsigned int i;

	if (copy_from_user(&c, uarg, sizeof(c)))
		return -EFAULT;
	if (c.delay_us > 1000)
		return -EINVAL;
	local_irq_save(flags);
	t[0] = ktime_get_ns();
	__delay(loops);
	t[1] = ktime_get_ns();
	__delay(2 * loops);
	t[2] = ktime_get_ns();
	/*
	 * Rounds, so that the clock's resolution averages out: each starts
	 * a few instructions apart from the last against the counter's ticks
	 * (every 6 ns; an instruction takes 2 or 4).
	 */
	for (i = 3; i < ARRAY_SIZE(t); i += 4) {
		__delay(i % 3);
		t[i] = ktime_get_ns();
		t[i + 1] = ktime_get_ns();
		t[i + 2] = ktime_get_ns();
		udelay(c.delay_us);
		t[i + 3] = ktime_get_ns();
	}
	local_irq_restore(flags);
	/* Each turn of __delay is two instructions; the rest cancels. */
	c.insns = 2 * loops;
	c.insns_ns = t[2] - t[1] - (t[1] - t[0]);
	for (i = 3; i < ARRAY_SIZE(t); i += 4)
		udelay_ns += t[i + 3] - t[i + 2] - (t[i + 1] - t[i]);
	c.udelay_ns = div_u64(udelay_ns, rounds);
	return copy_to_user(uarg, &c, sizeof(c)) ? -EFAULT : 0;
}

static long hold_line(unsigned int line, bool hold)
{
	int ret;

	if (hold == test_bit(line, vg->held))
		return -EALREADY;
	if (!hold) {
		gpio_free(vg->gc.base + line);
		clear_bit(line, vg->held);
		return 0;
	}
	ret = gpio_request(vg->gc.base + line, "vgpio-holder");
	if (!ret)
		set_bit(line, vg->held);
	return ret;
}

static long vgpio_ioctl(struct file *f, unsigned int cmd, unsigned long arg)
{
	void __user *uarg = (void __user *)arg;
	struct vgpio_replay r;
	struct vgpio_level lv;
	unsigned long flags;
	struct vgpio_line *l;
	long ret;

	switch (cmd) {
	case VGPIO_REPLAY:
		if (copy_from_user(&r, uarg, sizeof(r)))
			return -EFAULT;
		return start_replay(&r, u64_to_user_ptr(r.durations));
	case VGPIO_REPLAY_WAIT:
		return wait_replay(f, uarg);
	case VGPIO_CAPTURE_READ:
		return read_capture(uarg);
	case VGPIO_DISPATCH_COST:
		return read_dispatch_cost(uarg);
	case VGPIO_CLOCK_COST:
		return clock_cost(uarg);
	}

	if (copy_from_user(&lv, uarg, sizeof(lv)))
		return -EFAULT;
	if (lv.line >= VGPIO_LINES)
		return -EINVAL;
	l = &vg->lines[lv.line];
	switch (cmd) {
	case VGPIO_SET_LEVEL:
		r = (struct vgpio_replay){.line = lv.line,
					  .first_level = lv.level};
		ret = start_replay(&r, NULL);
		if (!ret)
			ret = wait_event_interruptible(vg->replay_done,
						       !vg->replaying);
		return ret;
	case VGPIO_GET_LEVEL:
		raw_spin_lock_irqsave(&vg->lock, flags);
		lv.level = l->level;
		raw_spin_unlock_irqrestore(&vg->lock, flags);
		break;
	case VGPIO_GET_IRQ_STATE:
		raw_spin_lock_irqsave(&vg->lock, flags);
		lv.level = l->type | (l->masked ? VGPIO_IRQ_MASKED : 0);
		raw_spin_unlock_irqrestore(&vg->lock, flags);
		break;
	case VGPIO_HOLD:
		return hold_line(lv.line, lv.level);
	case VGPIO_REFUSE_DIRECTION:
		raw_spin_lock_irqsave(&vg->lock, flags);
		l->refuse_direction = !!lv.level;
		raw_spin_unlock_irqrestore(&vg->lock, flags);
		return 0;
	case VGPIO_ARM:
		if (lv.level & ~IRQ_TYPE_EDGE_BOTH)
			return -EINVAL;
		raw_spin_lock_irqsave(&vg->lock, flags);
		l->type = lv.level;
		l->masked = 0;
		raw_spin_unlock_irqrestore(&vg->lock, flags);
		return 0;
	default:
		return -ENOTTY;
	}
	return copy_to_user(uarg, &lv, sizeof(lv)) ? -EFAULT : 0;
}

static const struct file_operations vgpio_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = vgpio_ioctl,
};

static struct miscdevice vgpio_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "vgpio",
	.fops = &vgpio_fops,
};

static void vgpio_free(void)
{
	unsigned int i;

	if (vg->domain) {
		for (i = 0; i < VGPIO_LINES; i++)
			irq_dispose_mapping(irq_find_mapping(vg->domain, i));
		irq_domain_remove(vg->domain);
	}
	kfree(vg->replay_times);
	kfree(vg->replay_durations);
	vfree(vg->capture);
	kfree(vg);
}

static int __init vgpio_init(void)
{
	unsigned int i;
	int ret;

	BUILD_BUG_ON(VGPIO_TRIGGER_RISING != IRQ_TYPE_EDGE_RISING ||
		     VGPIO_TRIGGER_FALLING != IRQ_TYPE_EDGE_FALLING ||
		     VGPIO_TRIGGER_BOTH != IRQ_TYPE_EDGE_BOTH);
	vg = kzalloc(sizeof(*vg), GFP_KERNEL);
	if (!vg)
		return -ENOMEM;
	raw_spin_lock_init(&vg->lock);
	init_waitqueue_head(&vg->replay_done);
	hrtimer_init(&vg->timer, CLOCK_MONOTONIC, HRTIMER_MODE_ABS_HARD);
	vg->timer.function = replay_step;
	hrtimer_init(&vg->resend, CLOCK_MONOTONIC, HRTIMER_MODE_REL_HARD);
	vg->resend.function = resend_edge;
	for (i = 0; i < VGPIO_LINES; i++)
		vg->lines[i].masked = 1;

	ret = -ENOMEM;
	vg->capture = vmalloc((CAPTURE_EVENTS + 1) * sizeof(*vg->capture));
	vg->replay_durations = kcalloc(
		VGPIO_MAX_REPLAY, sizeof(*vg->replay_durations), GFP_KERNEL);
	vg->replay_times = kcalloc(VGPIO_MAX_REPLAY + 1,
				   sizeof(*vg->replay_times), GFP_KERNEL);
	vg->domain =
		irq_domain_add_linear(NULL, VGPIO_LINES, &vgpio_domain_ops, vg);
	if (!vg->capture || !vg->replay_durations || !vg->replay_times ||
	    !vg->domain)
		goto fail;
	/* Mapped up front so that to_irq never allocates. */
	for (i = 0; i < VGPIO_LINES; i++)
		if (!irq_create_mapping(vg->domain, i))
			goto fail;

	vg->gc = (struct gpio_chip){
		.label = "vgpio",
		.owner = THIS_MODULE,
		.base = 0,
		.ngpio = VGPIO_LINES,
		.can_sleep = false,
		.get = vgpio_get,
		.set = vgpio_set,
		.direction_input = vgpio_direction_input,
		.direction_output = vgpio_direction_output,
		.get_direction = vgpio_get_direction,
		.to_irq = vgpio_to_irq,
	};
	ret = gpiochip_add_data(&vg->gc, vg);
	if (ret)
		goto fail;
	ret = misc_register(&vgpio_misc);
	if (ret)
		goto fail_chip;
	return 0;

fail_chip:
	gpiochip_remove(&vg->gc);
fail:
	vgpio_free();
	return ret;
}

static void __exit vgpio_exit(void)
{
	unsigned int i;

	misc_deregister(&vgpio_misc);
	hrtimer_cancel(&vg->timer);
	hrtimer_cancel(&vg->resend);
	for_each_set_bit(i, vg->held, VGPIO_LINES) gpio_free(vg->gc.base + i);
	gpiochip_remove(&vg->gc);
	vgpio_free();
}

module_init(vgpio_init);
module_exit(vgpio_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Emulated GPIO block with timed replay and output capture");
