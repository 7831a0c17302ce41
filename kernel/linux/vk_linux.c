// SPDX-License-Identifier: GPL-2.0-only
/*
 * The seam of ../vorit_kernel.h over the real kernel API.
 *
 * Kbuild compiles this file once into each module, so THIS_MODULE, the
 * mutex class key and the binding lists below belong to that module alone.
 * What differs between kernel versions is in vk_compat.h.
 */
#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/gpio.h>
#include <linux/gpio/consumer.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/kfifo.h>
#include <linux/ktime.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/poll.h>
#include <linux/printk.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

#include "../vorit_kernel.h"
#include "../../include/vorit_ir.h"
#include "vk_compat.h"

/* A seam constant that passes to the kernel unchanged (enums of both). */
#define VK_SAME_VALUE(vk, kernel)                                              \
	BUILD_BUG_ON((unsigned long)(vk) != (__force unsigned long)(kernel))

/* ---- GPIO ---- */

/*
 * vorit_kernel.h binds some seam functions to the kernel's own: their
 * parameters must stay the kernel's. A result the seam declares void may be
 * the kernel's int, which the calling convention leaves unread.
 */
#define VK_BOUND(fn, result, params)                                           \
	_Static_assert(__same_type(&fn, result(*) params), #fn " changed")
#define VK_BOUND_VOID(fn, params)                                              \
	_Static_assert(__same_type(&fn, void(*) params) ||                     \
			       __same_type(&fn, int(*) params),                \
		       #fn " changed")
VK_BOUND(gpio_to_desc, struct gpio_desc *, (unsigned int));
VK_BOUND(gpiod_get_raw_value, int, (const struct gpio_desc *));
VK_BOUND_VOID(gpiod_set_raw_value, (struct gpio_desc *, int));
VK_BOUND(__kfifo_in, unsigned int,
	 (struct __kfifo *, const void *, unsigned int));
VK_BOUND_VOID(__wake_up, (wait_queue_head_t *, unsigned int, int, void *));
VK_BOUND(ktime_get, ktime_t, (void));

int vk_gpio_request(unsigned int gpio, const char *label)
{
	return gpio_request(gpio, label);
}

void vk_gpio_free(unsigned int gpio)
{
	gpio_free(gpio);
}

int vk_gpiod_direction_input(vk_gpio_desc *desc)
{
	return gpiod_direction_input((struct gpio_desc *)desc);
}

int vk_gpiod_direction_output_raw(vk_gpio_desc *desc, int value)
{
	return gpiod_direction_output_raw((struct gpio_desc *)desc, value);
}

int vk_gpiod_to_irq(const vk_gpio_desc *desc)
{
	return gpiod_to_irq((const struct gpio_desc *)desc);
}

/* ---- Interrupts ---- */

/*
 * A module requests one interrupt at a time (the receiver's edge), and the
 * glue is compiled into each module, so one static slot records its
 * handler: nothing is allocated on the module's behalf. The slot is written
 * only in process context and before the interrupt can fire, and cleared
 * after free_irq, which waits for a running handler.
 *
 * vk handlers return int and irq_handler_t returns irqreturn_t, an enum
 * that the calling convention returns in the same register: the kernel
 * calls the handler itself, with no trampoline on the edge's path. Only
 * the kernel's control-flow integrity checks (CONFIG_CFI_CLANG: clang on
 * arm64, x86 and riscv; MIPS has none, and g++ builds the modules) would
 * tell the two types apart.
 */
static vk_irq_handler_t vk_irq_handler_slot;
static unsigned int vk_irq_number;

int vk_request_threaded_irq(unsigned int irq, vk_irq_handler_t handler,
			    vk_irq_handler_t thread_fn, unsigned long flags,
			    const char *name, void *dev_id)
{
	int err;

	VK_SAME_VALUE(VK_IRQ_NONE, IRQ_NONE);
	VK_SAME_VALUE(VK_IRQ_HANDLED, IRQ_HANDLED);
	BUILD_BUG_ON(sizeof(irqreturn_t) != sizeof(int));
	if (!handler || thread_fn)
		return -EINVAL;
	/* The one slot is taken: the interrupt is this module's already. */
	if (vk_irq_handler_slot)
		return -EBUSY;
	vk_irq_handler_slot = handler;
	vk_irq_number = irq;
	err = request_threaded_irq(irq, (irq_handler_t)(void *)handler, NULL,
				   flags, name, dev_id);
	if (err)
		vk_irq_handler_slot = NULL;
	return err;
}

void vk_free_irq(unsigned int irq, void *dev_id)
{
	free_irq(irq, dev_id);
	if (irq == vk_irq_number)
		vk_irq_handler_slot = NULL;
}

vk_irq_data *vk_irq_get_irq_data(unsigned int irq)
{
	return (vk_irq_data *)irq_get_irq_data(irq);
}

vk_irq_chip *vk_irq_data_chip(vk_irq_data *data)
{
	return (vk_irq_chip *)irq_data_get_irq_chip((struct irq_data *)data);
}

/*
 * Chips may lack an operation; the kernel's own callers then skip it (and
 * __irq_set_trigger reports success), so do the same rather than oops.
 */
int vk_irq_chip_set_type(vk_irq_chip *chip, vk_irq_data *data,
			 unsigned int type)
{
	struct irq_chip *c = (struct irq_chip *)chip;

	VK_SAME_VALUE(VK_IRQ_TYPE_NONE, IRQ_TYPE_NONE);
	VK_SAME_VALUE(VK_IRQ_TYPE_EDGE_BOTH, IRQ_TYPE_EDGE_BOTH);
	if (!c->irq_set_type)
		return 0;
	return c->irq_set_type((struct irq_data *)data, type);
}

void vk_irq_chip_unmask(vk_irq_chip *chip, vk_irq_data *data)
{
	struct irq_chip *c = (struct irq_chip *)chip;

	if (c->irq_unmask)
		c->irq_unmask((struct irq_data *)data);
}

void vk_irq_chip_mask(vk_irq_chip *chip, vk_irq_data *data)
{
	struct irq_chip *c = (struct irq_chip *)chip;

	if (c->irq_mask)
		c->irq_mask((struct irq_data *)data);
}

/* Inline in the seam's header where that is the kernel's own code. */
#ifndef VK_INLINE_IRQFLAGS
unsigned long vk_local_irq_save(void)
{
	unsigned long flags;

	local_irq_save(flags);
	return flags;
}

void vk_local_irq_restore(unsigned long flags)
{
	local_irq_restore(flags);
}
#endif

/* ---- Time ---- */

#ifdef VK_KERNEL_TIME_OF_DAY
VK_BOUND(ktime_get_real_ts64, void, (struct timespec64 *));
_Static_assert(sizeof(vk_timespec64) == sizeof(struct timespec64) &&
		       offsetof(vk_timespec64, tv_sec) ==
			       offsetof(struct timespec64, tv_sec) &&
		       offsetof(vk_timespec64, tv_nsec) ==
			       offsetof(struct timespec64, tv_nsec),
	       "struct timespec64 changed");
#else
/* The name the seam binds to, on a kernel without the function. */
void vk_time_of_day(vk_timespec64 *ts) __asm__("ktime_get_real_ts64");
void vk_time_of_day(vk_timespec64 *ts)
{
	s64 sec;
	long nsec;

	vk_kernel_time_of_day(&sec, &nsec);
	ts->tv_sec = sec;
	ts->tv_nsec = nsec;
}
#endif

void vk_msleep(unsigned int msecs)
{
	msleep(msecs);
}

#ifdef CONFIG_MIPS
VK_BOUND_VOID(__udelay, (unsigned long));
#else
void vk_udelay(unsigned long usecs)
{
	udelay(usecs);
}
#endif

/* The kernel's timer with the module's callback beside it. */
struct vk_ktimer {
	struct timer_list timer;
	vk_timer_fn fn;
};

static void vk_timer_run(vk_ktimer_arg arg)
{
	struct vk_ktimer *t =
		container_of(vk_ktimer_from_arg(arg), struct vk_ktimer, timer);

	t->fn((vk_timer *)t);
}

void vk_timer_setup(vk_timer *timer, vk_timer_fn fn)
{
	struct vk_ktimer *t = (struct vk_ktimer *)timer;

	BUILD_BUG_ON(sizeof(struct vk_ktimer) > sizeof(vk_timer));
	BUILD_BUG_ON(__alignof__(struct vk_ktimer) > __alignof__(vk_timer));
	t->fn = fn;
	vk_kernel_timer_setup(&t->timer, vk_timer_run);
}

void vk_timer_start(vk_timer *timer, unsigned int msecs)
{
	mod_timer(&((struct vk_ktimer *)timer)->timer,
		  jiffies + msecs_to_jiffies(msecs));
}

void vk_timer_cancel(vk_timer *timer)
{
	vk_kernel_timer_cancel(&((struct vk_ktimer *)timer)->timer);
}

/* ---- Byte FIFO and memory ---- */

/* The seam's encoding has one allocation class, which may sleep. */
static gfp_t vk_gfp(unsigned int flags)
{
	WARN_ON_ONCE((flags & ~VK_GFP_ZERO) != VK_GFP_KERNEL);
	return GFP_KERNEL | ((flags & VK_GFP_ZERO) ? __GFP_ZERO : 0);
}

int vk_kfifo_alloc(vk_kfifo *fifo, unsigned int size, vk_size_t esize,
		   unsigned int gfp)
{
	BUILD_BUG_ON(sizeof(vk_kfifo) != sizeof(struct __kfifo));
	BUILD_BUG_ON(offsetof(vk_kfifo, in) != offsetof(struct __kfifo, in));
	BUILD_BUG_ON(offsetof(vk_kfifo, out) != offsetof(struct __kfifo, out));
	BUILD_BUG_ON(offsetof(vk_kfifo, mask) !=
		     offsetof(struct __kfifo, mask));
	BUILD_BUG_ON(offsetof(vk_kfifo, esize) !=
		     offsetof(struct __kfifo, esize));
	BUILD_BUG_ON(offsetof(vk_kfifo, data) !=
		     offsetof(struct __kfifo, data));
	return __kfifo_alloc((struct __kfifo *)fifo, size, esize, vk_gfp(gfp));
}

void vk_kfifo_free(vk_kfifo *fifo)
{
	__kfifo_free((struct __kfifo *)fifo);
}

unsigned int vk_kfifo_out(vk_kfifo *fifo, void *buf, unsigned int len)
{
	return __kfifo_out((struct __kfifo *)fifo, buf, len);
}

void *vk_kmalloc(vk_size_t size, unsigned int flags)
{
	return kmalloc(size, vk_gfp(flags));
}

void vk_kfree(const void *ptr)
{
	kfree(ptr);
}

static void __user *vk_user(vk_user_ptr ptr)
{
	return (void __user *)ptr.addr;
}

static vk_user_ptr vk_user_from(const void __user *ptr)
{
	vk_user_ptr u = {(__UINTPTR_TYPE__)ptr};

	return u;
}

void *vk_memdup_user(vk_user_ptr src, vk_size_t len)
{
	VK_SAME_VALUE(VK_MAX_ERRNO, MAX_ERRNO);
	return memdup_user(vk_user(src), len);
}

unsigned long vk_copy_to_user(vk_user_ptr to, const void *from, unsigned long n)
{
	return copy_to_user(vk_user(to), from, n);
}

unsigned long vk_copy_from_user(void *to, vk_user_ptr from, unsigned long n)
{
	return copy_from_user(to, vk_user(from), n);
}

/* ---- Wait queues and the scheduler ---- */

void vk_init_waitqueue_head(vk_wait_queue_head *wq, const char *name,
			    vk_lock_class_key *key)
{
	BUILD_BUG_ON(sizeof(wait_queue_head_t) > sizeof(vk_wait_queue_head));
	BUILD_BUG_ON(__alignof__(wait_queue_head_t) >
		     __alignof__(vk_wait_queue_head));
	BUILD_BUG_ON(sizeof(struct lock_class_key) > sizeof(vk_lock_class_key));
	BUILD_BUG_ON(__alignof__(struct lock_class_key) >
		     __alignof__(vk_lock_class_key));
	__init_waitqueue_head((wait_queue_head_t *)wq, name,
			      (struct lock_class_key *)key);
}

void vk_init_waitqueue_entry_current(vk_wait_queue_entry *entry)
{
	BUILD_BUG_ON(sizeof(vk_kwait_entry) > sizeof(vk_wait_queue_entry));
	BUILD_BUG_ON(__alignof__(vk_kwait_entry) >
		     __alignof__(vk_wait_queue_entry));
	init_waitqueue_entry((vk_kwait_entry *)entry, current);
}

void vk_add_wait_queue(vk_wait_queue_head *wq, vk_wait_queue_entry *entry)
{
	add_wait_queue((wait_queue_head_t *)wq, (vk_kwait_entry *)entry);
}

void vk_remove_wait_queue(vk_wait_queue_head *wq, vk_wait_queue_entry *entry)
{
	remove_wait_queue((wait_queue_head_t *)wq, (vk_kwait_entry *)entry);
}

void vk_poll_wait(vk_file *file, vk_wait_queue_head *wq, vk_poll_table *pt)
{
	poll_wait((struct file *)file, (wait_queue_head_t *)wq,
		  (poll_table *)pt);
}

void vk_schedule(void)
{
	schedule();
}

void vk_set_current_state(int state)
{
	VK_SAME_VALUE(VK_TASK_RUNNING, TASK_RUNNING);
	VK_SAME_VALUE(VK_TASK_INTERRUPTIBLE, TASK_INTERRUPTIBLE);
	set_current_state(state);
}

void vk_sched_annotate_sleep(void)
{
	/* Kernels before 3.19 have neither the check nor the macro. */
#ifdef sched_annotate_sleep
	sched_annotate_sleep();
#endif
}

int vk_signal_pending_current(void)
{
	return signal_pending(current);
}

int vk_file_is_nonblocking(const vk_file *file)
{
	return (((const struct file *)file)->f_flags & O_NONBLOCK) != 0;
}

vk_u32 vk_file_private_word(const vk_file *file)
{
	return (vk_u32)(unsigned long)READ_ONCE(
		((const struct file *)file)->private_data);
}

void vk_file_set_private_word(vk_file *file, vk_u32 word)
{
	WRITE_ONCE(((struct file *)file)->private_data,
		   (void *)(unsigned long)word);
}

/* ---- Mutex ---- */

void vk_mutex_init(vk_mutex *lock)
{
	/* lockdep needs a key in static storage: one class per module. */
	static struct lock_class_key key;

	BUILD_BUG_ON(sizeof(struct mutex) > sizeof(vk_mutex));
	BUILD_BUG_ON(__alignof__(struct mutex) > __alignof__(vk_mutex));
	__mutex_init((struct mutex *)lock, KBUILD_MODNAME ".vk_mutex", &key);
}

int vk_mutex_lock_interruptible(vk_mutex *lock)
{
	return mutex_lock_interruptible((struct mutex *)lock);
}

void vk_mutex_unlock(vk_mutex *lock)
{
	mutex_unlock((struct mutex *)lock);
}

/* ---- Misc character devices ---- */

/*
 * A module registers one device; its real records live here, one set per
 * module, and the trampolines reach the module's table through them.
 */
static const vk_file_operations *vk_table;
static struct file_operations vk_fops;
static struct miscdevice vk_misc;

static ssize_t vk_fop_read(struct file *file, char __user *ubuf, size_t count,
			   loff_t *pos)
{
	return vk_table->read((vk_file *)file, vk_user_from(ubuf), count, pos);
}

static ssize_t vk_fop_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *pos)
{
	return vk_table->write((vk_file *)file, vk_user_from(ubuf), count, pos);
}

static vk_kpoll_t vk_fop_poll(struct file *file, poll_table *pt)
{
	return (vk_kpoll_t __force)vk_table->poll((vk_file *)file,
						  (vk_poll_table *)pt);
}

static long vk_fop_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	return vk_table->unlocked_ioctl((vk_file *)file, cmd,
					vk_user_from((void __user *)arg));
}

