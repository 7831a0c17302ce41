// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir as built, run as a program: exit status and both streams.
// VORIT_IR_PROGRAM names another build of it (the cross-built one), and
// VORIT_IR_RUNNER a program to run it with (qemu-mipsel-static).
#include <gmock/gmock.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child.h"
#include "protocol.h"
#include "temp_file.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the program with the arguments and `input` on its standard input.
ChildRun run_program(const std::vector<std::string> &args,
                     const std::string &input = "") {
  std::vector<std::string> cmd;
  const char *runner = getenv("VORIT_IR_RUNNER");
  if (runner != nullptr && *runner != '\0') cmd.push_back(runner);
  const char *program = getenv("VORIT_IR_PROGRAM");
  cmd.push_back(program != nullptr && *program != '\0' ? program
                                                       : VORIT_IR_HOST_PROGRAM);
  cmd.insert(cmd.end(), args.begin(), args.end());
  TempFile in(input);
  return run_in_child([&] {
    std::vector<char *> argv;
    for (std::string &w : cmd) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (freopen(in.path.c_str(), "r", stdin) == nullptr) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  });
}

int exit_status(const ChildRun &r) {
  return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

TEST(Program, HelpAndUsage) {
  ChildRun help = run_program({"--help"});
  EXPECT_EQ(exit_status(help), 0);
  EXPECT_THAT(help.out, StartsWith("Usage: vorit-ir COMMAND"));
  EXPECT_THAT(help.out, HasSubstr("rc-mm-32"));

  ChildRun none = run_program({});
  EXPECT_EQ(exit_status(none), 2);
  EXPECT_EQ(none.err, "vorit-ir: no command given\nTry 'vorit-ir --help'.\n");
  EXPECT_EQ(none.out, "");
}

// A press of the code in the text form, and the silence after it.
std::string press(ir::Protocol p, uint32_t scancode) {
  uint32_t d[ir::kMaxFrameDurations];
  size_t n = ir::encode(p, scancode, false, d, ir::kMaxFrameDurations);
  EXPECT_GT(n, 0u);
  std::string text;
  for (size_t i = 0; i < n; i++) {
    text += i % 2 == 0 ? "pulse " : "space ";
    text += std::to_string(d[i]) + '\n';
  }
  return text + "space 200000\n";
}

TEST(Program, DecodesRecordings) {
  TempFile rec(press(ir::Protocol::nec, 0x0408) +
               press(ir::Protocol::rc_5, 0x0a35) +
               press(ir::Protocol::sony_20, 0x0a3c15));
  ChildRun r = run_program({"decode", rec.path});
  EXPECT_EQ(exit_status(r), 0) << r.err;
  EXPECT_EQ(r.out, "nec 0x408\nrc-5 0xa35\nsony-20 0xa3c15\n");
  ChildRun piped =
      run_program({"decode", "-"}, press(ir::Protocol::jvc, 0x1234));
  EXPECT_EQ(piped.out, "jvc 0x1234\n");
}

TEST(Program, BadRecordingNamesItsLine) {
  TempFile rec("# a recording\npulse 9000\nspace 4500\npulse nine\n");
  ChildRun r = run_program({"decode", rec.path});
  EXPECT_EQ(exit_status(r), 1);
  EXPECT_EQ(r.err, "vorit-ir: " + rec.path +
                       ":4: not a duration from 0 to 16777215 us: 'nine'\n");
}

TEST(Program, DevicesThatAreNotThere) {
  // This machine never has our modules loaded.
  ChildRun send = run_program({"send"}, "+560\n");
  EXPECT_EQ(exit_status(send), 1);
  EXPECT_THAT(send.err, HasSubstr("vorit-ir: /dev/vorit-sender: "));
  EXPECT_THAT(send.err, HasSubstr("is the transmitter module loaded?"));

  ChildRun receive = run_program({"receive", "--timeout", "10"});
  EXPECT_EQ(exit_status(receive), 1);
  EXPECT_THAT(receive.err, HasSubstr("is the receiver module loaded?"));
}

// The C library's own option parser, as the program is built with it.
TEST(Program, OptionsAbbreviatedOnceEach) {
  struct Case {
    std::vector<std::string> args;
    const char *err;
  } cases[] = {
      {{"send", "--proto=necx", "--scan", "1"},
       "unknown protocol (vorit-ir --help lists them): 'necx'"},
      {{"receive", "--t=5x"}, "not a timeout in milliseconds: '5x'"},
      {{"receive", "--ra=1"}, "option takes no value '--ra=1'"},
      {{"decode", "-xh"}, "unknown option '-x'"},
      {{"receive", "--timeout", "1e3", "--time=5"},
       "option given more than once '--timeout'"},
  };
  for (const Case &c : cases) {
    ChildRun r = run_program(c.args);
    EXPECT_EQ(exit_status(r), 2);
    EXPECT_EQ(r.err,
              std::string("vorit-ir: ") + c.err + "\nTry 'vorit-ir --help'.\n");
  }
}

}  // namespace
