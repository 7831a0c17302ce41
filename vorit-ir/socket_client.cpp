// SPDX-License-Identifier: GPL-2.0-only
// receive, send and watch with --socket: the same commands as clients of a
// running serve, which holds the devices, so that several run at once.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "format.h"
#include "growable.h"
#include "number.h"
#include "receiving.h"
#include "sending.h"
#include "socket_lines.h"

namespace vir {

bool socket_address(const char *path, sockaddr_un *a, FILE *err) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  size_t len = strlen(path);
  if (len >= sizeof a->sun_path) {
    fmt_fprintf(err, "vorit-ir: %s: a socket's path has at most %u bytes\n",
                path, static_cast<unsigned>(sizeof a->sun_path - 1));
    return false;
  }
  memcpy(a->sun_path, path, len + 1);
  return true;
}

int socket_connect(const char *path, FILE *err) {
  sockaddr_un a;
  if (!socket_address(path, &a, err)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 &&
      connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
    return fd;
  int e = errno;
  if (fd >= 0) close(fd);
  fmt_fprintf(err, "vorit-ir: %s: %s", path, strerror(e));
  if (e == ENOENT || e == ECONNREFUSED) {
    fputs(": is vorit-ir serve running? (vorit-ir serve, or its init script)",
          err);
  } else if (e == EACCES) {
    fputs(": the socket is for root and its group (socket_group)", err);
  }
  fputc('\n', err);
  return -1;
}

void socket_reader_init(SocketReader *r, int fd) {
  r->fd = fd;
  r->start = r->end = 0;
}

int socket_next(SocketReader *r, char **line, int timeout_ms,
                const sigset_t *mask) {
  for (;;) {
    char *nl =
        static_cast<char *>(memchr(r->buf + r->start, '\n', r->end - r->start));
    // A line longer than the buffer is cut at its end.
    if (nl == nullptr && r->start == 0 && r->end == sizeof r->buf - 1)
      nl = r->buf + r->end;
    if (nl != nullptr) {
      *nl = '\0';
      *line = r->buf + r->start;
      r->start = static_cast<size_t>(nl - r->buf) + 1;
      if (r->start > r->end) r->start = r->end;
      return 1;
    }
    memmove(r->buf, r->buf + r->start, r->end - r->start);
    r->end -= r->start;
    r->start = 0;
    pollfd p = {r->fd, POLLIN, 0};
    timespec t = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = ppoll(&p, 1, timeout_ms < 0 ? nullptr : &t, mask);
    if (ready < 0 && errno == EINTR) return -2;
    if (ready < 0) return -1;
    if (ready == 0) {
      errno = 0;
      return -2;
    }
    ssize_t n = read(r->fd, r->buf + r->end, sizeof r->buf - 1 - r->end);
    if (n < 0 && errno == EINTR) return -2;
    if (n < 0) return -1;
    if (n == 0) return 0;
    r->end += static_cast<size_t>(n);
  }
}

bool socket_request(int fd, const char *line, size_t len) {
  for (size_t done = 0; done < len;) {
    ssize_t n = send(fd, line + done, len - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// The connection of the running command, and its memory: taken when it
// connects, so that commands without --socket do not pay for it.
Growable g_conn_memory;
SocketReader *g_conn;

// Connects, with the reader's memory; false after a message.
bool connect_reader(const char *path, FILE *err) {
  if (!growable_reserve(&g_conn_memory, sizeof(SocketReader),
                        sizeof(SocketReader))) {
    fmt_fprintf(err, "vorit-ir: %s: out of memory\n", path);
    return false;
  }
  int fd = socket_connect(path, err);
  if (fd < 0) {
    growable_free(&g_conn_memory);
    return false;
  }
  g_conn = static_cast<SocketReader *>(g_conn_memory.data);
  socket_reader_init(g_conn, fd);
  return true;
}

void disconnect_reader() {
  close(g_conn->fd);
  g_conn = nullptr;
  growable_free(&g_conn_memory);
}

int connection_ended(const char *path, int got, FILE *err) {
  if (got == 0) {
    fmt_fprintf(err, "vorit-ir: %s: serve closed the connection\n", path);
  } else {
    fmt_fprintf(err, "vorit-ir: %s: %s\n", path, strerror(errno));
  }
  return 1;
}

// Sends one request and waits for its final reply, passing event lines
// by. 0 on "ok[ TEXT]", 1 after a message on "error TEXT" or a lost
// connection.
int ask(const char *path, const char *request, size_t len, FILE *err) {
  if (!socket_request(g_conn->fd, request, len))
    return connection_ended(path, -1, err);
  for (;;) {
    char *line;
    int got = socket_next(g_conn, &line, -1, nullptr);
    if (got == -2) continue;
    if (got <= 0) return connection_ended(path, got, err);
    if (strncmp(line, "event ", 6) == 0) continue;
    if (strcmp(line, "ok") == 0 || strncmp(line, "ok ", 3) == 0) return 0;
    fmt_fprintf(err, "vorit-ir: %s: %s\n", path,
                strncmp(line, "error ", 6) == 0 ? line + 6 : line);
    return 1;
  }
}

// ---- receive and watch ----

// What an event line holds, for a command's own printing and work.
struct EventSink {
  bool presses;                           // subscribe presses, else frames
  void (*event)(void *ctx, char *words);  // the words after "event "
  void *ctx;
  int (*woken)(void *ctx);  // as Sink's, with its own context
  void *woken_ctx;
  const sigset_t *wait_mask;
};

// Subscribes and hands every event to the sink until none has come for
// timeout_ms (-1: no end). 0, 1 after a message, or what woken ended it
// with.
int event_loop(const CliIo *io, const char *path, int timeout_ms,
               const EventSink *s) {
  if (!connect_reader(path, io->err)) return 1;
  static const char kPresses[] = "subscribe presses\n";
  static const char kFrames[] = "subscribe frames\n";
  int status = s->presses ? ask(path, kPresses, sizeof kPresses - 1, io->err)
                          : ask(path, kFrames, sizeof kFrames - 1, io->err);
  int64_t last_ms = io->dev->monotonic_ms();
  while (status == 0) {
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      int64_t left = timeout_ms - (io->dev->monotonic_ms() - last_ms);
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    char *line;
    int got = socket_next(g_conn, &line, wait_ms, s->wait_mask);
    if (got == 1 && strncmp(line, "event ", 6) == 0) {
      last_ms = io->dev->monotonic_ms();
      s->event(s->ctx, line + 6);
      fflush(io->out);
    } else if (got == 0 || got == -1) {
      status = connection_ended(path, got, io->err);
      break;
    }
    if (s->woken != nullptr) {
      int woken = s->woken(s->woken_ctx);
      if (woken >= 0) {
        status = woken;
        break;
      }
    }
    if (timeout_ms >= 0 && io->dev->monotonic_ms() - last_ms >= timeout_ms)
      break;
  }
  disconnect_reader();
  return status;
}

// "press PROTOCOL 0xSCANCODE[ toggle][ ...]" or "repeat PROTOCOL
// 0xSCANCODE": false for any other event.
bool press_of(char *words, ir::Decoded *d) {
  char *kind = strtok(words, " ");
  char *protocol = strtok(nullptr, " ");
  char *scancode = strtok(nullptr, " ");
  char *toggle = strtok(nullptr, " ");
  if (kind == nullptr || protocol == nullptr || scancode == nullptr)
    return false;
  d->repeat = strcmp(kind, "repeat") == 0;
  d->toggle = toggle != nullptr && strcmp(toggle, "toggle") == 0;
  return (d->repeat || strcmp(kind, "press") == 0) &&
         ir::protocol_from_name(protocol, &d->protocol) &&
         parse_number(&d->scancode, scancode) == 0;
}

struct PressPrinter {
  FILE *out;
  void (*on_frame)(void *ctx, const ir::Decoded &frame);
  void *ctx;
};

void press_event(void *ctx, char *words) {
  auto *p = static_cast<PressPrinter *>(ctx);
  ir::Decoded d;
  if (!press_of(words, &d)) return;
  print_decoded(p->out, d);
  if (p->on_frame != nullptr) p->on_frame(p->ctx, d);
}

// The silence serve leaves out before a frame that came after the
// receiver had been quiet (100 ms or more): the least it was.
constexpr uint32_t kQuietUs = 100000;
// The last frame ended with its pulse.
bool g_after_pulse;

// "frame +N -N ...": each duration to the sink. A frame that ends with its
// pulse came once the receiver had been quiet for a while: the sink's idle
// then follows, as receive_loop's, and the next frame starts after a
// silence of kQuietUs, so that two pulses do not run into one.
void frame_event(void *ctx, char *words) {
  const auto *s = static_cast<const Sink *>(ctx);
  char *kind = strtok(words, " ");
  if (kind == nullptr || strcmp(kind, "frame") != 0) return;
  if (g_after_pulse) s->put(s->ctx, {false, kQuietUs});
  bool pulse = false;
  for (char *d = strtok(nullptr, " "); d != nullptr; d = strtok(nullptr, " ")) {
    uint32_t us;
    if ((d[0] == '+' || d[0] == '-') && parse_number(&us, d + 1) == 0) {
      pulse = d[0] == '+';
      s->put(s->ctx, {pulse, us});
    }
  }
  if (pulse) s->idle(s->ctx);
  g_after_pulse = pulse;
}

PressPrinter g_printer;

// ---- send ----

// A request line being built.
struct Request {
  char text[kMaxRequest];
  size_t len;
};

bool add_word(Request *r, const char *word) {
  size_t n = strlen(word);
  if (r->len + 1 + n + 1 > sizeof r->text) return false;
  r->text[r->len++] = ' ';
  memcpy(r->text + r->len, word, n);
  r->len += n;
  return true;
}

int ask_request(const char *path, Request *r, FILE *err) {
  r->text[r->len++] = '\n';
  return ask(path, r->text, r->len, err);
}

// A checked code as serve's request.
int send_code_request(const char *path, const Code &c, FILE *err) {
  Request r = {};
  r.len = static_cast<size_t>(fmt_snprintf(
      r.text, sizeof r.text, "send code %s 0x%x", ir::protocol_name(c.protocol),
      static_cast<unsigned>(c.scancode)));
  char repeat[32];
  fmt_snprintf(repeat, sizeof repeat, "repeat=%u",
               static_cast<unsigned>(c.repeats));
  if (c.repeats > 0) add_word(&r, repeat);
  if (c.toggle) add_word(&r, "toggle");
  return ask_request(path, &r, err);
}

// The train as "send raw" requests, each as many whole frames (with the
// silences between them) as a line holds: serve plays them in order, with
// a silence of at least kFrameGapUs between requests. A frame too long for
// one line is refused.
int send_train_requests(const char *path, const Train &t, FILE *err) {
  char word[16];
  for (size_t i = 0; i < t.count;) {
    Request r = {};
    r.len =
        static_cast<size_t>(fmt_snprintf(r.text, sizeof r.text, "send raw"));
    size_t end = i;  // one past the last frame in r
    for (size_t j = i; j < t.count;) {
      // The frame [j, k): up to the next space of kFrameGapUs or more.
      size_t k = j + 1;
      while (k < t.count && t.us[k] < kFrameGapUs) k += 2;
      size_t before = r.len;
      bool fits = true;
      for (size_t m = j > i ? j - 1 : j; fits && m < k; ++m) {
        fmt_snprintf(word, sizeof word, "%u", static_cast<unsigned>(t.us[m]));
        fits = add_word(&r, word);
      }
      if (!fits) {
        r.len = before;
        break;
      }
      end = k;
      j = k + 1;
    }
    if (end == i) {
      fmt_fprintf(err,
                  "vorit-ir: %s: a frame too long for one request (%u bytes a "
                  "line): send it without --socket\n",
                  path, static_cast<unsigned>(kMaxRequest));
      return 1;
    }
    if (ask_request(path, &r, err) != 0) return 1;
    i = end + 1;
  }
  return 0;
}

}  // namespace

int receive_socket(const CliIo *io, const char *path, int timeout_ms) {
  g_printer = {io->out, nullptr, nullptr};
  EventSink s = {true, press_event, &g_printer, nullptr, nullptr, nullptr};
  return event_loop(io, path, timeout_ms, &s);
}

int socket_frames(const CliIo *io, const char *path, int timeout_ms,
                  const Sink *s) {
  EventSink e = {false,    frame_event, const_cast<Sink *>(s),
                 s->woken, s->ctx,      s->wait_mask};
  g_after_pulse = false;
  int status = event_loop(io, path, timeout_ms, &e);
  // The end, too, completes a frame.
  s->idle(s->ctx);
  return status;
}

int watch_socket(const CliIo *io, const char *path, int timeout_ms,
                 const Sink &watch,
                 void (*on_frame)(void *ctx, const ir::Decoded &frame)) {
  g_printer = {io->out, on_frame, watch.ctx};
  EventSink s = {true,        press_event, &g_printer,
                 watch.woken, watch.ctx,   watch.wait_mask};
  return event_loop(io, path, timeout_ms, &s);
}

bool socket_open(const char *path, FILE *err) {
  return connect_reader(path, err);
}

void socket_close() { disconnect_reader(); }

int send_socket_code(const char *path, const Code &c, FILE *err) {
  return send_code_request(path, c, err);
}

int send_socket_train(const char *path, const Train &t, FILE *err) {
  return send_train_requests(path, t, err);
}

}  // namespace vir
