// SPDX-License-Identifier: GPL-2.0-only
#include "keymap.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "format.h"
#include "lines.h"
#include "matching.h"
#include "number.h"
#include "scancode.h"

namespace vir {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

bool bad(const LineReader &r, const char *why) {
  lines_where(&r);
  fmt_fprintf(r.err, "%s\n", why);
  return false;
}

// Appends one byte to the text, growing it up to kMapText.
bool put_byte(Keymap *map, char c) {
  if (!growable_reserve(&map->store, map->used + 1, kMapText)) return false;
  map->text = static_cast<char *>(map->store.data);
  map->text[map->used++] = c;
  return true;
}

// Splits a line into words stored in map->text; words[] gets their offsets,
// *count how many.
bool split_words(Keymap *map, const char *p, uint32_t *words, size_t *count,
                 const LineReader &r) {
  *count = 0;
  for (;;) {
    while (blank(*p)) ++p;
    if (*p == '\0') return true;
    if (*count == kMaxArgs + 2) return bad(r, "too many arguments");
    uint32_t word = static_cast<uint32_t>(map->used);
    char quote = 0;
    for (; *p != '\0' && (quote != 0 || !blank(*p)); ++p) {
      char c = *p;
      if (quote == 0 && (c == '\'' || c == '"')) {
        quote = c;
        continue;
      }
      if (c == quote) {
        quote = 0;
        continue;
      }
      if (c == '\\' && quote != '\'' &&
          (quote == 0 || p[1] == '"' || p[1] == '\\')) {
        if (p[1] == '\0') return bad(r, "a backslash ends the line");
        c = *++p;
      }
      if (!put_byte(map, c)) return bad(r, "the map is too large");
    }
    if (quote != 0) return bad(r, "a quote is not closed");
    if (!put_byte(map, '\0')) return bad(r, "the map is too large");
    words[(*count)++] = word;
  }
}

// Adds the entry of a code that no line maps yet; what: how the line
// names it, for the message.
bool add_entry(Keymap *map, MapEntry e, const char *what, const LineReader &r) {
  const MapEntry *dup = keymap_find(map, e.protocol, e.scancode);
  if (dup != nullptr) {
    lines_where(&r);
    fmt_fprintf(r.err, "%s is already mapped on line %u\n", what, dup->line);
    return false;
  }
  if (map->count == kMaxMapEntries) return bad(r, "too many lines in the map");
  map->entries[map->count++] = e;
  return true;
}

// "button FILE NAME COMMAND...": an entry for each code of the buttons
// named NAME in the remote file FILE (relative to the map's folder).
bool button_line(Keymap *map, const uint32_t *words, size_t n,
                 const LineReader &r) {
  if (n < 4) return bad(r, "expected button FILE NAME COMMAND [ARGUMENT...]");
  const char *file = map->text + words[1];
  const char *name = map->text + words[2];
  char path[4096];
  const char *slash = strrchr(r.name, '/');
  int len = file[0] != '/' && slash != nullptr
                ? fmt_snprintf(path, sizeof path, "%.*s/%s",
                               static_cast<int>(slash - r.name), r.name, file)
                : fmt_snprintf(path, sizeof path, "%s", file);
  if (len < 0 || static_cast<size_t>(len) >= sizeof path)
    return bad(r, "the remote file's path is too long");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    lines_where(&r);
    fmt_fprintf(r.err, "%s: %s\n", path, strerror(errno));
    return false;
  }
  // The map's reader is busy with the map.
  Growable reader = {};
  RemoteFile f = {};
  bool ok = growable_reserve(&reader, sizeof(LineReader), sizeof(LineReader));
  if (!ok) bad(r, "out of memory");
  ok = ok &&
       remote_load(&f, static_cast<LineReader *>(reader.data), fd, path, r.err);
  close(fd);
  growable_free(&reader);
  if (!ok) {
    lines_where(&r);
    fmt_fprintf(r.err, "the remote file %s does not load\n", path);
    return false;
  }
  size_t found = 0, added = 0;
  for (size_t i = remote_find(f, name, 0); ok && i < f.count;
       i = remote_find(f, name, i + 1), ++found) {
    ir::Decoded d;
    if (!button_decoded(f, f.buttons[i], &d, nullptr)) continue;
    MapEntry e = {d.protocol, static_cast<uint8_t>(n - 3), d.scancode,
                  r.line_no, words[3]};
    // Two buttons of the name with one code are one entry.
    const MapEntry *same = keymap_find(map, d.protocol, d.scancode);
    if (same != nullptr && same->line == r.line_no) continue;
    char what[96];
    fmt_snprintf(what, sizeof what, "button '%.40s' (%s 0x%x)", name,
                 ir::protocol_name(d.protocol), d.scancode);
    ok = add_entry(map, e, what, r);
    ++added;
  }
  if (ok && found == 0) {
    lines_where(&r);
    fmt_fprintf(r.err, "%s has no button '%s'\n", path, name);
    ok = false;
  } else if (ok && added == 0) {
    lines_where(&r);
    fmt_fprintf(r.err, "%s: button '%s' has no code vorit-ir decodes: ", path,
                name);
    ir::Decoded d;
    button_decoded(f, f.buttons[remote_find(f, name, 0)], &d, r.err);
    fputc('\n', r.err);
    ok = false;
  }
  remote_free(&f);
  return ok;
}

