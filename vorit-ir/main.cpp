// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir: sees, decodes and sends infrared remote-control codes through
// the receiver's and the transmitter's devices.
#include <stdio.h>

#include "commands.h"

int main(int argc, char **argv) {
  const vir::cli_io io = {&vir::posix_dev_ops, stdin, stdout, stderr};
  int status = vir::vorit_ir_main(argc, argv, &io);
  if (fflush(stdout) != 0 && status == 0) {
    perror("vorit-ir: standard output");
    status = 1;
  }
  return status;
}
