// SPDX-License-Identifier: GPL-2.0-only
// The router guest's /init: runs what ships, as `make modules_install` and
// `make install` staged it, on a kernel without the FPU emulator. One line
// per case and a summary on the console, then the guest ends.
//
// Why C: without the FPU emulator a process dies at its first FPU
// instruction, so only soft-float code runs here, this program included.
// The other guests' program is C++ on the C++ library, which is here only
// as Debian's mipsel build, hard-float; this one is built as the shipped
// programs are (soft-float, static against our musl, which has no C++
// library). So it shares with the guest harness what C can: the console's
// words (console_words.h) and the GPIO block's interface (vgpio/vgpio.h).
// Its NEC frame is its own, from the protocol's published timing: the
// harness takes its frames from vorit-ir's codec, and here the frame is the
// reference the shipped vorit-ir is held against.
#include "../console_words.h"
#include "../vgpio/vgpio.h"
#include "../../../include/vorit_ir.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define VORIT_IR "/usr/bin/vorit-ir"
#define RTSMON	 "/usr/bin/rtsmon"
#define RECV_PIN 5
#define SEND_PIN 6
#define LEN(a)	 (sizeof(a) / sizeof((a)[0]))

// ---- Results and failures ----

static jmp_buf case_end;
static char failure[512];

// A line on the console (console_words.h), formatted.
__attribute__((format(printf, 1, 2))) static void report(const char *fmt, ...)
{
	char line[600];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(line, sizeof(line), fmt, ap);
	va_end(ap);
	console_line(line);
}

// Ends the running case as failed.
__attribute__((noreturn, format(printf, 1, 2))) static void
fail(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(failure, sizeof(failure), fmt, ap);
	va_end(ap);
	longjmp(case_end, 1);
}

#define expect(ok, ...)                                                        \
	do {                                                                   \
		if (!(ok))                                                     \
			fail(__VA_ARGS__);                                     \
	} while (0)

// ---- Files, time, modules ----

static int64_t now_ns(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void sleep_ms(unsigned ms)
{
	struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000};

	while (nanosleep(&t, &t) && errno == EINTR) {
	}
}

// Reads what fd holds to its end, as a string; closes fd.
static size_t read_fd(int fd, char *buf, size_t size)
{
	size_t len = 0;
	ssize_t n;

	while (len + 1 < size && (n = read(fd, buf + len, size - 1 - len)) > 0)
		len += n;
	buf[len] = 0;
	close(fd);
	return len;
}

// The file's text, or "" when it cannot be read.
static const char *file_text(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	buf[0] = 0;
	if (fd >= 0)
		read_fd(fd, buf, size);
	return buf;
}

// finit_module of the file with the parameters: 0 or -errno.
static int load_module(const char *path, const char *params)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd < 0)
		return -errno;
	long ret = syscall(SYS_finit_module, fd, params, 0);
	int err = errno;
	close(fd);
	return ret ? -err : 0;
}

static int unload_module(const char *name)
{
	return syscall(SYS_delete_module, name, O_NONBLOCK) ? -errno : 0;
}

// The staged module of that name for the running kernel, found as modprobe
// finds it: through modules.dep, which modules_install wrote.
static const char *staged_module(const char *name, char *path, size_t size)
{
	static char dep[4096];
	struct utsname u;
	char want[64];

	uname(&u);
	snprintf(path, size, "/lib/modules/%s/modules.dep", u.release);
	file_text(path, dep, sizeof(dep));
	snprintf(want, sizeof(want), "/%s.ko:", name);
	for (char *line = strtok(dep, "\n"); line; line = strtok(NULL, "\n")) {
		char *colon = strchr(line, ':');
		size_t n = strlen(want);
		if (colon && (size_t)(colon + 1 - line) >= n &&
		    !memcmp(colon + 1 - n, want, n)) {
			*colon = 0;
			snprintf(path, size, "/lib/modules/%s/%s", u.release,
				 line);
			return path;
		}
	}
	fail("modules.dep of %s names no %s.ko", u.release, name);
}

static void load_staged(const char *name, const char *params)
{
	char path[256];
	int ret = load_module(staged_module(name, path, sizeof(path)), params);

	expect(!ret, "load %s %s: %s", name, params, strerror(-ret));
}

