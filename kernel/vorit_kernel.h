/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * The kernel services the infrared modules use, and nothing else.
 *
 * Module code (receiver/, transmitter/) includes this header only. Two
 * backends implement it: the host simulation (kernel/sim/) for tests, and a
 * thin C layer over the real kernel API (kernel/linux/). Every name carries
 * the vk_ prefix so that nothing collides with the kernel's own symbols when
 * the same objects are linked into a .ko.
 *
 * The header is valid C and C++: the Linux backend includes it from C.
 *
 * Beside each service stands the rule for calling it. The context rules
 * read:
 * - may sleep: process context with local interrupts on, and the task
 *   running (see vk_set_current_state);
 * - atomic: never sleeps, so it may be called with local interrupts off;
 * - any context: atomic, and also callable from the edge handler, which
 *   runs in interrupt context with local interrupts off;
 * - interrupts off: only between vk_local_irq_save and the matching
 *   vk_local_irq_restore (or in the handler).
 * The host simulation reports a call that breaks a rule as a violation, and
 * the tests expect none; the interrupt state of each chip operation it
 * records for the tests to check.
 */
#ifndef VORIT_KERNEL_H
#define VORIT_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Every module defines these two, which the kernel's loader calls (the
 * .mod.c that modpost writes names them directly).
 */
int init_module(void);
void cleanup_module(void);

typedef unsigned char vk_u8;
typedef signed int vk_s32;
typedef unsigned int vk_u32;
typedef signed long long vk_s64;
typedef __SIZE_TYPE__ vk_size_t;
typedef __PTRDIFF_TYPE__ vk_ssize_t;
typedef long long vk_loff_t;

/* Kernel error numbers, as the modules return them (negated). */
enum {
	VK_EPERM = 1,
	VK_ENOENT = 2,
	VK_ENXIO = 6,
	VK_EAGAIN = 11,
	VK_ENOMEM = 12,
	VK_EFAULT = 14,
	VK_EBUSY = 16,
	VK_EINVAL = 22,
	VK_ENOTTY = 25,
	VK_ERESTARTSYS = 512,
};

/* The error-pointer convention: the top 4095 addresses carry -errno. */
#define VK_MAX_ERRNO 4095
static inline int vk_is_err(const void *ptr)
{
	return (unsigned long)ptr >= (unsigned long)-VK_MAX_ERRNO;
}
static inline long vk_ptr_err(const void *ptr)
{
	return (long)ptr;
}

/*
 * Opaque kernel records that modules embed by value. The storage is sized
 * for the largest configuration the Linux backend meets (lock debugging
 * makes spin locks and mutexes large); the backends check the fit at build
 * time.
 */
#define VK_OPAQUE(name, bytes)                                                 \
	typedef struct name {                                                  \
		unsigned char opaque[bytes] __attribute__((aligned(8)));       \
	} name
VK_OPAQUE(vk_wait_queue_head, 128);
VK_OPAQUE(vk_wait_queue_entry, 64);
VK_OPAQUE(vk_lock_class_key, 32);
VK_OPAQUE(vk_mutex, 192);
VK_OPAQUE(vk_timer, 96);
#undef VK_OPAQUE

/*
 * A user-space address. Only the user-copy services and the file
 * operations take one, so that it can neither reach a service that expects
 * kernel memory nor be dereferenced (the kernel marks such pointers __user
 * for the same reason).
 */
typedef struct vk_user_ptr {
	__UINTPTR_TYPE__ addr;
} vk_user_ptr;
/* The user address count bytes further on. */
static inline vk_user_ptr vk_user_ptr_add(vk_user_ptr ptr, vk_size_t count)
{
	ptr.addr += count;
	return ptr;
}

/* Records that only the kernel creates; modules hold pointers. */
typedef struct vk_gpio_desc vk_gpio_desc;
typedef struct vk_irq_data vk_irq_data;
typedef struct vk_irq_chip vk_irq_chip;
typedef struct vk_file vk_file;
typedef struct vk_inode vk_inode;
typedef struct vk_poll_table vk_poll_table;

/*
 * On the real kernel, the seam functions of the hot paths that take the
 * kernel's own parameters are the kernel's functions themselves: the calls
 * go straight there, with no wrapper in between. vk_linux.c checks that the
 * signatures still agree.
 */
#ifdef VK_LINUX
#define VK_KERNEL_FUNCTION(name) __asm__(#name)
#else
#define VK_KERNEL_FUNCTION(name)
#endif
/* MIPS's udelay() is its __udelay(); elsewhere udelay() is a macro. */
#if defined(VK_LINUX) && defined(__mips__)
#define VK_KERNEL_UDELAY VK_KERNEL_FUNCTION(__udelay)
#else
#define VK_KERNEL_UDELAY
#endif

