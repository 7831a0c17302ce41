// SPDX-License-Identifier: GPL-2.0-only
// The commands of remote files and Pronto hex over the simulated devices:
// send --remote and --pronto play the right trains, buttons lists what
// each button is, decode names frames and writes both forms, and learn
// writes a file that send --remote replays to the same codes.
#include <errno.h>
#include <gmock/gmock.h>

#include "cli_fixture.h"
#include "protocol.h"
#include "vorit_ir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Durations = std::vector<uint32_t>;

// Has to match the gpio_in_pin=5 that load_receiver passes: the tests drive this pin, and with
// another number the receiver would see no edges.
constexpr unsigned kInPin = 5;
// The line's idle level, matching sense=1 in load_receiver. A pulse is the opposite level,
// !kSense, and SetUp leaves the line at this one.
constexpr int kSense = 1;

const std::string kHeader = "Filetype: IR signals file\nVersion: 1\n";

// An entry is six lines, its "#" included, so adding or dropping a line here moves the line
// numbers the refusal tests expect. Address and command are hex bytes with the lowest first: "04
// 01 00 00" is 0x0104, which is why NEC refuses it as more than 0xFF.
std::string parsed(const std::string &name, const std::string &protocol,
                   const std::string &address, const std::string &command) {
  return "#\nname: " + name + "\ntype: parsed\nprotocol: " + protocol +
         "\naddress: " + address + "\ncommand: " + command + "\n";
}

// Each number brings its own leading blank, so the result goes straight after "data:" and an empty
// list adds nothing.
std::string words(const Durations &d) {
  std::string s;
  for (uint32_t us : d) {
    s += ' ';
    s += std::to_string(us);
  }
  return s;
}

// Six lines, like a parsed entry. The duty cycle is text holding a fraction, so "0.330000" is 33
// %, and a test can pass a form such as "0.05" to see it parsed.
std::string raw(const std::string &name, const Durations &d,
                const std::string &frequency = "38000",
                const std::string &duty = "0.330000") {
  return "#\nname: " + name + "\ntype: raw\nfrequency: " + frequency +
         "\nduty_cycle: " + duty + "\ndata:" + words(d) + "\n";
}

// The expected trains come from the library's own encoder, so these tests check which code is sent
// and how trains are put together, not the timing of a protocol. With repeat set it gives the
// protocol's repeat code instead of the full frame.
Durations encoded(ir::Protocol p, uint32_t scancode, bool repeat = false) {
  uint32_t us[ir::kMaxFrameDurations];
  size_t n = repeat ? ir::encode_repeat(p, scancode, false, us, std::size(us))
                    : ir::encode(p, scancode, false, us, std::size(us));
  return Durations(us, us + n);
}

// The gap lands as a space only if a has an odd number of durations and so ends with a pulse. An
// empty b gives a train that ends with that space, as the "Trailing" button needs.
Durations joined(const Durations &a, uint32_t gap, const Durations &b) {
  Durations d = a;
  d.push_back(gap);
  d.insert(d.end(), b.begin(), b.end());
  return d;
}

// Durations (pulse first) as a recording's raw line.
std::string recording(const Durations &d) {
  // The sign follows from the position alone: {300, 900, 300} becomes "+300 -900 +300 ". Two calls
  // in a row therefore put two pulses side by side unless the caller writes a space between them,
  // as the tests do with "-100000\n".
  std::string s;
  for (size_t i = 0; i < d.size(); ++i) {
    s += i % 2 == 0 ? '+' : '-';
    s += std::to_string(d[i]);
    s += ' ';
  }
  return s + "\n";
}

// A file that cannot be opened reads as "(none)", which differs from an empty file's "" and shows
// up plainly in a failed comparison.
std::string contents(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr) return "(none)";
  for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
  fclose(f);
  return s;
}

// A command line refused: its exit status and message.
struct Refusal {
  std::vector<std::string> args;
  // In the cases below, 2 goes with a wrong command line and the "Try 'vorit-ir --help'." hint, 1
  // with a well-formed command that could not be carried out.
  int status;
  // The whole of the error output, compared for equality, so an extra warning fails the case too.
  std::string err;
};

// A frame no protocol has.
const Durations kOdd = {300, 300, 300, 900, 300, 300, 300, 900,
                        300, 900, 300, 300, 300, 900, 300};

