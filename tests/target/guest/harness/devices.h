/* SPDX-License-Identifier: GPL-2.0-only */
// Modules, the files of devices and of /sys as the cases use them, and the
// kernel log.
#ifndef HARNESS_DEVICES_H
#define HARNESS_DEVICES_H

#include <string>
#include <vector>

// The module's file in the guest, /modules/<name>.ko.
std::string module_path(const std::string &name);
// finit_module: 0 or -errno.
int load_module(const std::string &name, const std::string &params);
// delete_module: 0 or -errno.
int unload_module(const std::string &name);

// A module loaded for one case and unloaded when it ends.
class Module
{
      public:
	Module(const std::string &name, const std::string &params = "");
	~Module();
	Module(const Module &) = delete;
	Module &operator=(const Module &) = delete;
	// Unloads now; checks that the kernel let it go.
	void unload();

      private:
	std::string name_;
	bool loaded_;
};

// A file descriptor closed at the end of the case.
class Fd
{
      public:
	explicit Fd(int fd = -1) : fd_(fd)
	{
	}
	~Fd();
	Fd(const Fd &) = delete;
	Fd &operator=(const Fd &) = delete;
	int get() const
	{
		return fd_;
	}
	void close();

      private:
	int fd_;
};

// Opens or fails the case.
int open_or_fail(const char *path, int flags);
// -errno of a failed call, or its non-negative result.
long result(long ret);

// Everything left to read on fd, which it then closes.
std::string read_all(int fd);
std::string read_file(const std::string &path);
// A loaded module's parameter, from /sys/module as a number.
long module_param(const std::string &module, const std::string &param);
void write_file(const std::string &path, const std::string &text);
// A user address with nothing mapped at it.
void *unmapped_address();

struct LogLine {
	int level;
	std::string text; // as /dev/kmsg escapes it: "\x01" for byte 1
};

// Kernel log lines written after the reader was made.
class Kmsg
{
      public:
	Kmsg();
	~Kmsg();
	Kmsg(const Kmsg &) = delete;
	Kmsg &operator=(const Kmsg &) = delete;
	// The kernel's own lines since the last call (user lines left out).
	std::vector<LogLine> take();

      private:
	int fd_;
};

// Checks that the lines are exactly these, in order.
void expect_log(const std::vector<LogLine> &got,
		const std::vector<LogLine> &want, const std::string &what);

#endif
