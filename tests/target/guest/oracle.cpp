// SPDX-License-Identifier: GPL-2.0-only
#include "oracle.h"

#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace oracle
{
namespace
{
// One row per protocol of the kernel that has a decoder here; adding one
// that vorit-ir gains is one row.
const KernelProtocol protocols[] = {
	{"rc-5", RC_PROTO_RC5, "rc-5"},
	{"rc-5x-20", RC_PROTO_RC5X_20, "rc-5"},
	{"rc-5-sz", RC_PROTO_RC5_SZ, "rc-5-sz"},
	{"jvc", RC_PROTO_JVC, "jvc"},
	{"sony-12", RC_PROTO_SONY12, "sony"},
	{"sony-15", RC_PROTO_SONY15, "sony"},
	{"sony-20", RC_PROTO_SONY20, "sony"},
	{"nec", RC_PROTO_NEC, "nec"},
	{"nec-x", RC_PROTO_NECX, "nec"},
	{"nec-32", RC_PROTO_NEC32, "nec"},
	{"sanyo", RC_PROTO_SANYO, "sanyo"},
	{"mcir2-kbd", RC_PROTO_MCIR2_KBD, "mce_kbd"},
	{"mcir2-mse", RC_PROTO_MCIR2_MSE, "mce_kbd"},
	{"rc-6-0", RC_PROTO_RC6_0, "rc-6"},
	{"rc-6-6a-20", RC_PROTO_RC6_6A_20, "rc-6"},
	{"rc-6-6a-24", RC_PROTO_RC6_6A_24, "rc-6"},
	{"rc-6-6a-32", RC_PROTO_RC6_6A_32, "rc-6"},
	{"rc-6-mce", RC_PROTO_RC6_MCE, "rc-6"},
	{"sharp", RC_PROTO_SHARP, "sharp"},
	{"xmp", RC_PROTO_XMP, "xmp"},
	{"imon", RC_PROTO_IMON, "imon"},
	{"rc-mm-12", RC_PROTO_RCMM12, "rc-mm"},
	{"rc-mm-24", RC_PROTO_RCMM24, "rc-mm"},
	{"rc-mm-32", RC_PROTO_RCMM32, "rc-mm"},
};

const char protocols_file[] = "/sys/class/rc/rc0/protocols";

// The records a non-blocking descriptor gives until none has come for
// quiet_ms (0: what is there now).
template <typename Record>
std::vector<Record> read_until_quiet(int fd, unsigned quiet_ms,
				     const char *what)
{
	std::vector<Record> out;
	pollfd p = {fd, POLLIN, 0};
	while (poll(&p, 1, int(quiet_ms)) > 0) {
		Record buf[64];
		ssize_t n = read(fd, buf, sizeof buf);
		if (n < 0 && errno == EAGAIN)
			continue;
		expect(n > 0, std::string(what) + ": " + strerror(errno));
		out.insert(out.end(), buf, buf + size_t(n) / sizeof buf[0]);
	}
	return out;
}

void set_mode(int fd, unsigned long request, uint32_t mode, const char *what)
{
	if (ioctl(fd, request, &mode))
		fail(std::string("lirc: ") + what + ": " + strerror(errno));
}
} // namespace

const char shared_decoders[] = "nec rc-5 rc-6 sony jvc sanyo sharp rc-mm";

const KernelProtocol *kernel_protocol(const std::string &name)
{
	for (const KernelProtocol &p : protocols)
		if (name == p.name)
			return &p;
	return nullptr;
}

const KernelProtocol *kernel_protocol(unsigned proto)
{
	for (const KernelProtocol &p : protocols)
		if (proto == p.proto)
			return &p;
	return nullptr;
}

std::string train_text(const std::vector<uint32_t> &train)
{
	std::string text;
	for (size_t i = 0; i < train.size(); i++)
		text += (i ? " " : "") + std::string(i % 2 ? "-" : "+") +
			std::to_string(train[i]);
	return text;
}

bool parse_train(const std::string &line, std::vector<uint32_t> *train,
		 std::string *bad)
{
	std::istringstream words(line);
	std::string w;
	train->clear();
	while (words >> w) {
		bool signed_ = w[0] == '+' || w[0] == '-';
		bool pulse = signed_ ? w[0] == '+' : train->size() % 2 == 0;
		char *end = nullptr;
		const char *digits = w.c_str() + signed_;
		unsigned long us = strtoul(digits, &end, 10);
		if (*end || end == digits || us > 0xFFFFFF) {
			*bad = w;
			return false;
		}
		if (train->empty() && !pulse)
			continue;
		if ((train->size() % 2 == 1) == pulse)
			train->back() += uint32_t(us);
		else
			train->push_back(uint32_t(us));
	}
	if (train->size() % 2 == 0 && !train->empty())
		train->pop_back();
	return true;
}

std::string decode_text(const KernelDecode &d)
{
	const KernelProtocol *p = kernel_protocol(d.proto);
	char code[24];
	snprintf(code, sizeof code, " 0x%llx", (unsigned long long)d.scancode);
	return (p ? std::string(p->name)
		  : "protocol " + std::to_string(d.proto)) +
	       code + (d.toggle ? " toggle" : "") + (d.repeat ? " repeat" : "");
}

Loopback::Loopback()
    : send_(open_or_fail("/dev/lirc0", O_RDWR | O_NONBLOCK | O_CLOEXEC)),
      raw_(open_or_fail("/dev/lirc0", O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
	// Decodes come to the writer's descriptor, raw events to the other.
	set_mode(send_, LIRC_SET_REC_MODE, LIRC_MODE_SCANCODE,
		 "scancode reads");
	set_mode(raw_, LIRC_SET_REC_MODE, LIRC_MODE_MODE2, "raw reads");
	take_raw(0);
	take_decodes(0);
}

Loopback::~Loopback()
{
	::close(send_);
	::close(raw_);
}

void Loopback::set_decoders(const std::string &decoders)
{
	// A bare name enables that one alone, "+name" adds it.
	write_file(protocols_file, "none");
	std::string word;
	for (char c : decoders + " ") {
		if (c != ' ') {
			word += c;
			continue;
		}
		if (!word.empty() && word != "none")
			write_file(protocols_file, "+" + word);
		word.clear();
	}
}

std::string Loopback::every_decoder()
{
	// "rc-5 [nec] ... lirc": the brackets mark the enabled ones; lirc is
	// the raw device itself, always on.
	std::string list, word;
	for (char c : read_file(protocols_file) + " ") {
		if (c != ' ' && c != '\n') {
			if (c != '[' && c != ']')
				word += c;
			continue;
		}
		if (!word.empty() && word != "lirc")
			list += (list.empty() ? "" : " ") + word;
		word.clear();
	}
	return list;
}

std::vector<uint32_t> Loopback::take_raw(unsigned quiet_ms)
{
	return read_until_quiet<uint32_t>(raw_, quiet_ms, "lirc raw read");
}

std::vector<KernelDecode> Loopback::take_decodes(unsigned quiet_ms)
{
	std::vector<KernelDecode> out;
	for (const lirc_scancode &sc : read_until_quiet<lirc_scancode>(
		     send_, quiet_ms, "lirc scancode read"))
		out.push_back({sc.rc_proto, sc.scancode,
			       (sc.flags & LIRC_SCANCODE_FLAG_TOGGLE) != 0,
			       (sc.flags & LIRC_SCANCODE_FLAG_REPEAT) != 0});
	return out;
}

std::vector<uint32_t> Loopback::encode(unsigned proto, uint64_t scancode)
{
	set_mode(send_, LIRC_SET_SEND_MODE, LIRC_MODE_SCANCODE,
		 "scancode sends");
	take_raw(0);
	lirc_scancode sc = {};
	sc.rc_proto = uint16_t(proto);
	sc.scancode = scancode;
	ssize_t n = write(send_, &sc, sizeof sc);
	if (n < 0 && errno == EINVAL)
		return {};
	expect(n == ssize_t(sizeof sc),
	       std::string("lirc scancode write: ") + strerror(errno));
	std::vector<uint32_t> train;
	for (uint32_t e : take_raw(20)) {
		// A space longer than the receiver's timeout (which depends on
		// the decoders enabled) comes as a timeout and the rest.
		if (!LIRC_IS_PULSE(e) && !LIRC_IS_SPACE(e) &&
		    !LIRC_IS_TIMEOUT(e))
			continue;
		uint32_t us = LIRC_VALUE(e);
		bool pulse = LIRC_IS_PULSE(e);
		if (train.empty() && !pulse)
			continue;
		if (!train.empty() && (train.size() % 2 == 1) == pulse)
			train.back() += us; // two of a kind in a row are one
		else
			train.push_back(us);
	}
	if (train.size() % 2 == 0 && !train.empty())
		train.pop_back(); // the space after the frame
	return train;
}

void Loopback::play(const std::vector<uint32_t> &train)
{
	set_mode(send_, LIRC_SET_SEND_MODE, LIRC_MODE_PULSE, "pulse sends");
	size_t bytes = train.size() * sizeof train[0];
	ssize_t n = write(send_, train.data(), bytes);
	expect(n == ssize_t(bytes),
	       std::string("lirc pulse write: ") + strerror(errno));
}

std::vector<KernelDecode> Loopback::decode(const std::vector<uint32_t> &train)
{
	take_decodes(0);
	play(train);
	return take_decodes(150);
}
} // namespace oracle