bool parse_line(Keymap *map, const char *line, const LineReader &r) {
  uint32_t words[kMaxArgs + 2];
  size_t n;
  if (!split_words(map, line, words, &n, r)) return false;
  if (n > 0 && strcmp(map->text + words[0], "button") == 0)
    return button_line(map, words, n, r);
  if (n < 3) return bad(r, "expected PROTOCOL SCANCODE COMMAND [ARGUMENT...]");
  MapEntry e = {};
  const char *protocol = map->text + words[0];
  const char *scancode = map->text + words[1];
  if (!ir::protocol_from_name(protocol, &e.protocol))
    return bad(r, "unknown protocol (vorit-ir --help lists them)");
  if (parse_number(&e.scancode, scancode) != 0)
    return bad(r, "the scancode is not a number (decimal, or hex as 0x...)");
  // A code that no frame carries would never run its command.
  uint32_t frame[ir::kMaxFrameDurations];
  if (ir::encode(e.protocol, e.scancode, false, frame,
                 ir::kMaxFrameDurations) == 0) {
    return bad(r, toggle_in_scancode(e.protocol, e.scancode)
                      ? "bit 15 is the protocol's toggle, which a press "
                        "reports apart: map the scancode without it"
                      : "the scancode does not fit the protocol");
  }
  e.line = r.line_no;
  e.argc = static_cast<uint8_t>(n - 2);
  e.argv = words[2];
  char what[48];
  fmt_snprintf(what, sizeof what, "%s %.16s", protocol, scancode);
  return add_entry(map, e, what, r);
}

// The descriptors a command must not inherit: all from 3 on.
void close_from_3() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  rlimit lim;
  rlim_t last = getrlimit(RLIMIT_NOFILE, &lim) == 0 ? lim.rlim_cur : 1024;
  if (last > 65536) last = 65536;
  for (rlim_t fd = 3; fd < last; ++fd) close(static_cast<int>(fd));
}

}  // namespace

bool keymap_load(Keymap *map, LineReader *lines, int fd, const char *name,
                 FILE *err) {
  map->count = 0;
  map->used = 0;
  LineReader &r = *lines;
  lines_init(&r, fd, name, err);
  char *line;
  size_t len;
  int got;
  while ((got = lines_next(&r, &line, &len)) == 1) {
    const char *p = line;
    while (blank(*p)) ++p;
    if (*p == '\0' || *p == '#') continue;
    if (!parse_line(map, p, r)) {
      got = -1;
      break;
    }
  }
  if (got == 0) return true;
  map->count = 0;
  return false;
}

void keymap_free(Keymap *map) {
  growable_free(&map->store);
  map->text = nullptr;
  map->used = 0;
  map->count = 0;
}

const MapEntry *keymap_find(const Keymap *map, ir::Protocol p,
                            uint32_t scancode) {
  for (size_t i = 0; i < map->count; ++i) {
    if (map->entries[i].protocol == p && map->entries[i].scancode == scancode)
      return &map->entries[i];
  }
  return nullptr;
}

void keymap_argv(const Keymap *map, const MapEntry *e,
                 char *argv[kMaxArgs + 1]) {
  char *word = map->text + e->argv;
  for (size_t i = 0; i < e->argc; ++i) {
    argv[i] = word;
    word += strlen(word) + 1;
  }
  argv[e->argc] = nullptr;
}

pid_t keymap_run(const Keymap *map, const MapEntry *e, FILE *err) {
  char *argv[kMaxArgs + 1];
  keymap_argv(map, e, argv);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fmt_fprintf(err, "vorit-ir: cannot start %s: %s\n", argv[0],
                strerror(errno));
    return -1;
  }
  if (pid > 0) return pid;
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int null = open("/dev/null", O_RDONLY);
  if (null > 0) {
    dup2(null, 0);
  }
  close_from_3();
  execvp(argv[0], argv);
  // One write, so that the line stays whole.
  char msg[512];
  int n = fmt_snprintf(msg, sizeof msg, "vorit-ir: %s (map line %u): %s\n",
                       argv[0], e->line, strerror(errno));
  if (n > 0) {
    ssize_t w =
        write(2, msg,
              static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n)
                                                  : sizeof msg - 1);
    (void)w;
  }
  _exit(127);
}

}  // namespace vir
