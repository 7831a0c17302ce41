// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's command line: help, usage errors and their exit status.
#include "cli.h"

#include <gmock/gmock.h>

#include "cli_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Asking for help is a success wherever the request stands: alone, as the command word, or after a
// command and its other options. So `send --help` must not complain that the file or protocol is
// absent.
TEST(Cli, HelpGoesToStandardOutput) {
  // The first list is spelled out as a vector because a nested brace list has no type of its own:
  // the loop takes its element type from this one and converts the others to it.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"-h"},
                                        {"help"},
                                        {"send", "--help"},
                                        {"receive", "--decode", "-h"}}) {
    CliRun r = run_cli(args);
    EXPECT_EQ(r.status, 0);
    // Only the start is compared, so the text after it can change without breaking this test.
    EXPECT_THAT(r.out, StartsWith("Usage: vorit-ir COMMAND"));
    EXPECT_EQ(r.err, "");
  }
}

// Usage errors exit with 2, apart from the 1 of a file that can't be read. Several rows pin which
// error wins: `--timeout 1e3 --timeout 5` is reported as a repeated option although 1e3 is no
// valid timeout either, and `-xh` names -x and never reaches the help. The scancode -4294967295 is
// there because an unsigned 32-bit conversion would wrap it round to 1, a valid code.
TEST(Cli, UsageErrorsExitWithTwo) {
  struct Case {
    // Without the program's name, which run_cli puts in front; an empty list is thus a bare
    // `vorit-ir`.
    std::vector<std::string> args;
    // The middle of the message only; the loop below adds the prefix and the closing hint that all
    // cases share.
    const char *err;
  } cases[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"receive", "--decode", "--raw"},
       "--decode and --raw exclude each other"},
      {{"receive", "--timeout"}, "option needs a value '--timeout'"},
      {{"receive", "--timeout", "soon"},
       "not a timeout in milliseconds: 'soon'"},
      {{"receive", "--timeout=5x"}, "not a timeout in milliseconds: '5x'"},
      {{"receive", "--raw=1"}, "option takes no value '--raw=1'"},
      {{"receive", "rec.txt"}, "receive takes no file 'rec.txt'"},
      {{"receive", "--protocol", "nec"}, "unknown option '--protocol'"},
      {{"decode", "-x"}, "unknown option '-x'"},
      {{"decode", "-xh"}, "unknown option '-x'"},
      {{"decode", "a", "b"}, "decode takes one file 'b'"},
      {{"decode", "a", "b", "c"}, "too many arguments 'c'"},
      {{"send", "--scancode", "1"},
       "--scancode, --repeat and --toggle need --protocol"},
      {{"send", "--toggle", "rec.txt"},
       "--scancode, --repeat and --toggle need --protocol"},
      {{"send", "--protocol", "nec"}, "--protocol needs --scancode"},
      {{"send", "--protocol", "necx", "--scancode", "1"},
       "unknown protocol (vorit-ir --help lists them): 'necx'"},
      {{"send", "--protocol", "nec", "--scancode", "0x"},
       "not a scancode (decimal, or hex as 0x...): '0x'"},
      {{"send", "--protocol", "nec", "--scancode", "1", "--repeat", "1001"},
       "not a repeat count from 0 to 1000: '1001'"},
      {{"send", "--protocol", "nec", "--scancode", "1", "rec.txt"},
       "a file and --protocol exclude each other 'rec.txt'"},
      {{"send", "--protocol", "nec", "--scancode", "-1"},
       "not a scancode (decimal, or hex as 0x...): '-1'"},
      {{"send", "--protocol", "nec", "--scancode", "-4294967295"},
       "not a scancode (decimal, or hex as 0x...): '-4294967295'"},
      {{"send", "--protocol", "nec", "--scancode", "010"},
       "not a scancode (decimal, or hex as 0x...): '010'"},
      {{"send", "--protocol", "nec", "--scancode", " 8"},
       "not a scancode (decimal, or hex as 0x...): ' 8'"},
      {{"send", "--protocol", "nec", "--scancode", "1", "--repeat", "+3"},
       "not a repeat count from 0 to 1000: '+3'"},
      {{"send", "--protocol", "nec", "--scancode", "1", "--repeat", "0x3e9"},
       "not a repeat count from 0 to 1000: '0x3e9'"},
      {{"send", "--protocol", "nec", "--scancode", "1", "--toggle"},
       "--toggle: the protocol has no toggle bit for this code: '1'"},
      {{"send", "--protocol", "sony-12", "--scancode", "1", "--toggle"},
       "--toggle: the protocol has no toggle bit for this code: '1'"},
      {{"send", "--protocol", "rc-mm-32", "--scancode", "0xc0000", "--toggle"},
       "--toggle: the protocol has no toggle bit for this code: '0xc0000'"},
      {{"send", "--protocol", "nec", "--scancode", "0x10000"},
       "the scancode does not fit the protocol: '0x10000'"},
      {{"send", "--protocol", "nec", "--scancode", "1\r"},
       "not a scancode (decimal, or hex as 0x...): '1\\r'"},
      {{"send", "--codes", "--protocol", "nec"},
       "--codes excludes --protocol and its options"},
      {{"receive", "--timeout", "-5"}, "not a timeout in milliseconds: '-5'"},
      {{"receive", "--timeout", "010"}, "not a timeout in milliseconds: '010'"},
      {{"receive", "--timeout", "86400001"},
       "not a timeout in milliseconds: '86400001'"},
      {{"receive", "--codes"}, "unknown option '--codes'"},
      {{"watch"}, "watch takes one map file"},
      {{"watch", "--decode", "map"}, "unknown option '--decode'"},
      // Abbreviations among the command's own options.
      {{"receive", "--t=5x"}, "not a timeout in milliseconds: '5x'"},
      {{"receive", "--ra=1"}, "option takes no value '--ra=1'"},
      {{"send", "--proto", "necx", "--scan", "1"},
       "unknown protocol (vorit-ir --help lists them): 'necx'"},
      {{"receive", "--pro", "nec"}, "unknown option '--pro'"},
      {{"receive", "--=5"}, "unknown option '--=5'"},
      // Each option once, whatever its form.
      {{"receive", "--timeout", "1e3", "--timeout", "5"},
       "option given more than once '--timeout'"},
      {{"watch", "--timeout=5", "--time", "6", "map"},
       "option given more than once '--timeout'"},
      {{"receive", "--raw", "--raw"}, "option given more than once '--raw'"},
      // Bit 15 of these codes is their toggle, given apart.
      {{"send", "--protocol", "rc-mm-32", "--scancode", "0x8000"},
       "bit 15 is the protocol's toggle: give the scancode without it, and "
       "--toggle to set it: '0x8000'"},
      {{"send", "--protocol", "rc-6-mce", "--scancode", "0x800f8001"},
       "bit 15 is the protocol's toggle: give the scancode without it, and "
       "--toggle to set it: '0x800f8001'"},
      {{"send", "--protocol", "rc-6-mce", "--scancode", "0x12348001"},
       "the scancode does not fit the protocol: '0x12348001'"},
  };
  for (const Case &c : cases) {
    CliRun r = run_cli(c.args);
    // Names the case in a failure's output, since all rows share the same three checks.
    SCOPED_TRACE(c.err);
    EXPECT_EQ(r.status, 2);
    // Compared whole, so a second diagnostic would fail too. The first row expects "vorit-ir: no
    // command given", a newline, then the hint line.
    EXPECT_EQ(r.err,
              std::string("vorit-ir: ") + c.err + "\nTry 'vorit-ir --help'.\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, FilesAfterDoubleDashAreFiles) {
  CliRun r = run_cli({"decode", "--", "--help"});
  // 1 and not 0: `--help` was taken as a file name and the open failed. The test needs a working
  // directory without a file of that name.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorit-ir: --help: No such file or directory\n");
  // An option after the file is still an option.
  CliRun after = run_cli({"decode", "-", "--raw"});
  // decode has no --raw, so the status is 2; had the word been taken as a second file, the message
  // would be "decode takes one file".
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.err,
            "vorit-ir: unknown option '--raw'\nTry 'vorit-ir --help'.\n");
}