/*
 * ---- GPIO (legacy numbers, raw levels) ----
 * The gpiod calls take a descriptor from vk_gpio_to_desc, never NULL.
 */
/* May sleep. 0 when the pin is the caller's, else negative (-EBUSY). */
int vk_gpio_request(unsigned int gpio, const char *label);
/* Only a pin the caller requested. */
void vk_gpio_free(unsigned int gpio);
/* Any context. NULL for a number that names no pin. */
vk_gpio_desc *vk_gpio_to_desc(unsigned int gpio)
	VK_KERNEL_FUNCTION(gpio_to_desc);
/* 0 or negative; an output drives its first level at once. */
int vk_gpiod_direction_input(vk_gpio_desc *desc);
int vk_gpiod_direction_output_raw(vk_gpio_desc *desc, int value);
/* Any context. The electrical level, 0 or 1. */
int vk_gpiod_get_raw_value(const vk_gpio_desc *desc)
	VK_KERNEL_FUNCTION(gpiod_get_raw_value);
/* Any context; only on a pin set as an output. */
void vk_gpiod_set_raw_value(vk_gpio_desc *desc, int value)
	VK_KERNEL_FUNCTION(gpiod_set_raw_value);
/* The pin's interrupt number, or negative when it has none. */
int vk_gpiod_to_irq(const vk_gpio_desc *desc);

/* ---- Interrupts ---- */
enum { VK_IRQ_NONE = 0, VK_IRQ_HANDLED = 1 };
enum { VK_IRQ_TYPE_NONE = 0, VK_IRQ_TYPE_EDGE_BOTH = 3 };
typedef int (*vk_irq_handler_t)(int irq, void *dev_id);

/*
 * May sleep. The caller passes a handler, no thread function and flags 0;
 * 0, -EINVAL, or -EBUSY when the interrupt is taken. The handler runs in
 * interrupt context once per edge and returns VK_IRQ_HANDLED; it may run
 * before the request returns, as a chip can start the line inside it.
 */
int vk_request_threaded_irq(unsigned int irq, vk_irq_handler_t handler,
			    vk_irq_handler_t thread_fn, unsigned long flags,
			    const char *name, void *dev_id);
/*
 * May sleep. Only an interrupt requested with the same dev_id; waits for a
 * handler that runs now.
 */
void vk_free_irq(unsigned int irq, void *dev_id);
/* The interrupt's record, or NULL when there is no such interrupt. */
vk_irq_data *vk_irq_get_irq_data(unsigned int irq);
/* The chip that an interrupt-data record names (its chip member), or NULL. */
vk_irq_chip *vk_irq_data_chip(vk_irq_data *data);
/*
 * The chip's own operations, called directly with interrupts off, on a
 * record together with the chip it names.
 */
int vk_irq_chip_set_type(vk_irq_chip *chip, vk_irq_data *data,
			 unsigned int type);
void vk_irq_chip_unmask(vk_irq_chip *chip, vk_irq_data *data);
void vk_irq_chip_mask(vk_irq_chip *chip, vk_irq_data *data);

/*
 * Any context. Local interrupt disable with the previous state saved, and
 * restore with the value of the matching save; saves nest. This is the only
 * exclusion between the handler and process context on one processor.
 */
#if defined(VK_LINUX) && defined(VK_INLINE_IRQFLAGS)
/*
 * Inline, as the kernel's own local_irq_save() and local_irq_restore() are
 * on a MIPS32r2 kernel without irq-flag tracing (kernel/linux/modules.mk
 * defines VK_INLINE_IRQFLAGS for exactly that kernel): the receiver's edge
 * handler saves and restores twice per stored sample. di leaves the old
 * Status in flags, whose bit 0 is the interrupt enable; ehb clears the
 * hazard; restore enables again only when that bit was set.
 */
static inline __attribute__((always_inline)) unsigned long
vk_local_irq_save(void)
{
	unsigned long flags;

	__asm__ __volatile__(".set push\n\t.set reorder\n\t.set noat\n\t"
			     "di %[flags]\n\tandi %[flags], 1\n\tehb\n\t"
			     ".set pop"
			     : [flags] "=r"(flags)
			     :
			     : "memory");
	return flags;
}
static inline __attribute__((always_inline)) void
vk_local_irq_restore(unsigned long flags)
{
	unsigned long tmp;

	__asm__ __volatile__(".set push\n\t.set noreorder\n\t.set noat\n\t"
			     "beqz %[flags], 1f\n\tdi\n\tei\n1:\n\tehb\n\t"
			     ".set pop"
			     : [flags] "=r"(tmp)
			     : "0"(flags)
			     : "memory");
}
#else
unsigned long vk_local_irq_save(void);
void vk_local_irq_restore(unsigned long flags);
#endif

