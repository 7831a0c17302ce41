#include "nec.h"

#include "harness.h"

namespace
{
constexpr uint32_t lead_pulse = 9000, lead_space = 4500, mark = 560,
		   zero_space = 560, one_space = 1690;

bool near(uint32_t got, uint32_t want)
{
	// A quarter either way: what NEC decoders commonly accept.
	return got * 4 >= want * 3 && got * 4 <= want * 5;
}
} // namespace

std::vector<uint32_t> nec_frame(uint8_t address, uint8_t command)
{
	std::vector<uint32_t> d = {lead_pulse, lead_space};
	uint32_t bits = address | uint32_t(uint8_t(~address)) << 8 |
			uint32_t(command) << 16 |
			uint32_t(uint8_t(~command)) << 24;
	for (int i = 0; i < 32; i++) {
		d.push_back(mark);
		d.push_back(bits >> i & 1 ? one_space : zero_space);
	}
	d.push_back(mark);
	return d;
}

NecCode nec_decode(const std::vector<Interval> &iv)
{
	size_t i = 0;
	while (i + 1 < iv.size() &&
	       !(iv[i].pulse && near(iv[i].us, lead_pulse) &&
		 !iv[i + 1].pulse && near(iv[i + 1].us, lead_space)))
		i++;
	if (i + 67 > iv.size())
		fail("no complete NEC frame among " +
		     std::to_string(iv.size()) + " intervals");
	i += 2;
	uint32_t bits = 0;
	for (int b = 0; b < 33; b++, i += 2) {
		if (!iv[i].pulse || !near(iv[i].us, mark))
			fail("NEC mark " + std::to_string(b) + " is " +
			     std::to_string(iv[i].us) + " us");
		if (b == 32)
			break;
		if (iv[i + 1].pulse)
			fail("NEC bit " + std::to_string(b) + " has no space");
		if (near(iv[i + 1].us, one_space))
			bits |= 1u << b;
		else if (!near(iv[i + 1].us, zero_space))
			fail("NEC space " + std::to_string(b) + " is " +
			     std::to_string(iv[i + 1].us) + " us");
	}
	NecCode c = {uint8_t(bits), uint8_t(bits >> 16)};
	if (uint8_t(bits >> 8) != uint8_t(~c.address) ||
	    uint8_t(bits >> 24) != uint8_t(~c.command))
		fail("NEC check bytes do not match");
	return c;
}