// ---- Programs ----

struct program {
	pid_t pid;
	int out, err;
};

struct run {
	int status; // as waitpid gives it
	char out[4096], err[1024];
};

// The program a failed case left running, ended after the case.
static pid_t running;

// Starts the program with its output on pipes; killed when it outlives
// 10 s.
static struct program start_program(const char *const argv[])
{
	int out[2], err[2];
	struct program p;

	expect(!pipe2(out, O_CLOEXEC) && !pipe2(err, O_CLOEXEC), "pipe");
	p.pid = fork();
	expect(p.pid >= 0, "fork: %s", strerror(errno));
	if (!p.pid) {
		dup2(out[1], 1);
		dup2(err[1], 2);
		alarm(10);
		execv(argv[0], (char *const *)argv);
		_exit(127);
	}
	running = p.pid;
	close(out[1]);
	close(err[1]);
	p.out = out[0];
	p.err = err[0];
	return p;
}

// Waits for its end; small outputs: the pipes hold them meanwhile.
static void finish_program(struct program *p, struct run *r)
{
	waitpid(p->pid, &r->status, 0);
	running = 0;
	read_fd(p->out, r->out, sizeof(r->out));
	read_fd(p->err, r->err, sizeof(r->err));
}

static void run_program(const char *const argv[], struct run *r)
{
	struct program p = start_program(argv);

	finish_program(&p, r);
}

static void expect_exit(const struct run *r, int code, const char *what)
{
	expect(WIFEXITED(r->status) && WEXITSTATUS(r->status) == code,
	       "%s: status 0x%x, want exit %d; standard error \"%s\"", what,
	       r->status, code, r->err);
}

// ---- The emulated GPIO block ----

static int vgpio = -1;

static void vgpio_ioctl(unsigned long cmd, void *arg, const char *what)
{
	expect(!ioctl(vgpio, cmd, arg), "vgpio %s: %s", what, strerror(errno));
}

static void set_level(unsigned line, unsigned level)
{
	struct vgpio_level l = {.line = line, .level = level};

	vgpio_ioctl(VGPIO_SET_LEVEL, &l, "set level");
}

// Drives the line through the durations, from first_level 50 ms from now,
// and waits for the end with the processor busy: an idle guest's clock
// follows the host's, whose load would then delay the edges.
static void replay(unsigned line, unsigned first_level, const uint32_t *us,
		   unsigned count)
{
	static int64_t times[VGPIO_MAX_REPLAY + 1];
	const unsigned delay_us = 50000;
	int64_t end = now_ns() + (int64_t)delay_us * 1000;
	struct vgpio_replay r = {.line = line,
				 .first_level = first_level,
				 .delay_us = delay_us,
				 .count = count,
				 .durations = (uintptr_t)us};
	struct vgpio_edges e = {.times = (uintptr_t)times, .max = LEN(times)};

	for (unsigned i = 0; i < count; i++)
		end += (int64_t)us[i] * 1000;
	vgpio_ioctl(VGPIO_REPLAY, &r, "replay");
	for (;;) {
		while (now_ns() < end)
			for (int i = 0; i < 2000; i++)
				__asm__ volatile("" ::: "memory");
		if (!ioctl(vgpio, VGPIO_REPLAY_WAIT, &e))
			break;
		expect(errno == EAGAIN, "replay wait: %s", strerror(errno));
	}
	expect(e.count == count + 1, "replayed %u level changes, want %u",
	       e.count, count + 1);
}

// The output writes recorded since the last call.
static unsigned capture(struct vgpio_event *ev, unsigned max)
{
	struct vgpio_capture c = {.events = (uintptr_t)ev, .max = max};

	vgpio_ioctl(VGPIO_CAPTURE_READ, &c, "capture");
	expect(!c.lost, "%u output writes lost by the capture", c.lost);
	return c.count;
}

// ---- Infrared frames ----

