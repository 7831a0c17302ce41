// SPDX-License-Identifier: GPL-2.0-only
#include "devices.h"

#include "failure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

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

void *unmapped_address()
{
	void *p = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS,
		       -1, 0);
	expect(p != MAP_FAILED, "mmap");
	munmap(p, 4096);
	return p;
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
