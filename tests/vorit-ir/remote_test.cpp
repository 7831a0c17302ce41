// SPDX-License-Identifier: GPL-2.0-only
// Remote files: every protocol of the format mapped to ours, raw buttons,
// library files, malformed files named by line, fields that do not fit
// named by button and field, and what the writer writes read back.
#include "remote.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli_fixture.h"
#include "matching.h"

namespace {

using ::testing::HasSubstr;

// What one load came to: whether remote_load took the file, and the text it wrote to its error
// stream. Tests print err when a load that should succeed fails, and compare it in full when a
// refusal is expected.
struct Loaded {
  bool ok;
  std::string err;
};

// Loads text as remote.ir into f (freed by the caller).
Loaded load(const std::string &text, vir::RemoteFile *f) {
  // remote_load reads from a descriptor, not from a string, so the text goes through a temporary
  // file. The rewind both flushes what stdio still buffers and moves the offset back to 0; without
  // it the descriptor would not give the text from its start.
  FILE *in = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  rewind(in);
  TextStream err;
  // The reader is static and so is shared by all calls of load; a second load starts with the
  // reader the first one used. Loads must therefore run one after another.
  static vir::LineReader lines;
  *f = vir::RemoteFile{};
  bool ok = vir::remote_load(f, &lines, fileno(in), "remote.ir", err.f);
  fclose(in);
  return {ok, err.close()};
}

const std::string kHeader = "Filetype: IR signals file\nVersion: 1\n";

std::string parsed(const std::string &name, const std::string &protocol,
                   const std::string &address, const std::string &command) {
  return "#\nname: " + name + "\ntype: parsed\nprotocol: " + protocol +
         "\naddress: " + address + "\ncommand: " + command + "\n";
}

// One row of the mapping table: a parsed button's fields as the file has them, and the code they
// must become. The row's `what` is also the test's name, so it has to be unique and made of
// letters and digits.
struct Mapping {
  const char *what;
  // Address and command are four hex bytes, low byte first: "EE 87 00 00" is 0x87EE. That order
  // shows in the nec-32 row, where address 0x87EE and command 0xA05D make the scancode 0x87EEA05D.
  const char *protocol, *address, *command;
  const char *ours;
  // The address and command packed as our protocol lays them out, which differs by protocol:
  // address 0x14 and command 0x3F are 0x143F for rc-5, while address 0x01 and command 0x15 are
  // 0x010015 for sony-12.
  uint32_t scancode;
  // 0 in the rows that expect no carrier with the code. Pioneer is the exception: it maps to plain
  // nec, so the 40000 Hz carrier is what still tells it apart.
  uint32_t carrier_hz;
};

class FileProtocols : public testing::TestWithParam<Mapping> {};

// Takes a row through both stages, loading the file and then turning its one button into a code.
// The assertions on the load and on the count come first because buttons[0] exists only if they
// hold.
TEST_P(FileProtocols, MapToOurCode) {
  const Mapping &m = GetParam();
  vir::RemoteFile f;
  Loaded l = load(kHeader + parsed("B", m.protocol, m.address, m.command), &f);
  ASSERT_TRUE(l.ok) << l.err;
  ASSERT_EQ(f.count, 1u);
  vir::NamedCode code;
  const char *field;
  // The reason for a refusal goes to stderr here, so a row that does not map shows why in the
  // test's output. `field` is not read in this test, since it matters only when button_code
  // returns false.
  ASSERT_TRUE(vir::button_code(f, f.buttons[0], &code, &field, stderr));
  EXPECT_STREQ(code.protocol, m.ours);
  EXPECT_EQ(code.scancode, m.scancode);
  EXPECT_EQ(code.carrier_hz, m.carrier_hz);
  vir::remote_free(&f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, FileProtocols, testing::Values(
    Mapping{"Nec", "NEC", "04 00 00 00", "08 00 00 00", "nec", 0x0408, 0},
    // c1 = ~c0: the extended address.
    Mapping{"NecExt", "NECext", "EE 87 00 00", "5D A2 00 00", "nec-x", 0xEE875D, 0},
    // The "extended" address is the plain one and its complement.
    Mapping{"NecExtPlain", "NECext", "04 FB 00 00", "08 F7 00 00", "nec", 0x0408, 0},
    // The command's complement does not match: all 32 bits.
    Mapping{"NecExt32", "NECext", "EE 87 00 00", "5D A0 00 00", "nec-32", 0x87EEA05D, 0},
    Mapping{"Samsung32", "Samsung32", "07 00 00 00", "02 00 00 00", "samsung-32", 0x070702, 0},
    Mapping{"Sirc", "SIRC", "01 00 00 00", "15 00 00 00", "sony-12", 0x010015, 0},
    Mapping{"Sirc15", "SIRC15", "97 00 00 00", "7F 00 00 00", "sony-15", 0x97007F, 0},
    // 13 bits: device 0x1A (low 5), extension 0xE2 (high 8).
    Mapping{"Sirc20", "SIRC20", "5A 1C 00 00", "15 00 00 00", "sony-20", 0x1AE215, 0},
    Mapping{"Rc5", "RC5", "14 00 00 00", "3F 00 00 00", "rc-5", 0x143F, 0},
    // RC5X's commands are the upper half of RC-5's 7-bit range.
    Mapping{"Rc5x", "RC5X", "0A 00 00 00", "17 00 00 00", "rc-5", 0x0A57, 0},
    Mapping{"Rc5xFullCommand", "RC5X", "0A 00 00 00", "42 00 00 00", "rc-5", 0x0A42, 0},
    Mapping{"Rc6", "RC6", "04 00 00 00", "5C 00 00 00", "rc-6-0", 0x045C, 0},
    Mapping{"Nec42", "NEC42", "BC 1A 00 00", "12 00 00 00", "sanyo", 0x1ABC12, 0},
    Mapping{"Pioneer", "Pioneer", "A5 00 00 00", "1C 00 00 00", "nec", 0xA51C, 40000},
    Mapping{"Rca", "RCA", "0A 00 00 00", "5C 00 00 00", "rca", 0xA5C, 0}),
    [](const testing::TestParamInfo<Mapping> &i) { return std::string(i.param.what); });
// clang-format on

struct Unfit {
  const char *what;
  std::string button;
  const char *field;
  std::string message;
};

class UnfitButtons : public testing::TestWithParam<Unfit> {};

// Names the field and why, and the field's line.
TEST_P(UnfitButtons, NameTheButtonAndField) {
  const Unfit &u = GetParam();
  vir::RemoteFile f;
  Loaded l = load(kHeader + u.button, &f);
  // Loading succeeds although the button is unusable: the loader checks the form of the fields,
  // and whether a value fits its protocol is asked only in button_code. So one such button does
  // not cost the user the rest of the file.
  ASSERT_TRUE(l.ok) << l.err;
  vir::NamedCode code;
  const char *field;
  TextStream why;
  // Values are compared as whole numbers, not by their first byte. "04 01 00 00" is 0x0104, more
  // than NEC's 0xFF, and "EE 87 01 00" is 0x0187EE, more than NECext's 0xFFFF.
  ASSERT_FALSE(vir::button_code(f, f.buttons[0], &code, &field, why.f));
  EXPECT_STREQ(field, u.field);
  TextStream err;
  vir::button_where(f, f.buttons[0], field, err.f);
  // The message comes in two halves. button_where writes "vorit-ir: remote.ir:7: button 'Power': "
  // and button_code has written "the address is more than NEC's 0xFF"; neither ends the line, so a
  // caller can join them or use the reason alone.
  EXPECT_EQ(err.close() + why.close(), u.message);
  vir::remote_free(&f);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, UnfitButtons, testing::Values(
    Unfit{"NecAddress", parsed("Power", "NEC", "04 01 00 00", "08 00 00 00"), "address",
          "vorit-ir: remote.ir:7: button 'Power': the address is more than NEC's 0xFF"},
    Unfit{"SircCommand", parsed("Vol+", "SIRC", "01 00 00 00", "80 00 00 00"), "command",
          "vorit-ir: remote.ir:8: button 'Vol+': the command is more than SIRC's 0x7F"},
    Unfit{"Rc5Command", parsed("Mute", "RC5", "00 00 00 00", "40 00 00 00"), "command",
          "vorit-ir: remote.ir:8: button 'Mute': the command is more than RC5's 0x3F"},
    Unfit{"NecExtHighBytes", parsed("Up", "NECext", "EE 87 01 00", "5D A2 00 00"), "address",
          "vorit-ir: remote.ir:7: button 'Up': the address is more than NECext's 0xFFFF"},
    Unfit{"Kaseikyo", parsed("Play", "Kaseikyo", "80 02 20 00", "20 03 00 00"), "protocol",
          "vorit-ir: remote.ir:6: button 'Play': protocol Kaseikyo's fields have no known mapping to vorit-ir's protocols"},
    Unfit{"RcaAddress", parsed("Ok", "RCA", "10 00 00 00", "54 00 00 00"), "address",
          "vorit-ir: remote.ir:7: button 'Ok': the address is more than RCA's 0xF"},
    Unfit{"Unknown", parsed("Ok", "Foo", "00 00 00 00", "00 00 00 00"), "protocol",
          "vorit-ir: remote.ir:6: button 'Ok': protocol Foo is none of the format's that vorit-ir knows"}),
    [](const testing::TestParamInfo<Unfit> &i) { return std::string(i.param.what); });
// clang-format on

TEST(RemoteFile, RawAndParsedButtonsOfALibraryFile) {
  vir::RemoteFile f;
  // A byte order mark, CRLF line ends, comments, blanks at line ends.
  Loaded l = load(
      "\xEF\xBB\xBF"
      "Filetype: IR library file\r\nVersion: 1\r\n#\r\n# Brand X\r\n"
      "name: Power\r\ntype: raw\r\nfrequency: 56000\r\n"
      "duty_cycle: 0.330000  \r\ndata: 320 640  640 1\r\n"
      "# \r\nname: Power\r\ntype: parsed\r\nprotocol: NEC\r\n"
      "address: 04 00 00 00\r\ncommand: 08 00 00 00\r\n"
      "#\nname: Ch+ (next)\ntype: raw\nfrequency: 38000\nduty_cycle: 1\n"
      "data: 9000\n",
      &f);
  ASSERT_TRUE(l.ok) << l.err;
  EXPECT_TRUE(f.library);
  ASSERT_EQ(f.count, 3u);
  const vir::Button &raw = f.buttons[0];
  EXPECT_STREQ(vir::button_name(f, raw), "Power");
  EXPECT_TRUE(raw.raw);
  // The line of the button's name. The byte order mark is no line of its own, and comment lines
  // count: file type 1, version 2, two comments 3 and 4, name 5.
  EXPECT_EQ(raw.line, 5u);
  EXPECT_EQ(raw.frequency, 56000u);
  // The duty cycle is kept as a whole number of millionths, so 0.330000 is 330000. The two blanks
  // and the carriage return after it are dropped before it is read.
  EXPECT_EQ(raw.duty, 330000u);
  // button_data gives a pointer to the button's first duration, with raw.count of them following.
  // Copying them into a vector lets the comparison below check the length and the values at once;
  // the doubled blank in the data line must not add an entry.
  std::vector<uint32_t> data(vir::button_data(f, raw),
                             vir::button_data(f, raw) + raw.count);
  EXPECT_EQ(data, (std::vector<uint32_t>{320, 640, 640, 1}));
  EXPECT_FALSE(f.buttons[1].raw);
  // "duty_cycle: 1" has no decimal point and is the top of the range, so it must give exactly
  // kDutyOne.
  EXPECT_EQ(f.buttons[2].duty, vir::kDutyOne);
  // One duration is enough for a raw button; it is an empty data line that is refused.
  EXPECT_EQ(f.buttons[2].count, 1u);
  // Both buttons named Power, in file order, then none.
  EXPECT_EQ(vir::remote_find(f, "Power", 0), 0u);
  EXPECT_EQ(vir::remote_find(f, "Power", 1), 1u);
  // No further match is reported as the number of buttons, 3 here, which is not a valid index. A
  // caller has to compare the result with f.count before using it.
  EXPECT_EQ(vir::remote_find(f, "Power", 2), 3u);
  EXPECT_EQ(vir::remote_find(f, "Ch+ (next)", 0), 2u);
  vir::remote_free(&f);
}

// A file may hold no buttons at all and still be well formed, unlike an empty one, which lacks the
// header. The "signals" file type must also leave `library` false, the counterpart of the library
// test's true.
TEST(RemoteFile, HeaderAloneHasNoButtons) {
  vir::RemoteFile f;
  Loaded l = load(kHeader, &f);
  ASSERT_TRUE(l.ok) << l.err;
  EXPECT_FALSE(f.library);
  EXPECT_EQ(f.count, 0u);
  vir::remote_free(&f);
}

// A whole file that must be refused, and the message for it. The message starts with the line
// number and leaves out the "vorit-ir: remote.ir:" before it and the line end after it, which the
// test adds.
struct Malformed {
  const char *what;
  std::string text;
  std::string message;
};

class MalformedFiles : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedFiles, AreRefusedWithTheirLine) {
  const Malformed &m = GetParam();
  vir::RemoteFile f;
  Loaded l = load(m.text, &f);
  // A plain expectation, so that the message is still compared when a file is wrongly accepted.
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.err, "vorit-ir: remote.ir:" + m.message + "\n");
  // A refused file leaves no buttons behind, even when some were read before the bad line. In the
  // MissingCommand row the fault shows only once button B starts, and the count must still be 0.
  EXPECT_EQ(f.count, 0u);
}