// An NEC frame by the protocol's published timing, in microseconds:
// a 9 ms pulse and a 4.5 ms space, then address, its inverse, command, its
// inverse, each least significant bit first, each bit a 562.5 us pulse and
// a space of one (0) or three (1) such units, and a final pulse.
#define NEC_INTERVALS 67
static void nec_frame(unsigned scancode, uint32_t *us)
{
	unsigned address = scancode >> 8 & 0xff, command = scancode & 0xff;
	uint32_t bits = address | (~address & 0xff) << 8 | command << 16 |
			(~command & 0xffu) << 24;
	unsigned n = 0;

	us[n++] = 9000;
	us[n++] = 4500;
	for (int i = 0; i < 32; i++) {
		us[n++] = 563;
		us[n++] = bits >> i & 1 ? 1688 : 563;
	}
	us[n++] = 563;
}

// The pulses and spaces of SEND_PIN's writes (idling low), as an infrared
// receiver sees them: a pulse from its first high write to the low write
// after its last, where high writes closer than 100 us (a carrier's
// cycles) belong to one pulse; the carrier may write the low level through
// the spaces too. Returns the count.
static unsigned demodulate(const struct vgpio_event *ev, unsigned count,
			   uint32_t *us, unsigned max)
{
	const int64_t gap_ns = 100000;
	int64_t start = -1, last_on = -1, end = -1;
	unsigned n = 0;

	for (unsigned i = 0; i < count; i++) {
		int64_t t = ev[i].ns;
		if (ev[i].line != SEND_PIN)
			continue;
		if (!ev[i].level) {
			if (start >= 0 && end < 0)
				end = t;
			continue;
		}
		if (start >= 0 && end >= 0 && t - last_on > gap_ns &&
		    n + 2 <= max) {
			us[n++] = (end - start + 500) / 1000;
			us[n++] = (t - end + 500) / 1000;
			start = -1;
		}
		if (start < 0)
			start = t;
		last_on = t;
		end = -1;
	}
	if (start >= 0 && end >= 0 && n < max)
		us[n++] = (end - start + 500) / 1000;
	return n;
}

// Compares what was captured with what was sent: a pulse may run long by
// up to pulse_over_pct of it, and the space after it then short by as
// much, with slack_us beyond. Returns the interval furthest off.
static unsigned check_intervals(const uint32_t *want, const uint32_t *got,
				unsigned n, unsigned pulse_over_pct,
				unsigned slack_us, const char *what)
{
	long worst = 0;
	unsigned at = 0;

	for (unsigned k = 0; k < n; k++) {
		long over = (long)want[k - k % 2] * pulse_over_pct / 100;
		long lo = k % 2 ? -over : 0, hi = k % 2 ? 0 : over;
		long err = (long)got[k] - (long)want[k];
		long miss = err < lo ? lo - err : err > hi ? err - hi : 0;
		expect(miss <= (long)slack_us,
		       "%s: interval %u lasted %u us, want %u", what, k, got[k],
		       want[k]);
		if (labs(err) > labs(worst)) {
			worst = err;
			at = k;
		}
	}
	return at;
}

// ---- Cases ----

static void no_fpu_case(void)
{
	pid_t pid = fork();
	int status = 0;

	expect(pid >= 0, "fork: %s", strerror(errno));
	if (!pid) {
		__asm__ volatile(".set push\n.set hardfloat\n"
				 "mtc1 $0, $f0\n.set pop");
		_exit(0);
	}
	waitpid(pid, &status, 0);
	expect(WIFSIGNALED(status) && WTERMSIG(status) == SIGILL,
	       "an FPU instruction ended with status 0x%x, want SIGILL: "
	       "the kernel has FPU support",
	       status);
}

static void soft_float_case(void)
{
	// Each step calls soft-float helpers of the compiler: division,
	// addition, multiplication, comparison and conversions, and the
	// C library's formatting and parsing on top of them. The operands
	// are volatile so that the compiler computes nothing beforehand.
	volatile double one = 1, tenth = 0.1, avogadro = -6.02214076e23;
	volatile int64_t odd = (INT64_C(1) << 53) + 1;
	volatile uint64_t n = 0x123456789abcdefull, d = 12345;
	char got[4][32];

	snprintf(got[0], sizeof(got[0]), "%.6f", one / 3);
	snprintf(got[1], sizeof(got[1]), "%.3e", avogadro);
	snprintf(got[2], sizeof(got[2]), "%.17g", (double)odd);
	snprintf(got[3], sizeof(got[3]), "%g", strtod("2.5e-3", NULL) * 4);
	static const char *const want[] = {"0.333333", "-6.022e+23",
					   "9007199254740992", "0.01"};
	for (size_t i = 0; i < LEN(want); i++)
		expect(!strcmp(got[i], want[i]),
		       "formatted \"%s\", want \"%s\"", got[i], want[i]);
	expect(tenth + 0.2 > 0.3 && (int)(tenth * 25) == 2,
	       "0.1 + 0.2 or 0.1 * 25 in double precision");
	expect(strtof("1.5", NULL) > 1.25f, "strtof(\"1.5\") <= 1.25");
	expect(n / d == 6641193132157ull && n % d == 8730,
	       "0x123456789abcdef / 12345: %llu rest %llu",
	       (unsigned long long)(n / d), (unsigned long long)(n % d));
}

