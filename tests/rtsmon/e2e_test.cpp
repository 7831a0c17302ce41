// SPDX-License-Identifier: GPL-2.0-only
// rtsmon as built, run against a fake register space on a pseudo-terminal.
// RTSMON_PROGRAM names another build of it (the cross-built one), and
// RTSMON_RUNNER a program to run it with (qemu-mipsel-static).
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_dev.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the first line under emulation comes after its start-up.
constexpr auto kStartTimeout = 10s;

std::string program() {
  const char *path = getenv("RTSMON_PROGRAM");
  return path != nullptr && *path != '\0' ? path : RTSMON_HOST_PROGRAM;
}

std::vector<std::string> command(const std::vector<std::string> &args) {
  std::vector<std::string> cmd;
  const char *runner = getenv("RTSMON_RUNNER");
  if (runner != nullptr && *runner != '\0') cmd.push_back(runner);
  cmd.push_back(program());
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

// Reads what fd has into buf, waiting until the deadline for something.
// False on timeout and at the end of the data (EOF, or EIO once a
// pseudo-terminal's other side is closed).
bool read_some(int fd, std::string &buf, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  pollfd p{fd, POLLIN, 0};
  if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
    return false;
  }
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
  if (n <= 0) return false;
  buf.append(chunk, static_cast<size_t>(n));
  return true;
}

std::string read_rest(int fd, Clock::time_point deadline) {
  std::string buf;
  while (read_some(fd, buf, deadline)) {
  }
  return buf;
}

// The chip-name words and the counter as the fake memory starts with them.
struct Registers {
  std::string name = "RT3052  ";  // 8 bytes, zero bytes allowed
  uint32_t counter = 0;
};

// One run of the program, with standard input and output on a
// pseudo-terminal and standard error on a pipe.
class Monitor {
 public:
  Monitor() = default;
  Monitor(const Monitor &) = delete;
  Monitor &operator=(const Monitor &) = delete;
  ~Monitor() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  void start(FakeMem mem, const Registers &regs,
             const std::vector<std::string> &args) {
    std::vector<std::string> cmd = command(args);
    std::vector<char *> argv;
    for (std::string &arg : cmd) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int slave, err_pipe[2], status_pipe[2];
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(status_pipe, O_CLOEXEC), 0);
    fflush(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      std::string failed = fake_dev_enter(mem);
      if (failed.empty() && mem == FakeMem::File) {
        failed = fake_mem_write("/dev/mem", kChipNameAddr, regs.name.data(),
                                regs.name.size());
      }
      if (failed.empty() && mem == FakeMem::File) {
        failed = fake_mem_write32("/dev/mem", kRtsCtsAddr, regs.counter);
      }
      if (failed.empty()) {
        setsid();
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(err_pipe[1], 2);
        execvp(argv[0], argv.data());
        failed = std::string("exec ") + argv[0] + ": " + strerror(errno);
      }
      ssize_t unused = write(status_pipe[1], failed.data(), failed.size());
      (void)unused;
      _exit(127);
    }
    close(slave);
    close(err_pipe[1]);
    close(status_pipe[1]);
    err_ = err_pipe[0];
    // The status pipe closes on exec; before that, only a failure writes.
    std::string failed = read_rest(status_pipe[0], Clock::now() + 30s);
    close(status_pipe[0]);
    ASSERT_EQ(failed, "") << "setting up the run failed";
    mem_path_ = "/proc/" + std::to_string(pid_) + "/root/dev/mem";
  }

  // The next line on the terminal, without its "\r\n".
  std::optional<std::string> line(Clock::duration timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      size_t eol = out_.find("\r\n");
      if (eol != std::string::npos) {
        std::string text = out_.substr(0, eol);
        out_.erase(0, eol + 2);
        return text;
      }
      if (!read_some(master_, out_, deadline)) return std::nullopt;
    }
  }

  void set_counter(uint32_t value) {
    ASSERT_EQ(fake_mem_write32(mem_path_, kRtsCtsAddr, value), "");
  }

  bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }

  // Waits for the end of the program (killing it if it runs on) and
  // collects its output; returns its wait status.
  int finish() {
    auto deadline = Clock::now() + kStartTimeout;
    err_text_ = read_rest(err_, deadline);
    if (Clock::now() >= deadline) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    out_ += read_rest(master_, Clock::now() + 1s);
    return status;
  }

  const std::string &out() const { return out_; }
  const std::string &err() const { return err_text_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int err_ = -1;
  std::string out_;
  std::string err_text_;
  std::string mem_path_;
};

