/* SPDX-License-Identifier: GPL-2.0-only */
// The kernel's own infrared encoders and decoders, run as black boxes
// through rc-loopback's lirc device on the oracle guest: a scancode written
// comes back as the kernel's raw train, a raw train written comes back as
// what the kernel's decoders made of it.
#ifndef ORACLE_H
#define ORACLE_H

#include <cstdint>
#include <linux/lirc.h>
#include <string>
#include <vector>

namespace oracle
{
// A protocol of the kernel: its name (as vorit-ir spells it too), its
// number, and the decoder that handles it in /sys/class/rc/rc0/protocols.
struct KernelProtocol {
	const char *name;
	rc_proto proto;
	const char *decoder;
};
// Null when the kernel has no protocol of that name, or number.
const KernelProtocol *kernel_protocol(const std::string &name);
const KernelProtocol *kernel_protocol(unsigned proto);

// The decoders of vorit-ir's protocol families, as the protocols file
// names them: what a like-for-like comparison enables.
extern const char shared_decoders[];

// "+9000 -4500 +560", pulse first: the form of vorit-ir receive --raw.
std::string train_text(const std::vector<uint32_t> &train);

// Reads a train in that form: "+N" a pulse, "-N" a space, an unsigned value
// the other kind from the one before (a pulse first). The silences before
// the first pulse and after the last are dropped, and two of a kind in a
// row are one. False, with *bad the word, where a word is no duration.
bool parse_train(const std::string &line, std::vector<uint32_t> *train,
		 std::string *bad);

// One frame as the kernel's decoders reported it.
struct KernelDecode {
	unsigned proto;
	uint64_t scancode;
	bool toggle, repeat;
};
// "nec 0x408", with " toggle" and " repeat" as the flags say.
std::string decode_text(const KernelDecode &d);

class Loopback
{
      public:
	// Opens rc-loopback's lirc device; fails the case without one.
	Loopback();
	~Loopback();
	Loopback(const Loopback &) = delete;
	Loopback &operator=(const Loopback &) = delete;

	// Enables these decoders only ("none": none), as the protocols file
	// takes them: "nec rc-5 sony".
	void set_decoders(const std::string &decoders);
	// Every decoder the kernel has, as set_decoders takes them.
	std::string every_decoder();
	// The kernel's encoding of the scancode: durations in microseconds,
	// pulse first and last, the space after the frame left out. Empty
	// when the kernel refuses the scancode (no encoder, out of layout).
	std::vector<uint32_t> encode(unsigned proto, uint64_t scancode);
	// What the enabled decoders report for the train (pulse first and
	// last), in order.
	std::vector<KernelDecode> decode(const std::vector<uint32_t> &train);
	// Plays the train without waiting for any result; frames then take
	// what the enabled decoders cost.
	void play(const std::vector<uint32_t> &train);
	// Every decode reported since the last call, waiting until none has
	// come for quiet_ms.
	std::vector<KernelDecode> take_decodes(unsigned quiet_ms);

      private:
	// Events of the raw reader until it has been quiet for quiet_ms.
	std::vector<uint32_t> take_raw(unsigned quiet_ms);

	int send_, raw_;
};
} // namespace oracle

#endif
