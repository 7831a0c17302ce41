// SPDX-License-Identifier: GPL-2.0-only
#include "decode_cost.h"

#include "../../../include/vorit_ir.h"
#include "harness.h"
#include "protocol.h"

#include <string>

std::vector<uint32_t> frame_words(const char *protocol, uint32_t scancode,
				  bool toggle)
{
	std::string what =
		protocol + std::string(" ") + std::to_string(scancode);
	ir::Protocol p;
	expect(ir::protocol_from_name(protocol, &p), what + ": no protocol");
	uint32_t d[ir::kMaxFrameDurations];
	size_t n = ir::encode(p, scancode, toggle, d, ir::kMaxFrameDurations);
	expect(n > 0, what + ": no frame");
	std::vector<uint32_t> words;
	for (size_t i = 0; i < n; i++)
		words.push_back(i % 2 == 0 ? VORIT_SAMPLE_PULSE_FLAG | d[i]
					   : d[i]);
	words.push_back(200000);
	return words;
}

int64_t codec_frame_cost(const char *protocol, uint32_t scancode, bool toggle)
{
	static ir::DecoderStorage storage;
	std::vector<uint32_t> words = frame_words(protocol, scancode, toggle);
	const int frames = 100;
	ir::Decoder *dec = ir::decoder_init(&storage);
	int decoded = 0;
	int64_t t0 = now_ns();
	for (int f = 0; f < frames; f++) {
		for (uint32_t w : words) {
			ir::Decoded out;
			bool pulse = (w & VORIT_SAMPLE_PULSE_FLAG) != 0;
			uint32_t us = w & VORIT_SAMPLE_DURATION_MASK;
			for (bool got = ir::decoder_feed(dec, pulse, us, &out);
			     got; got = ir::decoder_next(dec, &out))
				decoded++;
		}
	}
	int64_t t1 = now_ns();
	expect_eq(decoded, frames,
		  protocol + std::string(" ") + std::to_string(scancode) +
			  ": frames decoded");
	return (t1 - t0) / frames / ns_per_instruction();
}