// A test name from text: letters and digits kept, anything else as its hex.
std::string name_of(const std::string &text) {
  std::string name;
  char hex[4];
  for (unsigned char c : text) {
    if (isalnum(c)) {
      name += static_cast<char>(c);
    } else {
      snprintf(hex, sizeof hex, "%02X", c);
      name += hex;
    }
  }
  return name.empty() ? "none" : name;
}

std::string counts(unsigned success, unsigned failure) {
  return "RTS/CTS success: " + std::to_string(success) +
         ", failure: " + std::to_string(failure);
}

// A run that must end at once with one fatal line and nothing on the
// terminal.
void expect_fatal(FakeMem mem, const Registers &regs,
                  const std::vector<std::string> &args,
                  const std::string &line) {
  Monitor mon;
  ASSERT_NO_FATAL_FAILURE(mon.start(mem, regs, args));
  int status = mon.finish();
  EXPECT_EQ(exit_status(status), 1) << "wait status " << status;
  EXPECT_EQ(mon.err(), line);
  EXPECT_EQ(mon.out(), "");
}

class AcceptedChip : public testing::TestWithParam<const char *> {};

TEST_P(AcceptedChip, Monitors) {
  Registers regs;
  regs.name = GetParam();
  Monitor mon;
  ASSERT_NO_FATAL_FAILURE(mon.start(FakeMem::File, regs, {"0"}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(mon.line(kStartTimeout), counts(0, 0)) << "line " << i;
  }
  EXPECT_TRUE(mon.running());
}

INSTANTIATE_TEST_SUITE_P(Rtsmon, AcceptedChip,
                         testing::Values("RT3050  ", "RT3052  ", "RT3350  ",
                                         "RT3352  "),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return name_of(info.param);
                         });

struct UnknownCase {
  std::string name;  // the 8 bytes at the chip-name words
  const char *line;
};

class UnknownChip : public testing::TestWithParam<UnknownCase> {};