// Fixture for the commands run against simulated devices. A test loads the modules it needs
// itself, since some want the sender, some the receiver and some both or neither.
class RemoteCli : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The logs of writes and sleeps are globals that outlive a test, so they start empty here.
    // Within a test they keep growing until the test clears them.
    g_written.clear();
    g_slept.clear();
    // The line is idle before a test loads the receiver, so the first edge that capture makes is
    // the start of a pulse.
    vsim::gpio_set_input(kInPin, kSense);
  }
  void load_sender() { load(VORIT_SEND_SO, "gpio_out_pin=9 softcarrier=0"); }
  void load_receiver() { load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1"); }

  // Runs "send" with these arguments. The input is what the command finds on standard input, and
  // the default ops are those whose writes the tests look up in g_written.
  CliRun send(const std::vector<std::string> &args,
              const vir::DevOps *ops = &kRecordingOps,
              const std::string &input = "") {
    std::vector<std::string> all = {"send"};
    all.insert(all.end(), args.begin(), args.end());
    return run_cli(all, input, ops);
  }

  // Each refused as it says, and nothing sent.
  void expect_refused(const std::vector<Refusal> &cases,
                      const vir::DevOps *ops = &kRecordingOps) {
    for (const Refusal &c : cases) {
      SCOPED_TRACE(c.err);
      // The input is a playable recording on purpose: if a refused command went on to read
      // standard input, the pulse would turn up in g_written.
      CliRun r = send(c.args, ops, "+560\n");
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
    }
    // Checked once after all cases, so the caller must come here with g_written still empty.
    EXPECT_THAT(g_written, IsEmpty());
  }

  // Edges on the receiver's line while the test holds it open, after a
  // space of before_us: the receiver keeps their samples for the next
  // reader.
  void capture(const Durations &d, uint32_t before_us) {
    // A failed open ends only this helper, not the test that called it, because ASSERT returns
    // from the function it stands in.
    int fd = dev_open(VORIT_RECEIVER_PATH, O_NONBLOCK);
    ASSERT_GE(fd, 0);
    vsim::clock_advance_us(before_us);
    // The first duration is a pulse, so the line goes active before the loop; the time advanced
    // just above becomes the space ahead of it.
    vsim::gpio_set_input(kInPin, !kSense);
    // Each step lets a duration pass and then makes the edge that ends it: after an even index the
    // pulse is over and the line goes idle, after an odd one the next pulse starts. The train must
    // have an odd count, or the line would be left active.
    for (size_t i = 0; i < d.size(); i++) {
      vsim::clock_advance_us(d[i]);
      vsim::gpio_set_input(kInPin, i % 2 == 0 ? kSense : !kSense);
    }
    dev_close(fd);
  }
};