static void modules_case(void)
{
	static const struct {
		const char *module, *params, *device;
		const char *values[4][2]; // parameter and its value in sysfs
	} rows[] = {
		{"vorit_recv",
		 "gpio_in_pin=5 sense=1 debug=1",
		 VORIT_RECEIVER_PATH,
		 {{"gpio_in_pin", "5"}, {"sense", "1"}, {"debug", "Y"}}},
		// sense detected from the line, which idles low.
		{"vorit_recv",
		 "gpio_in_pin=7 debug=0",
		 VORIT_RECEIVER_PATH,
		 {{"gpio_in_pin", "7"}, {"sense", "0"}, {"debug", "N"}}},
		{"vorit_send",
		 "gpio_out_pin=6 invert=1 softcarrier=0 debug=1",
		 VORIT_SENDER_PATH,
		 {{"gpio_out_pin", "6"},
		  {"invert", "Y"},
		  {"softcarrier", "N"},
		  {"debug", "Y"}}},
		{"vorit_send",
		 "gpio_out_pin=6",
		 VORIT_SENDER_PATH,
		 {{"invert", "N"}, {"softcarrier", "Y"}, {"debug", "Y"}}},
	};
	char path[128], text[32];
	struct stat st;

	for (size_t i = 0; i < LEN(rows); i++) {
		load_staged(rows[i].module, rows[i].params);
		for (size_t j = 0;
		     j < LEN(rows[i].values) && rows[i].values[j][0]; j++) {
			snprintf(path, sizeof(path),
				 "/sys/module/%s/parameters/%s", rows[i].module,
				 rows[i].values[j][0]);
			file_text(path, text, sizeof(text));
			text[strcspn(text, "\n")] = 0;
			expect(!strcmp(text, rows[i].values[j][1]),
			       "%s %s: %s is \"%s\", want \"%s\"",
			       rows[i].module, rows[i].params, path, text,
			       rows[i].values[j][1]);
		}
		expect(!stat(rows[i].device, &st) && S_ISCHR(st.st_mode),
		       "%s %s: no device %s", rows[i].module, rows[i].params,
		       rows[i].device);
		int ret = unload_module(rows[i].module);
		expect(!ret, "unload %s: %s", rows[i].module, strerror(-ret));
		snprintf(path, sizeof(path), "/sys/module/%s", rows[i].module);
		expect(stat(path, &st) && stat(rows[i].device, &st),
		       "%s %s: still there after the unload", rows[i].module,
		       rows[i].params);
	}
}

// /dev/kmsg, read from its end on.
static int kmsg_from_now(void)
{
	int kmsg = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);

	expect(kmsg >= 0, "open /dev/kmsg: %s", strerror(errno));
	lseek(kmsg, 0, SEEK_END);
	return kmsg;
}

// Waits up to 5 s for the receiver's record of an open (it logs each one
// with debug=1) after kmsg's position; closes kmsg.
static void wait_for_receiver(int kmsg, const char *who)
{
	char rec[256];
	int opened = 0;

	// Each read of /dev/kmsg is one record.
	for (int ms = 0; ms < 5000 && !opened; ms++) {
		ssize_t n;
		while (!opened && ((n = read(kmsg, rec, sizeof(rec) - 1)) > 0 ||
				   (n < 0 && errno == EPIPE))) {
			if (n <= 0)
				continue; // overwritten records
			rec[n] = 0;
			opened = strstr(rec, ";open vorit-recv device\n") !=
				 NULL;
		}
		if (!opened)
			sleep_ms(1);
	}
	close(kmsg);
	expect(opened, "%s did not open the receiver", who);
}

