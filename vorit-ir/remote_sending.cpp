// SPDX-License-Identifier: GPL-2.0-only
// send --remote and send --pronto: the codes users already have, as remote
// files' buttons and Pronto hex.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "format.h"
#include "pronto.h"
#include "sending.h"

namespace vir {

// Sends codes taken from a remote file's buttons or from Pronto hex. send_remote loads the file,
// has check_buttons try out the buttons of the wanted name before the transmitter is opened, then
// converts each one again in send_button and sends it. send_pronto gets its text from the argument
// or a file, parses it and leaves the sending to send_parsed_pronto. Both paths end in send_code
// for a protocol and scancode, or in send_recorded for bare durations. send_recorded builds its
// pulses in the shared train g_state.send, which the two senders free when done.
bool code_of(ir::Protocol p, uint32_t scancode, uint32_t repeats, Code *c) {
  *c = Code{};
  c->protocol = p;
  c->scancode = scancode;
  c->repeats = repeats;
  c->frame_count =
      ir::encode(p, scancode, false, c->frame, ir::kMaxFrameDurations);
  return c->frame_count > 0;
}

namespace {

// The longest Pronto file read.
constexpr size_t kMaxProntoText = 65536;

// The durations of a sequence without its trailing space, and that space
// (fallback when it has none).
size_t body_of(const uint32_t *us, size_t n, uint32_t fallback,
               uint32_t *trailing) {
  *trailing = n % 2 == 0 && n > 0 ? us[n - 1] : fallback;
  // Durations alternate pulse first, so an even count ends on a space and an odd one on a pulse.
  // For {9000, 4500, 560, 40000} this gives 3, with 40000 as the trailing space; for the first
  // three alone it also gives 3, with the fallback. An empty sequence gives 0 and the fallback.
  return n % 2 == 0 && n > 0 ? n - 1 : n;
}

// The options send --remote and --pronto share: 0, or 2 after a usage
// message.
int code_options(const Options &o, const CliIo *io, uint32_t *repeats,
                 Sender *s) {
  if (o.scancode != nullptr || o.toggle)
    return usage_error(io, "--scancode and --toggle need --protocol", nullptr);
  if (!parse_repeats(o.repeat, repeats))
    return usage_error(io, "not a repeat count from 0 to 1000:", o.repeat);
  return sender_options(o.carrier, o.duty, io, s) ? 0 : 2;
}

}  // namespace

// Plays the first sequence, then the repeat one `repeats` times, in one train as long as it fits.
// Trailing spaces are split off first, so that each can become the gap before the next sequence;
// the one after the last sequence is not sent.
bool send_recorded(const Recorded &r, uint32_t repeats, int fd,
                   const CliIo *io) {
  Train *t = &g_state.send;
  train_init(t, kFrameGapUs);
  uint32_t gap, again_gap;
  size_t n = body_of(r.once, r.once_count, r.gap_us, &gap);
  size_t m = body_of(r.again, r.again_count, r.gap_us, &again_gap);
  bool ok = true;
  if (n > 0) {
    ok = add_frame(t, r.once, n, io->err);
  } else {
    // No first sequence: the repeat one stands for it.
    ok = add_frame(t, r.again, m, io->err);
    gap = again_gap;
  }
  for (uint32_t i = 0; ok && i < repeats; ++i) {
    // The repeat needs room for its m durations and one more for the gap. When they don't fit, the
    // train so far is sent, the gap is slept instead of sent, and a new train starts with the
    // repeat.
    if (t->count + m + 1 > kCodeBatch) {
      ok = train_finish(t) && train_send(t, io->dev, fd, io->err);
      io->dev->sleep_us(gap);
      train_init(t, kFrameGapUs);
    } else {
      ok = train_add(t, {false, gap}, nullptr, 0, io->err);
    }
    ok = ok && add_frame(t, r.again, m, io->err);
    // Only the first repeat follows the first sequence's space; later ones follow the repeat's
    // own.
    gap = again_gap;
  }
  return ok && train_finish(t) && train_send(t, io->dev, fd, io->err);
}

// The repeat sequence must lie directly behind the first one in `us`. Without one, the whole
// recording is what gets repeated. The result points into `us`, which has to outlive it.
Recorded recorded_of(const uint32_t *us, size_t once, size_t again) {
  if (again == 0) return {us, once, us, once, kRecordingGapUs};
  return {us, once, us + once, again, kRecordingGapUs};
}

bool button_send_of(const RemoteFile &f, const Button &b, uint32_t repeats,
                    ButtonSend *out) {
  *out = ButtonSend{};
  out->raw = b.raw;
  // The durations stay in f's data, so `out` is good only while f is loaded. `repeats` is not
  // stored for a raw button; send_button passes it to send_recorded. Adding half a percent (5000
  // millionths) before dividing makes 335000 into 34 and 334999 into 33.
  if (b.raw) {
    out->us = button_data(f, b);
    out->count = b.count;
    // The duty cycle to the nearest percent.
    out->carrier = {b.frequency, (b.duty + kDutyOne / 200) / (kDutyOne / 100)};
    return true;
  }
  ir::Decoded d;
  NamedCode code;
  const char *field;
  // The checks stay silent here; check_buttons runs them again to word the message.
  if (!button_code(f, b, &code, &field, nullptr) ||
      !button_decoded(f, b, &d, nullptr) ||
      !code_of(d.protocol, d.scancode, repeats, &out->code))
    return false;
  // A file's protocol may have a carrier of its own (Pioneer's).
  out->carrier = protocol_carrier(d.protocol);
  // Only the frequency is replaced; the duty cycle stays the protocol's.
  if (code.carrier_hz != 0) out->carrier.hz = code.carrier_hz;
  return true;
}

namespace {

// Every button named o.button, checked before any is sent. 0, or 1 after a
// message.
int check_buttons(const RemoteFile &f, const char *name, uint32_t repeats,
                  const Sender &s, const CliIo *io) {
  size_t count = 0;
  for (size_t i = remote_find(f, name, 0); i < f.count;
       i = remote_find(f, name, i + 1)) {
    const Button &b = f.buttons[i];
    ++count;
    // A carrier given with --carrier replaces the button's, so the button's own is checked only
    // without one.
    if (b.raw && s.given.hz == 0 && !carrier_in_range(b.frequency)) {
      button_where(f, b, "name", io->err);
      fmt_fprintf(io->err,
                  "its carrier of %u Hz is outside the transmitter's 30000 to "
                  "60000 Hz (--carrier HZ sends it at another); nothing sent\n",
                  b.frequency);
      return 1;
    }
    // A trial conversion: its result is dropped, and send_button makes it again.
    ButtonSend send;
    if (button_send_of(f, b, repeats, &send)) continue;
    // The field at fault names the line.
    NamedCode code;
    const char *field;
    button_code(f, b, &code, &field, nullptr);
    button_where(f, b, field, io->err);
    ir::Decoded d;
    // A failing button_decoded writes its reason to io->err itself. If it succeeds, the code was
    // decoded but could not be encoded. Either way the line is ended below.
    if (button_decoded(f, b, &d, io->err))
      fmt_fprintf(io->err, "the code does not fit %s",
                  ir::protocol_name(d.protocol));
    fputs("; nothing sent\n", io->err);
    return 1;
  }
  if (count > 0) return 0;
  fmt_fprintf(io->err,
              "vorit-ir: %s: no button named '%s' (vorit-ir buttons %s lists "
              "them)\n",
              f.path, name, f.path);
  return 1;
}

// The carrier is set for each button, since buttons of the same name can differ in it.
bool send_button(const RemoteFile &f, const Button &b, uint32_t repeats,
                 Sender *s, const CliIo *io) {
  char what[320];
  fmt_snprintf(what, sizeof what, "%s: button '%s'", f.path, button_name(f, b));
  ButtonSend send;
  if (!button_send_of(f, b, repeats, &send) ||
      !sender_carrier(io, s, send.carrier, what))
    return false;
  return send.raw ? send_recorded(recorded_of(send.us, send.count, 0), repeats,
                                  s->fd, io)
                  : send_code(send.code, s->fd, io);
}

}  // namespace

int send_remote(const Options &o, const CliIo *io) {
  if (o.file_count > 0)
    return usage_error(io, "a file and --remote exclude each other",
                       o.files[0]);
  if (o.remote_count > 1)
    return usage_error(io, "send takes one --remote file", o.remotes[1]);
  if (o.button == nullptr)
    return usage_error(io, "--remote needs --button NAME", nullptr);
  uint32_t repeats;
  Sender sender;
  int usage = code_options(o, io, &repeats, &sender);
  if (usage != 0) return usage;
  const char *path = o.remotes[0];
  int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    report_errno(io, path, errno, nullptr);
    return 1;
  }
  RemoteFile f = {};
  bool loaded = remote_load(&f, &g_reader.lines, in, path, io->err);
  // The file is in memory by now or has failed to load, so the descriptor is closed before either
  // way on.
  close(in);
  if (!loaded) return 1;
  int status = check_buttons(f, o.button, repeats, sender, io);
  // The transmitter is opened only after all the buttons have passed, so a bad one stops the
  // command before anything is sent.
  if (status == 0 && !sender_open(io, &sender)) status = 1;
  size_t sent = 0;
  // Names may occur more than once: each match is sent in file order, until one fails.
  for (size_t i = remote_find(f, o.button, 0); status == 0 && i < f.count;
       i = remote_find(f, o.button, i + 1)) {
    // The pause falls between buttons, not before the first.
    if (sent++ > 0) io->dev->sleep_us(kButtonGapUs);
    if (!send_button(f, f.buttons[i], repeats, &sender, io)) status = 1;
  }
  // Reached also when the check or the opening failed, so sender_close gets a sender that may not
  // be open.
  sender_close(io, &sender);
  train_free(&g_state.send);
  remote_free(&f);
  return status;
}

