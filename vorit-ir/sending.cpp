// SPDX-License-Identifier: GPL-2.0-only
// send: a recording, one code with its repeats, or a stream of codes.
#include "sending.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "format.h"
#include "number.h"
#include "scancode.h"
#include "socket_lines.h"
#include "vorit_ir.h"

namespace vir {

// Turns the send command's options into trains of durations and plays them on the transmitter, or
// hands them to serve through its socket. cmd_send settles which form was asked for; a single code
// and each --codes line pass through check_code, which fills a Code with its encoded frame.
// send_code then builds the trains in the shared g_state.send, so two sends cannot be under way in
// one process at once. The forms that play locally free that train at their end. serve's
// transmitter thread calls send_code too, with a null io->err.
Carrier protocol_carrier(ir::Protocol p) { return {ir::carrier_hz(p), 0}; }

namespace {

int send_recording(const Options &o, const CliIo *io) {
  Sender sender;
  if (!sender_options(o.carrier, o.duty, io, &sender)) return 2;
  const char *name;
  int status;
  int in = open_only_input(o, "send", io, &name, &status);
  if (in < 0) return status;
  Train *t = &g_state.send;
  reader_init(&g_reader, in, name, io->err);
  train_init(t, kFrameGapUs);
  ir::Interval iv;
  int got;
  // When train_add refuses, got stays 1, so got is 0 only if the input was read to its end. The
  // branches below all ask for 0: a recording that breaks off is not played in part.
  while ((got = reader_next(&g_reader, &iv)) == 1 &&
         train_add(t, iv, name, g_reader.lines.line_no, io->err)) {
  }
  close_input(in, io);
  // open_only_input may have written status; from here on failure is the default and only a
  // finished send changes it.
  status = 1;
  if (got == 0 && !train_finish(t)) {
    fmt_fprintf(io->err, "vorit-ir: %s: no pulse to send\n", name);
  } else if (got == 0 && o.socket != nullptr) {
    if (socket_open(o.socket, io->err)) {
      status = send_socket_train(o.socket, *t, io->err);
      socket_close();
    }
  } else if (got == 0 && sender_open(io, &sender) &&
             sender_carrier(io, &sender, {}, name)) {
    status = train_send(t, io->dev, sender.fd, io->err) ? 0 : 1;
  }
  sender_close(io, &sender);
  train_free(t);
  return status;
}

}  // namespace

bool add_frame(Train *t, const uint32_t *us, size_t n, FILE *err) {
  for (size_t i = 0; i < n; ++i) {
    // Even indexes are pulses and odd ones spaces: 9000, 4500, 560 is added as pulse, space,
    // pulse. The durations come from no input, hence no name and line number.
    if (!train_add(t, {i % 2 == 0, us[i]}, nullptr, 0, err)) return false;
  }
  return true;
}

bool send_code(const Code &c, int fd, const CliIo *io) {
  uint32_t repeat[ir::kMaxFrameDurations];
  size_t m = ir::encode_repeat(c.protocol, c.scancode, c.toggle, repeat,
                               ir::kMaxFrameDurations);
  Train *t = &g_state.send;
  // Frames are split apart no closer than the protocol lets them come.
  train_init(t, ir::frame_gap_us(c.protocol));
  bool ok = add_frame(t, c.frame, c.frame_count, io->err);
  // Each frame is followed by the silence that keeps the protocol's
  // repetition period.
  for (uint32_t i = 0; ok && i < c.repeats; ++i) {
    // The first gap follows the press's frame and later ones a repeat's, which may differ in
    // length: with 3 repeats the gaps are measured after press, repeat, repeat.
    uint32_t gap = i == 0 ? ir::gap_after_us(c.protocol, c.frame, c.frame_count)
                          : ir::gap_after_us(c.protocol, repeat, m);
    // The gap and the m durations of a repeat must both still fit. With m = 3, a count of
    // kCodeBatch - 4 takes them exactly; one duration more sends the train and starts another.
    if (t->count + m + 1 > kCodeBatch) {
      ok = train_finish(t) && train_send(t, io->dev, fd, io->err);
      // The write returns once its train has played, so a gap that falls between two trains is
      // slept instead of added.
      io->dev->sleep_us(gap);
      train_init(t, ir::frame_gap_us(c.protocol));
    } else {
      ok = train_add(t, {false, gap}, nullptr, 0, io->err);
    }
    ok = ok && add_frame(t, repeat, m, io->err);
  }
  // Plays what was added since the last full batch, which is the whole code when the repeats are
  // few.
  ok = ok && train_finish(t) && train_send(t, io->dev, fd, io->err);
  return ok;
}

bool parse_repeats(const char *text, uint32_t *out) {
  *out = 0;
  // No text leaves the 0 set above. On false *out may hold the number that was too large, so it
  // must not be used.
  return text == nullptr ||
         (parse_number(out, text) == 0 && *out <= kMaxRepeats);
}

const char *check_code(const char *protocol, const char *scancode,
                       const char *repeats, bool toggle, Code *c,
                       const char **word) {
  *word = protocol;
  // *word is moved on before each test, so the test that fails leaves its own word for the caller
  // to print.
  if (!ir::protocol_from_name(protocol, &c->protocol))
    return "unknown protocol (vorit-ir --help lists them):";
  *word = scancode;
  if (parse_number(&c->scancode, scancode) != 0)
    return "not a scancode (decimal, or hex as 0x...):";
  *word = repeats;
  if (!parse_repeats(repeats, &c->repeats))
    return "not a repeat count from 0 to 1000:";
  *word = scancode;
  c->toggle = toggle;
  // Encoding is itself the check of the scancode: no durations means refused. The frame is kept,
  // so send_code encodes only the repeat.
  c->frame_count = ir::encode(c->protocol, c->scancode, toggle, c->frame,
                              ir::kMaxFrameDurations);
  if (c->frame_count == 0) {
    return toggle_in_scancode(c->protocol, c->scancode)
               ? "bit 15 is the protocol's toggle: give the scancode without "
                 "it, and --toggle to set it:"
               : "the scancode does not fit the protocol:";
  }
  // Asked with the scancode as well as the protocol, because codes of one protocol can differ in
  // having a toggle.
  if (toggle && !ir::has_toggle(c->protocol, c->scancode))
    return "--toggle: the protocol has no toggle bit for this code:";
  return nullptr;
}

namespace {

int send_one(const Options &o, const CliIo *io) {
  if (o.file_count > 0)
    return usage_error(io, "a file and --protocol exclude each other",
                       o.files[0]);
  if (o.scancode == nullptr)
    return usage_error(io, "--protocol needs --scancode", nullptr);
  Code c;
  const char *word;
  const char *wrong =
      check_code(o.protocol, o.scancode, o.repeat, o.toggle, &c, &word);
  if (wrong != nullptr) return usage_error(io, wrong, word);
  // cmd_send has already refused --carrier and --duty with a socket, so the sender's options are
  // not looked at here.
  if (o.socket != nullptr) {
    if (!socket_open(o.socket, io->err)) return 1;
    int status = send_socket_code(o.socket, c, io->err);
    socket_close();
    return status;
  }
  Sender sender;
  if (!sender_options(o.carrier, o.duty, io, &sender)) return 2;
  // The order matters: the carrier is set on the open transmitter before the code plays. The first
  // failure skips the rest, but sender_close and train_free still run.
  bool sent =
      sender_open(io, &sender) &&
      sender_carrier(io, &sender, protocol_carrier(c.protocol), o.protocol) &&
      send_code(c, sender.fd, io);
  sender_close(io, &sender);
  train_free(&g_state.send);
  return sent ? 0 : 1;
}

// One line of --codes: "PROTOCOL SCANCODE [repeat N] [toggle]". The code,
// or false after a message naming the line.
bool parse_code_line(char *line, Code *c, const LineReader &r) {
  const char *words[6];
  int n = 0;
  for (char *p = strtok(line, " \t"); p != nullptr;
       p = strtok(nullptr, " \t")) {
    // A valid line has at most five words, so a sixth is enough to make n differ from i below. The
    // words point into line, which must stay unchanged until the message is written.
    if (n == 6) break;
    words[n++] = p;
  }
  const char *repeats = nullptr;
  bool toggle = false;
  int i = 2;
  // i steps over the optional words in their fixed order: for "P 0x10 repeat 2 toggle" it goes 2,
  // 4, 5 and equals n. With toggle first it stops at 3 while n is 5, and the line is refused.
  if (i + 1 < n && strcmp(words[i], "repeat") == 0) {
    repeats = words[i + 1];
    i += 2;
  }
  if (i < n && strcmp(words[i], "toggle") == 0) {
    toggle = true;
    ++i;
  }
  if (n < 2 || i != n) {
    lines_where(&r);
    fputs("expected PROTOCOL SCANCODE [repeat N] [toggle]\n", r.err);
    return false;
  }
  const char *word;
  const char *wrong = check_code(words[0], words[1], repeats, toggle, c, &word);
  if (wrong == nullptr) return true;
  lines_where(&r);
  fmt_fprintf(r.err, "%s ", wrong);
  put_quoted(r.err, word, strlen(word));
  fputc('\n', r.err);
  return false;
}

// Each line's code as it arrives; a bad line is reported and skipped.
int send_codes(const Options &o, const CliIo *io) {
  if (o.protocol != nullptr || o.scancode != nullptr || o.repeat != nullptr ||
      o.toggle)
    return usage_error(io, "--codes excludes --protocol and its options",
                       nullptr);
  Sender sender;
  if (!sender_options(o.carrier, o.duty, io, &sender)) return 2;
  const char *name;
  int status;
  int in = open_only_input(o, "send", io, &name, &status);
  if (in < 0) return status;
  // Through serve, serve keeps the silences between codes.
  bool opened = o.socket != nullptr ? socket_open(o.socket, io->err)
                                    : sender_open(io, &sender);
  if (!opened) {
    close_input(in, io);
    return 1;
  }
  LineReader *r = &g_reader.lines;
  lines_init(r, in, name, io->err);
  // Once set to 1 it stays so, even when later lines are sent.
  status = 0;
  char *line;
  size_t len;
  int got;
  bool sent = false;
  ir::Protocol last = {};
  while ((got = lines_next(r, &line, &len)) == 1 || got == kLineSkipped) {
    if (got == kLineSkipped) {
      status = 1;
      continue;
    }
    line += strspn(line, " \t");
    if (*line == '\0' || *line == '#') continue;
    Code c;
    if (!parse_code_line(line, &c, *r)) {
      status = 1;
      continue;
    }
    if (o.socket != nullptr) {
      if (send_socket_code(o.socket, c, io->err) != 0) {
        // Unlike a bad line, a failed send ends the stream.
        status = 1;
        break;
      }
      continue;
    }
    // The last code's train has played: the silence both protocols need
    // between frames, before this one.
    if (sent) {
      uint32_t gap = ir::frame_gap_us(last);
      uint32_t before = ir::frame_gap_us(c.protocol);
      // The longer of the two wins: 20000 after the last code and 40000 before this one sleep
      // 40000, not their sum.
      io->dev->sleep_us(gap > before ? gap : before);
    }
    // The transmitter stays open from line to line, so the carrier is set anew for each code,
    // whose protocol may differ from the last.
    if (!sender_carrier(io, &sender, protocol_carrier(c.protocol),
                        ir::protocol_name(c.protocol)) ||
        !send_code(c, sender.fd, io)) {
      status = 1;
      break;
    }
    sent = true;
    last = c.protocol;
  }
  if (got < 0) status = 1;
  if (o.socket != nullptr) {
    socket_close();
  } else {
    sender_close(io, &sender);
  }
  close_input(in, io);
  train_free(&g_state.send);
  return status;
}

}  // namespace

int cmd_send(const Options &o, const CliIo *io) {
  // Emptied before any form runs, since send_codes frees it even when no line led to a train.
  g_state.send = Train{};
  int files = (o.remote_count > 0) + (o.pronto != nullptr);
  // This catches only clashes with --remote or --pronto. --codes with --protocol alone leaves
  // files at 0 and is refused in send_codes.
  if (files > 0 && files + o.codes + (o.protocol != nullptr) > 1)
    return usage_error(
        io, "--remote, --pronto, --codes and --protocol exclude each other",
        nullptr);
  if (o.button != nullptr && o.remote_count == 0)
    return usage_error(io, "--button needs --remote", nullptr);
  // serve plays each code at its protocol's carrier.
  if (o.socket != nullptr &&
      (files > 0 || o.carrier != nullptr || o.duty != nullptr))
    return usage_error(
        io,
        "--socket takes a recording, --protocol or --codes, without "
        "--carrier and --duty",
        nullptr);
  if (o.remote_count > 0) return send_remote(o, io);
  if (o.pronto != nullptr) return send_pronto(o, io);
  if (o.codes) return send_codes(o, io);
  if (o.protocol != nullptr) return send_one(o, io);
  if (o.scancode != nullptr || o.repeat != nullptr || o.toggle)
    return usage_error(io, "--scancode, --repeat and --toggle need --protocol",
                       nullptr);
  return send_recording(o, io);
}

}  // namespace vir
