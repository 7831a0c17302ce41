/* SPDX-License-Identifier: GPL-2.0-only */
// A fixture over the kernel simulation: a fresh simulated kernel for every
// test, and at the end a check that the module left nothing behind and
// broke none of the kernel's rules.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vsim.h"

// A kernel log record: the level marker, then the text.
inline std::string at_level(int level, const std::string &text) {
  return std::string("\001") + static_cast<char>('0' + level) + text;
}

// Whether any line is claimed, by a module or a test.
inline bool any_line_requested() {
  for (unsigned i = 0; i < vsim::kLines; i++)
    if (vsim::gpio_requested(i)) return true;
  return false;
}

// Names each row of a parameterised test by its `name` member, so that a
// failing row can be run alone (--gtest_filter='*/HeldPin').
struct RowName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param> &info) const {
    return info.param.name;
  }
};

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { vsim::reset(); }

  void TearDown() override { finish(); }

  // Closes, unloads and checks what the test left; the kernel is fresh
  // again afterwards.
  void finish() {
    for (int fd : fds_) vsim::dev_close(fd);
    fds_.clear();
    for (vsim::Module *m : modules_) EXPECT_EQ(vsim::unload(m), 0);
    modules_.clear();
    EXPECT_THAT(vsim::violations(), ::testing::IsEmpty());
    EXPECT_EQ(vsim::allocations_outstanding(), 0u) << "memory leaked";
    vsim::reset();
  }

  // Loads a module that must load; unloaded at the end of the test.
  vsim::Module *load(const std::string &path, const std::string &params) {
    int result = 1;
    vsim::Module *m = vsim::load(path, params, &result);
    EXPECT_EQ(result, 0);
    if (m != nullptr) modules_.push_back(m);
    return m;
  }

  // Loads a module that must fail; returns the load's result.
  int load_fails(const std::string &path, const std::string &params) {
    int result = 0;
    EXPECT_EQ(vsim::load(path, params, &result), nullptr);
    return result;
  }

  int unload(vsim::Module *m) {
    int ret = vsim::unload(m);
    if (ret == 0) std::erase(modules_, m);
    return ret;
  }

  int dev_open(const std::string &path, int flags = 0) {
    int fd = vsim::dev_open(path, flags);
    if (fd >= 0) fds_.insert(fd);
    return fd;
  }

  int dev_close(int fd) {
    fds_.erase(fd);
    return vsim::dev_close(fd);
  }

 private:
  std::vector<vsim::Module *> modules_;
  std::set<int> fds_;
};

// errno of a call that must fail with -1.
#define EXPECT_ERRNO(call, err) \
  do {                          \
    errno = 0;                  \
    EXPECT_EQ((call), -1);      \
    EXPECT_EQ(errno, (err));    \
  } while (0)