// VORIT_VERSION is joined to the literals around it by the preprocessor, so the build must define
// it as a quoted string, the same for this test as for the code it runs.
TEST(Cli, VersionFromTheBuild) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--version"}, {"send", "--version"}}) {
    CliRun r = run_cli(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vorit-ir " VORIT_VERSION "\n");
    EXPECT_EQ(r.err, "");
  }
}

// On Linux a directory can be opened for reading, and EISDIR comes only from the read. The reason
// must therefore survive from a failed read as well as from a failed open.
TEST(Cli, ARecordingThatIsNoFileSaysWhy) {
  TempDir dir;
  CliRun r = run_cli({"decode", dir.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorit-ir: " + dir.path + ": Is a directory\n");
}

// No command takes two options of one prefix yet: one that does says which
// an abbreviation could be.
TEST(Cli, AnAmbiguousAbbreviationListsTheCandidates) {
  // The parser takes writable `char *` words, which string literals can't give. argv points into
  // these strings, so they must outlive the call.
  std::string words[] = {"vorit-ir", "learn", "--t=5"};
  char *argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
  TextStream out, err;
  // parse_options is called directly with its own streams, as run_cli could only reach the option
  // sets of real commands.
  vir::CliIo io = {&kSimOps, stdin, out.f, err.f};
  vir::Options o;
  // The mask allows both --timeout and --toggle, so `--t` fits two names. With receive's options
  // `--t=5x` fits --timeout alone and gets as far as its value, as in the table above. The count
  // of 3 leaves out the closing null.
  EXPECT_EQ(
      vir::parse_options(3, argv, vir::kOptTimeout | vir::kOptToggle, &o, &io),
      2);
  // close() ends the stream, which completes the buffer, and then frees it, so it can be called
  // just once for each stream.
  EXPECT_EQ(out.close(), "");
  EXPECT_EQ(err.close(),
            "vorit-ir: ambiguous option '--t=5': --timeout --toggle\n"
            "Try 'vorit-ir --help'.\n");
}

}  // namespace
