// SPDX-License-Identifier: GPL-2.0-only
#include "ir.h"

#include "harness.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::vector<uint32_t> read_samples(int fd)
{
	uint32_t words[512];
	long n = result(read(fd, words, sizeof(words)));
	if (n == -EAGAIN)
		return {};
	expect(n > 0, "read: " + std::string(strerror(-n)));
	expect_eq(n % 4, 0l, "read size multiple of 4");
	return std::vector<uint32_t>(words, words + n / 4);
}

std::vector<Interval> sample_intervals(const std::vector<uint32_t> &samples)
{
	std::vector<Interval> iv;
	for (uint32_t s : samples)
		iv.push_back({bool(s & kPulseFlag), s & kDurationMask});
	return iv;
}

std::vector<Burst> bursts(const std::vector<vgpio_event> &ev, unsigned off)
{
	std::vector<carrier::PinWrite> writes;
	for (const vgpio_event &e : ev)
		writes.push_back({int64_t(e.ns), e.level});
	bool complete;
	std::vector<Burst> b = carrier::bursts(writes, off, &complete);
	expect(complete, "train ends inside a carrier cycle");
	return b;
}

std::vector<Interval> burst_intervals(const std::vector<Burst> &b)
{
	return carrier::intervals(b, kCarrierPeriodNs);
}
