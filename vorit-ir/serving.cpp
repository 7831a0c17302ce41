// SPDX-License-Identifier: GPL-2.0-only
// serve: the socket, its clients and their requests, and the daemon's own
// life (signals, the configuration). The main loop never blocks on a
// client: every socket is non-blocking, a client's output waits in its own
// buffer, and a client that lets it pass kMaxUnread is dropped. Nothing a
// client sends runs a command: the requests below are all there is.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "format.h"
#include "number.h"
#include "pronto.h"
#include "serve.h"

namespace vir {

namespace {

// serve's memory, taken at its start rather than in the program's image,
// where every other command would pay for its pages at exec.
// The small parts first, within the 32 KB a MIPS load's offset reaches.
struct Memory {
  Job job;  // the request being read
  // The longest line serve writes: a frame event.
  char line[kMaxFrameEvent * 10 + 64];
  uint32_t pronto[kMaxProntoDurations];  // the durations a Pronto code is
  // serve's state: not in g_state, which the transmitter's thread uses to
  // play codes (send_code's train).
  Serving serving;
};
// The kernel's zero pages are its empty state.
static_assert(__is_trivial(Memory), "Memory is not all zero when empty");
Memory *g_mem;

volatile sig_atomic_t g_end_signal;
volatile sig_atomic_t g_reload;
volatile sig_atomic_t g_release;

void on_end_signal(int sig) { g_end_signal = sig; }
void on_reload(int) { g_reload = 1; }
void on_release(int) { g_release = 1; }

const int kServeSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

// ---- A client's output ----

void close_client(Client *c) {
  close(c->fd);
  c->fd = -1;
  growable_free(&c->out);
}

void log_client(const Client *c, const char *what) {
  fmt_fprintf(g_mem->serving.dev.io->err, "vorit-ir: client %u: %s\n", c->id,
              what);
}

// Appends text to c's output; false when that dropped c.
bool put(Client *c, const char *text, size_t n) {
  if (c->fd < 0) return false;
  size_t unread = c->out_end - c->out_start;
  if (unread + n > kMaxUnread) {
    log_client(c, "dropped: it left 65536 bytes of output unread");
    close_client(c);
    return false;
  }
  if (c->out_end + n > c->out.size) {
    if (unread > 0) {
      memmove(c->out.data, static_cast<char *>(c->out.data) + c->out_start,
              unread);
    }
    c->out_start = 0;
    c->out_end = unread;
    if (!growable_reserve(&c->out, unread + n, kMaxUnread)) {
      log_client(c, "dropped: no memory for its output");
      close_client(c);
      return false;
    }
  }
  memcpy(static_cast<char *>(c->out.data) + c->out_end, text, n);
  c->out_end += n;
  return true;
}

__attribute__((format(printf, 2, 3))) void reply(Client *c, const char *fmt,
                                                 ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = fmt_vsnprintf(g_mem->line, sizeof g_mem->line - 1, fmt, ap);
  va_end(ap);
  size_t len = n < 0 ? 0 : static_cast<size_t>(n);
  if (len > sizeof g_mem->line - 2) len = sizeof g_mem->line - 2;
  g_mem->line[len++] = '\n';
  put(c, g_mem->line, len);
}

// Writes what the socket takes now; closes c when its peer has gone.
void flush(Client *c) {
  while (c->fd >= 0 && c->out_end > c->out_start) {
    ssize_t n = send(c->fd, static_cast<char *>(c->out.data) + c->out_start,
                     c->out_end - c->out_start, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) {
      close_client(c);
      return;
    }
    c->out_start += static_cast<size_t>(n);
  }
  c->out_start = c->out_end = 0;
}

// A name or word as a reply carries it: bytes outside '!'..'~' and '%' as
// %XX, at most `max` of them (then "..."). out has room for 3 * max + 4.
const char *percent_encode(char *out, const char *word, size_t len,
                           size_t max) {
  size_t o = 0;
  for (size_t i = 0; i < len; ++i) {
    if (i == max) {
      memcpy(out + o, "...", 3);
      o += 3;
      break;
    }
    auto b = static_cast<unsigned char>(word[i]);
    if (b <= 0x20 || b > 0x7e || b == '%') {
      o += static_cast<size_t>(fmt_snprintf(out + o, 4, "%%%02X", b));
    } else {
      out[o++] = static_cast<char>(b);
    }
  }
  out[o] = '\0';
  return out;
}

// A word of a client's, for a reply: at most 64 of its bytes.
const char *encoded(const char *word) {
  static char out[64 * 3 + 4];
  return percent_encode(out, word, strlen(word), 64);
}

// A name as a request carries it, decoded in place; false at a '%' not
// followed by two hex digits, or one that gives a NUL.
bool percent_decode(char *word) {
  char *o = word;
  for (const char *p = word; *p != '\0'; ++p) {
    if (*p != '%') {
      *o++ = *p;
      continue;
    }
    int hi = hex_digit(p[1]), lo = hi < 0 ? -1 : hex_digit(p[2]);
    if (lo < 0 || (hi | lo) == 0) return false;
    *o++ = static_cast<char>(hi << 4 | lo);
    p += 2;
  }
  *o = '\0';
  return true;
}

// ---- Remote files ----

// A remote's name: its file's, without the folder and ".ir".
void remote_name(const RemoteFile &f, const char **name, size_t *len) {
  const char *slash = strrchr(f.path, '/');
  *name = slash != nullptr ? slash + 1 : f.path;
  *len = strlen(*name);
  if (*len > 3 && strcmp(*name + *len - 3, ".ir") == 0) *len -= 3;
}

const RemoteFile *remote_by_name(const char *want) {
  const Remotes &r = g_mem->serving.remotes;
  for (size_t i = 0; i < r.file_count; ++i) {
    const char *name;
    size_t len;
    remote_name(r.files[i], &name, &len);
    if (strlen(want) == len && strncmp(want, name, len) == 0)
      return &r.files[i];
  }
  return nullptr;
}

// The configuration's remote files into *r; false after a message.
bool load_remotes(Remotes *r, const Config &c, FILE *err) {
  *r = Remotes{};
  for (size_t i = 0; i < c.remote_count; ++i) {
    if (!remotes_add(r, &g_reader.lines, c.remotes[i], err)) {
      remotes_free(r);
      return false;
    }
  }
  return true;
}

// The files' paths are the configuration's, wherever that was copied.
void point_remotes(Remotes *r, const Config &c) {
  for (size_t i = 0; i < r->file_count; ++i) r->files[i].path = c.remotes[i];
}

// " REMOTE BUTTON" of the first button that is the press, or "".
size_t press_names(char *out, const ir::Decoded &d) {
  const Remotes &r = g_mem->serving.remotes;
  size_t at = remotes_match(r, d, 0);
  if (at == r.count) return 0;
  const ButtonCode &code = r.codes[at];
  const char *name;
  size_t len;
  remote_name(r.files[code.file], &name, &len);
  char remote[64 * 3 + 4], button[64 * 3 + 4];
  percent_encode(remote, name, len, 64);
  const char *b = code_name(r, code);
  percent_encode(button, b, strlen(b), 64);
  return static_cast<size_t>(fmt_sprintf(out, " %s %s", remote, button));
}

// ---- Events ----

void for_subscribers(bool Client::*kind, const char *text, size_t n) {
  for (Client &c : g_mem->serving.clients) {
    if (c.fd >= 0 && c.*kind) put(&c, text, n);
  }
}

// "PROTOCOL 0xSCANCODE[ toggle][ REMOTE BUTTON]"; a repeat's without
// toggle and names. out has room for HeardPress::text.
size_t press_text(char *out, const ir::Decoded &d) {
  size_t n = static_cast<size_t>(
      fmt_sprintf(out, "%s 0x%x%s", ir::protocol_name(d.protocol),
                  static_cast<unsigned>(d.scancode),
                  d.toggle && !d.repeat ? " toggle" : ""));
  return d.repeat ? n : n + press_names(out + n, d);
}

size_t frame_text(char *out, size_t room, const uint32_t *words, size_t n) {
  size_t o = 0;
  for (size_t i = 0; i < n && o + 11 < room; ++i) {
    bool pulse = (words[i] & VORIT_SAMPLE_PULSE_FLAG) != 0;
    o += static_cast<size_t>(fmt_snprintf(
        out + o, room - o, " %c%u", pulse ? '+' : '-',
        static_cast<unsigned>(words[i] & VORIT_SAMPLE_DURATION_MASK)));
  }
  return o;
}

void on_record(const RxRecord &r, const uint32_t *words) {
  Serving *s = &g_mem->serving;
  size_t n;
  if (r.kind == RxRecord::Frame) {
    memcpy(s->last_frame, words, r.count * sizeof words[0]);
    s->last_frame_count = r.count;
    n = static_cast<size_t>(
        fmt_snprintf(g_mem->line, sizeof g_mem->line, "event frame"));
    n += frame_text(g_mem->line + n, sizeof g_mem->line - n, words, r.count);
    g_mem->line[n++] = '\n';
    for_subscribers(&Client::frames, g_mem->line, n);
    return;
  }
  bool repeat = r.kind == RxRecord::Repeat;
  ir::Decoded d = {r.protocol, r.scancode, r.toggle, repeat};
  n = static_cast<size_t>(
      fmt_sprintf(g_mem->line, "event %s ", repeat ? "repeat" : "press"));
  n += press_text(g_mem->line + n, d);
  if (!repeat) {
    // "event press " left out.
    memcpy(s->history[s->history_next].text, g_mem->line + 12, n - 12 + 1);
    s->history_next = (s->history_next + 1) % kHistory;
    if (s->history_count < kHistory) ++s->history_count;
  }
  g_mem->line[n++] = '\n';
  for_subscribers(&Client::presses, g_mem->line, n);
}

// Every whole record the receiver's thread has written.
void read_records() {
  Serving *s = &g_mem->serving;
  for (;;) {
    ssize_t n = read(s->dev.rx_pipe[0], s->rx_buf + s->rx_len,
                     sizeof s->rx_buf - s->rx_len);
    if (n <= 0) return;
    s->rx_len += static_cast<size_t>(n);
    size_t at = 0;
    while (s->rx_len - at >= sizeof(RxRecord)) {
      RxRecord r;
      memcpy(&r, s->rx_buf + at, sizeof r);
      size_t len = sizeof r + r.count * sizeof(uint32_t);
      if (s->rx_len - at < len) break;
      uint32_t words[kMaxFrameEvent];
      memcpy(words, s->rx_buf + at + sizeof r, r.count * sizeof words[0]);
      on_record(r, words);
      at += len;
    }
    memmove(s->rx_buf, s->rx_buf + at, s->rx_len - at);
    s->rx_len -= at;
  }
}

Client *client_by_id(unsigned id) {
  for (Client &c : g_mem->serving.clients) {
    if (c.fd >= 0 && c.id == id) return &c;
  }
  return nullptr;
}

void read_results() {
  TxResult r;
  while (read(g_mem->serving.dev.tx_pipe[0], &r, sizeof r) ==
         static_cast<ssize_t>(sizeof r)) {
    devices_answered(&g_mem->serving.dev);
    Client *c = client_by_id(r.client);
    if (c == nullptr) continue;
    --c->queued;
    if (r.err == 0) {
      reply(c, "ok sent");
    } else if (r.err == kFrameTooLong) {
      reply(c,
            "error a frame grows past %u durations or %u us with no space of "
            "%u us or more to split it at",
            static_cast<unsigned>(VORIT_SEND_MAX_ENTRIES),
            static_cast<unsigned>(VORIT_SEND_MAX_US),
            static_cast<unsigned>(kFrameGapUs));
    } else {
      const char *advice = write_advice(r.err);
      if (advice == nullptr) advice = open_advice(VORIT_SENDER_PATH, r.err);
      reply(c, "error %s: %s%s%s", VORIT_SENDER_PATH, strerror(r.err),
            advice != nullptr ? ": " : "", advice != nullptr ? advice : "");
    }
  }
}

// ---- Requests ----

// A line holds at most this many words, one byte and a space each.
constexpr size_t kMaxWords = kMaxRequest / 2;

void queue(Client *c) {
  g_mem->job.client = c->id;
  if (c->queued >= kMaxQueuedPerClient ||
      !devices_queue(&g_mem->serving.dev, g_mem->job)) {
    growable_free(&g_mem->job.parts);
    reply(c, "error busy");
    return;
  }
  ++c->queued;
}

void send_code_request(Client *c, char **w, size_t n) {
  if (n < 4) {
    reply(c, "error expected send code PROTOCOL SCANCODE[ repeat=N][ toggle]");
    return;
  }
  const char *repeats = nullptr;
  bool toggle = false;
  size_t i = 4;
  if (i < n && strncmp(w[i], "repeat=", 7) == 0) repeats = w[i++] + 7;
  if (i < n && strcmp(w[i], "toggle") == 0) {
    toggle = true;
    ++i;
  }
  if (i < n) {
    reply(c,
          "error unexpected word '%s' (expected send code PROTOCOL "
          "SCANCODE[ repeat=N][ toggle])",
          encoded(w[i]));
    return;
  }
  g_mem->job = Job{};
  const char *word;
  const char *wrong =
      check_code(w[2], w[3], repeats, toggle, &g_mem->job.code, &word);
  if (wrong != nullptr) {
    // The command line's "--toggle:" is this request's "toggle:".
    if (strncmp(wrong, "--", 2) == 0) wrong += 2;
    reply(c, "error %s '%s'", wrong, encoded(word));
    return;
  }
  g_mem->job.carrier_hz = ir::carrier_hz(g_mem->job.code.protocol);
  queue(c);
}

// "carrier=HZ" or "duty=N" within its range: 1 read, 0 not this option,
// -1 after an error reply.
int raw_option(Client *c, const char *word, const char *name, uint32_t lo,
               uint32_t hi, uint32_t *out) {
  size_t len = strlen(name);
  if (strncmp(word, name, len) != 0 || word[len] != '=') return 0;
  if (parse_number(out, word + len + 1) == 0 && *out >= lo && *out <= hi)
    return 1;
  reply(c, "error %s: from %u to %u, not '%s'", name, static_cast<unsigned>(lo),
        static_cast<unsigned>(hi), encoded(word + len + 1));
  return -1;
}

void send_raw_request(Client *c, char **w, size_t n) {
  g_mem->job = Job{};
  g_mem->job.raw = true;
  g_mem->job.carrier_hz = g_mem->serving.config.carrier_hz;
  g_mem->job.duty = g_mem->serving.config.duty;
  size_t i = 2;
  int got = 1;
  for (; i < n && got == 1; ++i) {
    got = raw_option(c, w[i], "carrier", VORIT_SEND_CARRIER_MIN,
                     VORIT_SEND_CARRIER_MAX, &g_mem->job.carrier_hz);
    if (got == 0)
      got = raw_option(c, w[i], "duty", VORIT_SEND_DUTY_CYCLE_MIN,
                       VORIT_SEND_DUTY_CYCLE_MAX, &g_mem->job.duty);
    if (got < 0) return;
    if (got == 0) break;
  }
  for (; i < n; ++i) {
    uint32_t us;
    if (parse_number(&us, w[i]) != 0 || us == 0 ||
        us > VORIT_SAMPLE_DURATION_MASK) {
      reply(c, "error not a duration from 1 to %u us: '%s'",
            static_cast<unsigned>(VORIT_SAMPLE_DURATION_MASK), encoded(w[i]));
      return;
    }
    g_mem->job.us[g_mem->job.once++] = us;
  }
  if (g_mem->job.once % 2 == 0) {
    reply(c,
          "error expected an odd count of durations, pulse first and last "
          "(send raw[ carrier=HZ][ duty=N] D1 D2 ... Dn)");
    return;
  }
  queue(c);
}

void history_request(Client *c) {
  const Serving *s = &g_mem->serving;
  size_t first = (s->history_next + kHistory - s->history_count) % kHistory;
  for (size_t i = 0; i < s->history_count; ++i) {
    size_t n = static_cast<size_t>(fmt_sprintf(
        g_mem->line, "press %s\n", s->history[(first + i) % kHistory].text));
    if (!put(c, g_mem->line, n)) return;
  }
  if (s->last_frame_count > 0) {
    size_t n = static_cast<size_t>(
        fmt_snprintf(g_mem->line, sizeof g_mem->line, "frame"));
    n += frame_text(g_mem->line + n, sizeof g_mem->line - n, s->last_frame,
                    s->last_frame_count);
    g_mem->line[n++] = '\n';
    if (!put(c, g_mem->line, n)) return;
  }
  reply(c, "ok");
}

void remotes_request(Client *c) {
  const Remotes &r = g_mem->serving.remotes;
  for (size_t i = 0; i < r.file_count; ++i) {
    const char *name;
    size_t len;
    remote_name(r.files[i], &name, &len);
    char text[64 * 3 + 4];
    int n = fmt_snprintf(g_mem->line, sizeof g_mem->line, "remote %s %u\n",
                         percent_encode(text, name, len, 64),
                         static_cast<unsigned>(r.files[i].count));
    if (!put(c, g_mem->line, static_cast<size_t>(n))) return;
  }
  reply(c, "ok");
}

// The remote a request names (percent-encoded), or null after an error
// reply.
const RemoteFile *named_remote(Client *c, char *word) {
  const RemoteFile *f = percent_decode(word) ? remote_by_name(word) : nullptr;
  if (f == nullptr) reply(c, "error no remote '%s'", encoded(word));
  return f;
}

void buttons_request(Client *c, char *word) {
  const RemoteFile *f = named_remote(c, word);
  if (f == nullptr) return;
  for (size_t i = 0; i < f->count; ++i) {
    const Button &b = f->buttons[i];
    const char *name = button_name(*f, b);
    char text[64 * 3 + 4];
    int n = fmt_snprintf(g_mem->line, sizeof g_mem->line, "button %s %s",
                         percent_encode(text, name, strlen(name), 64),
                         b.raw ? "raw" : "parsed");
    ir::Decoded d;
    if (button_decoded(*f, b, &d, nullptr)) {
      n += fmt_snprintf(g_mem->line + n,
                        sizeof g_mem->line - static_cast<size_t>(n), " %s 0x%x",
                        ir::protocol_name(d.protocol),
                        static_cast<unsigned>(d.scancode));
    }
    g_mem->line[n++] = '\n';
    if (!put(c, g_mem->line, static_cast<size_t>(n))) return;
  }
  reply(c, "ok");
}

void send_button_request(Client *c, char **w, size_t n) {
  uint32_t repeats = 0;
  if (n < 4 || n > 5 ||
      (n == 5 && (strncmp(w[4], "repeat=", 7) != 0 ||
                  !parse_repeats(w[4] + 7, &repeats)))) {
    reply(c,
          "error expected send button REMOTE BUTTON[ repeat=N] (N from 0 "
          "to 1000)");
    return;
  }
  const RemoteFile *f = named_remote(c, w[2]);
  if (f == nullptr) return;
  size_t at = percent_decode(w[3]) ? remote_find(*f, w[3], 0) : f->count;
  if (at == f->count) {
    reply(c, "error no button '%s' in that remote", encoded(w[3]));
    return;
  }
  // Every button of the name (a library file's alternatives), all checked
  // before any is queued.
  g_mem->job = Job{};
  g_mem->job.repeats = repeats;
  for (; at < f->count; at = remote_find(*f, w[3], at + 1)) {
    ButtonSend send;
    bool sendable = button_send_of(*f, f->buttons[at], repeats, &send);
    if (sendable && send.raw && !carrier_in_range(send.carrier.hz)) {
      growable_free(&g_mem->job.parts);
      reply(c,
            "error the button's carrier of %u Hz is outside the "
            "transmitter's 30000 to 60000 Hz",
            static_cast<unsigned>(send.carrier.hz));
      return;
    }
    if (!sendable || !job_add_part(&g_mem->job, send)) {
      growable_free(&g_mem->job.parts);
      reply(c, sendable ? "error out of memory"
                        : "error the button has no code vorit-ir sends "
                          "(vorit-ir buttons says why)");
      return;
    }
  }
  queue(c);
}

// "send pronto HEX HEX ...[ repeat=N]": the words before repeat= are the
// code.
void send_pronto_request(Client *c, char **w, size_t n, char *line_end) {
  uint32_t repeats = 0;
  if (n >= 4 && strncmp(w[n - 1], "repeat=", 7) == 0) {
    bool counted = parse_repeats(w[n - 1] + 7, &repeats);
    // The code's words end before it.
    line_end = w[--n] - 1;
    if (!counted) n = 0;
  }
  if (n < 3) {
    reply(c,
          "error expected send pronto HEX HEX ...[ repeat=N] (N from 0 to "
          "1000)");
    return;
  }
  // The words again as one text, as they came.
  for (char *p = w[2]; p < line_end; ++p) {
    if (*p == '\0') *p = ' ';
  }
  Pronto p;
  const char *why = pronto_parse(w[2], &p, g_mem->pronto);
  if (why != nullptr) {
    reply(c, "error not a Pronto code: %s", why);
    return;
  }
  g_mem->job = Job{};
  g_mem->job.carrier_hz = p.carrier_hz;
  if (p.form == ProntoForm::kPredefined) {
    ir::Protocol protocol;
    if (!ir::protocol_from_name(p.code.protocol, &protocol) ||
        !code_of(protocol, p.code.scancode, repeats, &g_mem->job.code)) {
      reply(c, "error %s 0x%x is no code vorit-ir sends", p.code.protocol,
            static_cast<unsigned>(p.code.scancode));
      return;
    }
    if (g_mem->job.carrier_hz == 0)
      g_mem->job.carrier_hz = ir::carrier_hz(protocol);
  } else if (p.form == ProntoForm::kUnmodulated) {
    reply(c,
          "error an unmodulated code (0100): the transmitter always sends "
          "on a carrier (send raw carrier=HZ ...)");
    return;
  } else {
    // A line holds fewer durations than a job.
    g_mem->job.raw = true;
    g_mem->job.repeats = repeats;
    g_mem->job.once = p.once;
    g_mem->job.again = p.repeat;
    memcpy(g_mem->job.us, g_mem->pronto,
           (p.once + p.repeat) * sizeof g_mem->job.us[0]);
  }
  queue(c);
}

// Whether the request is exactly `words` words long; replies if not.
bool takes(Client *c, size_t n, size_t words, const char *form) {
  if (n == words) return true;
  reply(c, "error expected %s", form);
  return false;
}

void request(Client *c, char *line) {
  char *w[kMaxWords];
  size_t n = 0;
  char *line_end = line + strlen(line);
  if (*line == '\0') {
    reply(c, "error empty request");
    return;
  }
  for (char *p = line;; ++n) {
    w[n] = p;
    char *space = strchr(p, ' ');
    if (space == p || (space != nullptr && space[1] == '\0')) {
      reply(c, "error words are separated by one space");
      return;
    }
    if (space == nullptr) break;
    *space = '\0';
    p = space + 1;
  }
  ++n;
  const char *verb = w[0];
  if (strcmp(verb, "ping") == 0) {
    if (takes(c, n, 1, "ping")) reply(c, "ok vorit-ir " VORIT_VERSION);
  } else if (strcmp(verb, "subscribe") == 0) {
    if (n == 2 && strcmp(w[1], "presses") == 0) {
      c->presses = true;
      reply(c, "ok");
    } else if (n == 2 && strcmp(w[1], "frames") == 0) {
      c->frames = true;
      reply(c, "ok");
    } else {
      reply(c, "error expected subscribe presses, or subscribe frames");
    }
  } else if (strcmp(verb, "unsubscribe") == 0) {
    if (!takes(c, n, 1, "unsubscribe")) return;
    c->presses = c->frames = false;
    reply(c, "ok");
  } else if (strcmp(verb, "send") == 0 && n >= 2 && strcmp(w[1], "code") == 0) {
    send_code_request(c, w, n);
  } else if (strcmp(verb, "send") == 0 && n >= 2 && strcmp(w[1], "raw") == 0) {
    send_raw_request(c, w, n);
  } else if (strcmp(verb, "send") == 0 && n >= 2 &&
             strcmp(w[1], "button") == 0) {
    send_button_request(c, w, n);
  } else if (strcmp(verb, "send") == 0 && n >= 2 &&
             strcmp(w[1], "pronto") == 0) {
    send_pronto_request(c, w, n, line_end);
  } else if (strcmp(verb, "send") == 0) {
    reply(c,
          "error expected send code ..., send raw ..., send button ... or "
          "send pronto ...");
  } else if (strcmp(verb, "remotes") == 0) {
    if (takes(c, n, 1, "remotes")) remotes_request(c);
  } else if (strcmp(verb, "buttons") == 0) {
    if (takes(c, n, 2, "buttons REMOTE")) buttons_request(c, w[1]);
  } else if (strcmp(verb, "history") == 0) {
    if (takes(c, n, 1, "history")) history_request(c);
  } else if (strcmp(verb, "quit") == 0) {
    if (!takes(c, n, 1, "quit")) return;
    reply(c, "ok bye");
    c->closing = true;
  } else {
    reply(c, "error unknown request '%s'", encoded(verb));
  }
}

// Reads what c sent, once (so that a flood takes its turn with the rest),
// and answers each whole line.
void read_requests(Client *c) {
  ssize_t n = read(c->fd, c->in + c->in_len, sizeof c->in - c->in_len);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    c->eof = true;
    return;
  }
  size_t fresh = c->in_len;
  c->in_len += static_cast<size_t>(n);
  size_t start = 0;
  for (size_t i = fresh; i < c->in_len && c->fd >= 0 && !c->closing; ++i) {
    if (c->in[i] == '\0') {
      reply(c, "error NUL byte in request");
      log_client(c, "closed: a NUL byte in a request");
      c->closing = true;
    } else if (c->in[i] == '\n') {
      c->in[i] = '\0';
      if (i > start && c->in[i - 1] == '\r') c->in[i - 1] = '\0';
      request(c, c->in + start);
      start = i + 1;
    }
  }
  if (c->fd < 0 || c->closing) return;
  memmove(c->in, c->in + start, c->in_len - start);
  c->in_len -= start;
  if (c->in_len == sizeof c->in) {
    reply(c, "error line too long");
    log_client(c, "closed: a line over 1024 bytes");
    c->closing = true;
  }
}

void accept_clients() {
  Serving *s = &g_mem->serving;
  for (int tries = 0; tries < 8; ++tries) {
    int fd =
        accept4(s->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    Client *c = nullptr;
    for (Client &slot : s->clients) {
      if (slot.fd < 0) {
        c = &slot;
        break;
      }
    }
    if (c == nullptr) {
      static const char kFull[] = "error too many clients\n";
      send(fd, kFull, sizeof kFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    // What the kernel holds for a client counts as unread too: kept small,
    // so that kMaxUnread bounds it.
    int sndbuf = kSocketBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    *c = Client{};
    c->fd = fd;
    c->id = ++s->next_id;
  }
}

// ---- The socket ----

// A socket that answers is another serve's; one that does not is left
// from a serve that ended without removing it, and is replaced.
bool claim_path(const char *path, const sockaddr_un &a, const CliIo *io) {
  struct stat st;
  if (lstat(path, &st) != 0) return true;
  if (!S_ISSOCK(st.st_mode)) {
    fmt_fprintf(io->err, "vorit-ir: %s: exists and is not a socket\n", path);
    return false;
  }
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool live =
      connect(probe, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 ||
      errno != ECONNREFUSED;
  close(probe);
  if (live) {
    fmt_fprintf(io->err,
                "vorit-ir: %s: another serve answers there; only one may run\n",
                path);
    return false;
  }
  unlink(path);
  return true;
}

// The socket is created with only its owner's access (the umask), then
// given its group and mode, and only then listens.
int open_socket(const char *path, const Config &config, const CliIo *io,
                ino_t *ino) {
  gid_t gid;
  sockaddr_un a;
  if (!group_id(config.group, &gid, io->err) ||
      !socket_address(path, &a, io->err) || !claim_path(path, a, io))
    return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    report_errno(io, "socket", errno, nullptr);
    return -1;
  }
  mode_t old = umask(0177);
  int bound = bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a);
  int e = errno;
  umask(old);
  struct stat st;
  const char *step = "bind";
  if (bound == 0) {
    step = chown(path, static_cast<uid_t>(-1), gid) != 0 ? "chown"
           : chmod(path, config.mode) != 0               ? "chmod"
           : listen(fd, 8) != 0                          ? "listen"
           : lstat(path, &st) != 0                       ? "stat"
                                                         : nullptr;
    e = errno;
    if (step != nullptr) unlink(path);
  }
  if (step != nullptr) {
    fmt_fprintf(io->err, "vorit-ir: %s: %s: %s\n", path, step, strerror(e));
    close(fd);
    return -1;
  }
  *ino = st.st_ino;
  return fd;
}

// Removes the socket if it is still the one this serve made.
void remove_socket(const char *path, ino_t ino) {
  struct stat st;
  if (lstat(path, &st) == 0 && st.st_ino == ino) unlink(path);
}

void reload(const CliIo *io) {
  Serving *s = &g_mem->serving;
  Config next;
  if (!config_load(&next, s->config_path, s->config_required, io->err)) {
    fmt_fprintf(io->err,
                "vorit-ir: %s: not reloaded; the settings before stay\n",
                s->config_path);
    return;
  }
  gid_t gid;
  if (!group_id(next.group, &gid, io->err) ||
      !load_remotes(&s->next, next, io->err)) {
    fmt_fprintf(io->err,
                "vorit-ir: %s: not reloaded; the settings before stay\n",
                s->config_path);
    return;
  }
  if (s->socket_path == s->config.socket &&
      strcmp(next.socket, s->config.socket) != 0) {
    fmt_fprintf(
        io->err,
        "vorit-ir: %s: socket %s: serve moves there at its next start\n",
        s->config_path, next.socket);
    memcpy(next.socket, s->config.socket, sizeof next.socket);
  }
  if (chown(s->socket_path, static_cast<uid_t>(-1), gid) != 0 ||
      chmod(s->socket_path, next.mode) != 0)
    report_errno(io, s->socket_path, errno, nullptr);
  remotes_free(&s->remotes);
  s->remotes = s->next;
  s->next = Remotes{};
  s->config = next;
  point_remotes(&s->remotes, s->config);
  fmt_fprintf(io->err, "vorit-ir: %s: reloaded\n", s->config_path);
}

bool wants_input(const Client &c) {
  return !c.eof && !c.closing && c.out_end - c.out_start < kReadPause;
}

// Closes each client that is done: its last reply written, and nothing of
// its own still to come.
void finish_clients() {
  for (Client &c : g_mem->serving.clients) {
    if (c.fd < 0) continue;
    flush(&c);
    if (c.fd >= 0 && c.out_end == c.out_start &&
        (c.closing || (c.eof && c.queued == 0)))
      close_client(&c);
  }
}

int serve_loop(const CliIo *io, const sigset_t *waiting) {
  Serving *s = &g_mem->serving;
  pollfd fds[3 + kMaxClients];
  Client *of[3 + kMaxClients];
  while (g_end_signal == 0) {
    fds[0] = {s->listen_fd, POLLIN, 0};
    fds[1] = {s->dev.rx_pipe[0], POLLIN, 0};
    fds[2] = {s->dev.tx_pipe[0], POLLIN, 0};
    nfds_t n = 3;
    for (Client &c : s->clients) {
      if (c.fd < 0) continue;
      short events = wants_input(c) ? POLLIN : 0;
      if (c.out_end > c.out_start) events |= POLLOUT;
      of[n] = &c;
      fds[n++] = {c.fd, events, 0};
    }
    int ready = ppoll(fds, n, nullptr, waiting);
    if (ready < 0 && errno != EINTR) {
      report_errno(io, "poll", errno, nullptr);
      return 1;
    }
    if (g_reload != 0) {
      g_reload = 0;
      reload(io);
      devices_reopen(&s->dev);
    }
    if (g_release != 0) {
      g_release = 0;
      devices_release(&s->dev);
    }
    if (ready <= 0) continue;
    if (fds[1].revents != 0) read_records();
    if (fds[2].revents != 0) read_results();
    for (nfds_t i = 3; i < n; ++i) {
      Client *c = of[i];
      if (c->fd < 0) continue;
      if ((fds[i].revents & POLLIN) != 0) {
        read_requests(c);
      } else if ((fds[i].revents & (POLLHUP | POLLERR)) != 0) {
        close_client(c);
      }
    }
    if (fds[0].revents != 0) accept_clients();
    finish_clients();
  }
  return 0;
}

}  // namespace

int cmd_serve(const Options &o, const CliIo *io) {
  if (o.file_count > 0)
    return usage_error(io, "serve takes no file", o.files[0]);
  // Nothing of a running serve's state is touched until this one has its
  // socket (a second one in the same process fails before).
  Config config;
  const char *config_path = o.config != nullptr ? o.config : kDefaultConfig;
  if (!config_load(&config, config_path, o.config != nullptr, io->err))
    return 1;
  Growable mem = {};
  if (!growable_reserve(&mem, sizeof(Memory), sizeof(Memory))) {
    fmt_fprintf(io->err, "vorit-ir: serve: out of memory (it takes %u bytes)\n",
                static_cast<unsigned>(sizeof(Memory)));
    return 1;
  }
  ino_t ino;
  int listen_fd = open_socket(o.socket != nullptr ? o.socket : config.socket,
                              config, io, &ino);
  if (listen_fd < 0) {
    growable_free(&mem);
    return 1;
  }
  g_mem = static_cast<Memory *>(mem.data);
  Serving *s = &g_mem->serving;
  s->config = config;
  if (!load_remotes(&s->remotes, s->config, io->err)) {
    close(listen_fd);
    remove_socket(o.socket != nullptr ? o.socket : config.socket, ino);
    growable_free(&mem);
    return 1;
  }
  point_remotes(&s->remotes, s->config);
  s->config_path = config_path;
  s->config_required = o.config != nullptr;
  s->socket_path = o.socket != nullptr ? o.socket : s->config.socket;
  s->listen_fd = listen_fd;
  for (Client &c : s->clients) c.fd = -1;

  // The signals arrive only while the main loop waits; the device threads,
  // started with them blocked, never take them.
  g_end_signal = 0;
  g_reload = 0;
  g_release = 0;
  void (*const handlers[])(int) = {on_end_signal, on_end_signal, on_reload,
                                   on_release};
  TakenSignals taken;
  // SIGUSR2 wakes the receiver's thread alone.
  take_signals(&taken, kServeSignals, handlers, SIGUSR2);

  int status = 1;
  if (devices_start(&s->dev, io)) {
    fmt_fprintf(io->err, "vorit-ir: serving on %s\n", s->socket_path);
    status = serve_loop(io, &taken.waiting);
    devices_stop(&s->dev);
  }
  for (Client &c : s->clients) {
    if (c.fd >= 0) close_client(&c);
  }
  close(s->listen_fd);
  remove_socket(s->socket_path, ino);
  remotes_free(&s->remotes);
  g_mem = nullptr;
  growable_free(&mem);
  give_back_signals(&taken);
  if (status == 0)
    fmt_fprintf(io->err, "vorit-ir: ended by signal %d\n",
                static_cast<int>(g_end_signal));
  return status;
}

}  // namespace vir
