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
		iv.push_back({bool(s & pulse_flag), s & duration_mask});
	return iv;
}

std::vector<Burst> bursts(const std::vector<vgpio_event> &ev, unsigned off)
{
	std::vector<Burst> out;
	size_t i = 0;
	while (i + 1 < ev.size()) {
		if (ev[i].level != off || ev[i + 1].level == off) {
			i++;
			continue;
		}
		Burst b = {int64_t(ev[i].ns), 0, 0, {}};
		size_t j = i;
		while (j + 1 < ev.size() && ev[j].level == off &&
		       ev[j + 1].level != off) {
			if (j > i && ev[j].ns - ev[j - 1].ns > 100000)
				break; // a space, not a carrier half
			b.cycles++;
			b.halves_ns.push_back(ev[j + 1].ns - ev[j].ns);
			if (j + 2 < ev.size())
				b.halves_ns.push_back(ev[j + 2].ns -
						      ev[j + 1].ns);
			j += 2;
		}
		expect(j < ev.size(), "train ends inside a carrier cycle");
		b.end_ns = ev[j].ns;
		out.push_back(b);
		i = j + 1;
	}
	return out;
}

std::vector<Interval> burst_intervals(const std::vector<Burst> &b)
{
	std::vector<Interval> iv;
	for (size_t k = 0; k < b.size(); k++) {
		if (k)
			iv.push_back({false, uint32_t((b[k].start_ns -
						       b[k - 1].end_ns) /
						      1000)});
		iv.push_back({true, uint32_t(b[k].cycles * carrier_period_ns /
					     1000)});
	}
	return iv;
}