/* ---- Time ---- */
/* The time of day in the old struct timeval's 32-bit fields. */
typedef struct vk_timeval {
	vk_s32 tv_sec;
	vk_s32 tv_usec;
} vk_timeval;
/* The layout of the kernel's struct timespec64. */
typedef struct vk_timespec64 {
	vk_s64 tv_sec;
	long tv_nsec; /* 0 to 999999999 */
} vk_timespec64;
/*
 * Any context. Wall-clock time; it may step backwards. The kernel's own
 * function: the receiver's edge handler reads it at every edge.
 */
void vk_ktime_get_real_ts64(vk_timespec64 *ts)
	VK_KERNEL_FUNCTION(ktime_get_real_ts64);
/* May sleep. */
void vk_msleep(unsigned int msecs);
/* Any context. Busy-wait of at most 5000 us a call. */
void vk_udelay(unsigned long usecs) VK_KERNEL_UDELAY;
/*
 * Interrupts off. The monotonic clock in nanoseconds (the kernel's
 * ktime_get(), its ktime_t a signed 64-bit count): it never steps, and it
 * goes on counting while interrupts are off, so a train played with them
 * off can be paced against it. The rule keeps it out of paths that could
 * sleep between two readings and still believe their difference is busy
 * time.
 */
vk_s64 vk_ktime_get(void) VK_KERNEL_FUNCTION(ktime_get);

/*
 * A one-shot timer of the kernel's timer wheel (jiffies). Its callback runs
 * in interrupt context (a softirq) with local interrupts on, and may not
 * sleep.
 */
typedef void (*vk_timer_fn)(vk_timer *timer);
/* Before any other use of the timer. */
void vk_timer_setup(vk_timer *timer, vk_timer_fn fn);
/* Any context. Runs the callback once, msecs from now (restarts it when it is
 * pending). */
void vk_timer_start(vk_timer *timer, unsigned int msecs);
/*
 * May sleep (never from the callback). Stops the timer and waits for a
 * callback that runs now; afterwards nothing runs until the next start.
 */
void vk_timer_cancel(vk_timer *timer);

/* ---- Byte FIFO (the layout of the kernel's struct __kfifo) ---- */
typedef struct vk_kfifo {
	unsigned int in;
	unsigned int out;
	unsigned int mask;
	unsigned int esize;
	void *data;
} vk_kfifo;
/*
 * As vk_kmalloc with gfp (may sleep with VK_GFP_KERNEL). The size is
 * rounded up to a power of two; 0, -EINVAL below two, or -ENOMEM.
 */
int vk_kfifo_alloc(vk_kfifo *fifo, unsigned int size, vk_size_t esize,
		   unsigned int gfp);
void vk_kfifo_free(vk_kfifo *fifo);
/*
 * Interrupts off: the FIFO has no lock of its own. In and out move at most
 * the room or the content there is, and return what they moved.
 */
unsigned int vk_kfifo_in(vk_kfifo *fifo, const void *buf, unsigned int len)
	VK_KERNEL_FUNCTION(__kfifo_in);
unsigned int vk_kfifo_out(vk_kfifo *fifo, void *buf, unsigned int len);
#ifdef VK_LINUX
/*
 * Inline on the real kernel, as its kfifo_len(): the receiver's edge handler
 * takes the length twice per sample. The counters wrap, their difference
 * does not.
 */
static inline unsigned int vk_kfifo_len(const vk_kfifo *fifo)
{
	return fifo->in - fifo->out;
}
#else
unsigned int vk_kfifo_len(const vk_kfifo *fifo);
#endif

/* ---- Memory ---- */
/*
 * Allocation flags in the modules' own encoding; each backend translates
 * them. VK_GFP_KERNEL, the one class, may sleep; VK_GFP_ZERO adds zeroing
 * (without it the contents are undefined).
 */
enum { VK_GFP_KERNEL = 0xd0, VK_GFP_ZERO = 0x8000 };
/* May sleep. NULL when memory runs out. */
void *vk_kmalloc(vk_size_t size, unsigned int flags);
/* Only what vk_kmalloc returned, once, or NULL. */
void vk_kfree(const void *ptr);
/* May sleep. A kernel copy of user memory, or an error pointer. */
void *vk_memdup_user(vk_user_ptr src, vk_size_t len);
/* May sleep. Returns the number of bytes not copied. */
unsigned long vk_copy_to_user(vk_user_ptr to, const void *from,
			      unsigned long n);
/* May sleep. Returns the number of bytes not copied. */
unsigned long vk_copy_from_user(void *to, vk_user_ptr from, unsigned long n);

