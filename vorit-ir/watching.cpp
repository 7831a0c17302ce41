// SPDX-License-Identifier: GPL-2.0-only
// watch: what the receiver hears, decoded, and the command the map gives
// each press, with the signals that end it and reload the map.
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

#include "format.h"
#include "receiving.h"
#include "socket_lines.h"

namespace vir {

namespace {

// What the signal handlers saw, for the loop to act on.
volatile sig_atomic_t g_end_signal;
volatile sig_atomic_t g_reload;

void on_end_signal(int sig) { g_end_signal = sig; }
void on_reload(int) { g_reload = 1; }
// SIGCHLD only wakes the wait; the loop reaps.
void on_child(int) {}

// Forgets the reaped command i.
void forget_child(Watching *w, int i) {
  w->children[i] = w->children[--w->running];
}

void reap_children(Watching *w) {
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
void end_children(Watching *w) {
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
bool load_map(Watching *w, Keymap *m, const CliIo *io) {
  const char *name;
  int fd = open_input(w->map_path, io, &name);
  if (fd < 0) return false;
  bool loaded = keymap_load(m, &g_reader.lines, fd, name, io->err);
  close_input(fd, io);
  return loaded;
}

const CliIo *g_watch_io;

void reload_map(Watching *w) {
  const CliIo *io = g_watch_io;
  if (strcmp(w->map_path, "-") == 0) {
    fputs("vorit-ir: stdin: a map from standard input cannot be reloaded\n",
          io->err);
    return;
  }
  if (!load_map(w, &w->next, io)) {
    fmt_fprintf(io->err,
                "vorit-ir: %s: not reloaded; the map before it stays\n",
                w->map_path);
    return;
  }
  keymap_free(&w->map);
  w->map = w->next;
  w->next = Keymap{};
  fmt_fprintf(io->err, "vorit-ir: %s: reloaded (%u lines)\n", w->map_path,
              static_cast<unsigned>(w->map.count));
}

int watch_woken(void *ctx) {
  auto *w = static_cast<Watching *>(ctx);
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
  auto *w = static_cast<Watching *>(ctx);
  if (frame.repeat) return;
  const MapEntry *e = keymap_find(&w->map, frame.protocol, frame.scancode);
  if (e == nullptr) return;
  reap_children(w);
  if (w->running == kMaxChildren) {
    fmt_fprintf(w->err,
                "vorit-ir: %s 0x%x: %d commands still running; this press runs "
                "nothing\n",
                ir::protocol_name(frame.protocol),
                static_cast<unsigned>(frame.scancode), kMaxChildren);
    return;
  }
  pid_t pid = keymap_run(&w->map, e, w->err);
  if (pid > 0) w->children[w->running++] = pid;
}

void put_watched(void *ctx, ir::Interval iv) {
  auto *w = static_cast<Watching *>(ctx);
  ir::Decoded frame;
  if (ir::decoder_feed(w->dec.decoder, iv.pulse, iv.us, &frame))
    frames_done(&w->dec, &frame, run_mapped, w);
}

void idle_watched(void *ctx) {
  auto *w = static_cast<Watching *>(ctx);
  ir::Decoded frame;
  if (ir::decoder_flush(w->dec.decoder, &frame))
    frames_done(&w->dec, &frame, run_mapped, w);
}

const int kWatchSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGCHLD};

}  // namespace

int cmd_watch(const Options &o, const CliIo *io) {
  if (o.file_count != 1)
    return usage_error(io, "watch takes one map file", nullptr);
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout in milliseconds:", o.timeout);
  Watching *w = &g_state.watch;
  *w = Watching{};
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
  void (*const handlers[])(int) = {on_end_signal, on_end_signal, on_reload,
                                   on_child};
  TakenSignals taken;
  take_signals(&taken, kWatchSignals, handlers, 0);

  Sink s = {put_watched, idle_watched, watch_woken, w, &taken.waiting};
  int status = o.socket != nullptr
                   ? watch_socket(io, o.socket, timeout_ms, s, run_mapped)
                   : receive_loop(io, timeout_ms, &s);

  give_back_signals(&taken);
  keymap_free(&w->map);
  return status;
}

}  // namespace vir
