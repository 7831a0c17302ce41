/* SPDX-License-Identifier: GPL-2.0-only */
// A file with the given text, and a folder, each removed when its record
// goes; and a file's text read back.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>

struct TempFile {
  std::string path;
  explicit TempFile(const std::string &text) {
    char name[] = "/tmp/vorit-ir-test-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    close(fd);
    path = name;
  }
  ~TempFile() { unlink(path.c_str()); }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
};

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/vorit-ir-test-XXXXXX";
    EXPECT_NE(mkdtemp(name), nullptr);
    path = name;
  }
  ~TempDir() {
    clear();
    rmdir(path.c_str());
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::set<std::string> names() const {
    std::set<std::string> found;
    DIR *d = opendir(path.c_str());
    for (dirent *e; d != nullptr && (e = readdir(d)) != nullptr;) {
      std::string n = e->d_name;
      if (n != "." && n != "..") found.insert(n);
    }
    if (d != nullptr) closedir(d);
    return found;
  }
  // Removes the files in it.
  void clear() const {
    for (const std::string &n : names()) unlink((path + "/" + n).c_str());
  }
};

// The file's text; "" when it cannot be read.
inline std::string read_text(const std::string &path) {
  std::string text;
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  fclose(f);
  return text;
}
