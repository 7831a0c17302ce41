// SPDX-License-Identifier: GPL-2.0-only
#include "cgi.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "format.h"
#include "number.h"
#include "picture.h"

namespace vir::web {

namespace {

// ---- The response, built whole before it is written ----
struct Body {
  char text[32768];  // a few hundred buttons
  size_t n;
  bool full;
};
Body g_body;

void add(const char *s, size_t len) {
  if (g_body.n + len > sizeof g_body.text) {
    g_body.full = true;
    return;
  }
  memcpy(g_body.text + g_body.n, s, len);
  g_body.n += len;
}
void add(const char *s) { add(s, strlen(s)); }
void add_number(unsigned long v) {
  char digits[24];
  add(digits,
      static_cast<size_t>(fmt_snprintf(digits, sizeof digits, "%lu", v)));
}
// A JSON string; control bytes and bytes above 0x7e as \u escapes of the
// byte, so that the text stays ASCII whatever a name holds.
void add_json(const char *s, size_t len) {
  add("\"");
  for (size_t i = 0; i < len; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      char e[2] = {'\\', static_cast<char>(c)};
      add(e, 2);
    } else if (c < 0x20 || c > 0x7e) {
      char e[8];
      add(e, static_cast<size_t>(fmt_snprintf(e, sizeof e, "\\u%04x", c)));
    } else {
      add(s + i, 1);
    }
  }
  add("\"");
}
void add_json(const char *s) { add_json(s, strlen(s)); }

struct Request {
  Env env;
  bool json;  // the client takes JSON (the page); else error pages in HTML
  char token[kTokenChars + 1];
  bool new_token;  // set it as the session cookie
  bool https;      // the request came over TLS
};

void respond(FILE *out, const Request &r, const char *status) {
  fmt_fprintf(out, "Status: %s\r\n", status);
  fputs("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n", out);
  if (r.new_token)
    fmt_fprintf(out, "Set-Cookie: %s=%s; Path=/; SameSite=Strict%s\r\n",
                kTokenCookie, r.token, r.https ? "; Secure" : "");
  fmt_fprintf(out, "Content-Type: %s\r\n\r\n",
              r.json ? "application/json" : "text/html; charset=us-ascii");
  fwrite(g_body.text, 1, g_body.n, out);
}

// An error: {"error": TEXT} for the page, a page of its own for a browser.
void fail(FILE *out, const Request &r, const char *status, const char *what,
          const char *detail = nullptr) {
  g_body.n = 0;
  g_body.full = false;
  if (r.json) {
    add("{\"error\":");
    char text[512];
    fmt_snprintf(text, sizeof text, "%s%s%s", what, detail ? ": " : "",
                 detail ? detail : "");
    add_json(text);
    add("}\n");
  } else {
    add("<!DOCTYPE html>\n<html><head><title>vorit-ir: ");
    add(status);
    add("</title></head><body><h1>");
    add(status);
    add("</h1><p>");
    add(what);  // our own texts only: the detail is escaped below
    if (detail) {
      add(": ");
      for (const char *p = detail; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '<' || c == '&' || c == '"' || c < 0x20 || c > 0x7e)
          add("?");
        else
          add(p, 1);
      }
    }
    add("</p></body></html>\n");
  }
  respond(out, r, status);
}

// ---- serve's socket ----
struct Serve {
  int fd;
  char buf[12288];  // a frame line of serve's longest (1024 durations)
  size_t start, end;
};
Serve g_serve;

