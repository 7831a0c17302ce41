// NEC infrared frames: the durations of one, and a decoder for what a
// receiver or a capture saw.
#ifndef NEC_H
#define NEC_H

#include <cstdint>
#include <string>
#include <vector>

struct Interval {
	bool pulse;
	uint32_t us;
};

// Lead pulse and space, 32 bits LSB first (address, ~address, command,
// ~command), final mark: 67 durations starting and ending with a pulse.
std::vector<uint32_t> nec_frame(uint8_t address, uint8_t command);

struct NecCode {
	uint8_t address;
	uint8_t command;
};

// Decodes the frame that starts at the first lead pulse, with the usual
// receiver tolerances; fails the case when there is none or it is damaged.
NecCode nec_decode(const std::vector<Interval> &intervals);

#endif
