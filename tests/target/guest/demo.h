/* SPDX-License-Identifier: GPL-2.0-only */
// The live demonstration, run instead of the cases (vorit.mode=demo).
#ifndef DEMO_H
#define DEMO_H

#include <string>

// guest: which kernel and kind of guest the figures come from.
void run_demo(const std::string &guest);

#endif