bool serve_open(Serve *s, const char *path, int *err) {
  s->start = s->end = 0;
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof addr.sun_path) {
    *err = ENAMETOOLONG;
    return false;
  }
  memcpy(addr.sun_path, path, strlen(path) + 1);
  s->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->fd < 0) {
    *err = errno;
    return false;
  }
  timeval limit = {kReplySeconds, 0};
  setsockopt(s->fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(s->fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  if (connect(s->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    *err = errno;
    close(s->fd);
    return false;
  }
  return true;
}

bool serve_send(Serve *s, const char *line) {
  size_t len = strlen(line), done = 0;
  while (done < len) {
    ssize_t n = send(s->fd, line + done, len - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The next line serve sends, without its LF, events passed over; null
// when the connection ends or stays silent too long.
char *serve_line(Serve *s) {
  for (;;) {
    char *lf =
        static_cast<char *>(memchr(s->buf + s->start, '\n', s->end - s->start));
    if (lf) {
      char *line = s->buf + s->start;
      *lf = '\0';
      s->start = static_cast<size_t>(lf + 1 - s->buf);
      if (strncmp(line, "event ", 6) == 0) continue;
      return line;
    }
    if (s->start > 0) {
      memmove(s->buf, s->buf + s->start, s->end - s->start);
      s->end -= s->start;
      s->start = 0;
    }
    if (s->end == sizeof s->buf) return nullptr;  // longer than serve's lines
    ssize_t n = read(s->fd, s->buf + s->end, sizeof s->buf - s->end);
    if (n <= 0) return nullptr;
    s->end += static_cast<size_t>(n);
  }
}

bool is_final(const char *line) {
  return strcmp(line, "ok") == 0 || strncmp(line, "ok ", 3) == 0 ||
         strncmp(line, "error ", 6) == 0;
}

// ---- The reports ----
// Appends a word (up to a space or the end) and returns what follows it.
const char *word(const char *p, const char **start, size_t *len) {
  *start = p;
  while (*p && *p != ' ') p++;
  *len = static_cast<size_t>(p - *start);
  return *p ? p + 1 : p;
}

constexpr size_t kMaxRemotes = 32;
// The remotes' names, one after another.
constexpr size_t kNamesBytes = 4096;

// {"remotes":[{"name":N,"buttons":[{"name":B,"code":"nec 0x408"},...]},...]}
bool report_remotes(Serve *s, const char **why) {
  static char pool[kNamesBytes];
  const char *names[kMaxRemotes];
  size_t count = 0, used = 0;
  if (!serve_send(s, "remotes\n")) return false;
  char *line;
  while ((line = serve_line(s)) && !is_final(line)) {
    if (strncmp(line, "remote ", 7) != 0 || count == kMaxRemotes) continue;
    const char *name;
    size_t len;
    word(line + 7, &name, &len);
    if (used + len + 1 > sizeof pool) continue;
    memcpy(pool + used, name, len);
    pool[used + len] = '\0';
    names[count++] = pool + used;
    used += len + 1;
  }
  if (!line || strncmp(line, "error", 5) == 0) {
    *why = line ? line : "no answer";
    return false;
  }
  add("{\"remotes\":[");
  for (size_t i = 0; i < count; i++) {
    char request[1040];
    fmt_snprintf(request, sizeof request, "buttons %.1023s\n", names[i]);
    if (!serve_send(s, request)) return false;
    add(i ? ",{\"name\":" : "{\"name\":");
    add_json(names[i]);
    add(",\"buttons\":[");
    bool first = true;
    while ((line = serve_line(s)) && !is_final(line)) {
      if (strncmp(line, "button ", 7) != 0) continue;
      const char *p = line + 7, *name, *type;
      size_t len, type_len;
      p = word(p, &name, &len);
      p = word(p, &type, &type_len);
      add(first ? "{\"name\":" : ",{\"name\":");
      first = false;
      add_json(name, len);
      add(",\"code\":");
      add_json(*p ? p : "raw");
      add("}");
    }
    if (!line) return false;
    add("]}");
  }
  add("]}\n");
  return true;
}

// ctx: whether it is the first frame.
void put_frame_json(void *ctx, const FrameView &f) {
  bool *first = static_cast<bool *>(ctx);
  add(*first ? "{\"first\":" : ",{\"first\":");
  *first = false;
  add_number(f.first);
  add(",\"count\":");
  add_number(f.count);
  add(",\"code\":");
  if (f.decoded) {
    char code[48];
    fmt_snprintf(
        code, sizeof code, "%s 0x%x%s%s", ir::protocol_name(f.code.protocol),
        static_cast<unsigned>(f.code.scancode), f.code.toggle ? " toggle" : "",
        f.code.repeat ? " repeat" : "");
    add_json(code);
  } else {
    add("null");
  }
  add(",\"fields\":[");
  for (size_t i = 0; i < f.field_count; i++) {
    const ir::Field &field = f.fields[i];
    add(i ? ",{\"kind\":" : "{\"kind\":");
    add_json(ir::field_name(field.kind));
    add(",\"bits\":");
    add_number(field.bits);
    add(",\"value\":");
    add_number(field.value);
    add(",\"start\":");
    add_number(field.start_us);
    add(",\"end\":");
    add_number(field.end_us);
    add("}");
  }
  add("]}");
}

// The frame line "frame +9006 -4497 ...": its durations, or 0 for one that
// is no such train.
size_t parse_frame(const char *p, uint32_t *us, size_t cap) {
  size_t n = 0;
  while (*p) {
    char sign = *p++;
    if (sign != (n % 2 == 0 ? '+' : '-') || n == cap) return 0;
    uint32_t v = 0;
    const char *digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 9) v = v * 10 + (*p++ - '0');
    if (p == digits || (*p && *p != ' ')) return 0;
    if (*p) p++;
    us[n++] = v;
  }
  return n % 2 == 1 ? n : 0;
}

// {"presses":[...],"frame":{"durations":[...],"frames":[...]} or null}
bool report_state(Serve *s, const char **why) {
  static uint32_t us[1024];
  size_t n = 0;
  if (!serve_send(s, "history\n")) return false;
  add("{\"presses\":[");
  bool first = true;
  char *line;
  while ((line = serve_line(s)) && !is_final(line)) {
    if (strncmp(line, "press ", 6) == 0) {
      add(first ? "" : ",");
      first = false;
      add_json(line + 6);
    } else if (strncmp(line, "frame ", 6) == 0) {
      n = parse_frame(line + 6, us, sizeof us / sizeof us[0]);
    }
  }
  if (!line || strncmp(line, "error", 5) == 0) {
    *why = line ? line : "no answer";
    return false;
  }
  add("],\"frame\":");
  if (n == 0) {
    add("null}\n");
    return true;
  }
  add("{\"durations\":[");
  for (size_t i = 0; i < n; i++) {
    if (i) add(",");
    add_number(us[i]);
  }
  add("],\"frames\":[");
  bool first_frame = true;
  frames_of(us, n, put_frame_json, &first_frame);
  add("]}}\n");
  return true;
}

// ---- The checks ----
// b, the header's, may be of any length; its length tells nothing.
bool tokens_equal(const char *a, const char *b) {
  if (strlen(b) != kTokenChars) return false;
  // Every byte compared, so that the time taken tells nothing.
  unsigned diff = 0;
  for (size_t i = 0; i < kTokenChars; i++)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

bool new_token(char out[kTokenChars + 1]) {
  unsigned char raw[kTokenChars / 2];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = read(fd, raw, sizeof raw) == static_cast<ssize_t>(sizeof raw);
  close(fd);
  for (size_t i = 0; i < sizeof raw; i++)
    fmt_snprintf(out + 2 * i, 3, "%02x", raw[i]);
  return ok;
}

// A decimal length within limit, nothing else.
bool content_length(const char *text, size_t limit, size_t *out) {
  if (!text || !*text || strlen(text) > 6) return false;
  size_t v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<size_t>(*p - '0');
  }
  *out = v;
  return v <= limit;
}

bool read_body(int fd, char *buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = read(fd, buf + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  buf[len] = '\0';
  return true;
}

const char *env_or(Env env, const char *name, const char *fallback) {
  const char *v = env(name);
  return v ? v : fallback;
}

bool open_serve(FILE *out, const Request &r) {
  const char *path = env_or(r.env, "VORIT_IR_SOCKET", kDefaultSocket);
  int err;
  if (serve_open(&g_serve, path, &err)) return true;
  char detail[256];
  fmt_snprintf(detail, sizeof detail, "%s: %s", path, strerror(err));
  fail(out, r, "503 Service Unavailable", "vorit-ir serve is not running",
       detail);
  return false;
}

void post_send(FILE *out, Request *r, int in_fd) {
  Env env = r->env;
  const char *origin = env("HTTP_ORIGIN");
  const char *referer = env("HTTP_REFERER");
  const char *host = env("HTTP_HOST");
  bool ours = host && (origin    ? same_origin(origin, r->https, host, false)
                       : referer ? same_origin(referer, r->https, host, true)
                                 : false);
  if (!ours) {
    fail(out, *r, "403 Forbidden", "a send from another origin");
    return;
  }
  char cookie[kTokenChars + 1];
  const char *echoed = env("HTTP_X_VORIT_TOKEN");
  if (!cookie_token(env_or(env, "HTTP_COOKIE", ""), cookie) || !echoed ||
      !tokens_equal(cookie, echoed)) {
    fail(out, *r, "403 Forbidden", "a send without the session's token");
    return;
  }
  const char *type = env_or(env, "CONTENT_TYPE", "");
  const char kForm[] = "application/x-www-form-urlencoded";
  if (strncmp(type, kForm, sizeof kForm - 1) != 0 ||
      (type[sizeof kForm - 1] && type[sizeof kForm - 1] != ';')) {
    fail(out, *r, "415 Unsupported Media Type",
         "a send is a form (application/x-www-form-urlencoded)");
    return;
  }
  static char body[kMaxBody + 1];
  size_t len;
  if (!content_length(env("CONTENT_LENGTH"), kMaxBody, &len)) {
    fail(out, *r, "413 Content Too Large", "a send's body is a short form");
    return;
  }
  if (!read_body(in_fd, body, len)) {
    fail(out, *r, "400 Bad Request", "the body ended before its length");
    return;
  }
  char remote[256], button[256];
  if (!form_value(body, "remote", remote, sizeof remote) ||
      !form_value(body, "button", button, sizeof button) ||
      !wire_name(remote) || !wire_name(button)) {
    fail(out, *r, "400 Bad Request", "a send names a remote and a button");
    return;
  }
  if (!open_serve(out, *r)) return;
  // The button must be one of the remote's: serve checks too.
  char request[600];
  fmt_snprintf(request, sizeof request, "buttons %s\n", remote);
  bool known = false;
  char *line = nullptr;
  if (serve_send(&g_serve, request))
    while ((line = serve_line(&g_serve)) && !is_final(line)) {
      const char *name;
      size_t n;
      if (strncmp(line, "button ", 7) != 0) continue;
      word(line + 7, &name, &n);
      if (n == strlen(button) && memcmp(name, button, n) == 0) known = true;
    }
  if (line && !known) {
    close(g_serve.fd);
    fail(out, *r, "404 Not Found", "no such button of a configured remote");
    return;
  }
  fmt_snprintf(request, sizeof request, "send button %s %s\n", remote, button);
  if (line && serve_send(&g_serve, request))
    line = serve_line(&g_serve);
  else
    line = nullptr;
  close(g_serve.fd);
  if (!line) {
    fail(out, *r, "504 Gateway Timeout", "vorit-ir serve did not answer");
    return;
  }
  if (strncmp(line, "ok", 2) != 0) {
    fail(out, *r, "502 Bad Gateway", "vorit-ir serve refused the send",
         line + (strncmp(line, "error ", 6) == 0 ? 6 : 0));
    return;
  }
  g_body.n = 0;
  add("{\"result\":");
  add_json(line[2] == ' ' ? line + 3 : "ok");
  add("}\n");
  respond(out, *r, "200 OK");
}

void get_report(FILE *out, Request *r, bool state) {
  if (!open_serve(out, *r)) return;
  g_body.n = 0;
  g_body.full = false;
  const char *why = "vorit-ir serve ended the connection";
  bool ok =
      state ? report_state(&g_serve, &why) : report_remotes(&g_serve, &why);
  close(g_serve.fd);
  if (!ok || g_body.full) {
    fail(out, *r, "502 Bad Gateway", "vorit-ir serve's answer",
         g_body.full ? "too long" : why);
    return;
  }
  respond(out, *r, "200 OK");
}

}  // namespace

bool form_value(const char *body, const char *name, char *out, size_t cap) {
  size_t name_len = strlen(name);
  bool found = false;
  for (const char *p = body; *p;) {
    const char *end = strchr(p, '&');
    if (!end) end = p + strlen(p);
    if (static_cast<size_t>(end - p) > name_len && p[name_len] == '=' &&
        memcmp(p, name, name_len) == 0) {
      if (found) return false;
      found = true;
      size_t n = 0;
      for (const char *q = p + name_len + 1; q < end; q++) {
        int c = *q == '+' ? ' ' : static_cast<unsigned char>(*q);
        if (*q == '%') {
          int hi = q + 2 < end ? hex_digit(q[1]) : -1;
          int lo = hi >= 0 ? hex_digit(q[2]) : -1;
          if (lo < 0) return false;
          c = hi * 16 + lo;
          q += 2;
        }
        if (c == 0 || n + 1 >= cap) return false;
        out[n++] = static_cast<char>(c);
      }
      out[n] = '\0';
    }
    p = *end ? end + 1 : end;
  }
  return found && out[0] != '\0';
}

bool same_origin(const char *origin, bool https, const char *host,
                 bool referer) {
  const char *scheme = https ? "https://" : "http://";
  size_t s = strlen(scheme), h = strlen(host);
  if (h == 0 || strncmp(origin, scheme, s) != 0) return false;
  origin += s;
  // Host names compare without case; the port as given.
  if (strncasecmp(origin, host, h) != 0) return false;
  char next = origin[h];
  return referer ? next == '/' : next == '\0';
}

bool cookie_token(const char *cookie, char out[kTokenChars + 1]) {
  size_t name_len = strlen(kTokenCookie);
  for (const char *p = cookie; *p;) {
    while (*p == ' ' || *p == ';') p++;
    const char *end = strchr(p, ';');
    if (!end) end = p + strlen(p);
    if (static_cast<size_t>(end - p) == name_len + 1 + kTokenChars &&
        p[name_len] == '=' && memcmp(p, kTokenCookie, name_len) == 0) {
      const char *v = p + name_len + 1;
      for (size_t i = 0; i < kTokenChars; i++)
        if (hex_digit(v[i]) < 0) return false;
      memcpy(out, v, kTokenChars);
      out[kTokenChars] = '\0';
      return true;
    }
    p = end;
  }
  return false;
}

bool wire_name(const char *name) {
  size_t n = 0;
  for (const char *p = name; *p; p++, n++)
    if (*p <= ' ' || *p > '~') return false;
  return n > 0 && n <= 200;
}

int cgi_run(Env env, int in_fd, FILE *out) {
  Request r = {};
  r.env = env;
  const char *accept = env_or(env, "HTTP_ACCEPT", "");
  r.json = strstr(accept, "application/json") != nullptr;
  const char *method = env_or(env, "REQUEST_METHOD", "");
  const char *query = env_or(env, "QUERY_STRING", "");
  const char *https = env_or(env, "HTTPS", "");
  r.https = strcmp(https, "on") == 0 || strcmp(https, "1") == 0;
  if (!cookie_token(env_or(env, "HTTP_COOKIE", ""), r.token)) {
    if (!new_token(r.token)) {
      fail(out, r, "500 Internal Server Error", "no random token");
      return ferror(out) ? 1 : 0;
    }
    r.new_token = true;
  }
  if (strcmp(method, "GET") == 0 &&
      (strcmp(query, "remotes") == 0 || strcmp(query, "state") == 0))
    get_report(out, &r, strcmp(query, "state") == 0);
  else if (strcmp(method, "POST") == 0 && strcmp(query, "send") == 0)
    post_send(out, &r, in_fd);
  else if (strcmp(method, "GET") != 0 && strcmp(method, "POST") != 0)
    fail(out, r, "405 Method Not Allowed",
         "GET ?remotes, GET ?state and POST ?send only");
  else
    fail(out, r, "400 Bad Request",
         "GET ?remotes, GET ?state and POST ?send only");
  return fflush(out) != 0 || ferror(out) ? 1 : 0;
}

}  // namespace vir::web