const std::string kRaw =
    "#\nname: A\ntype: raw\nfrequency: 38000\n"
    "duty_cycle: 0.33\n";

// A data line of n durations of 500 us, for both sides of the limit: 1025 must be refused and 1024
// taken. With n of 0 it is the empty data line.
std::string many_durations(int n) {
  std::string s = "data:";
  for (int i = 0; i < n; ++i) s += " 500";
  return s + "\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(VoritIr, MalformedFiles, testing::Values(
    Malformed{"Empty", "", "1: not a remote file: it is empty"},
    Malformed{"NotARemoteFile", "pulse 9000\nspace 4500\n",
              "1: expected 'FIELD: VALUE'"},
    Malformed{"OtherFiletype", "Filetype: Flipper SubGhz Key File\nVersion: 1\n",
              "1: not a remote file: it starts with 'Filetype: IR signals file' or 'Filetype: IR library file'"},
    Malformed{"NoVersion", "Filetype: IR signals file\n#\nname: A\n",
              "3: expected 'Version: 1' after the file type"},
    Malformed{"EndsBeforeVersion", "Filetype: IR signals file\n",
              "2: the file ends before 'Version: 1'"},
    Malformed{"OtherVersion", "Filetype: IR signals file\nVersion: 2\n",
              "2: version '2': vorit-ir reads version 1"},
    Malformed{"FieldBeforeName", kHeader + "type: raw\n",
              "3: 'type' before any button's 'name'"},
    Malformed{"UnknownField", kHeader + "name: A\ncolour: red\n",
              "4: unknown field 'colour'"},
    Malformed{"BadType", kHeader + "name: A\ntype: cooked\n",
              "4: type: 'cooked' is neither 'parsed' nor 'raw'"},
    Malformed{"FieldBeforeType", kHeader + "name: A\nprotocol: NEC\n",
              "4: 'protocol' before the button's 'type'"},
    Malformed{"RawFieldInParsed", kHeader + "name: A\ntype: parsed\nfrequency: 38000\n",
              "5: 'frequency' is a raw button's field, and this one is parsed"},
    Malformed{"ParsedFieldInRaw", kHeader + "name: A\ntype: raw\naddress: 00 00 00 00\n",
              "5: 'address' is a parsed button's field, and this one is raw"},
    Malformed{"SecondField", kHeader + "name: A\ntype: parsed\nprotocol: NEC\nprotocol: RC5\n",
              "6: a second 'protocol' in one button"},
    // Reported at the button's name, when the next button starts or the
    // file ends.
    Malformed{"MissingCommand", kHeader + "#\nname: A\ntype: parsed\nprotocol: NEC\naddress: 00 00 00 00\n#\nname: B\n",
              "4: button 'A' has no 'command'"},
    Malformed{"MissingDataAtEnd", kHeader + "#\nname: A\ntype: raw\nfrequency: 38000\nduty_cycle: 0.5\n",
              "4: button 'A' has no 'data'"},
    Malformed{"NoType", kHeader + "name: A\n", "3: button 'A' has no 'type'"},
    Malformed{"ShortAddress", kHeader + "name: A\ntype: parsed\naddress: 04 00 00\n",
              "5: address: not 4 hex bytes as 'EE 87 00 00'"},
    Malformed{"HexPrefix", kHeader + "name: A\ntype: parsed\ncommand: 0x FF A2 5D\n",
              "5: command: not 4 hex bytes as 'EE 87 00 00'"},
    Malformed{"BadFrequency", kHeader + "name: A\ntype: raw\nfrequency: 38k\n",
              "5: frequency: not a carrier in Hz: '38k'"},
    Malformed{"ZeroFrequency", kHeader + "name: A\ntype: raw\nfrequency: 0\n",
              "5: frequency: not a carrier in Hz: '0'"},
    Malformed{"DutyAboveOne", kHeader + "name: A\ntype: raw\nduty_cycle: 1.5\n",
              "5: duty_cycle: not a fraction from 0 to 1: '1.5'"},
    Malformed{"DutyNegative", kHeader + "name: A\ntype: raw\nduty_cycle: -0.3\n",
              "5: duty_cycle: not a fraction from 0 to 1: '-0.3'"},
    Malformed{"DataWord", kHeader + kRaw + "data: 9000 4500 x 560\n",
              "8: data: not a duration in microseconds: 'x 560'"},
    Malformed{"DataZero", kHeader + kRaw + "data: 9000 0 560\n", "8: data: a duration of 0"},
    Malformed{"DataEmpty", kHeader + kRaw + "data:\n", "8: data: no durations"},
    Malformed{"DataOverflow", kHeader + kRaw + "data: 4294967296\n",
              "8: data: not a duration in microseconds: '4294967296'"},
    Malformed{"DataTooLong", kHeader + kRaw + many_durations(1025), "8: data: more than 1024 durations"},
    Malformed{"NameNotPrintable", kHeader + "name: caf\xC3\xA9\n",
              "3: name: a button's name is printable ASCII, without blanks at either end: 'caf\xC3\xA9'"},
    Malformed{"NameEmpty", kHeader + "name:\n",
              "3: name: a button's name is printable ASCII, without blanks at either end: ''"}),
    [](const testing::TestParamInfo<Malformed> &i) { return std::string(i.param.what); });