// The words show as numbers, so each half of the name reads backwards.
TEST_P(UnknownChip, StopsWithTheNameWords) {
  Registers regs;
  regs.name = GetParam().name;
  expect_fatal(FakeMem::File, regs, {"0"}, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, UnknownChip,
    testing::Values(
        UnknownCase{"RT3053  ", "unknown chip: 30335452/20203335\n"},
        UnknownCase{"rt3052  ", "unknown chip: 30337472/20203235\n"},
        // All 8 characters count, the blanks too.
        UnknownCase{"RT3052XY", "unknown chip: 30335452/59583235\n"},
        UnknownCase{std::string("RT3052\0 ", 8),
                    "unknown chip: 30335452/20003235\n"},
        UnknownCase{std::string("RT305\0\0\0", 8),
                    "unknown chip: 30335452/00000035\n"},
        UnknownCase{std::string(8, '\0'), "unknown chip: 00000000/00000000\n"}),
    [](const testing::TestParamInfo<UnknownCase> &info) {
      return name_of(info.param.name);
    });

TEST(RtsmonDevice, MissingDevMem) {
  expect_fatal(FakeMem::Absent, {}, {},
               "open() failed: No such file or directory (2)\n");
}

TEST(RtsmonDevice, UnmappableDevMem) {
  expect_fatal(FakeMem::Unmapped, {}, {},
               "can't map @ 10000000: No such device (19)\n");
}

class TooManyArguments
    : public testing::TestWithParam<std::vector<std::string>> {};

// Without a /dev/mem: the arguments are refused before it is opened.
TEST_P(TooManyArguments, StopsFirst) {
  expect_fatal(FakeMem::Absent, {}, GetParam(), "too many arguments.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, TooManyArguments,
    testing::Values(std::vector<std::string>{"1", "2"},
                    std::vector<std::string>{"0", "abc", "5"}),
    [](const auto &info) { return std::to_string(info.param.size()); });

struct CounterCase {
  uint32_t before;
  uint32_t after;
  unsigned success;
  unsigned failure;
};

class CounterChange : public testing::TestWithParam<CounterCase> {};

// The default interval of one second: the counter changes in the middle of
// the sleep that follows a line.
TEST_P(CounterChange, ShowsTheDifferenceOfEachHalf) {
  const CounterCase &c = GetParam();
  Registers regs;
  regs.counter = c.before;
  Monitor mon;
  ASSERT_NO_FATAL_FAILURE(mon.start(FakeMem::File, regs, {}));
  ASSERT_EQ(mon.line(kStartTimeout), counts(0, 0));
  // The first reading of the next line follows at once.
  std::this_thread::sleep_for(300ms);
  ASSERT_NO_FATAL_FAILURE(mon.set_counter(c.after));
  EXPECT_EQ(mon.line(3s), counts(c.success, c.failure));
  EXPECT_EQ(mon.line(3s), counts(0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Rtsmon, CounterChange,
    testing::Values(
        // The low half wraps; its carry is no failure.
        CounterCase{0x0005FFF0, 0x00070002, 18, 2},
        // The high half wraps.
        CounterCase{0xFFFE0000, 0x00010000, 0, 3},
        // The low half wraps; its borrow is no failure either.
        CounterCase{0x0003FFFF, 0x00030001, 2, 0},
        CounterCase{0x00000000, 0xFFFFFFFF, 65535, 65535}),
    [](const testing::TestParamInfo<CounterCase> &info) {
      char name[32];
      snprintf(name, sizeof name, "From%08XTo%08X", info.param.before,
               info.param.after);
      return std::string(name);
    });

class Unpaced : public testing::TestWithParam<const char *> {};

// An interval of 0: at one second a line this would take close to a minute.
TEST_P(Unpaced, LinesFlowWithoutPause) {
  Monitor mon;
  ASSERT_NO_FATAL_FAILURE(mon.start(FakeMem::File, {}, {GetParam()}));
  auto deadline = Clock::now() + kStartTimeout;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(mon.line(deadline - Clock::now()), counts(0, 0)) << "line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Rtsmon, Unpaced, testing::Values("0", "abc"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return name_of(info.param);
                         });

struct PacedCase {
  std::vector<std::string> args;
  Clock::duration min_gap;
  Clock::duration max_gap;
};

class Paced : public testing::TestWithParam<PacedCase> {};

// The gap between two lines is the sleep; the slack below allows for the
// moment a line is seen.
TEST_P(Paced, LinesComeOncePerInterval) {
  Monitor mon;
  ASSERT_NO_FATAL_FAILURE(mon.start(FakeMem::File, {}, GetParam().args));
  ASSERT_EQ(mon.line(kStartTimeout), counts(0, 0));
  auto first = Clock::now();
  ASSERT_EQ(mon.line(3s), counts(0, 0));
  auto gap = Clock::now() - first;
  EXPECT_GE(gap, GetParam().min_gap);
  EXPECT_LT(gap, GetParam().max_gap);
}

INSTANTIATE_TEST_SUITE_P(Rtsmon, Paced,
                         testing::Values(
                             // No argument: one second.
                             PacedCase{{}, 950ms, 1500ms},
                             // The interval in milliseconds wraps to 704: the
                             // request has nanoseconds.
                             PacedCase{{"4294968"}, 650ms, 950ms}),
                         [](const testing::TestParamInfo<PacedCase> &info) {
                           return name_of(info.param.args.empty()
                                              ? ""
                                              : info.param.args[0]);
                         });

// -1 makes an interval of about 50 days, not a refused sleep that would let
// the lines flow.
TEST(RtsmonInterval, MinusOneSleepsLong) {
  Monitor mon;
  ASSERT_NO_FATAL_FAILURE(mon.start(FakeMem::File, {}, {"-1"}));
  EXPECT_EQ(mon.line(1500ms), std::nullopt);
  EXPECT_TRUE(mon.running());
}

constexpr bool kSanitized = RTSMON_SANITIZED;

bool allowed_library(const std::string &lib) {
  if (lib == "libc.so.6") return true;
  // The sanitizer runtimes come with the instrumented build only: GCC's as
  // shared objects, clang's linked in, with the libraries these need.
  return kSanitized &&
         (lib.starts_with("libasan.so.") || lib.starts_with("libubsan.so.") ||
          lib == "libm.so.6" || lib == "libgcc_s.so.1");
}

// A static program has no dynamic section and needs nothing.
TEST(RtsmonBinary, NeedsOnlyTheCLibrary) {
  std::string cmd = "readelf -dW '" + program() + "'";
  FILE *readelf = popen(cmd.c_str(), "r");
  ASSERT_NE(readelf, nullptr);
  std::string listing;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, readelf)) > 0;) {
    listing.append(chunk, n);
  }
  ASSERT_EQ(pclose(readelf), 0) << listing;
  std::vector<std::string> libs;
  for (size_t at = listing.find("(NEEDED)"); at != std::string::npos;
       at = listing.find("(NEEDED)", at + 1)) {
    size_t open = listing.find('[', at);
    size_t close = listing.find(']', open);
    ASSERT_NE(close, std::string::npos) << listing;
    libs.push_back(listing.substr(open + 1, close - open - 1));
    EXPECT_TRUE(allowed_library(libs.back())) << libs.back();
  }
  if (listing.find("Dynamic section") != std::string::npos) {
    EXPECT_NE(std::find(libs.begin(), libs.end(), "libc.so.6"), libs.end())
        << listing;
  }
}

}  // namespace
