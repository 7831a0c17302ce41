// SPDX-License-Identifier: GPL-2.0-only
// receive and decode: samples from the receiver or intervals from a
// recording, printed as text or decoded; and the receive loop watch shares.
#include "receiving.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>

#include "format.h"
#include "hot.h"
#include "socket_lines.h"
#include "vorit_ir.h"

namespace vir {

namespace {

// The receiver holds the long space after a frame back until the next
// pulse: a frame that waits for that silence is complete once no sample has
// come for this long.
constexpr int kIdleMs = 100;

// Samples come one edge at a time. Read in batches this far apart, a frame
// costs a few wake-ups and reads rather than one per edge; the receiver
// holds 256 samples, more than 50 ms of the densest frame.
constexpr uint32_t kBatchUs = 10000;

int device_error(const CliIo *io, const char *what, unsigned value) {
  fmt_fprintf(io->err, "vorit-ir: %s: ", VORIT_RECEIVER_PATH);
  fmt_fprintf(io->err, what, value);
  fputc('\n', io->err);
  return 1;
}

// Hands the samples of one read to the sink. 0, or 1 after a message.
int put_samples(const CliIo *io, const uint32_t *words, ssize_t bytes,
                const Sink *s) {
  if (bytes % VORIT_SAMPLE_BYTES != 0) {
    return device_error(
        io, "a read returned %u bytes, not whole sample words (a device fault)",
        static_cast<unsigned>(bytes));
  }
  for (ssize_t i = 0; i < bytes / VORIT_SAMPLE_BYTES; ++i) {
    ir::Interval iv;
    if (!interval_from_sample(words[i], &iv)) {
      return device_error(
          io, "sample word 0x%08x sets bits 25-31 (a device fault)", words[i]);
    }
    s->put(s->ctx, iv);
  }
  return 0;
}

void put_text(void *ctx, ir::Interval iv) {
  writer_put(static_cast<RecordingWriter *>(ctx), iv);
}
void idle_text(void *ctx) {
  writer_finish(static_cast<RecordingWriter *>(ctx));
}

// A timeout, too, goes to the decoder: it ends the frame in progress.
VORIT_IR_HOT void put_decoded(void *ctx, ir::Interval iv) {
  auto *d = static_cast<Decoding *>(ctx);
  ir::Decoded frame;
  if (ir::decoder_feed(d->decoder, iv.pulse, iv.us, &frame))
    frames_done(d, &frame, nullptr, nullptr);
}

// The end of the input or a quiet receiver: a frame that waits for the
// silence after it is complete.
void idle_decoded(void *ctx) {
  auto *d = static_cast<Decoding *>(ctx);
  ir::Decoded frame;
  if (ir::decoder_flush(d->decoder, &frame))
    frames_done(d, &frame, nullptr, nullptr);
}

// " = NAME" for each button that has the code, each name once.
void print_names(FILE *out, const Remotes &r, const ir::Decoded &d) {
  for (size_t i = remotes_match(r, d, 0); i < r.count;
       i = remotes_match(r, d, i + 1)) {
    const char *name = code_name(r, r.codes[i]);
    size_t j = remotes_match(r, d, 0);
    while (j < i && strcmp(code_name(r, r.codes[j]), name) != 0)
      j = remotes_match(r, d, j + 1);
    if (j == i) fmt_fprintf(out, " = %s", name);
  }
}

// Presses written as remote-file buttons or Pronto codes.
void put_press(Converting *c, const Press &p) {
  if (c->pronto) {
    press_write_pronto(c->out, p);
    return;
  }
  char name[24];
  fmt_snprintf(name, sizeof name, "button_%u", ++c->written);
  press_write_button(c->out, name, p);
}
void put_converted(void *ctx, ir::Interval iv) {
  auto *c = static_cast<Converting *>(ctx);
  Press p;
  if (presses_put(&c->presses, iv, &p)) put_press(c, p);
}
void idle_converted(void *ctx) {
  auto *c = static_cast<Converting *>(ctx);
  Press p;
  if (presses_end(&c->presses, &p)) put_press(c, p);
}

// --format's form: 0 with *pronto, or 2 after a usage message.
int parse_format(const char *format, bool *pronto, const CliIo *io) {
  *pronto = format != nullptr && strcmp(format, "pronto") == 0;
  if (*pronto || strcmp(format, "ir") == 0) return 0;
  return usage_error(io, "--format is ir or pronto, not", format);
}

Converting *converting_init(bool pronto, FILE *out) {
  Converting *c = &g_state.convert;
  presses_init(&c->presses);
  c->out = out;
  c->pronto = pronto;
  c->written = 0;
  if (!pronto) remote_write_header(out);
  return c;
}

// The --remote files; 0, or 1 after a message.
int load_names(const Options &o, const CliIo *io, Remotes *r) {
  *r = Remotes{};
  for (int i = 0; i < o.remote_count; ++i) {
    if (!remotes_add(r, &g_reader.lines, o.remotes[i], io->err)) {
      remotes_free(r);
      return 1;
    }
  }
  return 0;
}

// The decoding of receive --decode and decode: with the --remote files'
// names, if any. 0, or 1 after a message.
int decoding_start(const Options &o, const CliIo *io, Decoding **out) {
  Naming *n = &g_state.naming;
  decoding_init(&n->dec, io->out);
  *out = &n->dec;
  if (o.remote_count == 0) return 0;
  if (load_names(o, io, &n->remotes) != 0) return 1;
  n->dec.names = &n->remotes;
  return 0;
}

}  // namespace

bool interval_from_sample(uint32_t word, ir::Interval *out) {
  *out = {(word & VORIT_SAMPLE_PULSE_FLAG) != 0,
          word & VORIT_SAMPLE_DURATION_MASK};
  return (word & ~(VORIT_SAMPLE_PULSE_FLAG | VORIT_SAMPLE_DURATION_MASK)) == 0;
}

void print_decoded(FILE *out, const ir::Decoded &d, const Remotes *names) {
  fmt_fprintf(out, "%s 0x%x%s%s", ir::protocol_name(d.protocol),
              static_cast<unsigned>(d.scancode), d.toggle ? " toggle" : "",
              d.repeat ? " repeat" : "");
  if (names != nullptr) print_names(out, *names, d);
  fputc('\n', out);
}

int receive_loop(const CliIo *io, int timeout_ms, const Sink *s) {
  int fd = open_device(io, VORIT_RECEIVER_PATH, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return 1;
  int status = receive_from(io, fd, timeout_ms, s);
  io->dev->close(fd);
  return status;
}

int receive_from(const CliIo *io, int fd, int timeout_ms, const Sink *s) {
  const DevOps *dev = io->dev;
  int status = -1;
  // Both waits count from the last sample on the clock, so that neither a
  // signal that breaks a wait nor the time a frame's work takes starts them
  // again.
  int64_t last_ms = dev->monotonic_ms();
  bool since_idle = false;  // samples came since the last idle call
  while (status < 0) {
    int64_t quiet_ms = dev->monotonic_ms() - last_ms;
    int64_t wait_ms = since_idle ? kIdleMs - quiet_ms : -1;
    if (timeout_ms >= 0 && (wait_ms < 0 || timeout_ms - quiet_ms < wait_ms))
      wait_ms = timeout_ms - quiet_ms;
    if (wait_ms < -1) wait_ms = 0;
    int ready = dev->poll(fd, POLLIN, static_cast<int>(wait_ms), s->wait_mask);
    if (ready < 0 && errno != EINTR) {
      report_errno(io, VORIT_RECEIVER_PATH, errno, nullptr);
      status = 1;
    } else if (ready > 0) {
      uint32_t words[64];
      ssize_t n = dev->read(fd, words, sizeof words);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        report_errno(io, VORIT_RECEIVER_PATH, errno, nullptr);
        status = 1;
      } else if (n > 0) {
        last_ms = dev->monotonic_ms();
        if (put_samples(io, words, n, s) != 0) status = 1;
        since_idle = true;
        fflush(io->out);
        if (n < static_cast<ssize_t>(sizeof words)) dev->sleep_us(kBatchUs);
      } else {
        // Ready, yet nothing to read (an end of file, or a sample another
        // reader took): the wait is spent sleeping, not spinning.
        dev->sleep_us(kBatchUs);
      }
    }
    if (status < 0 && s->woken != nullptr) status = s->woken(s->ctx);
    quiet_ms = dev->monotonic_ms() - last_ms;
    if (status < 0 && timeout_ms >= 0 && quiet_ms >= timeout_ms) status = 0;
    // The end, too, completes a frame that waits for its silence.
    if (since_idle && (quiet_ms >= kIdleMs || status >= 0)) {
      s->idle(s->ctx);
      since_idle = false;
      fflush(io->out);
    }
  }
  return status;
}

void decoding_init(Decoding *d, FILE *out) {
  d->decoder = ir::decoder_init(&d->storage);
  d->out = out;
  d->names = nullptr;
}

void frames_done(Decoding *d, ir::Decoded *frame,
                 void (*on_frame)(void *ctx, const ir::Decoded &frame),
                 void *ctx) {
  do {
    if (d->out != nullptr) print_decoded(d->out, *frame, d->names);
    if (on_frame != nullptr) on_frame(ctx, *frame);
  } while (ir::decoder_next(d->decoder, frame));
}

int cmd_receive(const Options &o, const CliIo *io) {
  if (o.file_count > 0)
    return usage_error(io, "receive takes no file", o.files[0]);
  if (o.decode && o.raw)
    return usage_error(io, "--decode and --raw exclude each other", nullptr);
  if (o.format != nullptr && (o.decode || o.raw))
    return usage_error(io, "--format excludes --decode and --raw", nullptr);
  if (o.remote_count > 0 && !o.decode)
    return usage_error(io, "--remote names decoded frames: it needs --decode",
                       nullptr);
  bool pronto = false;
  if (o.format != nullptr && parse_format(o.format, &pronto, io) != 0) return 2;
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout in milliseconds:", o.timeout);
  line_buffer_pipe(io->out);
  // serve names the presses by its own remote files.
  if (o.socket != nullptr && (o.remote_count > 0 || o.format != nullptr))
    return usage_error(io, "--socket excludes --remote and --format", nullptr);
  if (o.socket != nullptr && o.decode)
    return receive_socket(io, o.socket, timeout_ms);
  if (o.decode) {
    Decoding *d;
    if (decoding_start(o, io, &d) != 0) return 1;
    Sink s = {put_decoded, idle_decoded, nullptr, d, nullptr};
    int status = receive_loop(io, timeout_ms, &s);
    if (d->names != nullptr) remotes_free(&g_state.naming.remotes);
    return status;
  }
  if (o.format != nullptr) {
    Converting *c = converting_init(pronto, io->out);
    Sink s = {put_converted, idle_converted, nullptr, c, nullptr};
    return receive_loop(io, timeout_ms, &s);
  }
  RecordingWriter w;
  writer_init(&w, io->out, o.raw);
  Sink s = {put_text, idle_text, nullptr, &w, nullptr};
  int status = o.socket != nullptr ? socket_frames(io, o.socket, timeout_ms, &s)
                                   : receive_loop(io, timeout_ms, &s);
  writer_finish(&w);
  return status;
}

int cmd_decode(const Options &o, const CliIo *io) {
  if (o.remote_count > 0 && o.format != nullptr)
    return usage_error(io, "--remote and --format exclude each other", nullptr);
  bool pronto = false;
  if (o.format != nullptr && parse_format(o.format, &pronto, io) != 0) return 2;
  const char *name;
  int status;
  int fd = open_only_input(o, "decode", io, &name, &status);
  if (fd < 0) return status;
  Converting *c = nullptr;
  Decoding *d = nullptr;
  if (o.format != nullptr) {
    c = converting_init(pronto, io->out);
  } else if (decoding_start(o, io, &d) != 0) {
    close_input(fd, io);
    return 1;
  }
  reader_init(&g_reader, fd, name, io->err);
  ir::Interval iv;
  int got;
  if (c != nullptr) {
    while ((got = reader_next(&g_reader, &iv)) == 1) put_converted(c, iv);
    idle_converted(c);
  } else {
    while ((got = reader_next(&g_reader, &iv)) == 1) put_decoded(d, iv);
    idle_decoded(d);
    if (d->names != nullptr) remotes_free(&g_state.naming.remotes);
  }
  close_input(fd, io);
  return got < 0 ? 1 : 0;
}

}  // namespace vir
