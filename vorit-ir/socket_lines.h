/* SPDX-License-Identifier: GPL-2.0-only */
// The lines of serve's socket, as both ends see them: a request is one line
// of words separated by one space, at most kMaxRequest bytes with its LF;
// every request gets one final "ok[ TEXT]" or "error TEXT" line, and a
// subscribed connection gets "event ..." lines between them.
#pragma once

#include <signal.h>
#include <stddef.h>
#include <stdio.h>

#include "cli.h"
#include "receiving.h"
#include "sending.h"

namespace vir {

constexpr char kDefaultSocket[] = "/run/vorit-ir.sock";
constexpr size_t kMaxRequest = 1024;

// Connects to serve's socket at path: its descriptor, or -1 after a message
// on err naming the path and what to do.
int socket_connect(const char *path, FILE *err);

// Lines as they arrive from a connection (of any length up to the buffer's:
// a longer one is cut there).
struct SocketReader {
  int fd;
  size_t start, end;
  char buf[16384 + 1];
};
void socket_reader_init(SocketReader *r, int fd);
// 1: *line holds the next line, NUL-terminated, without its LF; 0: the
// connection ended; -1: a read error (errno); -2: nothing before timeout_ms
// passed (-1: no limit) or a signal came (errno EINTR). While it waits the
// signal mask is `mask` (null: unchanged).
int socket_next(SocketReader *r, char **line, int timeout_ms,
                const sigset_t *mask);
// Writes the whole request line (its LF included); false with errno.
bool socket_request(int fd, const char *line, size_t len);

// ---- The commands as serve's clients (socket_client.cpp) ----
// receive --decode through serve: its presses, printed as receive prints
// decoded frames.
int receive_socket(const CliIo *io, const char *path, int timeout_ms);
// serve's frames to the sink, as receive_loop hands it the receiver's
// samples (receive, learn).
int socket_frames(const CliIo *io, const char *path, int timeout_ms,
                  const Sink *s);
// watch's loop over serve's presses: each printed and handed to on_frame;
// the sink's woken and wait_mask as receive_loop takes them.
int watch_socket(const CliIo *io, const char *path, int timeout_ms,
                 const Sink &watch,
                 void (*on_frame)(void *ctx, const ir::Decoded &frame));
// send's connection: opened (false after a message), used, closed.
bool socket_open(const char *path, FILE *err);
void socket_close();
// A code, or a finished train, played through serve: 0, or 1 after a
// message with serve's reason.
int send_socket_code(const char *path, const Code &c, FILE *err);
int send_socket_train(const char *path, const Train &t, FILE *err);

}  // namespace vir