// Starts vorit-ir receive --decode, replays the frame into the receiver (on
// RECV_PIN, idling high) once vorit-ir has it open, and takes what it
// printed.
static void receive_decoded(const uint32_t *frame, unsigned count,
			    struct run *r)
{
	static const char *const argv[] = {VORIT_IR,	"receive", "--decode",
					   "--timeout", "500",	   NULL};
	int kmsg = kmsg_from_now();
	struct program p = start_program(argv);

	wait_for_receiver(kmsg, "vorit-ir receive");
	replay(RECV_PIN, 0, frame, count);
	finish_program(&p, r);
	expect_exit(r, 0, "vorit-ir receive --decode");
}

static void receive_case(void)
{
	static uint32_t frame[NEC_INTERVALS];
	char params[64];
	struct run r;

	nec_frame(0x408, frame);
	set_level(RECV_PIN, 1);
	snprintf(params, sizeof(params), "gpio_in_pin=%d sense=1", RECV_PIN);
	load_staged("vorit_recv", params);
	receive_decoded(frame, NEC_INTERVALS, &r);
	expect(!strcmp(r.out, "nec 0x408\n"),
	       "vorit-ir receive --decode printed \"%s\"", r.out);
}

static void send_case(void)
{
	// Pulses the transmitter plays as bursts of its carrier come out
	// longer by each cycle's pin writes (8-12 % on the router guests);
	// held pulses are timed by busy-waits alone.
	static const struct {
		const char *params;
		unsigned pulse_over_pct, slack_us;
	} rows[] = {
		{"softcarrier=1", 15, 60},
		{"softcarrier=0", 2, 30},
	};
	static const char *const argv[] = {VORIT_IR, "send",	   "--protocol",
					   "nec",    "--scancode", "0x408",
					   NULL};
	static struct vgpio_event ev[8192];
	static uint32_t want[NEC_INTERVALS], got[NEC_INTERVALS + 1];
	char params[64];
	struct run r;

	nec_frame(0x408, want);
	for (size_t i = 0; i < LEN(rows); i++) {
		snprintf(params, sizeof(params), "gpio_out_pin=%d %s", SEND_PIN,
			 rows[i].params);
		load_staged("vorit_send", params);
		capture(ev, LEN(ev));
		run_program(argv, &r);
		expect_exit(&r, 0, "vorit-ir send");
		unsigned n =
			demodulate(ev, capture(ev, LEN(ev)), got, LEN(got));
		expect(n == NEC_INTERVALS, "%s: %u intervals captured, want %u",
		       params, n, NEC_INTERVALS);
		unsigned at =
			check_intervals(want, got, n, rows[i].pulse_over_pct,
					rows[i].slack_us, params);
		report("INFO vorit-ir send, %s: NEC 0x408 captured, worst "
		       "interval %u: %u us for %u",
		       params, at, got[at], want[at]);
		int ret = unload_module("vorit_send");
		expect(!ret, "unload vorit_send: %s", strerror(-ret));
	}
}

static void rtsmon_case(void)
{
	// The emulated board's /dev/mem reads zeros where the chip's name
	// should be.
	static const struct {
		const char *args[3];
		int without_mem;
		const char *err;
	} rows[] = {
		{{NULL}, 0, "unknown chip: 00000000/00000000\n"},
		{{"5", NULL}, 0, "unknown chip: 00000000/00000000\n"},
		{{"1", "2", NULL}, 0, "too many arguments.\n"},
		{{"1", "2", "3"}, 0, "too many arguments.\n"},
		{{NULL}, 1, "open() failed: No such file or directory (2)\n"},
	};
	struct run r;

	for (size_t i = 0; i < LEN(rows); i++) {
		const char *argv[] = {RTSMON, rows[i].args[0], rows[i].args[1],
				      rows[i].args[2], NULL};
		if (rows[i].without_mem)
			expect(!unlink("/dev/mem"), "remove /dev/mem: %s",
			       strerror(errno));
		run_program(argv, &r);
		expect_exit(&r, 1, "rtsmon");
		expect(!r.out[0], "rtsmon: standard output \"%s\"", r.out);
		expect(!strcmp(r.err, rows[i].err),
		       "rtsmon: standard error \"%s\", want \"%s\"", r.err,
		       rows[i].err);
	}
}

