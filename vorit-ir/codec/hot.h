// SPDX-License-Identifier: GPL-2.0-only
// The one inlining rule of vorit-ir, for the codec and the tool alike.
#pragma once

// The helpers of every interval or every text line: inlined even where the
// program is built for size (-Os), which would otherwise call them. On the
// router a call and its return cost more than their few comparisons, and
// they run at every interval of every engine reading a frame: inlined, the
// decoder's cost per NEC frame fell from 32 830 to 27 701 guest
// instructions (timing guest, Linux 6.1; docs/figures.md, "vorit-ir's
// cost"), and the recording reader's plain lines likewise.
#define VORIT_IR_HOT [[gnu::always_inline]] inline