// clang-format on

TEST(RemoteFile, TakesTheMostDurations) {
  vir::RemoteFile f;
  Loaded l = load(kHeader + kRaw + many_durations(1024), &f);
  ASSERT_TRUE(l.ok) << l.err;
  EXPECT_EQ(f.buttons[0].count, 1024u);
  vir::remote_free(&f);
}

// What the writer writes reads back as the same code.
TEST(RemoteWriter, CodesReadBackAsWritten) {
  using ir::Protocol;
  // Several entries sit at the edge of their fields: 0x1F007F has the greatest sony-12 address and
  // command, and 0x1F3F the same for plain RC5. In 0x0A57 the command 0x57 is past RC5's 0x3F, so
  // it can come back only through RC5X.
  const ir::Decoded codes[] = {
      {Protocol::nec, 0x0408, false, false},
      {Protocol::nec_x, 0xEE875D, false, false},
      {Protocol::nec_32, 0x87EEA05D, false, false},
      {Protocol::sanyo, 0x1ABC12, false, false},
      {Protocol::sony_12, 0x1F007F, false, false},
      {Protocol::sony_15, 0xFF0001, false, false},
      {Protocol::sony_20, 0x1AE215, false, false},
      {Protocol::rc_5, 0x1F3F, true, false},
      {Protocol::rc_5, 0x0A57, false, false},
      {Protocol::rc_6_0, 0xFF5C, false, false},
  };
  TextStream out;
  // The header has to come first, since the reader refuses a file whose first two lines are
  // anything else.
  vir::remote_write_header(out.f);
  // The protocol's name serves as the button's name too, which is why the text checked below has
  // "name: nec-x". Both rc-5 codes thus share a name, which the format allows.
  for (const ir::Decoded &d : codes)
    EXPECT_TRUE(vir::remote_write_code(out.f, ir::protocol_name(d.protocol), d))
        << ir::protocol_name(d.protocol);
  // No file form: nothing written.
  EXPECT_FALSE(vir::remote_write_code(out.f, "jvc",
                                      {Protocol::jvc, 0xEFBE, false, false}));
  // Written last, after the codes, so the raw button's index is the number of codes. The duty
  // 250000 is in millionths and must appear in the file as 0.250000.
  const uint32_t raw[] = {9000, 4500, 560};
  vir::remote_write_raw(out.f, "Learned", 36000, 250000, raw, 3);
  std::string text = out.close();
  // The text is checked as well as read back, because a writer and a reader that shared the same
  // mistake would still agree with each other. Scancode 0xEE875D gives address EE 87 and command
  // 5D, followed by the command's complement A2.
  EXPECT_THAT(text, HasSubstr("name: nec-x\ntype: parsed\nprotocol: NECext\n"
                              "address: EE 87 00 00\ncommand: 5D A2 00 00\n"));
  EXPECT_THAT(text, HasSubstr("name: Learned\ntype: raw\nfrequency: 36000\n"
                              "duty_cycle: 0.250000\ndata: 9000 4500 560\n"));
  vir::RemoteFile f;
  Loaded l = load(text, &f);
  ASSERT_TRUE(l.ok) << l.err << text;
  // One button per code plus the raw one. The refused jvc code must not have left even part of a
  // button in the text, which this count would show.
  ASSERT_EQ(f.count, std::size(codes) + 1);
  // Buttons keep the order of the file, so button i is compared with code i. Protocol and scancode
  // are compared; the flags are not, as the file has no field for them.
  for (size_t i = 0; i < std::size(codes); ++i) {
    vir::NamedCode code;
    const char *field;
    ASSERT_TRUE(vir::button_code(f, f.buttons[i], &code, &field, stderr)) << i;
    EXPECT_STREQ(code.protocol, ir::protocol_name(codes[i].protocol));
    EXPECT_EQ(code.scancode, codes[i].scancode) << code.protocol;
  }
  const vir::Button &b = f.buttons[std::size(codes)];
  EXPECT_EQ(b.frequency, 36000u);
  EXPECT_EQ(b.duty, 250000u);
  EXPECT_EQ(std::vector<uint32_t>(vir::button_data(f, b),
                                  vir::button_data(f, b) + b.count),
            std::vector<uint32_t>(raw, raw + 3));
  vir::remote_free(&f);
}

