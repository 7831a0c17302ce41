// SPDX-License-Identifier: GPL-2.0-only
#include "oracle_rows.h"

namespace oracle
{
const std::vector<Row> rows = {
	{"nec", 0x0408, false, nullptr},
	{"nec", 0x00ff, false, nullptr},
	{"nec", 0xff00, false, nullptr},
	{"nec-x", 0x123456, false, nullptr},
	{"nec-x", 0x8001ff, false, nullptr},
	{"nec-32", 0x12345678, false, nullptr},
	{"nec-32", 0xfffe0102, false, nullptr},
	{"rc-5", 0x0a35, false, nullptr},
	{"rc-5", 0x0000, false, nullptr},
	{"rc-5", 0x1f3f, false, nullptr},
	{"rc-5", 0x0a35, true, nullptr},
	{"rc-5x-20", 0x0a0c15, false, nullptr},
	{"rc-5x-20", 0x1f7f3f, false, nullptr},
	{"rc-6-0", 0x1234, false, nullptr},
	{"rc-6-0", 0xffff, false, nullptr},
	{"rc-6-0", 0x1234, true, nullptr},
	{"rc-6-6a-20", 0x12345, false, nullptr},
	{"rc-6-6a-20", 0xfffff, false, nullptr},
	{"rc-6-6a-24", 0x123456, false, nullptr},
	{"rc-6-6a-24", 0xffffff, false, nullptr},
	{"rc-6-6a-32", 0x12345678, false, nullptr},
	{"rc-6-6a-32", 0x7ffe0001, false, nullptr},
	{"rc-6-6a-32", 0x8034840e, false,
	 "the kernel's decoder takes customer 0x8034 for rc-6-mce, bit 15 "
	 "its toggle"},
	{"rc-6-mce", 0x800f0412, false, nullptr},
	{"rc-6-mce", 0x800f0412, true, nullptr},
	{"rc-6-mce", 0x800f007f, false, nullptr},
	{"sony-12", 0x010015, false, nullptr},
	{"sony-12", 0x1f007f, false, nullptr},
	{"sony-15", 0x3a0015, false, nullptr},
	{"sony-15", 0xff007f, false, nullptr},
	{"sony-20", 0x0a3c15, false, nullptr},
	{"sony-20", 0x1fff7f, false, nullptr},
	{"jvc", 0x1234, false, nullptr},
	{"jvc", 0xff00, false, nullptr},
	{"sanyo", 0x123456, false, nullptr},
	{"sanyo", 0x1fffff, false, nullptr},
	{"sharp", 0x0a35, false, nullptr},
	{"sharp", 0x1fff, false, nullptr},
	{"rc-mm-12", 0x123, false, nullptr},
	{"rc-mm-12", 0xfff, false, nullptr},
	{"rc-mm-24", 0x123456, false, nullptr},
	{"rc-mm-24", 0xffffff, false, nullptr},
	{"rc-mm-32", 0x12345678, false, nullptr},
	{"rc-mm-32", 0xfff37fff, false, nullptr},
};

const std::vector<TrainRow> train_rows = {
	{"rc-6-0 0xaaa0, pulses 147 us long and spaces as much short",
	 "+2811 -741 +591 -741 +591 -297 +591 -297 +591 -741 +1479 -741 +1035 "
	 "-741 +1035 -741 +1035 -741 +1035 -741 +1035 -741 +591 -297 +591 -297 "
	 "+591 -297 +591 -297 +591",
	 nullptr},
	{"sony-20 0xae71e, one edge 186 us late",
	 "+2400 -786 +414 -600 +1200 -600 +1200 -600 +1200 -600 +1200 -600 "
	 "+600 -600 +600 -600 +600 -602 +1198 -600 +600 -600 +1200 -600 +600 "
	 "-600 +1200 -600 +1200 -600 +1200 -600 +600 -602 +599 -600 +1200 -600 "
	 "+1200 -600 +1200",
	 nullptr},
};
} // namespace oracle