// ---- The service ----

// Run by the staged init script, through the guest's BusyBox (as the
// firmware's own runs it), with the script's default paths.
#define SHELL  "/bin/sh"
#define INIT   "/etc/init.d/vorit-ir"
#define CONFIG "/etc/vorit-ir.conf"
#define MAP    "/etc/vorit-ir/map"
#define SOCKET "/run/vorit-ir.sock"
#define RUN    "/var/run"
#define LOG    "/var/log/vorit-ir.log"

// serve and watch while they run (the script's pid files); ended after a
// failed case. They are this program's once the script's shell has ended.
static pid_t serve_pid, watch_pid;

static void write_file(const char *path, const char *text, int append)
{
	int fd = open(path,
		      O_WRONLY | O_CREAT | O_CLOEXEC |
			      (append ? O_APPEND : O_TRUNC),
		      0644);

	expect(fd >= 0, "open %s: %s", path, strerror(errno));
	expect(write(fd, text, strlen(text)) == (ssize_t)strlen(text),
	       "write %s", path);
	close(fd);
}

// /etc/init.d/vorit-ir ACTION; its output in r.
static void init_script(const char *action, int code, struct run *r)
{
	const char *const argv[] = {SHELL, INIT, action, NULL};
	char what[64], log[1024];

	int64_t start = now_ns();
	run_program(argv, r);
	snprintf(what, sizeof(what), INIT " %s", action);
	// What the shell and the script's own commands cost on the router.
	if (!strcmp(action, "start") || !strcmp(action, "stop"))
		report("INFO %s took %lld ms", what,
		       (long long)((now_ns() - start) / 1000000));
	expect(WIFEXITED(r->status) && WEXITSTATUS(r->status) == code,
	       "%s: status 0x%x, want exit %d; standard error \"%s\"; the "
	       "log: %s",
	       what, r->status, code, r->err, file_text(LOG, log, sizeof(log)));
}

// The pid in the script's pid file of serve or watch.
static pid_t pid_file(const char *name)
{
	char path[64], text[16];

	snprintf(path, sizeof(path), RUN "/vorit-ir-%s.pid", name);
	int pid = atoi(file_text(path, text, sizeof(text)));
	expect(pid > 1, "%s: no pid in %s", name, path);
	return pid;
}

// One request on serve's socket; its reply line in reply.
static void ask(const char *request, char *reply, size_t size)
{
	struct sockaddr_un a = {.sun_family = AF_UNIX};
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	size_t len = 0;

	strcpy(a.sun_path, SOCKET);
	expect(!connect(fd, (struct sockaddr *)&a, sizeof(a)), "connect %s: %s",
	       SOCKET, strerror(errno));
	expect(write(fd, request, strlen(request)) ==
			       (ssize_t)strlen(request) &&
		       write(fd, "\n", 1) == 1,
	       "write %s", SOCKET);
	// The reply to a send comes once it has played.
	struct pollfd p = {.fd = fd, .events = POLLIN};
	while (len + 1 < size && poll(&p, 1, 10000) == 1 &&
	       read(fd, reply + len, 1) == 1 && reply[len] != '\n')
		len++;
	reply[len] = 0;
	close(fd);
}

static void service_start(void)
{
	struct stat st;
	struct run r;
	char want[128];

	init_script("start", 0, &r);
	serve_pid = pid_file("serve");
	watch_pid = pid_file("watch");
	// The script waits for serve's socket before it starts watch.
	expect(!stat(SOCKET, &st), "serve made no socket");
	// The configuration's group and mode.
	expect(S_ISSOCK(st.st_mode) && (st.st_mode & 07777) == 0660 &&
		       st.st_gid == 101,
	       "the socket's mode %o, group %u", (unsigned)st.st_mode,
	       (unsigned)st.st_gid);
	init_script("status", 0, &r);
	snprintf(want, sizeof(want),
		 "vorit-ir serve is running (pid %d)\n"
		 "vorit-ir watch is running (pid %d)\n",
		 (int)serve_pid, (int)watch_pid);
	expect(!strcmp(r.out, want), "status printed \"%s\", want \"%s\"",
	       r.out, want);
}