// The public database's sample, when it is there: every file reads, and
// every parsed button's fields fit its protocol (some protocols have no
// counterpart of ours yet).
TEST(RemoteFile, SampleOfThePublicDatabaseReads) {
  const std::string root = VORIT_IRDB_SAMPLE;
  std::vector<std::string> dirs = {root}, files;
  // Walks the tree with a stack of directories still to read. One that cannot be opened is passed
  // over, so a missing root simply leaves the list of files empty and the test is skipped below.
  while (!dirs.empty()) {
    std::string d = dirs.back();
    dirs.pop_back();
    DIR *dir = opendir(d.c_str());
    if (dir == nullptr) continue;
    for (dirent *e; (e = readdir(dir)) != nullptr;) {
      std::string n = e->d_name, path = d + "/" + n;
      // Without this the walk would push "." and ".." again and again and never end.
      if (n == "." || n == "..") continue;
      if (e->d_type == DT_DIR) dirs.push_back(path);
      // The length is tested first: for a name under 3 characters the subtraction would wrap
      // around and substr would throw. It also leaves out a file named just ".ir".
      if (n.size() > 3 && n.substr(n.size() - 3) == ".ir")
        files.push_back(path);
    }
    closedir(dir);
  }
  if (files.empty()) GTEST_SKIP() << "no sample at " << root;
  size_t buttons = 0;
  for (const std::string &path : files) {
    FILE *in = fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr) << path;
    TextStream err;
    static vir::LineReader lines;
    // A fresh RemoteFile for each file, freed at the end of the round, while the line reader is
    // kept for all of them.
    vir::RemoteFile f{};
    bool ok = vir::remote_load(&f, &lines, fileno(in), path.c_str(), err.f);
    fclose(in);
    std::string errors = err.close();
    EXPECT_TRUE(ok) << errors;
    buttons += f.count;
    for (size_t i = 0; i < f.count; ++i) {
      vir::NamedCode code;
      const char *field;
      // Raw buttons have no protocol fields to fit, so there is nothing to ask of them here.
      if (f.buttons[i].raw) continue;
      TextStream why;
      bool ok = vir::button_code(f, f.buttons[i], &code, &field, why.f);
      std::string reason = why.close();
      // `field` is read only after a failure, when button_code has set it. "protocol" is
      // tolerated, as for Kaseikyo, which has no mapping; "address" or "command" means the mapping
      // expects a narrower field than real files use, and fails.
      EXPECT_TRUE(ok || strcmp(field, "protocol") == 0)
          << path << ": " << vir::button_name(f, f.buttons[i]) << ": "
          << reason;
    }
    vir::remote_free(&f);
  }
  // Guards against passing for nothing: if the files read but gave no buttons, none of the checks
  // above would have run.
  EXPECT_GT(buttons, 0u);
}

}  // namespace