/* ---- Wait queues and the scheduler ---- */
enum { VK_TASK_RUNNING = 0, VK_TASK_INTERRUPTIBLE = 1 };
/*
 * Before any other use of the queue; a name and a key in static storage
 * (the lock class), neither NULL.
 */
void vk_init_waitqueue_head(vk_wait_queue_head *wq, const char *name,
			    vk_lock_class_key *key);
/* An entry for the current task with the default wake function. */
void vk_init_waitqueue_entry_current(vk_wait_queue_entry *entry);
void vk_add_wait_queue(vk_wait_queue_head *wq, vk_wait_queue_entry *entry);
void vk_remove_wait_queue(vk_wait_queue_head *wq, vk_wait_queue_entry *entry);
/*
 * Any context. Wakes the interruptible sleepers on the queue: mode
 * VK_TASK_INTERRUPTIBLE, nr_exclusive 1 and key NULL, nothing else.
 */
void vk_wake_up(vk_wait_queue_head *wq, unsigned int mode, int nr_exclusive,
		void *key) VK_KERNEL_FUNCTION(__wake_up);
/* Queues a poll on wq; pt may be NULL. */
void vk_poll_wait(vk_file *file, vk_wait_queue_head *wq, vk_poll_table *pt);
/*
 * May sleep. In the interruptible state, returns once the task is woken or
 * a signal is pending; in the running state, at once.
 */
void vk_schedule(void);
/*
 * A sleeping call (one that may sleep) made while the state is not running
 * is a fault the kernel's debug checks report, unless the task declared it
 * with vk_sched_annotate_sleep after setting the state.
 */
void vk_set_current_state(int state);
/*
 * For a wait loop that may block in a sleeping call between setting the
 * interruptible state and vk_schedule: such a block leaves the task
 * running, and the schedule after it returns at once into another look.
 */
void vk_sched_annotate_sleep(void);
int vk_signal_pending_current(void);
int vk_file_is_nonblocking(const vk_file *file);

/* ---- Mutex ---- */
/* Before any other use of the mutex. */
void vk_mutex_init(vk_mutex *lock);
/*
 * May sleep. 0, or non-zero when a signal ended the wait; a task that holds
 * the mutex does not take it again.
 */
int vk_mutex_lock_interruptible(vk_mutex *lock);
/* Only by the task that holds it. */
void vk_mutex_unlock(vk_mutex *lock);

/* ---- Misc character devices ---- */
enum { VK_MISC_DYNAMIC_MINOR = 255 };
enum { VK_POLLIN = 0x1, VK_POLLRDNORM = 0x40 };
/*
 * The kernel's slots, in its order. Without unlocked_ioctl the requests
 * that reach the driver get ENOTTY; the slot's argument is taken as a user
 * address, the one kind our requests carry.
 */
typedef struct vk_file_operations {
	vk_ssize_t (*read)(vk_file *file, vk_user_ptr ubuf, vk_size_t count,
			   vk_loff_t *pos);
	vk_ssize_t (*write)(vk_file *file, vk_user_ptr ubuf, vk_size_t count,
			    vk_loff_t *pos);
	unsigned int (*poll)(vk_file *file, vk_poll_table *pt);
	long (*unlocked_ioctl)(vk_file *file, unsigned int cmd,
			       vk_user_ptr arg);
	int (*open)(vk_inode *inode, vk_file *file);
	int (*release)(vk_inode *inode, vk_file *file);
} vk_file_operations;
typedef struct vk_miscdevice {
	int minor;
	const char *name;
	const vk_file_operations *fops;
} vk_miscdevice;
/*
 * May sleep. Minor VK_MISC_DYNAMIC_MINOR; 0, or negative (-EBUSY for a name
 * that is taken). The backend sets the module as the owner of the table.
 */
int vk_misc_register(vk_miscdevice *misc);
/* May sleep. Quiet for a record that is not registered. */
void vk_misc_deregister(vk_miscdevice *misc);
/*
 * Any context. A word of the module's own in each open file (the kernel's
 * private_data): the module's open sets it before any other use, and only
 * that file's operations see it. Each load and store is whole, so that
 * without a lock the file's operations always find a value one of them
 * stored.
 */
vk_u32 vk_file_private_word(const vk_file *file);
void vk_file_set_private_word(vk_file *file, vk_u32 word);

/* ---- Kernel log ---- */
/* A line's level: the byte 0x01 followed by a digit, as the kernel names it. */
#define VK_SOH		"\001"
#define VK_KERN_EMERG	VK_SOH "0"
#define VK_KERN_ALERT	VK_SOH "1"
#define VK_KERN_ERR	VK_SOH "3"
#define VK_KERN_WARNING VK_SOH "4"
#define VK_KERN_INFO	VK_SOH "6"
/* Any context. */
int vk_printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