static int vk_fop_open(struct inode *inode, struct file *file)
{
	return vk_table->open((vk_inode *)inode, (vk_file *)file);
}

static int vk_fop_release(struct inode *inode, struct file *file)
{
	return vk_table->release((vk_inode *)inode, (vk_file *)file);
}

int vk_misc_register(vk_miscdevice *misc)
{
	const vk_file_operations *vf = misc->fops;
	int err;

	/* Module results pass to the kernel unchanged. */
	VK_SAME_VALUE(VK_EPERM, EPERM);
	VK_SAME_VALUE(VK_ENOENT, ENOENT);
	VK_SAME_VALUE(VK_ENXIO, ENXIO);
	VK_SAME_VALUE(VK_EAGAIN, EAGAIN);
	VK_SAME_VALUE(VK_ENOMEM, ENOMEM);
	VK_SAME_VALUE(VK_EFAULT, EFAULT);
	VK_SAME_VALUE(VK_EBUSY, EBUSY);
	VK_SAME_VALUE(VK_EINVAL, EINVAL);
	VK_SAME_VALUE(VK_ENOTTY, ENOTTY);
	VK_SAME_VALUE(VK_ERESTARTSYS, ERESTARTSYS);
	VK_SAME_VALUE(VK_POLLIN, POLLIN);
	VK_SAME_VALUE(VK_POLLRDNORM, POLLRDNORM);
	VK_SAME_VALUE(VK_MISC_DYNAMIC_MINOR, MISC_DYNAMIC_MINOR);

	if (vk_table)
		return -EBUSY;
	vk_fops = (struct file_operations){
		.owner = THIS_MODULE,
		.read = vf->read ? vk_fop_read : NULL,
		.write = vf->write ? vk_fop_write : NULL,
		.poll = vf->poll ? vk_fop_poll : NULL,
		/* Our requests carry a pointer, widened for a 32-bit caller. */
		.unlocked_ioctl = vf->unlocked_ioctl ? vk_fop_ioctl : NULL,
		.compat_ioctl = vf->unlocked_ioctl ? VK_COMPAT_PTR_IOCTL : NULL,
		.open = vf->open ? vk_fop_open : NULL,
		.release = vf->release ? vk_fop_release : NULL,
	};
	vk_misc = (struct miscdevice){
		.minor = misc->minor,
		.name = misc->name,
		.fops = &vk_fops,
	};
	vk_table = vf;
	err = misc_register(&vk_misc);
	if (err)
		vk_table = NULL;
	return err;
}

/*
 * Deliberately quiet for a record that is not registered: the kernel WARNs
 * there, but a module whose registration was refused still deregisters at
 * unload.
 */
void vk_misc_deregister(vk_miscdevice *misc)
{
	if (!vk_table || vk_table != misc->fops)
		return;
	misc_deregister(&vk_misc);
	vk_table = NULL;
}

/* The devices' requests, spelled out in vorit_ir.h, are the kernel's. */
#define VK_SAME_IOW_U32(request)                                               \
	_Static_assert((request) == _IOW(_IOC_TYPE(request), _IOC_NR(request), \
					 __u32),                               \
		       #request)
VK_SAME_IOW_U32(VORIT_SET_SEND_CARRIER);
VK_SAME_IOW_U32(VORIT_SET_SEND_DUTY_CYCLE);

/* ---- Kernel log ---- */

int vk_printk(const char *fmt, ...)
{
	va_list args;
	int n;

	va_start(args, fmt);
	n = vprintk(fmt, args);
	va_end(args);
	return n;
}