namespace {

// The code of --pronto: the argument, or FILE's text after '@', NUL-ended
// in text (its memory, when read). Null after a message.
const char *pronto_text(const char *arg, Growable *text, const CliIo *io) {
  // The result is then the argument itself; otherwise it lies in `text`, which must be kept until
  // the code is parsed.
  if (arg[0] != '@') return arg;
  const char *path = arg + 1;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    report_errno(io, path, errno, nullptr);
    return nullptr;
  }
  size_t used = 0;
  ssize_t n = 1;
  while (n > 0 && growable_reserve(text, used + 4096 + 1, kMaxProntoText + 1)) {
    char *buf = static_cast<char *>(text->data);
    // One byte is held back for the NUL added after the loop.
    n = read(fd, buf + used, text->size - 1 - used);
    if (n < 0 && errno == EINTR) n = 1;
    if (n > 0) used += static_cast<size_t>(n);
  }
  // close() may change errno, so the read's error is kept first.
  int e = errno;
  close(fd);
  if (n < 0) {
    report_errno(io, path, e, nullptr);
    return nullptr;
  }
  // A positive n means the loop stopped because the buffer could not grow, before the end of the
  // file was seen.
  if (n > 0) {
    fmt_fprintf(io->err, "vorit-ir: %s: longer than a Pronto code can be\n",
                path);
    return nullptr;
  }
  char *buf = static_cast<char *>(text->data);
  buf[used] = '\0';
  // A NUL within the text would hide what follows it from the parser.
  if (strlen(buf) != used) {
    fmt_fprintf(io->err, "vorit-ir: %s: a NUL byte (not a text file?)\n", path);
    return nullptr;
  }
  return buf;
}