namespace {

// A raw button with a fixed carrier and duty cycle, so that only the name and the durations vary.
// The durations alternate, starting with a pulse, as ir::encode gives them.
std::string raw_button(const std::string &name,
                       const std::vector<uint32_t> &us) {
  std::string s = "#\nname: ";
  s += name;
  s += "\ntype: raw\nfrequency: 38000\nduty_cycle: 0.330000\ndata:";
  for (uint32_t v : us) {
    s += ' ';
    s += std::to_string(v);
  }
  return s + "\n";
}

std::vector<uint32_t> encoded(ir::Protocol p, uint32_t scancode) {
  // Room for the longest frame of any protocol; encode returns how many entries it used, and only
  // those are copied out.
  uint32_t us[ir::kMaxFrameDurations];
  size_t n = ir::encode(p, scancode, false, us, std::size(us));
  return std::vector<uint32_t>(us, us + n);
}

// Parsed buttons by their fields, raw ones by what they decode to, across
// files; buttons with no code are counted once per file.
TEST(Remotes, NameDecodedFrames) {
  // Five buttons, two of them without a code: Play's protocol has no mapping and Odd's five
  // durations decode to nothing. On is written as NECext, but FB and F7 are the complements of 04
  // and 08, so it is the same nec code as Power.
  TempFile tv(kHeader + parsed("Power", "NEC", "04 00 00 00", "08 00 00 00") +
              raw_button("Vol+", encoded(ir::Protocol::sony_12, 0x010012)) +
              parsed("Play", "Kaseikyo", "80 02 20 00", "20 03 00 00") +
              raw_button("Odd", {300, 300, 300, 900, 300}) +
              parsed("On", "NECext", "04 FB 00 00", "08 F7 00 00"));
  TempFile amp("Filetype: IR library file\nVersion: 1\n" +
               parsed("Mute", "RC5", "10 00 00 00", "0D 00 00 00"));
  static vir::LineReader lines;
  static vir::Remotes r;
  // r is static and would keep its contents if the test ran again in the same process, so it is
  // emptied before the first file is added.
  r = vir::Remotes{};
  TextStream err;
  ASSERT_TRUE(vir::remotes_add(&r, &lines, tv.path.c_str(), err.f));
  ASSERT_TRUE(vir::remotes_add(&r, &lines, amp.path.c_str(), err.f));
  // Buttons without a code do not make remotes_add fail; they are summed up in one line for the
  // file. The second file adds no text, as its only button has a code.
  EXPECT_EQ(err.close(), "vorit-ir: " + tv.path +
                             ": 2 of its 5 buttons have no code vorit-ir "
                             "decodes (vorit-ir buttons " +
                             tv.path + " says why)\n");
  auto names = [&](ir::Protocol p, uint32_t scancode) {
    std::vector<std::string> got;
    // Both flags are set although the buttons' codes come without them: a toggled or repeated
    // frame must find the same button as the first press.
    ir::Decoded d = {p, scancode, true, true};
    // Each search resumes one past the last match, and r.count means there are no more. This is
    // how a caller gets all the names when several buttons share a code.
    for (size_t i = vir::remotes_match(r, d, 0); i < r.count;
         i = vir::remotes_match(r, d, i + 1))
      got.push_back(vir::code_name(r, r.codes[i]));
    return got;
  };
  EXPECT_EQ(names(ir::Protocol::nec, 0x0408),
            (std::vector<std::string>{"Power", "On"}));
  EXPECT_EQ(names(ir::Protocol::sony_12, 0x010012),
            (std::vector<std::string>{"Vol+"}));
  EXPECT_EQ(names(ir::Protocol::rc_5, 0x100D),
            (std::vector<std::string>{"Mute"}));
  // One off in the scancode finds nothing, and neither does the right scancode under another
  // protocol: both have to agree.
  EXPECT_TRUE(names(ir::Protocol::nec, 0x0409).empty());
  EXPECT_TRUE(names(ir::Protocol::nec_x, 0x0408).empty());
  vir::remotes_free(&r);
}

TEST(Remotes, SayWhyAButtonHasNoCode) {
  vir::RemoteFile f;
  Loaded l = load(kHeader + raw_button("Odd", {300, 300, 300, 900, 300}) +
                      parsed("Big", "RC6", "00 01 00 00", "02 00 00 00"),
                  &f);
  ASSERT_TRUE(l.ok) << l.err;
  std::vector<std::string> reasons;
  for (size_t i = 0; i < f.count; ++i) {
    ir::Decoded d;
    TextStream why;
    // The same call serves both kinds of button: a raw one is decoded from its durations, a parsed
    // one is mapped from its fields. RC6's address "00 01 00 00" is 0x0100, just past 0xFF.
    EXPECT_FALSE(vir::button_decoded(f, f.buttons[i], &d, why.f));
    reasons.push_back(why.close());
  }
  // The reasons come without file, line or button name, in the same form as button_code's, so a
  // caller can put its own beginning before either kind.
  EXPECT_THAT(reasons,
              testing::ElementsAre("its recording is none of our protocols",
                                   "the address is more than RC6's 0xFF"));
  vir::remote_free(&f);
}

}  // namespace
