// SPDX-License-Identifier: GPL-2.0-only
#include "keymap.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "parse.h"

namespace vir {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

struct line_state {
  const char *name;
  unsigned line_no;
  FILE *err;
};

bool bad(const line_state &s, const char *why) {
  fprintf(s.err, "vorit-ir: %s:%u: %s\n", s.name, s.line_no, why);
  return false;
}

// Splits a line into words stored in m->text; *count is how many.
bool split_words(keymap *m, const char *p, char **words, size_t *count,
                 const line_state &s) {
  *count = 0;
  for (;;) {
    while (blank(*p)) ++p;
    if (*p == '\0') return true;
    if (*count == kMaxArgs + 2) return bad(s, "too many arguments");
    char *word = m->text + m->used;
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
        if (p[1] == '\0') return bad(s, "a backslash ends the line");
        c = *++p;
      }
      if (m->used + 2 > kMapText) return bad(s, "the map is too large");
      m->text[m->used++] = c;
    }
    if (quote != 0) return bad(s, "a quote is not closed");
    m->text[m->used++] = '\0';
    words[(*count)++] = word;
  }
}

bool parse_line(keymap *m, const char *line, const line_state &s) {
  char *words[kMaxArgs + 2];
  size_t n;
  if (!split_words(m, line, words, &n, s)) return false;
  if (n < 3) return bad(s, "expected PROTOCOL SCANCODE COMMAND [ARGUMENT...]");
  map_entry e = {};
  if (!ir::protocol_from_name(words[0], &e.protocol))
    return bad(s, "unknown protocol (vorit-ir --help lists them)");
  if (parse_ulong(&e.scancode, words[1]) != 0)
    return bad(s, "the scancode is not a number (decimal, or hex as 0x...)");
  const map_entry *dup = keymap_find(m, e.protocol, e.scancode);
  if (dup != nullptr) {
    fprintf(s.err, "vorit-ir: %s:%u: %s %s is already mapped on line %u\n",
            s.name, s.line_no, words[0], words[1], dup->line);
    return false;
  }
  if (m->count == kMaxMapEntries) return bad(s, "too many lines in the map");
  e.line = s.line_no;
  for (size_t i = 2; i < n; ++i) e.argv[i - 2] = words[i];
  m->entries[m->count++] = e;
  return true;
}

}  // namespace

bool keymap_load(keymap *m, FILE *in, const char *name, FILE *err) {
  m->count = 0;
  m->used = 0;
  line_state s = {name, 0, err};
  char line[4096];
  while (fgets(line, sizeof line, in) != nullptr) {
    ++s.line_no;
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') {
      line[--len] = '\0';
    } else if (!feof(in)) {
      return bad(s, "line longer than 4094 characters");
    }
    if (len > 0 && line[len - 1] == '\r') line[--len] = '\0';
    const char *p = line;
    while (blank(*p)) ++p;
    if (*p == '\0' || *p == '#') continue;
    if (!parse_line(m, p, s)) return false;
  }
  if (ferror(in)) {
    fprintf(err, "vorit-ir: %s: %s\n", name, strerror(errno));
    return false;
  }
  return true;
}

const map_entry *keymap_find(const keymap *m, ir::Protocol p,
                             uint32_t scancode) {
  for (size_t i = 0; i < m->count; ++i) {
    if (m->entries[i].protocol == p && m->entries[i].scancode == scancode)
      return &m->entries[i];
  }
  return nullptr;
}

pid_t keymap_run(const map_entry *e, FILE *err) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    fprintf(err, "vorit-ir: cannot start %s: %s\n", e->argv[0],
            strerror(errno));
    return -1;
  }
  if (pid > 0) return pid;
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, 0);
  execvp(e->argv[0], e->argv);
  // One write, so that the line stays whole.
  char msg[512];
  int n = snprintf(msg, sizeof msg, "vorit-ir: %s (map line %u): %s\n",
                   e->argv[0], e->line, strerror(errno));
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
