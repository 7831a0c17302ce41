// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's commands, one row each, and the help around them.
#include "commands.h"

#include <string.h>

#include "cli.h"
#include "vorit_ir.h"

namespace vir {

CommandState g_state;
RecordingReader g_reader;

namespace {

struct Command {
  const char *name;
  int (*run)(const Options &o, const CliIo *io);
  unsigned options;  // the OptionBits it takes
  // Its entries in the help: a printf format of the numbers after it.
  const char *help;
  unsigned numbers[4];
};

const Command kCommands[] = {
    {"receive",
     cmd_receive,
     kOptDecode | kOptRaw | kOptTimeout | kOptRemote | kOptFormat | kOptSocket,
     "  receive [--decode [--remote FILE]... | --raw | --format FORM]\n"
     "          [--timeout MS] [--socket PATH]\n"
     "      Print what the receiver hears: a \"pulse N\" or \"space N\" line\n"
     "      per sample (N in microseconds), and \"timeout\" for a silence of\n"
     "      16 s or more. --raw prints the signed form instead, one frame a\n"
     "      line. --decode prints one line per recognised frame, with\n"
     "      \" = NAME\" for each button of a --remote file it is. --format ir\n"
     "      prints each press as a remote file's button, --format pronto as\n"
     "      a Pronto code. --timeout stops once no sample has come for MS\n"
     "      milliseconds (at most %u); without it vorit-ir runs until it\n"
     "      is interrupted.\n",
     {kMaxTimeoutMs}},
    {"decode",
     cmd_decode,
     kOptRemote | kOptFormat,
     "  decode [--remote FILE]... [--format FORM] [FILE | -]\n"
     "      Decode a recording in either text form, from FILE or from\n"
     "      standard input, as receive --decode or --format does.\n",
     {}},
    {"send",
     cmd_send,
     kOptProtocol | kOptScancode | kOptRepeat | kOptToggle | kOptCodes |
         kOptRemote | kOptButton | kOptPronto | kOptCarrier | kOptDuty |
         kOptSocket,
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
     "  send --remote FILE --button NAME [--repeat N]\n"
     "      Send the button NAME of the remote file FILE (every button of\n"
     "      that name, in turn), with N repeats.\n"
     "  send --pronto CODE|@FILE [--repeat N]\n"
     "      Send a Pronto hex code, given or in FILE: its once sequence,\n"
     "      then its repeat sequence N times.\n"
     "      Each code goes out at its protocol's carrier, or a raw or Pronto\n"
     "      code's own; --carrier HZ (30000 to 60000) and --duty PERCENT (10\n"
     "      to 70) set another.\n"
     "  With --socket PATH, receive, send, watch and learn go through a\n"
     "  running serve instead of the devices.\n",
     {VORIT_SEND_MAX_ENTRIES, VORIT_SEND_MAX_US, kFrameGapUs, kMaxRepeats}},
    {"watch",
     cmd_watch,
     kOptTimeout | kOptSocket,
     "  watch [--timeout MS] [--socket PATH] MAPFILE\n"
     "      Decode what the receiver hears, print it as receive --decode\n"
     "      does, and run the command that MAPFILE maps to each press;\n"
     "      repeats of a held button run nothing. At most %u commands run\n"
     "      at once. SIGHUP reloads MAPFILE.\n",
     {kMaxChildren}},
    {"buttons",
     cmd_buttons,
     0,
     "  buttons FILE\n"
     "      List the buttons of a remote file: name, type, the file's\n"
     "      protocol or carrier, and the code vorit-ir sends and decodes\n"
     "      (\"-\": a recording sent as it is; \"none\": why not).\n",
     {}},
    {"learn",
     cmd_learn,
     kOptTimeout | kOptSocket | kManyArguments,
     "  learn [--timeout MS] [--socket PATH] FILE [NAME]...\n"
     "      Write each button pressed into the remote file FILE (added to\n"
     "      it when it is one): under the NAMEs in turn, or a name typed\n"
     "      after each press. A button that decodes is written parsed\n"
     "      where the format has its protocol, raw otherwise; repeats and\n"
     "      noise are left out. --timeout ends it once no sample has come\n"
     "      for MS milliseconds.\n",
     {}},
    {"serve",
     cmd_serve,
     kOptConfig | kOptSocket,
     "  serve [--config FILE] [--socket PATH]\n"
     "      Hold both devices and serve them to clients on a Unix socket\n"
     "      (default /run/vorit-ir.sock, root and group vorit, mode 0660;\n"
     "      settings in FILE, default /etc/vorit-ir.conf): receive, send and\n"
     "      watch with --socket PATH, and other programs, then run at once.\n"
     "      SIGHUP reloads FILE and opens a released receiver again; SIGUSR1\n"
     "      releases the receiver, so that its module can be unloaded;\n"
     "      SIGTERM ends serve and removes its socket. vorit-ir(1) has the\n"
     "      requests.\n",
     {}},
    {"show",
     cmd_show,
     0,
     "  show [FILE | -]\n"
     "      Draw a recording in either text form as text of 80 columns, from\n"
     "      FILE or standard input (read to its end): each frame as a\n"
     "      waveform, pulses '#' and spaces '_', the shortest duration one\n"
     "      column and none wider than %u ('~': cut), the decoded fields\n"
     "      marked under it (header, address, command, check, toggle,\n"
     "      data, trailer, gap), then each field's value and durations.\n",
     {kShowMaxColumns}},
};

const char kUsageHead[] =
    "Usage: vorit-ir COMMAND [OPTION]... [FILE]\n"
    "See, decode and send infrared remote-control codes through the devices\n"
    "of the vorit modules: " VORIT_RECEIVER_PATH
    " (vorit_recv.ko) and\n" VORIT_SENDER_PATH
    " (vorit_send.ko).\n"
    "\n"
    "Commands:\n";
// After the commands, around the protocols' names.
const char kUsageMiddle[] =
    "  help, --help, -h\n"
    "      Print this text.\n"
    "  --version\n"
    "      Print vorit-ir's version.\n"
    "\n"
    "An option may be shortened to a prefix that no other option of its\n"
    "command shares (--t for --timeout), and is given once at most.\n"
    "Numbers are decimal, or hexadecimal after 0x. Decoded frames print as\n"
    "\"PROTOCOL 0xSCANCODE\", followed by \"toggle\" when the frame's toggle\n"
    "bit is set and by \"repeat\" for a repeat code or the same frame again\n"
    "while a button is held.\n"
    "\n"
    "Protocols, with the names and scancode layouts of the Linux kernel's\n"
    "remote-controller documentation where the kernel has the protocol,\n"
    "vorit-ir's own otherwise (the manual page gives each layout):\n";
const char kUsageTail[] =
    "\n"
    "Remote files: the .ir text format of remote databases; see the manual\n"
    "page for how its protocols map to these. --format is ir or pronto.\n"
    "\n"
    "Recordings: lines \"pulse N\", \"space N\" and \"timeout\", or lines of\n"
    "signed durations \"+N -N ...\" (pulses +, spaces -), N from 0 to\n"
    "16777215 microseconds, lines of at most 16384 characters. Blank lines\n"
    "and lines starting with # are ignored. receive's output is such a\n"
    "recording.\n"
    "\n"
    "Map files: one line per button, \"PROTOCOL SCANCODE COMMAND "
    "[ARGUMENT]...\",\n"
    "e.g. \"nec 0x0408 mpc toggle\", or \"button FILE NAME COMMAND\n"
    "[ARGUMENT]...\" for a remote file's button. The command is run directly, "
    "found on\n"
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
  fputs(kUsageHead, out);
  for (const Command &c : kCommands) {
    const unsigned *n = c.numbers;
    fmt_fprintf(out, c.help, n[0], n[1], n[2], n[3]);
  }
  fputs(kUsageMiddle, out);
  // The names, wrapped as the text around them.
  int column = 0;
  for (size_t i = 0; i < ir::kProtocolCount; ++i) {
    const char *name = ir::protocol_name(static_cast<ir::Protocol>(i));
    int len = static_cast<int>(strlen(name));
    if (column > 0 && column + 1 + len > 72) {
      fputc('\n', out);
      column = 0;
    }
    column += fmt_fprintf(out, column == 0 ? "  %s" : " %s", name);
  }
  fputc('\n', out);
  fputs(kUsageTail, out);
}

void print_version(FILE *out) { fputs("vorit-ir " VORIT_VERSION "\n", out); }

int vorit_ir_main(int argc, char **argv, const CliIo *io) {
  if (argc < 2) return usage_error(io, "no command given", nullptr);
  const char *name = argv[1];
  if (strcmp(name, "help") == 0 || strcmp(name, "--help") == 0 ||
      strcmp(name, "-h") == 0) {
    print_usage(io->out);
    return 0;
  }
  if (strcmp(name, "--version") == 0) {
    print_version(io->out);
    return 0;
  }
  for (const Command &c : kCommands) {
    if (strcmp(name, c.name) != 0) continue;
    Options o;
    int status = parse_options(argc, argv, c.options, &o, io);
    if (status != 0) return status;
    if (o.help) print_usage(io->out);
    if (o.version) print_version(io->out);
    return o.help || o.version ? 0 : c.run(o, io);
  }
  return usage_error(io, "unknown command", name);
}

}  // namespace vir
