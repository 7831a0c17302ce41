// SPDX-License-Identifier: GPL-2.0-only
#include "commands.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/wait.h>

#include "keymap.h"
#include "parse.h"
#include "protocol.h"
#include "recording.h"
#include "train.h"
#include "vorit_ir.h"

namespace vir {

namespace {

constexpr uint32_t kMaxRepeats = 1000;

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
    "      stops once no sample has come for MS milliseconds; without it\n"
    "      vorit-ir runs until it is interrupted.\n"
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
    "      Send one press of scancode S (decimal, or hex as 0x...) in\n"
    "      protocol P, then N repeats (0 to %u, default 0), as a held\n"
    "      button sends them. --toggle sets the toggle bit of rc-5,\n"
    "      rc-5x-20 and the rc-6 protocols: a receiver takes a press with\n"
    "      the other toggle value for a new press.\n"
    "  watch [--timeout MS] MAPFILE\n"
    "      Decode what the receiver hears, print it as receive --decode\n"
    "      does, and run the command that MAPFILE maps to each press;\n"
    "      repeats of a held button run nothing.\n"
    "  help, --help, -h\n"
    "      Print this text.\n"
    "\n"
    "Decoded frames print as \"PROTOCOL 0xSCANCODE\", followed by \"toggle\"\n"
    "when the frame's toggle bit is set and by \"repeat\" for a repeat code\n"
    "or the same frame again while a button is held.\n"
    "\n"
    "Protocols, with the names and scancode layouts of the Linux kernel's\n"
    "remote-controller documentation:\n";
const char kUsageTail[] =
    "\n"
    "Recordings: lines \"pulse N\", \"space N\" and \"timeout\", or lines of\n"
    "signed durations \"+N -N ...\" (pulses +, spaces -), N from 1 to\n"
    "16777215 microseconds. Blank lines and lines starting with # are\n"
    "ignored. receive's output is such a recording.\n"
    "\n"
    "Map files: one line per button, \"PROTOCOL SCANCODE COMMAND "
    "[ARGUMENT]...\",\n"
    "e.g. \"nec 0x0408 mpc toggle\". The command is run directly, found on\n"
    "PATH, with these arguments and no shell; a line that wants a shell\n"
    "names it: rc-5 0x1e10 sh -c 'amixer set Master 5%+ | logger'. Words are\n"
    "separated by blanks; '...' keeps all in it, \"...\" all but \\\" and "
    "\\\\,\n"
    "and a backslash keeps the next character. Lines starting with # are\n"
    "ignored.\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// The receiver holds the long space after a frame back until the next
// pulse: a frame that waits for that silence is complete once no sample has
// come for this long.
constexpr int kIdleMs = 100;

// Samples come one edge at a time. Read in batches this far apart, a frame
// costs a few wake-ups and reads rather than one per edge; the receiver
// holds 256 samples, more than 50 ms of the densest frame.
constexpr uint32_t kBatchUs = 10000;

void print_usage(FILE *out) {
  fprintf(out, kUsageHead, static_cast<unsigned>(VORIT_SEND_MAX_ENTRIES),
          static_cast<unsigned>(VORIT_SEND_MAX_US),
          static_cast<unsigned>(kFrameGapUs),
          static_cast<unsigned>(kMaxRepeats));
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

int usage_error(const cli_io *io, const char *what, const char *arg) {
  fprintf(io->err, "vorit-ir: %s", what);
  if (arg != nullptr) fprintf(io->err, " '%s'", arg);
  fputs("\nTry 'vorit-ir --help'.\n", io->err);
  return 2;
}

void print_decoded(FILE *out, const ir::Decoded &d) {
  fprintf(out, "%s 0x%x%s%s\n", ir::protocol_name(d.protocol),
          static_cast<unsigned>(d.scancode), d.toggle ? " toggle" : "",
          d.repeat ? " repeat" : "");
}

// ---- The command line ----

enum command_bit : unsigned {
  kReceive = 1,
  kDecode = 2,
  kSend = 4,
  kWatch = 8,
};

struct options {
  bool decode, raw, toggle;
  const char *timeout, *protocol, *scancode, *repeat;
  const char *files[2];
  int file_count;
};

struct option_spec {
  const char *name;
  unsigned commands;
  bool options::*flag;
  const char *options::*value;
};

const option_spec kOptions[] = {
    {"decode", kReceive, &options::decode, nullptr},
    {"raw", kReceive, &options::raw, nullptr},
    {"timeout", kReceive | kWatch, nullptr, &options::timeout},
    {"protocol", kSend, nullptr, &options::protocol},
    {"scancode", kSend, nullptr, &options::scancode},
    {"repeat", kSend, nullptr, &options::repeat},
    {"toggle", kSend, &options::toggle, nullptr},
};

// 0, or 2 after a usage message. Sets *help for --help or -h.
int parse_options(int argc, char **argv, unsigned command, options *o,
                  bool *help, const cli_io *io) {
  *o = options{};
  bool only_files = false;
  for (int i = 2; i < argc; ++i) {
    const char *a = argv[i];
    if (only_files || a[0] != '-' || strcmp(a, "-") == 0) {
      if (o->file_count == 2) return usage_error(io, "too many arguments", a);
      o->files[o->file_count++] = a;
      continue;
    }
    if (strcmp(a, "--") == 0) {
      only_files = true;
      continue;
    }
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      *help = true;
      return 0;
    }
    const option_spec *spec = nullptr;
    const char *eq = strchr(a, '=');
    size_t len = eq != nullptr ? static_cast<size_t>(eq - a) : strlen(a);
    for (const option_spec &s : kOptions) {
      if (a[1] == '-' && strlen(s.name) == len - 2 &&
          strncmp(a + 2, s.name, len - 2) == 0 && (s.commands & command) != 0)
        spec = &s;
    }
    if (spec == nullptr) return usage_error(io, "unknown option", a);
    if (spec->flag != nullptr) {
      if (eq != nullptr) return usage_error(io, "option takes no value", a);
      o->*spec->flag = true;
    } else if (eq != nullptr) {
      o->*spec->value = eq + 1;
    } else if (i + 1 < argc) {
      o->*spec->value = argv[++i];
    } else {
      return usage_error(io, "option needs a value", a);
    }
  }
  return 0;
}

// ---- Receiving ----

// What the receive loop does with each interval, and once the receiver has
// been quiet for kIdleMs after an interval.
struct sink {
  void (*put)(void *ctx, interval iv);
  void (*idle)(void *ctx);
  void *ctx;
};

void report_errno(const cli_io *io, const char *path, int err,
                  const char *advice) {
  fprintf(io->err, "vorit-ir: %s: %s", path, strerror(err));
  if (advice != nullptr) fprintf(io->err, ": %s", advice);
  fputc('\n', io->err);
}

// Feeds every sample of the receiver to the sink until the receiver has
// been silent for timeout_ms (-1: no end). 0, or 1 after a message.
int receive_loop(const cli_io *io, int timeout_ms, const sink *s) {
  const dev_ops *dev = io->dev;
  int fd = dev->open(VORIT_RECEIVER_PATH, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    report_errno(io, VORIT_RECEIVER_PATH, e,
                 open_advice(VORIT_RECEIVER_PATH, e));
    return 1;
  }
  int status = 0;
  int left_ms = timeout_ms;
  bool since_idle = false;  // intervals came since the last idle call
  for (;;) {
    int wait_ms =
        since_idle && (left_ms < 0 || left_ms > kIdleMs) ? kIdleMs : left_ms;
    int ready = dev->poll(fd, POLLIN, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      report_errno(io, VORIT_RECEIVER_PATH, errno, nullptr);
      status = 1;
      break;
    }
    if (ready == 0) {
      if (since_idle) s->idle(s->ctx);
      since_idle = false;
      fflush(io->out);
      if (left_ms >= 0 && (left_ms -= wait_ms) <= 0) break;
      continue;
    }
    uint32_t words[64];
    ssize_t n = dev->read(fd, words, sizeof words);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n < 0) {
      report_errno(io, VORIT_RECEIVER_PATH, errno, nullptr);
      status = 1;
      break;
    }
    for (ssize_t i = 0; i < n / VORIT_SAMPLE_BYTES; ++i)
      s->put(s->ctx, interval_from_sample(words[i]));
    since_idle = n > 0;
    left_ms = timeout_ms;
    fflush(io->out);
    if (n < static_cast<ssize_t>(sizeof words)) dev->sleep_us(kBatchUs);
  }
  dev->close(fd);
  return status;
}

void put_text(void *ctx, interval iv) {
  writer_put(static_cast<recording_writer *>(ctx), iv);
}
void idle_text(void *ctx) {
  writer_finish(static_cast<recording_writer *>(ctx));
}

// Decoding: every frame printed, and handed on to a watcher when there is
// one.
struct decoding {
  ir::DecoderStorage storage;
  ir::Decoder *decoder;
  FILE *out;
  void (*on_frame)(decoding *d, const ir::Decoded &frame);
  const keymap *map;
  FILE *err;
};

// One command runs per process: its decoder and its recording reader.
decoding g_decoding;
recording_reader g_reader;

void decoding_init(decoding *d, FILE *out) {
  d->decoder = ir::decoder_init(&d->storage);
  d->out = out;
  d->on_frame = nullptr;
  d->map = nullptr;
  d->err = nullptr;
}

// Every frame the decoder completed, the first already in *frame.
void frames_done(decoding *d, bool completed, ir::Decoded *frame) {
  for (; completed; completed = ir::decoder_next(d->decoder, frame)) {
    print_decoded(d->out, *frame);
    if (d->on_frame != nullptr) d->on_frame(d, *frame);
  }
}

// A timeout, too, goes to the decoder: it ends the frame in progress.
void put_decoded(void *ctx, interval iv) {
  auto *d = static_cast<decoding *>(ctx);
  ir::Decoded frame;
  frames_done(d, ir::decoder_feed(d->decoder, iv.pulse, iv.us, &frame), &frame);
}

// The end of the input or a quiet receiver: a frame that waits for the
// silence after it is complete.
void idle_decoded(void *ctx) {
  auto *d = static_cast<decoding *>(ctx);
  ir::Decoded frame;
  frames_done(d, ir::decoder_flush(d->decoder, &frame), &frame);
}

bool parse_timeout(const char *text, int *out) {
  uint32_t ms;
  if (text == nullptr) {
    *out = -1;
    return true;
  }
  if (parse_ulong(&ms, text) != 0 || ms > 86400000) return false;
  *out = static_cast<int>(ms);
  return true;
}

int cmd_receive(const options &o, const cli_io *io) {
  if (o.file_count > 0)
    return usage_error(io, "receive takes no file", o.files[0]);
  if (o.decode && o.raw)
    return usage_error(io, "--decode and --raw exclude each other", nullptr);
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout in milliseconds:", o.timeout);
  if (o.decode) {
    decoding_init(&g_decoding, io->out);
    sink s = {put_decoded, idle_decoded, &g_decoding};
    return receive_loop(io, timeout_ms, &s);
  }
  recording_writer w;
  writer_init(&w, io->out, o.raw);
  sink s = {put_text, idle_text, &w};
  int status = receive_loop(io, timeout_ms, &s);
  writer_finish(&w);
  return status;
}

// ---- Files ----

// The stream of a recording or map argument: the file, or io->in for "-"
// and none. Null after a message.
FILE *open_input(const char *path, const cli_io *io, const char **name) {
  if (path == nullptr || strcmp(path, "-") == 0) {
    *name = "stdin";
    return io->in;
  }
  *name = path;
  FILE *f = fopen(path, "r");
  if (f == nullptr) report_errno(io, path, errno, nullptr);
  return f;
}

void close_input(FILE *f, const cli_io *io) {
  if (f != io->in) fclose(f);
}

int cmd_decode(const options &o, const cli_io *io) {
  if (o.file_count > 1)
    return usage_error(io, "decode takes one file", o.files[1]);
  const char *name;
  FILE *f = open_input(o.files[0], io, &name);
  if (f == nullptr) return 1;
  decoding_init(&g_decoding, io->out);
  reader_init(&g_reader, f, name, io->err);
  interval iv;
  int got;
  while ((got = reader_next(&g_reader, &iv)) == 1) put_decoded(&g_decoding, iv);
  idle_decoded(&g_decoding);
  close_input(f, io);
  return got < 0 ? 1 : 0;
}

// ---- Sending ----

train g_train;

int send_train(const cli_io *io) {
  int fd = io->dev->open(VORIT_SENDER_PATH, O_WRONLY);
  if (fd < 0) {
    int e = errno;
    report_errno(io, VORIT_SENDER_PATH, e, open_advice(VORIT_SENDER_PATH, e));
    return 1;
  }
  bool sent = train_send(&g_train, io->dev, fd, io->err);
  io->dev->close(fd);
  return sent ? 0 : 1;
}

int send_recording(const options &o, const cli_io *io) {
  if (o.file_count > 1)
    return usage_error(io, "send takes one file", o.files[1]);
  const char *name;
  FILE *f = open_input(o.files[0], io, &name);
  if (f == nullptr) return 1;
  reader_init(&g_reader, f, name, io->err);
  train_init(&g_train, kFrameGapUs);
  interval iv;
  int got;
  while ((got = reader_next(&g_reader, &iv)) == 1 &&
         train_add(&g_train, iv, name, g_reader.line_no, io->err)) {
  }
  close_input(f, io);
  if (got != 0) return 1;
  if (!train_finish(&g_train)) {
    fprintf(io->err, "vorit-ir: %s: no pulse to send\n", name);
    return 1;
  }
  return send_train(io);
}

// Adds durations that alternate from a pulse.
bool add_frame(const uint32_t *us, size_t n, const cli_io *io) {
  for (size_t i = 0; i < n; ++i) {
    if (!train_add(&g_train, {i % 2 == 0, us[i]}, nullptr, 0, io->err))
      return false;
  }
  return true;
}

int send_code(const options &o, const cli_io *io) {
  if (o.file_count > 0)
    return usage_error(io, "a file and --protocol exclude each other",
                       o.files[0]);
  ir::Protocol p;
  if (!ir::protocol_from_name(o.protocol, &p))
    return usage_error(
        io, "unknown protocol (vorit-ir --help lists them):", o.protocol);
  uint32_t scancode;
  if (o.scancode == nullptr)
    return usage_error(io, "--protocol needs --scancode", nullptr);
  if (parse_ulong(&scancode, o.scancode) != 0)
    return usage_error(io, "not a scancode:", o.scancode);
  uint32_t repeats = 0;
  if (o.repeat != nullptr &&
      (parse_ulong(&repeats, o.repeat) != 0 || repeats > kMaxRepeats))
    return usage_error(io, "not a repeat count from 0 to 1000:", o.repeat);

  uint32_t frame[ir::kMaxFrameDurations];
  size_t n = ir::encode(p, scancode, o.toggle, frame, ir::kMaxFrameDurations);
  if (n == 0) {
    fprintf(io->err, "vorit-ir: scancode 0x%x does not fit protocol %s\n",
            static_cast<unsigned>(scancode), ir::protocol_name(p));
    return 2;
  }
  // Frames are split apart no closer than the protocol lets them come.
  train_init(&g_train, ir::frame_gap_us(p));
  if (!add_frame(frame, n, io)) return 1;
  uint32_t repeat[ir::kMaxFrameDurations];
  size_t m = repeats > 0 ? ir::encode_repeat(p, scancode, o.toggle, repeat,
                                             ir::kMaxFrameDurations)
                         : 0;
  // Each frame is followed by the silence that keeps the protocol's
  // repetition period.
  for (uint32_t i = 0; i < repeats; ++i) {
    uint32_t gap =
        i == 0 ? ir::gap_after_us(p, frame, n) : ir::gap_after_us(p, repeat, m);
    if (!train_add(&g_train, {false, gap}, nullptr, 0, io->err) ||
        !add_frame(repeat, m, io))
      return 1;
  }
  train_finish(&g_train);
  return send_train(io);
}

int cmd_send(const options &o, const cli_io *io) {
  if (o.protocol != nullptr) return send_code(o, io);
  if (o.scancode != nullptr || o.repeat != nullptr || o.toggle)
    return usage_error(io, "--scancode, --repeat and --toggle need --protocol",
                       nullptr);
  return send_recording(o, io);
}

// ---- Watching ----

keymap g_map;

void run_mapped(decoding *d, const ir::Decoded &frame) {
  // Children that ended are reaped here, at the next frame.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (frame.repeat) return;
  const map_entry *e = keymap_find(d->map, frame.protocol, frame.scancode);
  if (e != nullptr) keymap_run(e, d->err);
}

int cmd_watch(const options &o, const cli_io *io) {
  if (o.file_count != 1)
    return usage_error(io, "watch takes one map file", nullptr);
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout in milliseconds:", o.timeout);
  const char *name;
  FILE *f = open_input(o.files[0], io, &name);
  if (f == nullptr) return 1;
  bool loaded = keymap_load(&g_map, f, name, io->err);
  close_input(f, io);
  if (!loaded) return 1;
  decoding_init(&g_decoding, io->out);
  g_decoding.on_frame = run_mapped;
  g_decoding.map = &g_map;
  g_decoding.err = io->err;
  sink s = {put_decoded, idle_decoded, &g_decoding};
  return receive_loop(io, timeout_ms, &s);
}

struct command {
  const char *name;
  unsigned bit;
  int (*run)(const options &o, const cli_io *io);
};

const command kCommands[] = {
    {"receive", kReceive, cmd_receive},
    {"decode", kDecode, cmd_decode},
    {"send", kSend, cmd_send},
    {"watch", kWatch, cmd_watch},
};

}  // namespace

int vorit_ir_main(int argc, char **argv, const cli_io *io) {
  if (argc < 2) return usage_error(io, "no command given", nullptr);
  const char *name = argv[1];
  if (strcmp(name, "help") == 0 || strcmp(name, "--help") == 0 ||
      strcmp(name, "-h") == 0) {
    print_usage(io->out);
    return 0;
  }
  for (const command &c : kCommands) {
    if (strcmp(name, c.name) != 0) continue;
    options o;
    bool help = false;
    int status = parse_options(argc, argv, c.bit, &o, &help, io);
    if (status != 0) return status;
    if (help) {
      print_usage(io->out);
      return 0;
    }
    return c.run(o, io);
  }
  return usage_error(io, "unknown command", name);
}

}  // namespace vir
