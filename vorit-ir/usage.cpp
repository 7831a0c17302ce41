// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's help, version and messages.
#include <errno.h>
#include <string.h>

#include "cli.h"
#include "vorit_ir.h"

namespace vir {

namespace {

// The help, around the protocols' names; %u: the transmitter's limits.
const char kUsageHead[] =
    "Usage: vorit-ir COMMAND [OPTION]... [FILE]\n"
    "See, decode and send infrared remote-control codes through the devices\n"
    "of the vorit modules: " VORIT_RECEIVER_PATH
    " (vorit_recv.ko) and\n" VORIT_SENDER_PATH
    " (vorit_send.ko).\n"
    "\n"
    "Commands:\n"
    "  receive [--decode | --raw] [--timeout MS]\n"
    "      Print what the receiver hears: a \"pulse N\" or \"space N\" line\n"
    "      per sample (N in microseconds), and \"timeout\" for a silence of\n"
    "      16 s or more. --raw prints the signed form instead, one frame a\n"
    "      line. --decode prints one line per recognised frame. --timeout\n"
    "      stops once no sample has come for MS milliseconds (at most\n"
    "      %u); without it vorit-ir runs until it is interrupted.\n"
    "  decode [FILE | -]\n"
    "      Decode a recording in either text form, from FILE or from\n"
    "      standard input.\n"
    "  send [FILE | -]\n"
    "      Send a recording in either text form. Spaces before the first\n"
    "      pulse and after the last one are dropped. A recording longer\n"
    "      than the transmitter takes in one write (%u durations, %u\n"
    "      us) is split at spaces of %u us or more, which vorit-ir then\n"
    "      waits out; one that cannot be split so is refused.\n"
    "  send --protocol P --scancode S [--repeat N] [--toggle]\n"
    "      Send one press of scancode S in protocol P, then N repeats (0 to\n"
    "      %u, default 0), as a held button sends them. --toggle sets the\n"
    "      toggle bit of the codes that have one (rc-5, rc-5x-20, the rc-6\n"
    "      protocols, and rc-mm-32 unless bits 18 and 19 are both set): a\n"
    "      receiver takes a press with the other toggle value for a new\n"
    "      press.\n"
    "  send --codes [FILE | -]\n"
    "      Send a code for each line \"PROTOCOL SCANCODE [repeat N]\n"
    "      [toggle]\" of FILE or standard input, as the line arrives.\n"
    "  watch [--timeout MS] MAPFILE\n"
    "      Decode what the receiver hears, print it as receive --decode\n"
    "      does, and run the command that MAPFILE maps to each press;\n"
    "      repeats of a held button run nothing. At most %d commands run\n"
    "      at once. SIGHUP reloads MAPFILE.\n"
    "  help, --help, -h\n"
    "      Print this text.\n"
    "  --version\n"
    "      Print vorit-ir's version.\n"
    "\n"
    "Numbers are decimal, or hexadecimal after 0x. Decoded frames print as\n"
    "\"PROTOCOL 0xSCANCODE\", followed by \"toggle\" when the frame's toggle\n"
    "bit is set and by \"repeat\" for a repeat code or the same frame again\n"
    "while a button is held.\n"
    "\n"
    "Protocols, with the names and scancode layouts of the Linux kernel's\n"
    "remote-controller documentation:\n";
const char kUsageTail[] =
    "\n"
    "Recordings: lines \"pulse N\", \"space N\" and \"timeout\", or lines of\n"
    "signed durations \"+N -N ...\" (pulses +, spaces -), N from 0 to\n"
    "16777215 microseconds, lines of at most 16384 characters. Blank lines\n"
    "and lines starting with # are ignored. receive's output is such a\n"
    "recording.\n"
    "\n"
    "Map files: one line per button, \"PROTOCOL SCANCODE COMMAND "
    "[ARGUMENT]...\",\n"
    "e.g. \"nec 0x0408 mpc toggle\". The command is run directly, found on\n"
    "PATH, with these arguments and no shell; a line that wants a shell\n"
    "names it: rc-5 0x1e10 sh -c 'amixer set Master 5%+ | logger'. Words are\n"
    "separated by blanks; '...' keeps all in it, \"...\" all but \\\" and "
    "\\\\,\n"
    "and a backslash keeps the next character. Lines starting with # are\n"
    "ignored. At most 256 lines, 32 words a command, 65536 bytes of words.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error, 128+N ended by\n"
    "signal N (watch).\n";

}  // namespace

void print_usage(FILE *out) {
  fprintf(out, kUsageHead, static_cast<unsigned>(kMaxTimeoutMs),
          static_cast<unsigned>(VORIT_SEND_MAX_ENTRIES),
          static_cast<unsigned>(VORIT_SEND_MAX_US),
          static_cast<unsigned>(kFrameGapUs),
          static_cast<unsigned>(kMaxRepeats), kMaxChildren);
  // The names, wrapped as the text around them.
  int column = 0;
  for (size_t i = 0; i < ir::kProtocolCount; ++i) {
    const char *name = ir::protocol_name(static_cast<ir::Protocol>(i));
    int len = static_cast<int>(strlen(name));
    if (column > 0 && column + 1 + len > 72) {
      fputc('\n', out);
      column = 0;
    }
    column += fprintf(out, column == 0 ? "  %s" : " %s", name);
  }
  fputc('\n', out);
  fputs(kUsageTail, out);
}

void print_version(FILE *out) { fputs("vorit-ir " VORIT_VERSION "\n", out); }

int usage_error(const cli_io *io, const char *what, const char *arg) {
  fprintf(io->err, "vorit-ir: %s", what);
  if (arg != nullptr) {
    fputc(' ', io->err);
    put_quoted(io->err, arg, strlen(arg));
  }
  fputs("\nTry 'vorit-ir --help'.\n", io->err);
  return 2;
}

void report_errno(const cli_io *io, const char *path, int err,
                  const char *advice) {
  fprintf(io->err, "vorit-ir: %s: %s", path, strerror(err));
  if (advice != nullptr) fprintf(io->err, ": %s", advice);
  fputc('\n', io->err);
}

int open_device(const cli_io *io, const char *path, int flags) {
  int fd = io->dev->open(path, flags);
  if (fd < 0) {
    int e = errno;
    report_errno(io, path, e, open_advice(path, e));
  }
  return fd;
}

void print_decoded(FILE *out, const ir::Decoded &d) {
  fprintf(out, "%s 0x%x%s%s\n", ir::protocol_name(d.protocol),
          static_cast<unsigned>(d.scancode), d.toggle ? " toggle" : "",
          d.repeat ? " repeat" : "");
}

}  // namespace vir