// How one the script stopped ended (it has reaped neither).
static void ended(pid_t *pid, int status_wanted, const char *what)
{
	int status = -1;

	expect(waitpid(*pid, &status, WNOHANG) == *pid,
	       "%s still runs after the script's stop", what);
	*pid = 0;
	expect(WIFEXITED(status) && WEXITSTATUS(status) == status_wanted,
	       "%s ended with status 0x%x", what, status);
}

static void service_stop(void)
{
	struct stat st;
	struct run r;

	init_script("stop", 0, &r);
	ended(&watch_pid, 128 + SIGTERM, "watch");
	ended(&serve_pid, 0, "serve");
	expect(stat(SOCKET, &st), "serve left its socket");
	init_script("status", 3, &r);
	expect(!strcmp(r.out, "vorit-ir serve is not running\n"),
	       "status after the stop printed \"%s\"", r.out);
}

// Waits up to 5 s for an NEC frame of the scancode on SEND_PIN, and checks
// its timing as send_case does without the carrier.
static void expect_played(unsigned scancode, const char *what)
{
	static struct vgpio_event ev[8192];
	static uint32_t want[NEC_INTERVALS], got[NEC_INTERVALS + 1];
	unsigned count = 0, n = 0;
	char log[1024];

	nec_frame(scancode, want);
	for (int ms = 0; ms < 5000 && n < NEC_INTERVALS; ms += 5) {
		sleep_ms(5);
		count += capture(ev + count, LEN(ev) - count);
		n = demodulate(ev, count, got, LEN(got));
	}
	expect(n == NEC_INTERVALS,
	       "%s: %u intervals captured, want NEC 0x%x; the log: %s", what, n,
	       scancode, file_text(LOG, log, sizeof(log)));
	check_intervals(want, got, n, 2, 30, what);
}

static void load_service_modules(void)
{
	char params[64];

	snprintf(params, sizeof(params), "gpio_in_pin=%d sense=1", RECV_PIN);
	load_staged("vorit_recv", params);
	snprintf(params, sizeof(params), "gpio_out_pin=%d softcarrier=0",
		 SEND_PIN);
	load_staged("vorit_send", params);
}

// A press replayed into the receiver: watch runs what the map gives it,
// which sends NEC 0x409 through serve.
static void press(const char *what)
{
	static uint32_t frame[NEC_INTERVALS];
	static struct vgpio_event ev[64];

	nec_frame(0x408, frame);
	while (capture(ev, LEN(ev)) == LEN(ev)) {
	}
	replay(RECV_PIN, 0, frame, NEC_INTERVALS);
	int64_t start = now_ns();
	expect_played(0x409, what);
	report("INFO %s: the mapped command's frame played %lld ms after the "
	       "press's end",
	       what, (long long)((now_ns() - start) / 1000000));
}

static void service_case(void)
{
	char reply[128];

	// What the firmware and its user do: the group, and the map named
	// in the staged configuration.
	write_file("/etc/group", "root:x:0:\nvorit:x:101:\n", 0);
	write_file(CONFIG, "map " MAP "\n", 1);
	write_file(MAP,
		   "nec 0x408 " VORIT_IR " send --socket " SOCKET
		   " --protocol nec --scancode 0x409\n",
		   0);
	mkdir("/run", 0755);
	mkdir("/var", 0755);
	mkdir("/var/log", 0755);
	set_level(RECV_PIN, 1);
	load_service_modules();
	int kmsg = kmsg_from_now();
	service_start();
	wait_for_receiver(kmsg, "vorit-ir serve");
	ask("ping", reply, sizeof(reply));
	expect(!strncmp(reply, "ok vorit-ir ", 12), "ping: \"%s\"", reply);
	press("a press, through watch's command");

	ask("send code nec 0x40a", reply, sizeof(reply));
	expect(!strcmp(reply, "ok sent"), "send code: \"%s\"", reply);
	expect_played(0x40a, "a send through the socket");

	service_stop();
	kmsg = kmsg_from_now();
	service_start();
	wait_for_receiver(kmsg, "vorit-ir serve, started again");
	press("a press after a stop and a start");

	// The init script's release: serve lets the receiver go, and the
	// transmitter is free between sends; its reload once they are back.
	struct run r;
	init_script("release", 0, &r);
	int ret = -EBUSY;
	for (int ms = 0; ms < 5000 && ret; ms += 20) {
		sleep_ms(20);
		ret = unload_module("vorit_recv");
	}
	expect(!ret, "unload vorit_recv under serve: %s", strerror(-ret));
	ret = unload_module("vorit_send");
	expect(!ret, "unload vorit_send under serve: %s", strerror(-ret));
	kmsg = kmsg_from_now();
	load_service_modules();
	init_script("reload", 0, &r);
	wait_for_receiver(kmsg, "vorit-ir serve, the modules loaded again");
	press("a press after the modules' reload");
	service_stop();
}