TEST_F(RemoteCli, SendsParsedAndRawButtons) {
  load_sender();
  // The scancode holds the address above the command: address 0x04 and command 0x08 give 0x0408.
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  Durations rep = encoded(ir::Protocol::nec, 0x0408, true);
  // The RC5X entry has address 0x0A and command 0x17, yet the scancode ends in 0x57: the command
  // is expected with 0x40 added.
  Durations rc5 = encoded(ir::Protocol::rc_5, 0x0A57);
  TempFile tv(kHeader + parsed("Power", "NEC", "04 00 00 00", "08 00 00 00") +
              parsed("Mode", "RC5X", "0A 00 00 00", "17 00 00 00") +
              raw("Fan", kOdd) + raw("Ends", joined(kOdd, 25000, kOdd)) +
              raw("Trailing", joined(kOdd, 30000, {})));
  // The gap is worked out from the durations of the train it follows, so the frame and the much
  // shorter repeat code are each asked about.
  uint32_t nec_gap =
      ir::gap_after_us(ir::Protocol::nec, nec.data(), nec.size());
  uint32_t rep_gap =
      ir::gap_after_us(ir::Protocol::nec, rep.data(), rep.size());
  // An element of writes is one write to the device. Repeats belong to the same write as their
  // frame, so the case with two repeats expects a single train: frame, gap, repeat, gap, repeat,
  // with no gap at the end.
  struct Case {
    std::vector<std::string> args;
    std::vector<Durations> writes;
  } cases[] = {
      {{"--remote", tv.path, "--button", "Power"}, {nec}},
      {{"--remote", tv.path, "--button", "Power", "--repeat", "2"},
       {joined(joined(nec, nec_gap, rep), rep_gap, rep)}},
      {{"--remote", tv.path, "--button", "Mode"}, {rc5}},
      {{"--remote", tv.path, "--button", "Fan"}, {kOdd}},
      // A recording that ends with a pulse is played again after 40 ms.
      {{"--remote=" + tv.path, "--button=Fan", "--repeat=1"},
       {joined(kOdd, 40000, kOdd)}},
      // Its frames as recorded.
      {{"--remote", tv.path, "--button", "Ends"}, {joined(kOdd, 25000, kOdd)}},
      // One that ends with a space is played again after that space.
      {{"--remote", tv.path, "--button", "Trailing", "--repeat", "1"},
       {joined(kOdd, 30000, kOdd)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Without this the trains of earlier cases would still be in the list and the comparison would
    // fail from the second case on.
    g_written.clear();
    CliRun r = send(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(g_written, c.writes);
  }
}

// A library file's alternatives all go, in turn, apart.
TEST_F(RemoteCli, SendsEveryButtonOfTheName) {
  load_sender();
  // "Mute" stands between the two "Power" entries to show that the search goes on past other names
  // to the end of the file.
  TempFile lib("Filetype: IR library file\nVersion: 1\n" +
               parsed("Power", "NEC", "04 00 00 00", "08 00 00 00") +
               parsed("Mute", "NEC", "04 00 00 00", "09 00 00 00") +
               parsed("Power", "SIRC", "01 00 00 00", "15 00 00 00"));
  CliRun r = send({"--remote", lib.path, "--button", "Power"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Two buttons, two writes, in file order. SIRC's address 0x01 sits above bit 16 of the scancode
  // and its command 0x15 at the bottom, giving 0x010015.
  EXPECT_EQ(g_written,
            (std::vector<Durations>{encoded(ir::Protocol::nec, 0x0408),
                                    encoded(ir::Protocol::sony_12, 0x010015)}));
  // One pause of 100000 us for two buttons: it falls between them, and none follows the last.
  EXPECT_EQ(g_slept, Durations{100000});
}

TEST_F(RemoteCli, RefusesButtonsItCannotSendAndSendsNothing) {
  load_sender();
  // The first "Power" could be sent and the second could not. Expecting no write at all means that
  // all buttons of the name are checked before the first one goes out.
  TempFile tv(kHeader + parsed("Power", "NEC", "04 00 00 00", "08 00 00 00") +
              parsed("Power", "NEC", "04 01 00 00", "08 00 00 00") +
              parsed("Tv", "Samsung32", "07 00 00 00", "02 00 00 00") +
              parsed("Play", "Kaseikyo", "80 02 20 00", "20 03 00 00"));
  expect_refused({
      {{"--remote", tv.path, "--button", "Power"},
       1,
       "vorit-ir: " + tv.path +
           ":13: button 'Power': the address is more than NEC's 0xFF; "
           "nothing sent\n"},
      {{"--remote", tv.path, "--button", "Play"},
       1,
       "vorit-ir: " + tv.path +
           ":24: button 'Play': protocol Kaseikyo's fields have no known "
           "mapping to vorit-ir's protocols; nothing sent\n"},
      {{"--remote", tv.path, "--button", "power"},
       1,
       "vorit-ir: " + tv.path + ": no button named 'power' (vorit-ir buttons " +
           tv.path + " lists them)\n"},
      {{"--remote", tv.path},
       2,
       "vorit-ir: --remote needs --button NAME\nTry 'vorit-ir --help'.\n"},
      {{"--button", "Power"},
       2,
       "vorit-ir: --button needs --remote\nTry 'vorit-ir --help'.\n"},
      {{"--remote", tv.path, "--button", "Power", "--protocol", "nec"},
       2,
       "vorit-ir: --remote, --pronto, --codes and --protocol exclude each "
       "other\nTry 'vorit-ir --help'.\n"},
  });
  // A file not in the format: its line, and nothing sent.
  TempFile bad(kHeader + "name: A\ntype: parsed\nprotocol NEC\n");
  // The line at fault is the fifth: two header lines, name, type, then "protocol NEC" without its
  // colon.
  CliRun r = send({"--remote", bad.path, "--button", "A"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorit-ir: " + bad.path + ":5: expected 'FIELD: VALUE'\n");
  EXPECT_THAT(g_written, IsEmpty());
}

TEST_F(RemoteCli, SendsProntoCodes) {
  load_sender();
  // NEC device 0x40 function 0x30, once and its repeat code; the same as
  // 900A, which sends our own NEC frame.
  const std::string learned =
      "0000 006C 0022 0002 015B 00AD 0016 0016 0016 0016 0016 0016 0016 "
      "0016 0016 0016 0016 0016 0016 0041 0016 0016 0016 0041 0016 0041 "
      "0016 0041 0016 0041 0016 0041 0016 0041 0016 0016 0016 0041 0016 "
      "0016 0016 0016 0016 0016 0016 0016 0016 0041 0016 0041 0016 0016 "
      "0016 0016 0016 0041 0016 0041 0016 0041 0016 0041 0016 0016 0016 "
      "0016 0016 0041 0016 0041 0016 05F7 015B 0057 0016 0E6C";
  // Word 006C sets the time unit: 108 times 0.241246 us, about 26.05 us. Counts 0022 and 0002
  // announce 34 pairs to send once and 2 pairs to repeat.
  CliRun r = send({"--pronto", learned, "--repeat", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(g_written.size(), 1u);
  // The frame, its lead-out, then the repeat sequence twice.
  const Durations &w = g_written[0];
  // 34 pairs make 68 durations, the first repeat brings 4, and the second only 3 because the space
  // that would end the transmission is dropped.
  ASSERT_EQ(w.size(), 68u + 4 + 3);
  // 0x015B is 347 units of 26.0546 us, which rounds to 9041. In the same way the lead-out 0x05F7,
  // 1527 units, gives 39785.
  EXPECT_EQ(w[0], 9041u);
  EXPECT_EQ(w[67], 39785u);
  EXPECT_EQ(Durations(w.begin() + 68, w.end()),
            (Durations{9041, 2267, 573, 96193, 9041, 2267, 573}));
  // The frame decodes as NEC 0x4030.
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  ir::Decoded got{};
  bool any = false;
  // The call stands left of "|| any" so that it runs for each duration. The other way round, the
  // first finished frame would stop the feeding.
  for (size_t i = 0; i < 68; ++i)
    any = ir::decoder_feed(d, i % 2 == 0, w[i], &got) || any;
  // The flush is tried only if no frame was finished while feeding, and it then has to complete
  // one from what the decoder holds.
  ASSERT_TRUE(any || ir::decoder_flush(d, &got));
  EXPECT_EQ(got.protocol, ir::Protocol::nec);
  EXPECT_EQ(got.scancode, 0x4030u);

  g_written.clear();
  // Each word pairs a byte with its complement, 40 with BF and 30 with CF, which leaves 0x4030.
  // The code is spread over two lines to show that a line break separates words as a blank does.
  TempFile code("900A 006C 0000 0001\n40BF 30CF\n");
  r = send({"--pronto", "@" + code.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(g_written,
            std::vector<Durations>{encoded(ir::Protocol::nec, 0x4030)});

  // Only the repeat sequence: it stands for the press too.
  g_written.clear();
  r = send({"--pronto", "0000 006D 0000 0001 0010 0020", "--repeat", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Played for the press and once more for --repeat 1. A unit is 109 times 0.241246 us, so 0x10 is
  // 421 and 0x20 is 841; the last space is left off.
  EXPECT_EQ(g_written, (std::vector<Durations>{{421, 841, 421}}));
}

TEST_F(RemoteCli, RefusesMalformedProntoCodes) {
  load_sender();
  TempFile odd("0000 006D 0001 0000 0010 0020 0030\n");
  // The first code announces 2 pairs and so needs 4 + 4 = 8 words, but has 6. A malformed code on
  // the command line counts as wrong usage, status 2; one read from a file is a failure, status 1,
  // and the message names the file.
  expect_refused({
      {{"--pronto", "0000 006D 0002 0000 0010 0020"},
       2,
       "vorit-ir: not a Pronto code: the word count disagrees with ONCE and "
       "REPEAT (4 + 2 words per pair): '0000 006D 0002 0000 0010 0020'\nTry "
       "'vorit-ir --help'.\n"},
      {{"--pronto", "@" + odd.path},
       1,
       "vorit-ir: " + odd.path +
           ": not a Pronto code: an odd number of burst words: a pair is "
           "incomplete\n"},
      {{"--pronto", "0100 000A 0001 0000 0064 00C8"},
       1,
       "vorit-ir: --pronto: an unmodulated code (0100): the transmitter "
       "always sends on a carrier, which --carrier HZ names\n"},
      {{"--pronto", "@/nonexistent/code"},
       1,
       "vorit-ir: /nonexistent/code: No such file or directory\n"},
  });
}

TEST_F(RemoteCli, ListsButtons) {
  TempFile tv(
      kHeader + parsed("Power", "NECext", "EE 87 00 00", "5D A0 00 00") +
      parsed("Vol up", "Pioneer", "A5 00 00 00", "1C 00 00 00") +
      raw("Mute", encoded(ir::Protocol::sony_12, 0x010014)) + raw("Fan", kOdd) +
      parsed("Play", "Kaseikyo", "80 02 20 00", "20 03 00 00") +
      parsed("Big", "RC6", "00 01 00 00", "02 00 00 00"));
  // Buttons that cannot be sent are listed with the reason in the last column and do not change
  // the exit status.
  CliRun r = run_cli({"buttons", tv.path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Columns are separated by tabs. NECext's bytes are joined lowest first, so EE 87 and 5D A0
  // become 0x87ee and 0xa05d. A carrier is shown where it differs from the 38000 Hz default, as
  // for Pioneer.
  EXPECT_EQ(r.out,
            "Power\tparsed\tNECext\tnec-32 0x87eea05d\n"
            "Vol up\tparsed\tPioneer\tnec 0xa51c at 40000 Hz\n"
            "Mute\traw\t38000 Hz\tsony-12 0x10014\n"
            "Fan\traw\t38000 Hz\t-\n"
            "Play\tparsed\tKaseikyo\tnone: protocol Kaseikyo's fields have "
            "no known mapping to vorit-ir's protocols\n"
            "Big\tparsed\tRC6\tnone: the address is more than RC6's 0xFF\n");
  EXPECT_EQ(r.err, "");
  CliRun none = run_cli({"buttons"});
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("buttons takes one remote file"));
}

TEST_F(RemoteCli, DecodeNamesFramesByTheirButtons) {
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  Durations rep = encoded(ir::Protocol::nec, 0x0408, true);
  TempFile tv(kHeader + parsed("Power", "NEC", "04 00 00 00", "08 00 00 00") +
              raw("Ok", encoded(ir::Protocol::rc_6_0, 0x045C)) +
              parsed("Play", "Kaseikyo", "80 02 20 00", "20 03 00 00"));
  // "On" is the same frame as NEC 0x0408 written in the other form: FB and F7 are the complements
  // of 04 and 08. This file's own "Power" repeats a name that the first file already gives to the
  // code.
  TempFile amp(kHeader + parsed("On", "NECext", "04 FB 00 00", "08 F7 00 00") +
               parsed("Power", "NEC", "04 00 00 00", "08 00 00 00"));
  TempFile rec(recording(joined(nec, 40000, rep)) + "-100000\n" +
               recording(encoded(ir::Protocol::rc_6_0, 0x045C)) + "-100000\n" +
               recording(encoded(ir::Protocol::sony_12, 0x010015)));
  CliRun r =
      run_cli({"decode", "--remote", tv.path, "--remote", amp.path, rec.path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Names come in the order of the --remote options, and "Power", found in both files, is given
  // once. The Sony frame matches no button and is printed without a name.
  EXPECT_EQ(r.out,
            "nec 0x408 = Power = On\n"
            "nec 0x408 repeat = Power = On\n"
            "rc-6-0 0x45c = Ok\n"
            "sony-12 0x10015\n");
  // Only the first file gets a note, because its Kaseikyo button has no code to compare with; all
  // the buttons of the second have one.
  EXPECT_EQ(r.err, "vorit-ir: " + tv.path +
                       ": 1 of its 3 buttons have no code vorit-ir decodes "
                       "(vorit-ir buttons " +
                       tv.path + " says why)\n");
  TempFile bad("Version: 1\n");
  // The remote file is refused before a frame is printed, although the recording itself is good.
  r = run_cli({"decode", "--remote", bad.path, rec.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(bad.path + ":1: not a remote file"));
  EXPECT_EQ(r.out, "");
}

// A recording converted to a remote file replays as it was recorded, and
// to Pronto codes that send the same.
TEST_F(RemoteCli, DecodeWritesRemoteFilesAndProntoCodes) {
  load_sender();
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  Durations rep = encoded(ir::Protocol::nec, 0x0408, true);
  // Four things to sort out: a lone 200 us pulse, a frame with its repeat code, a 300 ms silence,
  // and an unknown frame sent twice 40 ms apart.
  TempFile rec("+200 -30000\n" + recording(joined(nec, 40000, rep)) +
               "-300000\n" + recording(kOdd) + "-40000\n" + recording(kOdd));
  CliRun ir = run_cli({"decode", "--format", "ir", rec.path});
  EXPECT_EQ(ir.status, 0) << ir.err;
  // The lone pulse gives no button, the repeat code adds none to its frame, and the two equal
  // unknown frames become one.
  EXPECT_EQ(ir.out,
            kHeader + parsed("button_1", "NEC", "04 00 00 00", "08 00 00 00") +
                raw("button_2", kOdd));
  TempFile file(ir.out);
  CliRun sent = send({"--remote", file.path, "--button", "button_2"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(g_written, std::vector<Durations>{kOdd});

  CliRun pronto = run_cli({"decode", "--format=pronto", rec.path});
  EXPECT_EQ(pronto.status, 0) << pronto.err;
  std::vector<std::string> codes;
  // Takes one code per line. Text after the last newline would be passed over, as the loop ends
  // when no further newline is found.
  for (size_t at = 0, nl; (nl = pronto.out.find('\n', at)) != std::string::npos;
       at = nl + 1)
    codes.push_back(pronto.out.substr(at, nl - at));
  ASSERT_EQ(codes.size(), 2u) << pronto.out;
  // NEC's frame once, its repeat code as the repeat sequence.
  EXPECT_THAT(codes[0], testing::StartsWith("0000 006D 0022 0002 "));
  g_written.clear();
  sent = send({"--pronto", codes[1]});
  EXPECT_EQ(sent.status, 0) << sent.err;
  ASSERT_EQ(g_written.size(), 1u);
  ASSERT_EQ(g_written[0].size(), kOdd.size());
  // A Pronto code holds whole carrier periods, about 26.3 us at 38000 Hz. Rounding can move a
  // duration by half of that, 13.2 us, and rounding back to microseconds a little more, hence 14.
  for (size_t i = 0; i < kOdd.size(); ++i)
    EXPECT_NEAR(g_written[0][i], kOdd[i], 14u) << i;

  CliRun bad = run_cli({"decode", "--format", "lirc", rec.path});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("--format is ir or pronto, not 'lirc'"));
}

// Presses from the receiver into a file, by the names given or typed, and
// back out through send --remote as the same codes.
TEST_F(RemoteCli, LearnsWhatSendReplays) {
  load_receiver();
  load_sender();
  TempDir dir;
  std::string path = dir.path + "/tv.ir";
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  Durations rep = encoded(ir::Protocol::nec, 0x0408, true);
  // Noise, the frame and a held button's repeat codes.
  capture(joined(joined(joined({150}, 30000, nec), 40000, rep), 96000, rep),
          500000);
  CliRun r = run_cli({"learn", "--timeout", "300", path, "Power"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The 150 us pulse is passed over without a message and the repeat codes do not count as further
  // presses.
  EXPECT_EQ(r.err, "vorit-ir: press Power\nvorit-ir: nec 0x408\n");
  // A frame of no protocol, named as typed; the file is added to.
  capture(joined(kOdd, 40000, kOdd), 500000);
  // With no name on the command line the name is read from standard input, and the end of that
  // input ends the command with success.
  r = run_cli({"learn", "--timeout", "300", path}, "Fan\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("vorit-ir: a frame of no protocol we know (15 "
                               "durations)\nvorit-ir: its name"));
  // The header appears once: the second run adds its entry after what the first one wrote.
  EXPECT_EQ(contents(path),
            kHeader + parsed("Power", "NEC", "04 00 00 00", "08 00 00 00") +
                raw("Fan", kOdd));

  CliRun sent = send({"--remote", path, "--button", "Power"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  sent = send({"--remote", path, "--button", "Fan"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  // Nothing is cleared between the two sends, so both are here. Each is a single frame, though the
  // presses held repeats.
  EXPECT_EQ(g_written, (std::vector<Durations>{nec, kOdd}));

  // No press within the timeout: with a name left, a failure.
  r = run_cli({"learn", "--timeout", "50", path, "Mute"});
  // Status 1 because a name given on the command line was left without a press.
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no press of Mute within 50 ms"));
  // A file that is no remote file is not added to.
  TempFile other("pulse 9000\n");
  r = run_cli({"learn", "--timeout", "50", other.path, "Mute"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(other.path + ":1: expected 'FIELD: VALUE'"));
}

// What the receiver hears, named by a remote file's buttons and written as
// a remote file.
TEST_F(RemoteCli, ReceiveNamesAndWritesPresses) {
  load_receiver();
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  TempFile tv(kHeader + parsed("Power", "NEC", "04 00 00 00", "08 00 00 00"));
  // The press is made before the command runs; the receiver hands over the kept samples once the
  // command opens it.
  capture(nec, 300000);
  CliRun r =
      run_cli({"receive", "--decode", "--remote", tv.path, "--timeout", "200"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "nec 0x408 = Power\n");
  // The 300 ms space is what parts the two frames into separate presses, and so into two buttons.
  capture(joined(nec, 300000, kOdd), 300000);
  r = run_cli({"receive", "--format", "ir", "--timeout", "200"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kHeader +
                       parsed("button_1", "NEC", "04 00 00 00", "08 00 00 00") +
                       raw("button_2", kOdd));
  CliRun bad = run_cli({"receive", "--remote", tv.path, "--timeout", "10"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("--remote names decoded frames: it needs "
                                 "--decode"));
}

// A fresh file that no press came for still gets its header, written when
// learn ends.
TEST_F(RemoteCli, LearnWithoutPressLeavesTheHeader) {
  load_receiver();
  TempDir dir;
  std::string path = dir.path + "/new.ir";
  CliRun r = run_cli({"learn", "--timeout", "50", path, "Mute"});
  // Running out of time is still a failure, even though the file has been created.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(contents(path), kHeader);
}

// Typed names: an empty line leaves a press out, a name that is none is
// said and the press left out too, the end of the input ends learn.
TEST_F(RemoteCli, LearnTakesTypedNames) {
  load_receiver();
  TempDir dir;
  std::string path = dir.path + "/tv.ir";
  Durations nec = encoded(ir::Protocol::nec, 0x0408);
  Durations sony = encoded(ir::Protocol::sony_12, 0x010015);
  // An empty line, a name with bytes outside ASCII, and no line at all: in each run one press is
  // waiting, and in none is it kept.
  for (const char *typed : {"\n", "caf\xC3\xA9\n", ""}) {
    // Done anew for each run, because the run before has already read the samples of its press.
    capture(nec, 500000);
    CliRun r = run_cli({"learn", "--timeout", "300", path}, typed);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Three runs on the same file leave one header, so a file that already has one does not get
  // another.
  EXPECT_EQ(contents(path), kHeader);
  capture(sony, 500000);
  CliRun r = run_cli({"learn", "--timeout", "300", path}, "  Vol up\nVol up\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("a button's name is printable ASCII, without "
                               "blanks at either end: '  Vol up'"));
  // The second line named nothing: no second press came.
  EXPECT_EQ(contents(path), kHeader);
}

// The carrier requests vorit-ir made, as "carrier N" and "duty N".
std::vector<std::string> g_requests;

// A copy of the recording ops in which only ioctl differs, so writes still land in g_written.
vir::DevOps carrier_ops() {
  vir::DevOps ops = kRecordingOps;
  ops.ioctl = [](int fd, unsigned long request, void *arg) {
    // Both requests pass their value as a pointer to 32 bits. Anything other than the carrier
    // request is logged as "duty".
    uint32_t v = *static_cast<uint32_t *>(arg);
    g_requests.push_back(
        (request == VORIT_SET_SEND_CARRIER ? "carrier " : "duty ") +
        std::to_string(v));
    // The request goes on to the simulated device, so the module's own answer decides what the
    // command does next.
    return vsim::dev_ioctl(fd, request, arg);
  };
  return ops;
}
const vir::DevOps kCarrierOps = carrier_ops();

// Each code at its protocol's carrier, a raw or Pronto code at its own,
// --carrier and --duty over both; only what differs from the default an
// open starts with is asked for.
TEST_F(RemoteCli, SendsEachCodeAtItsCarrier) {
  load_sender();
  // "Both" has an RC5 and a NEC entry, so that one command has to change the carrier between two
  // buttons.
  TempFile tv(kHeader + parsed("Vol", "Pioneer", "A5 00 00 00", "1C 00 00 00") +
              raw("Box", kOdd, "56000", "0.330000") +
              raw("Low", kOdd, "36000", "0.05") + raw("Bo", kOdd, "455000") +
              parsed("Both", "RC5", "00 00 00 00", "0C 00 00 00") +
              parsed("Both", "NEC", "04 00 00 00", "08 00 00 00"));
  TempFile codes("rc-5 0x100c\nnec 0x408\nsony-12 0x10015\n");
  // The requests are compared in order and in full, so an empty list means that the device was
  // asked for nothing. With --codes, NEC between RC-5 and Sony does need "carrier 38000": the
  // 36000 set before it would otherwise stay. For the Pronto case, 0x73 is 115, and 1000000 / (115
  // * 0.241246) gives 36045 Hz.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> requests;
    std::string err;
  } cases[] = {
      {{"--protocol", "nec", "--scancode", "0x408"}, {}, ""},
      {{"--protocol", "rc-5", "--scancode", "0x100c"}, {"carrier 36000"}, ""},
      {{"--protocol", "sony-12", "--scancode", "0x10015", "--duty", "33"},
       {"carrier 40000", "duty 33"},
       ""},
      {{"--codes", codes.path},
       {"carrier 36000", "carrier 38000", "carrier 40000"},
       ""},
      {{"--remote", tv.path, "--button", "Vol"}, {"carrier 40000"}, ""},
      {{"--remote", tv.path, "--button", "Box"},
       {"carrier 56000", "duty 33"},
       ""},
      {{"--remote", tv.path, "--button", "Box", "--carrier", "38000", "--duty",
        "50"},
       {},
       ""},
      {{"--remote", tv.path, "--button", "Low"},
       {"carrier 36000", "duty 10"},
       "vorit-ir: " + tv.path +
           ": button 'Low': its duty cycle of 5 % is outside the "
           "transmitter's 10 to 70 %: sending at 10 %\n"},
      {{"--remote", tv.path, "--button", "Bo", "--carrier", "40000"},
       {"carrier 40000", "duty 33"},
       ""},
      {{"--remote", tv.path, "--button", "Both"},
       {"carrier 36000", "carrier 38000"},
       ""},
      {{"--pronto", "0000 0073 0001 0000 0010 0020"}, {"carrier 36045"}, ""},
      {{"--pronto", "0100 000A 0001 0000 0064 00C8", "--carrier", "40000"},
       {"carrier 40000"},
       ""},
      {{"--carrier", "40000", "--duty", "25", "-"},
       {"carrier 40000", "duty 25"},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    g_requests.clear();
    g_written.clear();
    std::vector<std::string> args = {"send"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The input matters for the case that names "-"; the others take their code from the arguments
    // or from a file.
    CliRun r = run_cli(args, "+560 -560 +560\n", &kCarrierOps);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(g_requests, c.requests);
    // Shows that the requests led to a transmission; what is sent is compared in other tests.
    EXPECT_FALSE(g_written.empty());
  }
}

TEST_F(RemoteCli, RefusesCarriersTheTransmitterCannotSend) {
  load_sender();
  TempFile tv(kHeader + raw("Bo", kOdd, "455000"));
  // SetUp does not empty this list, so requests of an earlier test could still be in it.
  g_requests.clear();
  expect_refused(
      {
          {{"--remote", tv.path, "--button", "Bo"},
           1,
           "vorit-ir: " + tv.path +
               ":4: button 'Bo': its carrier of 455000 Hz is outside the "
               "transmitter's 30000 to 60000 Hz (--carrier HZ sends it at "
               "another); nothing sent\n"},
          {{"--pronto", "0000 0009 0001 0000 0010 0020"},
           1,
           "vorit-ir: --pronto: its carrier of 460572 Hz is outside the "
           "transmitter's 30000 to 60000 Hz (--carrier HZ sends it at "
           "another)\n"},
          {{"--protocol", "nec", "--scancode", "1", "--carrier", "70000"},
           2,
           "vorit-ir: not a carrier from 30000 to 60000 Hz: '70000'\nTry "
           "'vorit-ir --help'.\n"},
          {{"--duty", "80", "-"},
           2,
           "vorit-ir: not a duty cycle from 10 to 70 %: '80'\nTry 'vorit-ir "
           "--help'.\n"},
      },
      &kCarrierOps);
  // Carrier and duty cycle are checked before the device is asked for anything.
  EXPECT_THAT(g_requests, IsEmpty());
}

// A transmitter without the requests sends at its default, and says so.
TEST_F(RemoteCli, FallsBackWhereTheTransmitterHasNoCarrierRequest) {
  load_sender();
  vir::DevOps ops = kRecordingOps;
  // Fails as a driver does for a request it does not know: -1 with errno set to ENOTTY.
  ops.ioctl = [](int, unsigned long, void *) {
    errno = ENOTTY;
    return -1;
  };
  CliRun r =
      run_cli({"send", "--codes", "-"}, "rc-5 0x100c\nrc-6-0 0x45c\n", &ops);
  EXPECT_EQ(r.status, 0) << r.err;
  // Two codes are sent but the message comes once, and the status stays 0, as sending at the
  // default is not treated as a failure.
  EXPECT_EQ(r.err,
            "vorit-ir: /dev/vorit-sender: this transmitter cannot set its "
            "carrier (a vorit_send without the request): sending at 38000 Hz "
            "and 50 % instead of 36000 Hz and 50 %\n");
  EXPECT_EQ(g_written.size(), 2u);
}

}  // namespace
