// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's codec against the kernel's own encoders and decoders, on the
// oracle guest: for every protocol both have, vorit-ir decodes the kernel's
// train of a code to that code, and the kernel's decoder decodes vorit-ir's
// train of it to the same.
#include "cases.h"
#include "harness.h"
#include "oracle.h"
#include "protocol.h"

#include <cstdio>

namespace
{
// One code. A protocol vorit-ir gains that the kernel has too is a few rows
// here (and one in oracle.cpp's table of the kernel's protocols).
struct OracleRow {
	const char *protocol; // the name both use
	uint32_t scancode;
	// A toggled press: for rc-6-mce the kernel's encoder takes it as the
	// scancode's bit 15; for the others it has no way to ask for one, and
	// only vorit-ir's train is tried.
	bool toggle;
	// A disagreement known today, what it is; the row then checks that it
	// is still there, so that mending it shows.
	const char *known;
};

const OracleRow rows[] = {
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

std::string code_text(const char *protocol, uint32_t scancode, bool toggle,
		      bool repeat)
{
	char code[16];
	snprintf(code, sizeof code, " 0x%x", unsigned(scancode));
	return protocol + std::string(code) + (toggle ? " toggle" : "") +
	       (repeat ? " repeat" : "");
}

std::string joined(const std::vector<std::string> &lines)
{
	std::string text;
	for (const std::string &l : lines)
		text += (text.empty() ? "" : "; ") + l;
	return text.empty() ? "nothing" : text;
}

// "+560 -560 +560", pulse first.
std::string train_text(const std::vector<uint32_t> &train)
{
	std::string text;
	for (size_t i = 0; i < train.size(); i++)
		text += (i ? " " : "") + std::string(i % 2 ? "-" : "+") +
			std::to_string(train[i]);
	return text;
}

// What vorit-ir's decoder reports for the train between silences, as a
// receiver delivers it.
std::vector<std::string> codec_decodes(const std::vector<uint32_t> &train)
{
	static ir::DecoderStorage storage;
	ir::Decoder *dec = ir::decoder_init(&storage);
	std::vector<std::string> out;
	ir::Decoded d;
	const uint32_t silence = 200000;
	ir::decoder_feed(dec, false, silence, &d);
	for (size_t i = 0; i <= train.size(); i++) {
		bool pulse = i % 2 == 0 && i < train.size();
		uint32_t us = i < train.size() ? train[i] : silence;
		for (bool got = ir::decoder_feed(dec, pulse, us, &d); got;
		     got = ir::decoder_next(dec, &d))
			out.push_back(code_text(ir::protocol_name(d.protocol),
						d.scancode, d.toggle,
						d.repeat));
	}
	for (bool got = ir::decoder_flush(dec, &d); got;
	     got = ir::decoder_next(dec, &d))
		out.push_back(code_text(ir::protocol_name(d.protocol),
					d.scancode, d.toggle, d.repeat));
	return out;
}

// Where the row's two directions disagree with the code, one line each;
// empty when both agree.
std::vector<std::string> disagreements(oracle::Loopback &lb, const OracleRow &r)
{
	std::string want = code_text(r.protocol, r.scancode, r.toggle, false);
	std::vector<std::string> found;
	const oracle::KernelProtocol *kp = oracle::kernel_protocol(r.protocol);
	ir::Protocol p;
	if (!kp || !ir::protocol_from_name(r.protocol, &p))
		return {want + ": not a protocol of both"};
	bool mce = std::string(r.protocol) == "rc-6-mce";
	if (!r.toggle || mce) {
		std::vector<uint32_t> train = lb.encode(
			kp->proto, r.scancode | (r.toggle ? 0x8000u : 0u));
		std::vector<std::string> got = codec_decodes(train);
		if (train.empty())
			found.push_back(want +
					": the kernel's encoder refuses it");
		else if (got != std::vector<std::string>{want})
			found.push_back(want + ": the kernel's train " +
					train_text(train) +
					", vorit-ir decodes " + joined(got));
	}
	uint32_t d[ir::kMaxFrameDurations];
	size_t n =
		ir::encode(p, r.scancode, r.toggle, d, ir::kMaxFrameDurations);
	if (!n) {
		found.push_back(want + ": vorit-ir's encoder refuses it");
		return found;
	}
	lb.set_decoders(kp->decoder);
	std::vector<std::string> got;
	for (oracle::KernelDecode k :
	     lb.decode(std::vector<uint32_t>(d, d + n))) {
		// The kernel's JVC decoder flags a toggle of its own making
		// (its own trains come back so); the frame has no such bit.
		k.toggle &= ir::has_toggle(p, r.scancode);
		got.push_back(oracle::decode_text(k));
	}
	if (got != std::vector<std::string>{want})
		found.push_back(want +
				": vorit-ir's train, the kernel decodes " +
				joined(got));
	return found;
}
} // namespace

TARGET_CASE(Group::Oracle, oracle_agreement_case,
	    "vorit-ir and the kernel decode each other's trains of every "
	    "protocol both have to the same code")
{
	oracle::Loopback lb;
	std::vector<std::string> faults;
	for (const OracleRow &r : rows) {
		std::vector<std::string> found = disagreements(lb, r);
		if (!r.known) {
			faults.insert(faults.end(), found.begin(), found.end());
			continue;
		}
		std::string want =
			code_text(r.protocol, r.scancode, r.toggle, false);
		if (found.empty())
			faults.push_back(want +
					 ": agrees now, where it was "
					 "known not to (" +
					 r.known + "): drop the mark");
		for (const std::string &f : found)
			report("INFO known: " + f + " (" + r.known + ")");
	}
	expect(faults.empty(), "\n" + joined(faults));
}
