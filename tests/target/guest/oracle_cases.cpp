// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's codec against the kernel's own encoders and decoders, on the
// oracle guest: for every protocol both have, vorit-ir decodes the kernel's
// train of a code to that code, and the kernel's decoder decodes vorit-ir's
// train of it to the same.
#include "cases.h"
#include "harness.h"
#include "oracle.h"
#include "oracle_rows.h"
#include "protocol.h"

#include <cstdio>

namespace
{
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

// What the kernel's enabled decoders report for the train, in vorit-ir's
// terms.
std::vector<std::string> kernel_decodes(oracle::Loopback &lb,
					const std::vector<uint32_t> &train)
{
	std::vector<std::string> out;
	for (oracle::KernelDecode k : lb.decode(train)) {
		// The kernel's JVC decoder flags a toggle of its own making
		// (its own trains come back so): the frame has no such bit.
		const oracle::KernelProtocol *kp =
			oracle::kernel_protocol(k.proto);
		ir::Protocol p;
		if (kp && ir::protocol_from_name(kp->name, &p))
			k.toggle &= ir::has_toggle(p, uint32_t(k.scancode));
		out.push_back(oracle::decode_text(k));
	}
	return out;
}

// Where the row's two directions disagree with the code, one line each;
// empty when both agree.
std::vector<std::string> disagreements(oracle::Loopback &lb,
				       const oracle::Row &r)
{
	std::string want = code_text(r.protocol, r.scancode, r.toggle, false);
	const char *kernel_name = r.kernel ? r.kernel : r.protocol;
	std::string kernel_want =
		code_text(kernel_name, r.scancode, r.toggle, false);
	std::vector<std::string> found;
	const oracle::KernelProtocol *kp = oracle::kernel_protocol(kernel_name);
	ir::Protocol p;
	if (!kp || !ir::protocol_from_name(r.protocol, &p))
		return {want + ": not a protocol of both"};
	bool mce = std::string(r.protocol) == "rc-6-mce";
	if ((!r.toggle || mce) && !r.kernel) {
		std::vector<uint32_t> train = lb.encode(
			kp->proto, r.scancode | (r.toggle ? 0x8000u : 0u));
		std::vector<std::string> got = codec_decodes(train);
		if (train.empty())
			found.push_back(want +
					": the kernel's encoder refuses it");
		else if (got != std::vector<std::string>{want})
			found.push_back(want + ": the kernel's train " +
					oracle::train_text(train) +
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
	std::vector<std::string> got =
		kernel_decodes(lb, std::vector<uint32_t>(d, d + n));
	if (got != std::vector<std::string>{kernel_want})
		found.push_back(want +
				": vorit-ir's train, the kernel decodes " +
				joined(got));
	return found;
}

// Adds the row's disagreements to the faults, or for a row known to
// disagree reports them, and adds a fault where it now agrees.
void judge(const std::string &what, const char *known,
	   const std::vector<std::string> &found,
	   std::vector<std::string> *faults)
{
	if (!known) {
		faults->insert(faults->end(), found.begin(), found.end());
		return;
	}
	if (found.empty())
		faults->push_back(what +
				  ": agrees now, where it was known not "
				  "to (" +
				  known + "): drop the mark");
	for (const std::string &f : found)
		report("INFO known: " + f + " (" + known + ")");
}
} // namespace

TARGET_CASE(Group::Oracle, oracle_agreement_case,
	    "vorit-ir and the kernel decode each other's trains of every "
	    "protocol both have to the same code")
{
	oracle::Loopback lb;
	std::vector<std::string> faults;
	for (const oracle::Row &r : oracle::rows)
		judge(code_text(r.protocol, r.scancode, r.toggle, false),
		      r.known, disagreements(lb, r), &faults);
	expect(faults.empty(), "\n" + joined(faults));
}

TARGET_CASE(Group::Oracle, oracle_train_case,
	    "vorit-ir decodes trains off the nominal timing as the kernel's "
	    "decoders of the same families do")
{
	oracle::Loopback lb;
	lb.set_decoders(oracle::shared_decoders);
	std::vector<std::string> faults;
	for (const oracle::TrainRow &r : oracle::train_rows) {
		std::vector<uint32_t> train;
		std::string bad;
		expect(oracle::parse_train(r.train, &train, &bad),
		       std::string(r.what) + ": not a duration: " + bad);
		std::vector<std::string> kernel = kernel_decodes(lb, train);
		std::vector<std::string> ours = codec_decodes(train);
		std::vector<std::string> found;
		if (ours != kernel)
			found.push_back(
				std::string(r.what) + ": the kernel decodes " +
				joined(kernel) + ", vorit-ir " + joined(ours));
		judge(r.what, r.known, found, &faults);
	}
	expect(faults.empty(), "\n" + joined(faults));
}