// ---- The run ----

// Undoes what a case may have left: a program, the modules, /dev/mem.
static void tidy(void)
{
	struct stat st;

	pid_t *left[] = {&running, &watch_pid, &serve_pid};
	for (size_t i = 0; i < LEN(left); i++) {
		if (*left[i] > 0) {
			kill(*left[i], SIGKILL);
			waitpid(*left[i], NULL, 0);
			*left[i] = 0;
		}
	}
	// What else ended and came to init.
	while (waitpid(-1, NULL, WNOHANG) > 0) {
	}
	unload_module("vorit_recv");
	unload_module("vorit_send");
	if (stat("/dev/mem", &st))
		mknod("/dev/mem", S_IFCHR | 0600, makedev(1, 1));
}

static const struct {
	const char *name;
	void (*run)(void);
} cases[] = {
	{"the kernel has no FPU emulator: an FPU instruction is SIGILL",
	 no_fpu_case},
	{"the C library's floating point and 64-bit division, soft-float",
	 soft_float_case},
	{"both staged modules load with parameters and unload", modules_case},
	{"vorit-ir receive --decode reads a replayed NEC frame", receive_case},
	{"vorit-ir send plays NEC 0x408, with and without the carrier",
	 send_case},
	{"rtsmon's chip check and its fatal paths", rtsmon_case},
	{"the init script runs vorit-ir serve and watch: a press runs the "
	 "mapped command, a send through the socket plays, across a stop and "
	 "start and the modules' reload",
	 service_case},
};

// Runs one case and reports it; true when it passed.
static int run_case(const char *name, void (*run)(void))
{
	int passed = !setjmp(case_end);

	if (passed)
		run();
	console_case(name, passed ? NULL : failure);
	tidy();
	return passed;
}

static void mount_or_report(const char *type, const char *dir)
{
	mkdir(dir, 0755);
	if (mount(type, dir, type, 0, NULL) && errno != EBUSY)
		report("SETUP mount %s: %s", dir, strerror(errno));
}

int main(void)
{
	char text[1024];
	struct utsname u;
	int passed = 0, failed = 0;

	mount_or_report("devtmpfs", "/dev");
	mount_or_report("proc", "/proc");
	mount_or_report("sysfs", "/sys");
	uname(&u);
	// How long the kernel took to start us, by its own clock.
	report("INFO Linux %s, the router guest: no FPU emulator, %s",
	       u.release,
	       strtok((char *)file_text("/proc/meminfo", text, sizeof(text)),
		      "\n"));
	report("INFO boot: init started %s s after the kernel",
	       strtok((char *)file_text("/proc/uptime", text, sizeof(text)),
		      " "));
	// The emulated pins, loaded once for every case.
	int ret = load_module("/modules/vgpio.ko", "");
	vgpio = open("/dev/vgpio", O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (ret || vgpio < 0) {
		snprintf(failure, sizeof(failure), "vgpio: %s",
			 strerror(ret ? -ret : errno));
		console_case("setup", failure);
		failed++;
	} else {
		for (size_t i = 0; i < LEN(cases); i++) {
			if (run_case(cases[i].name, cases[i].run))
				passed++;
			else
				failed++;
		}
	}
	console_summary(passed, failed);
	sync();
	// Malta has no power-off; with -no-reboot a restart ends QEMU.
	reboot(RB_AUTOBOOT);
	return 0;
}