int send_parsed_pronto(const Pronto &p, const uint32_t *us, uint32_t repeats,
                       Sender *s, const char *what, const CliIo *io) {
  Code c = {};
  ir::Protocol protocol = {};
  // A predefined code is encoded before the transmitter is opened. Its repeats go into `c` here,
  // while the other forms hand theirs to send_recorded.
  if (p.form == ProntoForm::kPredefined &&
      (!ir::protocol_from_name(p.code.protocol, &protocol) ||
       !code_of(protocol, p.code.scancode, repeats, &c))) {
    fmt_fprintf(io->err, "vorit-ir: %s: %s 0x%x is no code vorit-ir sends\n",
                what, p.code.protocol, p.code.scancode);
    return 1;
  }
  // The transmitter always modulates: such a code needs a carrier named.
  if (p.form == ProntoForm::kUnmodulated && s->given.hz == 0) {
    fmt_fprintf(io->err,
                "vorit-ir: %s: an unmodulated code (0100): the transmitter "
                "always sends on a carrier, which --carrier HZ names\n",
                what);
    return 1;
  }
  // The code's own frequency comes first; a predefined code without one takes its protocol's
  // carrier.
  Carrier own = {p.carrier_hz, 0};
  if (p.form == ProntoForm::kPredefined && own.hz == 0)
    own = protocol_carrier(protocol);
  if (!sender_open(io, s) || !sender_carrier(io, s, own, what)) {
    sender_close(io, s);
    return 1;
  }
  bool ok;
  if (p.form == ProntoForm::kPredefined) {
    ok = send_code(c, s->fd, io);
  } else {
    // `us` holds the first sequence's p.once durations, then the p.repeat ones of the repeat.
    ok = send_recorded(recorded_of(us, p.once, p.repeat), repeats, s->fd, io);
  }
  sender_close(io, s);
  train_free(&g_state.send);
  return ok ? 0 : 1;
}

}  // namespace

int send_pronto(const Options &o, const CliIo *io) {
  if (o.file_count > 0)
    return usage_error(io, "a file and --pronto exclude each other",
                       o.files[0]);
  uint32_t repeats;
  Sender sender;
  int usage = code_options(o, io, &repeats, &sender);
  if (usage != 0) return usage;
  // Both start zeroed, so they can be freed at the end whichever branch ran.
  Growable text = {}, durations = {};
  const char *code = pronto_text(o.pronto, &text, io);
  int status = 1;
  if (code != nullptr &&
      growable_reserve(&durations, kMaxProntoDurations * sizeof(uint32_t),
                       kMaxProntoDurations * sizeof(uint32_t))) {
    uint32_t *us = static_cast<uint32_t *>(durations.data);
    Pronto p;
    const char *why = pronto_parse(code, &p, us);
    // A bad code in a file is reported under its path with status 1; one typed as the argument is
    // a usage error.
    bool from_file = o.pronto[0] == '@';
    if (why == nullptr) {
      status = send_parsed_pronto(p, us, repeats, &sender,
                                  from_file ? o.pronto + 1 : "--pronto", io);
    } else if (from_file) {
      fmt_fprintf(io->err, "vorit-ir: %s: not a Pronto code: %s\n",
                  o.pronto + 1, why);
    } else {
      char what[160];
      fmt_snprintf(what, sizeof what, "not a Pronto code: %s:", why);
      status = usage_error(io, what, o.pronto);
    }
  } else if (code != nullptr) {
    // A null code has had its message from pronto_text, so only the failed reservation is reported
    // here.
    fputs("vorit-ir: out of memory\n", io->err);
  }
  growable_free(&text);
  growable_free(&durations);
  return status;
}

}  // namespace vir
