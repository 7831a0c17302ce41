// SPDX-License-Identifier: GPL-2.0-only
// receive, decode and watch: samples from the receiver or intervals from a
// recording, printed as text or decoded, and watch's commands.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include "cli.h"
#include "vorit_ir.h"

namespace vir {

command_state g_state;
recording_reader g_reader;

namespace {

// The receiver holds the long space after a frame back until the next
// pulse: a frame that waits for that silence is complete once no sample has
// come for this long.
constexpr int kIdleMs = 100;

// Samples come one edge at a time. Read in batches this far apart, a frame
// costs a few wake-ups and reads rather than one per edge; the receiver
// holds 256 samples, more than 50 ms of the densest frame.
constexpr uint32_t kBatchUs = 10000;

// What the receive loop does with each interval, once the receiver has
// been quiet for kIdleMs after an interval, and after every wake-up (null:
// nothing; else a status >= 0 ends the loop with it).
struct sink {
  void (*put)(void *ctx, interval iv);
  void (*idle)(void *ctx);
  int (*woken)(void *ctx);
  void *ctx;
  const sigset_t *wait_mask;  // the signal mask while waiting, or null
};

int device_error(const cli_io *io, const char *what, unsigned value) {
  fprintf(io->err, "vorit-ir: %s: ", VORIT_RECEIVER_PATH);
  fprintf(io->err, what, value);
  fputc('\n', io->err);
  return 1;
}

// Hands the samples of one read to the sink. 0, or 1 after a message.
int put_samples(const cli_io *io, const uint32_t *words, ssize_t bytes,
                const sink *s) {
  if (bytes % VORIT_SAMPLE_BYTES != 0) {
    return device_error(
        io, "a read returned %u bytes, not whole sample words (a device fault)",
        static_cast<unsigned>(bytes));
  }
  for (ssize_t i = 0; i < bytes / VORIT_SAMPLE_BYTES; ++i) {
    interval iv;
    if (!interval_from_sample(words[i], &iv)) {
      return device_error(
          io, "sample word 0x%08x sets bits 25-31 (a device fault)", words[i]);
    }
    s->put(s->ctx, iv);
  }
  return 0;
}

// Feeds every sample of the receiver to the sink until the receiver has
// been silent for timeout_ms (-1: no end). 0, or 1 after a message, or
// what s->woken ended it with.
int receive_loop(const cli_io *io, int timeout_ms, const sink *s) {
  const dev_ops *dev = io->dev;
  int fd = open_device(io, VORIT_RECEIVER_PATH, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return 1;
  int status = -1;
  int quiet_ms = 0;         // since the last sample
  bool since_idle = false;  // samples came since the last idle call
  while (status < 0) {
    int wait_ms = since_idle ? kIdleMs - quiet_ms : -1;
    if (timeout_ms >= 0 && (wait_ms < 0 || timeout_ms - quiet_ms < wait_ms))
      wait_ms = timeout_ms - quiet_ms;
    if (wait_ms < -1) wait_ms = 0;
    int ready = dev->poll(fd, POLLIN, wait_ms, s->wait_mask);
    if (ready < 0 && errno != EINTR) {
      report_errno(io, VORIT_RECEIVER_PATH, errno, nullptr);
      status = 1;
    } else if (ready == 0) {
      quiet_ms += wait_ms;
    } else if (ready > 0) {
      uint32_t words[64];
      ssize_t n = dev->read(fd, words, sizeof words);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        report_errno(io, VORIT_RECEIVER_PATH, errno, nullptr);
        status = 1;
      } else if (n > 0) {
        if (put_samples(io, words, n, s) != 0) status = 1;
        since_idle = true;
        quiet_ms = 0;
        fflush(io->out);
        if (n < static_cast<ssize_t>(sizeof words)) dev->sleep_us(kBatchUs);
      } else {
        // Ready, yet nothing to read (an end of file, or a sample another
        // reader took): the wait is spent sleeping, not spinning.
        dev->sleep_us(kBatchUs);
        quiet_ms += kBatchUs / 1000;
      }
    }
    if (status < 0 && s->woken != nullptr) status = s->woken(s->ctx);
    if (status < 0 && timeout_ms >= 0 && quiet_ms >= timeout_ms) status = 0;
    // The end, too, completes a frame that waits for its silence.
    if (since_idle && (quiet_ms >= kIdleMs || status >= 0)) {
      s->idle(s->ctx);
      since_idle = false;
      fflush(io->out);
    }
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

void decoding_init(decoding *d, FILE *out) {
  d->decoder = ir::decoder_init(&d->storage);
  d->out = out;
}

// Every frame the decoder completed, the first already in *frame, printed
// and handed to on_frame.
void frames_done(decoding *d, bool completed, ir::Decoded *frame,
                 void (*on_frame)(void *ctx, const ir::Decoded &frame),
                 void *ctx) {
  for (; completed; completed = ir::decoder_next(d->decoder, frame)) {
    print_decoded(d->out, *frame);
    if (on_frame != nullptr) on_frame(ctx, *frame);
  }
}

// A timeout, too, goes to the decoder: it ends the frame in progress.
void put_decoded(void *ctx, interval iv) {
  auto *d = static_cast<decoding *>(ctx);
  ir::Decoded frame;
  frames_done(d, ir::decoder_feed(d->decoder, iv.pulse, iv.us, &frame), &frame,
              nullptr, nullptr);
}

// The end of the input or a quiet receiver: a frame that waits for the
// silence after it is complete.
void idle_decoded(void *ctx) {
  auto *d = static_cast<decoding *>(ctx);
  ir::Decoded frame;
  frames_done(d, ir::decoder_flush(d->decoder, &frame), &frame, nullptr,
              nullptr);
}

}  // namespace

int cmd_receive(const options &o, const cli_io *io) {
  if (o.file_count > 0)
    return usage_error(io, "receive takes no file", o.files[0]);
  if (o.decode && o.raw)
    return usage_error(io, "--decode and --raw exclude each other", nullptr);
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout in milliseconds:", o.timeout);
  line_buffer_pipe(io->out);
  if (o.decode) {
    decoding_init(&g_state.dec, io->out);
    sink s = {put_decoded, idle_decoded, nullptr, &g_state.dec, nullptr};
    return receive_loop(io, timeout_ms, &s);
  }
  recording_writer w;
  writer_init(&w, io->out, o.raw);
  sink s = {put_text, idle_text, nullptr, &w, nullptr};
  int status = receive_loop(io, timeout_ms, &s);
  writer_finish(&w);
  return status;
}

int cmd_decode(const options &o, const cli_io *io) {
  const char *name;
  int status;
  int fd = open_only_input(o, "decode", io, &name, &status);
  if (fd < 0) return status;
  decoding_init(&g_state.dec, io->out);
  reader_init(&g_reader, fd, name, io->err);
  interval iv;
  int got;
  while ((got = reader_next(&g_reader, &iv)) == 1)
    put_decoded(&g_state.dec, iv);
  idle_decoded(&g_state.dec);
  close_input(fd, io);
  return got < 0 ? 1 : 0;
}

// ---- Watching ----

namespace {

// What the signal handlers saw, for the loop to act on.
volatile sig_atomic_t g_end_signal;
volatile sig_atomic_t g_reload;

void on_end_signal(int sig) { g_end_signal = sig; }
void on_reload(int) { g_reload = 1; }
// SIGCHLD only wakes the wait; the loop reaps.
void on_child(int) {}

// Forgets the reaped command i.
void forget_child(watching *w, int i) {
  w->children[i] = w->children[--w->running];
}

void reap_children(watching *w) {
  for (int i = 0; i < w->running;) {
    if (waitpid(w->children[i], nullptr, WNOHANG) == w->children[i]) {
      forget_child(w, i);
    } else {
      ++i;
    }
  }
}

void sleep_ms(long ms) {
  timespec t = {0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

// SIGTERM to every command still running, SIGKILL to those that outlast a
// second, and each one reaped.
void end_children(watching *w) {
  for (int i = 0; i < w->running; ++i) kill(w->children[i], SIGTERM);
  for (int tries = 0; w->running > 0 && tries < 100; ++tries) {
    reap_children(w);
    if (w->running > 0) sleep_ms(10);
  }
  for (int i = 0; i < w->running; ++i) {
    kill(w->children[i], SIGKILL);
    waitpid(w->children[i], nullptr, 0);
  }
  w->running = 0;
}

// Loads the map file into *m; false after a message.
bool load_map(watching *w, keymap *m, const cli_io *io) {
  const char *name;
  int fd = open_input(w->map_path, io, &name);
  if (fd < 0) return false;
  bool loaded = keymap_load(m, &g_reader.lines, fd, name, io->err);
  close_input(fd, io);
  return loaded;
}

const cli_io *g_watch_io;

void reload_map(watching *w) {
  const cli_io *io = g_watch_io;
  if (strcmp(w->map_path, "-") == 0) {
    fputs("vorit-ir: stdin: a map from standard input cannot be reloaded\n",
          io->err);
    return;
  }
  if (!load_map(w, &w->next, io)) {
    fprintf(io->err, "vorit-ir: %s: not reloaded; the map before it stays\n",
            w->map_path);
    return;
  }
  keymap_free(&w->map);
  w->map = w->next;
  w->next = keymap{};
  fprintf(io->err, "vorit-ir: %s: reloaded (%u lines)\n", w->map_path,
          static_cast<unsigned>(w->map.count));
}

int watch_woken(void *ctx) {
  auto *w = static_cast<watching *>(ctx);
  reap_children(w);
  if (g_end_signal != 0) {
    end_children(w);
    return 128 + g_end_signal;
  }
  if (g_reload != 0) {
    g_reload = 0;
    reload_map(w);
  }
  return -1;
}

void run_mapped(void *ctx, const ir::Decoded &frame) {
  auto *w = static_cast<watching *>(ctx);
  if (frame.repeat) return;
  const map_entry *e = keymap_find(&w->map, frame.protocol, frame.scancode);
  if (e == nullptr) return;
  reap_children(w);
  if (w->running == kMaxChildren) {
    fprintf(w->err,
            "vorit-ir: %s 0x%x: %d commands still running; this press runs "
            "nothing\n",
            ir::protocol_name(frame.protocol),
            static_cast<unsigned>(frame.scancode), kMaxChildren);
    return;
  }
  pid_t pid = keymap_run(&w->map, e, w->err);
  if (pid > 0) w->children[w->running++] = pid;
}

void put_watched(void *ctx, interval iv) {
  auto *w = static_cast<watching *>(ctx);
  ir::Decoded frame;
  frames_done(&w->dec,
              ir::decoder_feed(w->dec.decoder, iv.pulse, iv.us, &frame), &frame,
              run_mapped, w);
}

void idle_watched(void *ctx) {
  auto *w = static_cast<watching *>(ctx);
  ir::Decoded frame;
  frames_done(&w->dec, ir::decoder_flush(w->dec.decoder, &frame), &frame,
              run_mapped, w);
}

const int kWatchSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGCHLD};

}  // namespace

int cmd_watch(const options &o, const cli_io *io) {
  if (o.file_count != 1)
    return usage_error(io, "watch takes one map file", nullptr);
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout in milliseconds:", o.timeout);
  watching *w = &g_state.watch;
  *w = watching{};
  w->map_path = o.files[0];
  w->err = io->err;
  g_watch_io = io;
  if (!load_map(w, &w->map, io)) return 1;
  line_buffer_pipe(io->out);
  decoding_init(&w->dec, io->out);

  // The signals arrive only while the loop waits, so that it acts on each
  // at once and none in the middle of a frame's work.
  g_end_signal = 0;
  g_reload = 0;
  void (*handlers[])(int) = {on_end_signal, on_end_signal, on_reload, on_child};
  struct sigaction old[4];
  sigset_t blocked, outside;
  sigemptyset(&blocked);
  for (int i = 0; i < 4; ++i) {
    struct sigaction sa = {};
    sa.sa_handler = handlers[i];
    sigemptyset(&sa.sa_mask);
    sigaction(kWatchSignals[i], &sa, &old[i]);
    sigaddset(&blocked, kWatchSignals[i]);
  }
  sigprocmask(SIG_BLOCK, &blocked, &outside);
  sigset_t waiting = outside;
  for (int sig : kWatchSignals) sigdelset(&waiting, sig);

  sink s = {put_watched, idle_watched, watch_woken, w, &waiting};
  int status = receive_loop(io, timeout_ms, &s);

  sigprocmask(SIG_SETMASK, &outside, nullptr);
  for (int i = 0; i < 4; ++i) sigaction(kWatchSignals[i], &old[i], nullptr);
  keymap_free(&w->map);
  return status;
}

}  // namespace vir
