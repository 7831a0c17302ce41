// SPDX-License-Identifier: GPL-2.0-only
// learn: presses from the receiver into a remote file, each under a name
// typed after it or given up front.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "cli.h"
#include "press.h"
#include "receiving.h"
#include "socket_lines.h"

namespace vir {

namespace {

// The longest name typed.
constexpr size_t kMaxName = 256;

struct Learning {
  const CliIo *io;
  TextOut out;
  FdWriter file;  // the output, unless it is standard output
  const char *path;
  char *const *names;  // given up front, or null
  int name_count, next;
  Presses *presses;
  Press press;
  bool have;
  // After a press: what the receiver holds of it (a held button's
  // repeats) is left out until it has been quiet.
  bool draining;
};

void learn_put(void *ctx, ir::Interval iv) {
  Learning *l = static_cast<Learning *>(ctx);
  if (l->draining) {
    l->draining = iv.pulse || iv.us < kPressGapUs;
  } else if (!l->have) {
    l->have = presses_put(l->presses, iv, &l->press);
  }
}

void learn_idle(void *ctx) {
  Learning *l = static_cast<Learning *>(ctx);
  if (l->draining) {
    l->draining = false;
  } else if (!l->have) {
    l->have = presses_end(l->presses, &l->press);
  }
}

void prompt(const Learning *l) {
  if (l->names != nullptr) {
    fmt_fprintf(l->io->err, "vorit-ir: press %s\n", l->names[l->next]);
  } else {
    fputs("vorit-ir: press a button\n", l->io->err);
  }
}

void describe(FILE *err, const Press &p) {
  if (p.decoded) {
    print_decoded(err, p.code);
  } else {
    fmt_fprintf(err, "a frame of no protocol we know (%u durations)\n",
                static_cast<unsigned>(p.count));
  }
}

// The output: the file l->path, which is created with the header or, when
// it is a remote file already, added to; "-": standard output. False when
// it does not open (reported).
bool open_output(Learning *l) {
  const char *path = l->path;
  const CliIo *io = l->io;
  if (strcmp(path, "-") == 0) {
    remote_write_header(io->out);
    return true;
  }
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  bool fresh = fd >= 0;
  if (!fresh && errno == EEXIST) {
    // Only a remote file is added to.
    int in = open(path, O_RDONLY | O_CLOEXEC);
    RemoteFile f = {};
    bool ok = in >= 0 && remote_load(&f, &g_reader.lines, in, path, io->err);
    if (in >= 0) close(in);
    remote_free(&f);
    if (in < 0) report_errno(io, path, errno, nullptr);
    if (!ok) return false;
    fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) {
    report_errno(io, path, errno, nullptr);
    return false;
  }
  l->file.fd = fd;
  l->out = &l->file;
  if (fresh) remote_write_header(l->out);
  return true;
}

// Writes one button and makes sure it is in the file.
bool put_button(Learning *l, const char *name, const Press &p) {
  press_write_button(l->out, name, p);
  int err = 0;
  if (l->out.file != nullptr) {
    if (fflush(l->out.file) == 0 && !ferror(l->out.file)) return true;
    err = errno;
  } else {
    err = fd_writer_flush(&l->file);
    if (err == 0) return true;
  }
  report_errno(l->io, l->path, err, nullptr);
  return false;
}

// A name typed on standard input: 1 with name, 0 at its end, -1 for a
// line that is no name (reported).
int read_name(const CliIo *io, char name[kMaxName + 2]) {
  fputs(
      "vorit-ir: its name (an empty line leaves it out, the end of input "
      "ends learn): ",
      io->err);
  fflush(io->err);
  if (fgets(name, kMaxName + 2, io->in) == nullptr) {
    fputc('\n', io->err);
    return 0;
  }
  size_t n = strcspn(name, "\r\n");
  if (name[n] == '\0' && n > kMaxName) {
    fmt_fprintf(io->err, "vorit-ir: a name of at most %u characters\n",
                static_cast<unsigned>(kMaxName));
    // The rest of the line goes with it.
    int c;
    while ((c = fgetc(io->in)) != EOF && c != '\n') {
    }
    return -1;
  }
  name[n] = '\0';
  if (n == 0 || button_name_ok(name)) return 1;
  fputs(
      "vorit-ir: a button's name is printable ASCII, without blanks at "
      "either end: ",
      io->err);
  put_quoted(io->err, name, n);
  fputc('\n', io->err);
  return -1;
}

// Names and writes the press that came; a status >= 0 ends learning.
int learn_woken(void *ctx) {
  Learning *l = static_cast<Learning *>(ctx);
  if (!l->have) return -1;
  l->have = false;
  l->draining = true;
  const CliIo *io = l->io;
  fputs("vorit-ir: ", io->err);
  describe(io->err, l->press);
  char typed[kMaxName + 2];
  const char *name = typed;
  if (l->names != nullptr) {
    name = l->names[l->next];
  } else {
    int got = read_name(io, typed);
    if (got == 0) return 0;
    if (got < 0 || typed[0] == '\0') name = nullptr;
  }
  if (name != nullptr) {
    if (!put_button(l, name, l->press)) return 1;
    if (l->names != nullptr && ++l->next == l->name_count) return 0;
  }
  presses_init(l->presses);
  prompt(l);
  return -1;
}

}  // namespace

int cmd_learn(const Options &o, const CliIo *io) {
  if (o.file_count == 0)
    return usage_error(io, "learn needs the remote file to write", nullptr);
  int timeout_ms;
  if (!parse_timeout(o.timeout, &timeout_ms))
    return usage_error(io, "not a timeout from 0 to 86400000 ms:", o.timeout);
  for (int i = 1; i < o.file_count; ++i) {
    if (!button_name_ok(o.args[i]))
      return usage_error(io,
                         "a button's name is printable ASCII, without blanks "
                         "at either end:",
                         o.args[i]);
  }
  Learning l = {};
  l.io = io;
  l.out = io->out;
  l.file.fd = -1;
  l.path = o.files[0];
  if (o.file_count > 1) {
    l.names = o.args + 1;
    l.name_count = o.file_count - 1;
  }
  if (!open_output(&l)) return 1;
  l.presses = &g_state.learn;
  presses_init(l.presses);
  prompt(&l);
  Sink s = {learn_put, learn_idle, learn_woken, &l, nullptr};
  int status = o.socket != nullptr ? socket_frames(io, o.socket, timeout_ms, &s)
                                   : receive_loop(io, timeout_ms, &s);
  // The timeout ends learning; with names left, that is a failure.
  if (status == 0 && l.names != nullptr && l.next < l.name_count) {
    fmt_fprintf(io->err, "vorit-ir: no press of %s within %d ms\n",
                l.names[l.next], timeout_ms);
    status = 1;
  }
  if (l.file.fd >= 0) {
    // What is left (a fresh file's header when no button came) goes out
    // before the close, which may report a failed write of its own.
    int err = fd_writer_flush(&l.file);
    if (close(l.file.fd) != 0 && err == 0) err = errno;
    if (err != 0 && status == 0) {
      report_errno(io, l.path, err, nullptr);
      status = 1;
    }
  }
  return status;
}

}  // namespace vir
