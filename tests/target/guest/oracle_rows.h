/* SPDX-License-Identifier: GPL-2.0-only */
// The codes vorit-ir and the kernel's own encoders and decoders are compared
// on (oracle_cases.cpp), a few for each protocol both have; the first of
// each protocol is also the frame of the decoder costs (bench/).
#ifndef ORACLE_ROWS_H
#define ORACLE_ROWS_H

#include <cstdint>
#include <vector>

namespace oracle
{
// One code. A protocol vorit-ir gains that the kernel has too is a few rows
// in oracle_rows.cpp (and one in oracle.cpp's table of the kernel's
// protocols).
struct Row {
	const char *protocol; // the name both use
	uint32_t scancode;
	// A toggled press: for rc-6-mce the kernel's encoder takes it as the
	// scancode's bit 15; for the others it has no way to ask for one, and
	// only vorit-ir's train is tried.
	bool toggle;
	// A disagreement known today, what it is; the row then checks that it
	// is still there, so that mending it shows.
	const char *known;
	// A protocol of vorit-ir's own whose frames the kernel reads as one of
	// its own with the same scancode (samsung-32 as nec-x): that name, and
	// only vorit-ir's train is tried (the kernel's is another frame).
	const char *kernel = nullptr;
};
extern const std::vector<Row> rows;

// A train as receivers deliver it (off its protocol's nominal timing), in
// vorit-ir receive --raw's form, that vorit-ir's decoder should read as the
// kernel's decoders of the same families do.
struct TrainRow {
	const char *what;
	const char *train;
	const char *known; // as for Row
};
extern const std::vector<TrainRow> train_rows;
} // namespace oracle

#endif
