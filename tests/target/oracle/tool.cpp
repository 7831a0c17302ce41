// SPDX-License-Identifier: GPL-2.0-only
// The oracle on its guest (tests/target/oracle/oracle.sh runs it): the
// kernel's own encoders and decoders through rc-loopback, one line of
// /oracle.in at a time, one "oracle: " line of result each on the
// console. The command is the name it runs under:
//   oracle-encode: "PROTOCOL SCANCODE" (kernel names: "rc-6-mce 0x800f0412")
//                  -> "PROTOCOL SCANCODE +889 -889 ...", or "... refused"
//   oracle-decode: a raw train as vorit-ir receive --raw prints it,
//                  "-80000 +9000 -4500 +560 ..." -> "LINE: PROTOCOL SCANCODE
//                  [toggle] [repeat]" per frame the decoders reported, every
//                  decoder of the kernel enabled; "LINE: none" if none did
#include "oracle.h"

#include "harness.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace
{
const char input[] = "/oracle.in";

void encode_lines(oracle::Loopback &lb, std::istream &in)
{
	std::string line;
	for (int n = 1; std::getline(in, line); n++) {
		std::istringstream words(line);
		std::string name, code;
		if (!(words >> name) || name[0] == '#')
			continue;
		words >> code;
		const oracle::KernelProtocol *p = oracle::kernel_protocol(name);
		char *end = nullptr;
		unsigned long long scancode = strtoull(code.c_str(), &end, 0);
		if (!p || code.empty() || *end)
			fail(std::string(input) + ":" + std::to_string(n) +
			     ": want PROTOCOL SCANCODE, got \"" + line + "\"");
		std::vector<uint32_t> train = lb.encode(p->proto, scancode);
		report("oracle: " + name + " " + code + " " +
		       (train.empty() ? "refused" : oracle::train_text(train)));
	}
}

void decode_lines(oracle::Loopback &lb, std::istream &in)
{
	lb.set_decoders(lb.every_decoder());
	std::string line;
	for (int n = 1; std::getline(in, line); n++) {
		size_t first = line.find_first_not_of(" \t");
		if (first == std::string::npos || line[first] == '#')
			continue;
		std::vector<uint32_t> train;
		std::string bad;
		if (!oracle::parse_train(line, &train, &bad))
			fail(std::string(input) + ":" + std::to_string(n) +
			     ": not a duration: " + bad);
		std::string prefix = "oracle: " + std::to_string(n) + ": ";
		std::vector<oracle::KernelDecode> got =
			train.empty() ? std::vector<oracle::KernelDecode>{}
				      : lb.decode(train);
		if (got.empty())
			report(prefix + "none");
		for (const oracle::KernelDecode &d : got)
			report(prefix + oracle::decode_text(d));
	}
}
} // namespace

int main(int, char **argv)
{
	const char *slash = strrchr(argv[0], '/');
	std::string command = slash ? slash + 1 : argv[0];
	try {
		std::istringstream in(read_file(input));
		oracle::Loopback lb;
		if (command == "oracle-encode")
			encode_lines(lb, in);
		else if (command == "oracle-decode")
			decode_lines(lb, in);
		else
			fail("run as oracle-encode or oracle-decode, not " +
			     command);
	} catch (const Failure &f) {
		report("oracle: FAIL " + f.what);
		return 1;
	}
	return 0;
}
