// SPDX-License-Identifier: GPL-2.0-only
#include "child.h"

#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string contents(int fd) {
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, chunk, sizeof chunk, at);
    if (n <= 0) return text;
    text.append(chunk, static_cast<size_t>(n));
    at += n;
  }
}

}  // namespace

ChildRun run_in_child(const std::function<void()> &body, bool merged) {
  // Files, not pipes: the child may write more than a pipe holds.
  int out = memfd_create("child-out", MFD_CLOEXEC);
  int err = merged ? out : memfd_create("child-err", MFD_CLOEXEC);
  // Else the child would write out again what the parent still buffers.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    body();
    fflush(stdout);
    _exit(0);
  }
  ChildRun run{-1, "", ""};
  if (pid > 0) waitpid(pid, &run.status, 0);
  run.out = contents(out);
  if (!merged) run.err = contents(err);
  close(out);
  if (!merged) close(err);
  return run;
}
