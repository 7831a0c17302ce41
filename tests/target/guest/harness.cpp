// SPDX-License-Identifier: GPL-2.0-only
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

void fail(const std::string &what)
{
	throw Failure{what};
}

void expect(bool ok, const std::string &what)
{
	if (!ok)
		fail(what);
}

void report(const std::string &line)
{
	// One write is one log record, so lines never interleave with the
	// kernel's on the console.
	static int kmsg = open("/dev/kmsg", O_WRONLY | O_CLOEXEC);
	std::string rec = "<5>" + line + "\n";
	if (kmsg < 0 || write(kmsg, rec.data(), rec.size()) < 0) {
		fputs(rec.c_str() + 3, stdout);
		fflush(stdout);
	}
}

std::string module_path(const std::string &name)
{
	return "/modules/" + name + ".ko";
}

int load_module(const std::string &name, const std::string &params)
{
	int fd = open(module_path(name).c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		fail("open " + module_path(name) + ": " + strerror(errno));
	long ret = syscall(SYS_finit_module, fd, params.c_str(), 0);
	int err = errno;
	::close(fd);
	return ret ? -err : 0;
}

int unload_module(const std::string &name)
{
	return syscall(SYS_delete_module, name.c_str(), O_NONBLOCK) ? -errno
								    : 0;
}

Module::Module(const std::string &name, const std::string &params)
    : name_(name), loaded_(false)
{
	int ret = load_module(name, params);
	if (ret)
		fail("load " + name + " " + params + ": " + strerror(-ret));
	loaded_ = true;
}

Module::~Module()
{
	if (loaded_)
		unload_module(name_);
}

void Module::unload()
{
	int ret = unload_module(name_);
	if (ret)
		fail("unload " + name_ + ": " + strerror(-ret));
	loaded_ = false;
}

Fd::~Fd()
{
	close();
}

void Fd::close()
{
	if (fd_ >= 0)
		::close(fd_);
	fd_ = -1;
}

int open_or_fail(const char *path, int flags)
{
	int fd = open(path, flags | O_CLOEXEC);
	if (fd < 0)
		fail(std::string("open ") + path + ": " + strerror(errno));
	return fd;
}

long result(long ret)
{
	return ret < 0 ? -errno : ret;
}

Kmsg::Kmsg() : fd_(open_or_fail("/dev/kmsg", O_RDONLY | O_NONBLOCK))
{
	lseek(fd_, 0, SEEK_END);
}

Kmsg::~Kmsg()
{
	close(fd_);
}

std::vector<LogLine> Kmsg::take()
{
	std::vector<LogLine> lines;
	char rec[2048];
	ssize_t n;

	// Each read is one record: "prio,seq,time,flags;text\n" + dict lines.
	while ((n = read(fd_, rec, sizeof(rec) - 1)) > 0 || errno == EPIPE) {
		if (n <= 0)
			continue; // overwritten records: go on with the next
		rec[n] = 0;
		int prio = atoi(rec);
		char *text = strchr(rec, ';');
		if (!text || prio >> 3)
			continue; // user space's own lines
		char *end = strchr(++text, '\n');
		if (end)
			*end = 0;
		lines.push_back({prio & 7, text});
	}
	return lines;
}

static std::string show(const std::vector<LogLine> &lines)
{
	std::string s;
	for (const LogLine &l : lines)
		s += " [" + std::to_string(l.level) + "]\"" + l.text + "\"";
	return s;
}

void expect_log(const std::vector<LogLine> &got,
		const std::vector<LogLine> &want, const std::string &what)
{
	bool same = got.size() == want.size();
	for (size_t i = 0; same && i < got.size(); i++)
		same = got[i].level == want[i].level &&
		       got[i].text == want[i].text;
	if (!same)
		fail(what + ": log" + show(got) + ", want" + show(want));
}

// Non-blocking: see replay_wait.
Vgpio::Vgpio() : fd_(open_or_fail("/dev/vgpio", O_RDWR | O_NONBLOCK))
{
}

Vgpio::~Vgpio()
{
	close(fd_);
}

static void vgpio_ioctl(int fd, unsigned long cmd, void *arg, const char *name)
{
	if (ioctl(fd, cmd, arg))
		fail(std::string("vgpio ") + name + ": " + strerror(errno));
}

void Vgpio::set(unsigned line, unsigned level)
{
	vgpio_level l = {line, level};
	vgpio_ioctl(fd_, VGPIO_SET_LEVEL, &l, "set level");
}

unsigned Vgpio::get(unsigned line)
{
	vgpio_level l = {line, 0};
	vgpio_ioctl(fd_, VGPIO_GET_LEVEL, &l, "get level");
	return l.level;
}

unsigned Vgpio::irq_state(unsigned line)
{
	vgpio_level l = {line, 0};
	vgpio_ioctl(fd_, VGPIO_GET_IRQ_STATE, &l, "irq state");
	return l.level;
}

void Vgpio::arm(unsigned line, unsigned type)
{
	vgpio_level l = {line, type};
	vgpio_ioctl(fd_, VGPIO_ARM, &l, "arm");
}

void Vgpio::replay(unsigned line, unsigned first_level, unsigned delay_us,
		   const std::vector<uint32_t> &durations_us)
{
	durations_ = durations_us;
	replay_end_ns_ = now_ns() + int64_t(delay_us) * 1000;
	for (uint32_t d : durations_)
		replay_end_ns_ += int64_t(d) * 1000;
	vgpio_replay r = {line, first_level, delay_us,
			  static_cast<uint32_t>(durations_.size()),
			  reinterpret_cast<uintptr_t>(durations_.data())};
	vgpio_ioctl(fd_, VGPIO_REPLAY, &r, "replay");
}

bool Vgpio::replay_ended(vgpio_edges &e, std::vector<int64_t> &times)
{
	times.resize(durations_.size() + 1);
	e = {};
	e.times = reinterpret_cast<uintptr_t>(times.data());
	e.max = times.size();
	if (ioctl(fd_, VGPIO_REPLAY_WAIT, &e) != 0) {
		expect(errno == EAGAIN,
		       std::string("replay wait: ") + strerror(errno));
		return false;
	}
	expect_eq(e.count, times.size(), "replayed level changes");
	expect_eq(uint64_t(e.delivered) + e.missed + e.coalesced,
		  uint64_t(e.count), "delivered, missed and coalesced changes");
	return true;
}

std::vector<int64_t> Vgpio::replay_wait()
{
	std::vector<int64_t> times;
	vgpio_edges e;
	// Busy to the end: a guest that sleeps while an edge is due goes idle,
	// and under -icount an idle guest's clock follows the host's, so the
	// edge would come as late as the host wakes QEMU (up to a millisecond
	// seen). Few system calls until the end is near: they keep interrupts
	// off a while.
	do {
		while (now_ns() < replay_end_ns_)
			for (int i = 0; i < 2000; i++)
				asm volatile("" ::: "memory");
	} while (!replay_ended(e, times));
	int64_t due = e.start;
	for (size_t i = 0; i < times.size(); i++) {
		times[i] -= due;
		if (i < durations_.size())
			due += int64_t(durations_[i]) * 1000;
	}
	return times;
}

std::vector<vgpio_event> Vgpio::capture()
{
	std::vector<vgpio_event> events(16384);
	vgpio_capture c = {};
	c.events = reinterpret_cast<uintptr_t>(events.data());
	c.max = events.size();
	vgpio_ioctl(fd_, VGPIO_CAPTURE_READ, &c, "capture");
	expect_eq(c.lost, 0u, "output writes lost by the capture");
	events.resize(c.count);
	return events;
}

vgpio_dispatch_cost Vgpio::dispatch_cost()
{
	vgpio_dispatch_cost d = {};
	vgpio_ioctl(fd_, VGPIO_DISPATCH_COST, &d, "dispatch cost");
	return d;
}

vgpio_clock_cost Vgpio::clock_cost(unsigned delay_us)
{
	vgpio_clock_cost c = {};
	c.delay_us = delay_us;
	vgpio_ioctl(fd_, VGPIO_CLOCK_COST, &c, "clock cost");
	return c;
}

int Vgpio::hold(unsigned line, bool hold)
{
	vgpio_level l = {line, hold};
	return ioctl(fd_, VGPIO_HOLD, &l) ? -errno : 0;
}

void Vgpio::refuse_direction(unsigned line, bool refuse)
{
	vgpio_level l = {line, refuse};
	vgpio_ioctl(fd_, VGPIO_REFUSE_DIRECTION, &l, "refuse direction");
}

void expect_refused_load(const std::string &module, const std::string &params,
			 unsigned pin, PinRefusal how,
			 const std::vector<LogLine> &want)
{
	Vgpio vg;
	std::string what = how == PinRefusal::held ? "load with the pin held"
						   : "load with the direction "
						     "refused";
	if (how == PinRefusal::held)
		expect_eq(vg.hold(pin, true), 0, "hold the pin");
	else
		vg.refuse_direction(pin, true);
	Kmsg log;
	int ret = load_module(module, params);
	std::vector<LogLine> lines = log.take();
	if (how == PinRefusal::held)
		vg.hold(pin, false);
	else
		vg.refuse_direction(pin, false);
	if (!ret)
		unload_module(module);
	expect_eq(ret, -EPERM, what);
	expect_log(lines, want, what);
	expect_eq(vg.hold(pin, true), 0, "claim after the failed load");
	vg.hold(pin, false);
}

Spread spread_ns(std::vector<int64_t> errors_ns)
{
	if (errors_ns.empty())
		fail("no timing values");
	for (int64_t &e : errors_ns)
		e = std::llabs(e);
	std::sort(errors_ns.begin(), errors_ns.end());
	auto us = [](int64_t ns) { return long((ns + 500) / 1000); };
	return {us(errors_ns[errors_ns.size() / 2]), us(errors_ns.back())};
}

Spread expect_spread(const std::vector<int64_t> &errors_ns, long tolerance_us,
		     const std::string &what)
{
	Spread s = spread_ns(errors_ns);
	report("INFO " + what + ": median error " +
	       std::to_string(s.median_us) + " us, worst " +
	       std::to_string(s.worst_us) + " us");
	expect(s.worst_us <= tolerance_us,
	       what + ": worst error " + std::to_string(s.worst_us) + " us");
	return s;
}

std::string read_all(int fd)
{
	std::string s;
	char b[4096];
	ssize_t n;
	while ((n = read(fd, b, sizeof(b))) > 0)
		s.append(b, n);
	close(fd);
	return s;
}

std::string read_file(const std::string &path)
{
	return read_all(open_or_fail(path.c_str(), O_RDONLY));
}

long module_param(const std::string &module, const std::string &param)
{
	return strtol(
		read_file("/sys/module/" + module + "/parameters/" + param)
			.c_str(),
		nullptr, 0);
}

void write_file(const std::string &path, const std::string &text)
{
	int fd = open_or_fail(path.c_str(), O_WRONLY);
	ssize_t n = write(fd, text.data(), text.size());
	int err = errno;
	close(fd);
	if (n != ssize_t(text.size()))
		fail("write " + path + ": " + strerror(err));
}

void sleep_ms(unsigned ms)
{
	timespec t = {time_t(ms / 1000), long(ms % 1000) * 1000000};
	while (nanosleep(&t, &t) && errno == EINTR) {
	}
}

int64_t now_ns()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Program::Program(const char *path, const std::vector<const char *> &args)
{
	int out[2], err[2];
	expect(!pipe(out) && !pipe(err), "pipe");
	pid_ = fork();
	expect(pid_ >= 0, "fork");
	if (!pid_) {
		dup2(out[1], 1);
		dup2(err[1], 2);
		std::vector<const char *> argv = {path};
		argv.insert(argv.end(), args.begin(), args.end());
		argv.push_back(nullptr);
		alarm(10);
		execv(path, const_cast<char **>(argv.data()));
		_exit(127);
	}
	close(out[1]);
	close(err[1]);
	out_ = out[0];
	err_ = err[0];
}

Program::~Program()
{
	if (pid_ <= 0)
		return;
	kill(pid_, SIGKILL);
	waitpid(pid_, nullptr, 0);
	close(out_);
	close(err_);
}

Run Program::finish()
{
	int status;
	waitpid(pid_, &status, 0);
	pid_ = 0;
	// Small outputs: the pipes hold them until the program ends.
	return {status, read_all(out_), read_all(err_)};
}

Run run_program(const char *path, const std::vector<const char *> &args)
{
	return Program(path, args).finish();
}

void *unmapped_address()
{
	void *p = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS,
		       -1, 0);
	expect(p != MAP_FAILED, "mmap");
	munmap(p, 4096);
	return p;
}
