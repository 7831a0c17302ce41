/* SPDX-License-Identifier: GPL-2.0-only */
// The command line of vorit-ir: its subcommands over the two devices.
#pragma once

#include <stdio.h>

#include "device.h"

// vir: vorit-ir's own code, the command line around the codec (namespace
// ir), so that names of both can be short without meeting.
namespace vir {

struct cli_io {
  const dev_ops *dev;
  FILE *in;  // the recording of "-"
  FILE *out;
  FILE *err;
};

// The whole program: 0 success, 1 failure, 2 usage error.
int vorit_ir_main(int argc, char **argv, const cli_io *io);

}  // namespace vir
