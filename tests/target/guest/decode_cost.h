/* SPDX-License-Identifier: GPL-2.0-only */
// What vorit-ir's decoder costs per frame in guest instructions, fed from
// the receiver's sample words as receive --decode and watch feed it,
// without the reads. Under -icount guest time counts instructions.
#ifndef DECODE_COST_H
#define DECODE_COST_H

#include <cstdint>
#include <vector>

// The sample words of the codec's nominal frame of the code, and the
// silence after it; fails the case when the codec has no frame for it.
std::vector<uint32_t> frame_words(const char *protocol, uint32_t scancode,
				  bool toggle = false);
// Instructions per frame, from 100 frames of the code's words in a row;
// fails the case unless each decoded.
int64_t codec_frame_cost(const char *protocol, uint32_t scancode,
			 bool toggle = false);

#endif
