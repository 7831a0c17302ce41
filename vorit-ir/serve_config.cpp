// SPDX-License-Identifier: GPL-2.0-only
// serve's configuration file: "KEY VALUE" lines, one setting each, and the
// socket's group by name from /etc/group (the C library's lookup would
// bring an allocator into a program that has none).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "format.h"
#include "number.h"
#include "serve.h"

namespace vir {

namespace {

// Copies a value that must fit; false when it does not.
bool copy_value(char *to, size_t size, const char *value) {
  size_t n = strlen(value);
  // The NUL needs a byte too: a 108-byte field takes at most 107 characters. An empty value is
  // refused as well.
  if (n == 0 || n >= size) return false;
  memcpy(to, value, n + 1);
  return true;
}

bool parse_mode(const char *text, unsigned *out) {
  // The leading 0 is required and a digit must follow it. For 0660, v then goes 6, 54, 432, which
  // is octal 660.
  if (text[0] != '0' || text[1] == '\0') return false;
  unsigned v = 0;
  for (const char *p = text + 1; *p != '\0'; ++p) {
    // Testing v before it is multiplied keeps it at 4095 or less, so a long row of digits cannot
    // overflow it.
    if (*p < '0' || *p > '7' || v > 0777) return false;
    v = v * 8 + static_cast<unsigned>(*p - '0');
  }
  // The loop tests v only before taking a digit, so 01000 gets through it with v = 512 and is
  // caught here.
  if (v > 0777) return false;
  *out = v;
  return true;
}

bool in_range(const char *text, uint32_t lo, uint32_t hi, uint32_t *out) {
  uint32_t v;
  // *out is written only for an accepted number, so a refused one leaves the setting as it was.
  if (parse_number(&v, text) != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// One setting; null, or what is wrong with it.
const char *apply(Config *c, const char *key, const char *value) {
  if (strcmp(key, "socket") == 0) {
    return value[0] == '/' && copy_value(c->socket, sizeof c->socket, value)
               ? nullptr
               : "socket: an absolute path of at most 107 bytes";
  }
  if (strcmp(key, "socket_group") == 0) {
    return copy_value(c->group, sizeof c->group, value)
               ? nullptr
               : "socket_group: a group's name or number";
  }
  if (strcmp(key, "socket_mode") == 0) {
    return parse_mode(value, &c->mode)
               ? nullptr
               : "socket_mode: an octal mode from 00 to 0777, as 0660";
  }
  if (strcmp(key, "carrier") == 0) {
    return in_range(value, VORIT_SEND_CARRIER_MIN, VORIT_SEND_CARRIER_MAX,
                    &c->carrier_hz)
               ? nullptr
               : "carrier: hertz from 30000 to 60000";
  }
  if (strcmp(key, "duty") == 0) {
    return in_range(value, VORIT_SEND_DUTY_CYCLE_MIN, VORIT_SEND_DUTY_CYCLE_MAX,
                    &c->duty)
               ? nullptr
               : "duty: a percentage from 10 to 70";
  }
  if (strcmp(key, "remote") == 0) {
    // Each remote line adds a file, where a second line of the settings above replaces the first.
    // The count is tested before it serves as an index.
    if (c->remote_count == kMaxRemotes) return "remote: at most 8 files";
    return copy_value(c->remotes[c->remote_count++], sizeof c->remotes[0],
                      value)
               ? nullptr
               : "remote: a path of at most 255 bytes";
  }
  // watch's map: the init script's, which starts watch when it is set.
  if (strcmp(key, "map") == 0) return nullptr;
  return "unknown setting (socket, socket_group, socket_mode, carrier, duty, "
         "remote, map)";
}

}  // namespace

bool config_load(Config *c, const char *path, bool required, FILE *err) {
  *c = Config{};
  // sizeof of the default takes in its NUL, so the copied text is terminated.
  memcpy(c->socket, kDefaultSocket, sizeof kDefaultSocket);
  memcpy(c->group, kDefaultSocketGroup, sizeof kDefaultSocketGroup);
  c->mode = kDefaultSocketMode;
  c->carrier_hz = VORIT_SEND_CARRIER_DEFAULT;
  c->duty = VORIT_SEND_DUTY_CYCLE_DEFAULT;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a file that does not exist is excused, and *c then holds the defaults. One that cannot
    // be opened for another reason fails even when not required.
    if (errno == ENOENT && !required) return true;
    fmt_fprintf(err, "vorit-ir: %s: %s\n", path, strerror(errno));
    return false;
  }
  // group_id and the send command read through this same reader, so one file must be finished
  // before the next is begun.
  LineReader *r = &g_reader.lines;
  lines_init(r, fd, path, err);
  char *line;
  size_t len;
  int got;
  bool ok = true;
  while (ok && (got = lines_next(r, &line, &len)) != 0) {
    if (got < 0) {
      ok = false;
      break;
    }
    line += strspn(line, " \t");
    if (*line == '\0' || *line == '#') continue;
    // The value is the rest of the line (a path may hold blanks), without
    // the blanks around it.
    char *key = line;
    // Cuts the line in two at the first blank: "remote /a b" gives the key "remote" and the value
    // "/a b". A key alone leaves value on the line's final NUL, which is reported as a missing
    // value.
    char *value = key + strcspn(key, " \t");
    if (*value != '\0') *value++ = '\0';
    value += strspn(value, " \t");
    size_t n = strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t'))
      value[--n] = '\0';
    const char *wrong =
        *value == '\0' ? "expected KEY VALUE" : apply(c, key, value);
    if (wrong != nullptr) {
      lines_where(r);
      fmt_fprintf(err, "%s\n", wrong);
      ok = false;
    }
  }
  close(fd);
  return ok;
}

bool group_id(const char *group, gid_t *out, FILE *err) {
  uint32_t n;
  // A number is taken as it is, without a look at /etc/group, so a group whose name is all digits
  // cannot be found by name.
  if (parse_number(&n, group) == 0) {
    *out = static_cast<gid_t>(n);
    return true;
  }
  int fd = open("/etc/group", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    LineReader *r = &g_reader.lines;
    lines_init(r, fd, "/etc/group", err);
    char *line;
    size_t len;
    // The loop compares this many bytes and then wants a colon, so "vorit" does not match a line
    // for "vorit2".
    size_t name_len = strlen(group);
    bool found = false;
    while (!found && lines_next(r, &line, &len) == 1) {
      // name:password:gid:members
      if (strncmp(line, group, name_len) != 0 || line[name_len] != ':')
        continue;
      // The search starts at the password field, so the colon it finds is the one before the gid:
      // "vorit:x:990:" gives "990".
      const char *gid = strchr(line + name_len + 1, ':');
      char digits[16];
      size_t d = gid == nullptr ? 0 : strcspn(gid + 1, ":");
      // An empty gid, or one of 16 characters or more, is not copied, and the search goes on with
      // the next line.
      if (d > 0 && d < sizeof digits) {
        memcpy(digits, gid + 1, d);
        digits[d] = '\0';
        found = parse_number(&n, digits) == 0;
      }
    }
    close(fd);
    if (found) {
      *out = static_cast<gid_t>(n);
      return true;
    }
  }
  // Reached both when the name was not found and when /etc/group could not be opened.
  fmt_fprintf(
      err,
      "vorit-ir: the socket's group '%s' is not in /etc/group: create it "
      "(addgroup -S %s, or groupadd -r %s), or set socket_group\n",
      group, group, group);
  return false;
}

}  // namespace vir
