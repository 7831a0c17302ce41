// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir watch: its map's lines, and commands run directly with the
// line's words, through a shell only when the line names one.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>

#include <set>

#include "cli_fixture.h"
#include "keymap.h"
#include "protocol.h"
#include "vorit_ir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

vir::Keymap g_map;

// Loads the map text; the errors it printed.
std::string load_map(const std::string &text) {
  FILE *in = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  rewind(in);
  TextStream err;
  static vir::LineReader lines;
  vir::keymap_load(&g_map, &lines, fileno(in), "map.txt", err.f);
  fclose(in);
  return err.close();
}

std::vector<std::string> argv_of(const vir::MapEntry &e) {
  char *argv[vir::kMaxArgs + 1];
  vir::keymap_argv(&g_map, &e, argv);
  std::vector<std::string> words;
  for (char *const *a = argv; *a != nullptr; ++a) words.push_back(*a);
  return words;
}

TEST(Watch, MapLinesGiveProtocolScancodeAndWords) {
  EXPECT_EQ(
      load_map("# living room\n"
               "nec 0x0408 mpc toggle\n"
               "\n"
               "  rc-5\t0x1e10  sh -c 'amixer set Master 5%+ | logger'\r\n"
               "sony-12 17 echo \"say \\\"hi\\\" \\\\ $x\" a\\ b '' \"\"\n"
               "rc-mm-32 0xffffffff /bin/true"),
      "");
  ASSERT_EQ(g_map.count, 4u);
  const vir::MapEntry &nec = g_map.entries[0];
  EXPECT_EQ(nec.protocol, ir::Protocol::nec);
  EXPECT_EQ(nec.scancode, 0x0408u);
  EXPECT_EQ(nec.line, 2u);
  EXPECT_THAT(argv_of(nec), ElementsAre("mpc", "toggle"));
  EXPECT_EQ(g_map.entries[1].protocol, ir::Protocol::rc_5);
  EXPECT_THAT(argv_of(g_map.entries[1]),
              ElementsAre("sh", "-c", "amixer set Master 5%+ | logger"));
  EXPECT_EQ(g_map.entries[2].scancode, 17u);
  EXPECT_THAT(argv_of(g_map.entries[2]),
              ElementsAre("echo", "say \"hi\" \\ $x", "a b", "", ""));
  EXPECT_EQ(g_map.entries[3].scancode, 0xffffffffu);
  EXPECT_EQ(vir::keymap_find(&g_map, ir::Protocol::rc_5, 0x1e10),
            &g_map.entries[1]);
  EXPECT_EQ(vir::keymap_find(&g_map, ir::Protocol::rc_5, 0x0408), nullptr);
}

TEST(Watch, BadMapLinesNameTheLine) {
  struct Case {
    std::string text;
    const char *err;
  } cases[] = {
      {"nec 0x1 a\nnec 0x2\n",
       "map.txt:2: expected PROTOCOL SCANCODE COMMAND [ARGUMENT...]"},
      {"necc 0x1 a\n",
       "map.txt:1: unknown protocol (vorit-ir --help lists them)"},
      {"nec 0x1g a\n", "map.txt:1: the scancode is not a number"},
      {"nec 0x100000000 a\n", "map.txt:1: the scancode is not a number"},
      {"nec 1 echo 'open\n", "map.txt:1: a quote is not closed"},
      {"nec 1 echo \"open\n", "map.txt:1: a quote is not closed"},
      {"nec 1 echo \\\n", "map.txt:1: a backslash ends the line"},
      {"nec 0x1 a\n\nnec 1 b\n",
       "map.txt:3: nec 1 is already mapped on line 1"},
      {"nec -1 a\n", "map.txt:1: the scancode is not a number"},
      {"nec 010 a\n", "map.txt:1: the scancode is not a number"},
      {"nec +8 a\n", "map.txt:1: the scancode is not a number"},
      {std::string("nec 1 a\0b\n", 10), "map.txt:1: a NUL byte in the line"},
      {"nec 0x10000 a\n", "map.txt:1: the scancode does not fit the protocol"},
      {"\nrc-mm-32 0x8000 a\n",
       "map.txt:2: bit 15 is the protocol's toggle, which a press reports "
       "apart: map the scancode without it"},
      {"nec 1 c" +
           [] {
             std::string s;
             for (int i = 0; i < 33; i++) s += " x";
             return s;
           }() +
           "\n",
       "map.txt:1: too many arguments"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    EXPECT_THAT(load_map(c.text), HasSubstr(std::string("vorit-ir: ") + c.err));
  }
}

// Map lines that name a remote file's buttons: the file beside the map,
// each code of the name mapped, and what is wrong named by the map's line.
TEST(Watch, MapLinesNameRemoteFilesButtons) {
  TempDir dir;
  auto put = [&](const std::string &name, const std::string &text) {
    std::string path = dir.path + "/" + name;
    FILE *f = fopen(path.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    return path;
  };
  std::string sony;
  uint32_t us[ir::kMaxFrameDurations];
  size_t n = ir::encode(ir::Protocol::sony_12, 0x010012, false, us, 128);
  for (size_t i = 0; i < n; ++i) {
    sony += ' ';
    sony += std::to_string(us[i]);
  }
  put("tv.ir",
      "Filetype: IR library file\nVersion: 1\n"
      "#\nname: Power\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
      "command: 08 00 00 00\n"
      "#\nname: Vol up\ntype: raw\nfrequency: 40000\nduty_cycle: 0.33\n"
      "data:" +
          sony +
          "\n"
          "#\nname: Power\ntype: parsed\nprotocol: RC5\naddress: 00 00 00 00\n"
          "command: 0C 00 00 00\n"
          "#\nname: Fan\ntype: raw\nfrequency: 38000\nduty_cycle: 0.33\n"
          "data: 300 300 300\n");
  auto load_file = [&](const std::string &text) {
    std::string path = put("map.txt", text);
    FILE *in = fopen(path.c_str(), "r");
    TextStream err;
    static vir::LineReader lines;
    vir::keymap_load(&g_map, &lines, fileno(in), path.c_str(), err.f);
    fclose(in);
    return err.close();
  };
  EXPECT_EQ(load_file("button tv.ir Power mpc toggle\n"
                      "button tv.ir 'Vol up' amixer set Master 5%+\n"
                      "nec 0x409 true\n"),
            "");
  ASSERT_EQ(g_map.count, 4u);
  EXPECT_EQ(g_map.entries[0].protocol, ir::Protocol::nec);
  EXPECT_EQ(g_map.entries[0].scancode, 0x0408u);
  EXPECT_EQ(g_map.entries[1].protocol, ir::Protocol::rc_5);
  EXPECT_EQ(g_map.entries[1].scancode, 0x000Cu);
  EXPECT_EQ(g_map.entries[1].line, 1u);
  EXPECT_THAT(argv_of(g_map.entries[1]), ElementsAre("mpc", "toggle"));
  EXPECT_EQ(g_map.entries[2].protocol, ir::Protocol::sony_12);
  EXPECT_EQ(g_map.entries[2].scancode, 0x010012u);
  EXPECT_THAT(argv_of(g_map.entries[2]),
              ElementsAre("amixer", "set", "Master", "5%+"));
  std::string map = dir.path + "/map.txt";
  struct Case {
    std::string text, err;
  } cases[] = {
      {"button tv.ir Power\n",
       map + ":1: expected button FILE NAME COMMAND [ARGUMENT...]"},
      {"button none.ir Power x\n",
       map + ":1: " + dir.path + "/none.ir: No such file or directory"},
      {"button map.txt Power x\n",
       map + ":1: expected 'FIELD: VALUE'\nvorit-ir: " + map +
           ":1: the remote file " + map + " does not load"},
      {"button tv.ir Mute x\n",
       map + ":1: " + dir.path + "/tv.ir has no button 'Mute'"},
      {"button tv.ir Fan x\n",
       map + ":1: " + dir.path +
           "/tv.ir: button 'Fan' has no code vorit-ir decodes: its recording "
           "is none of our protocols"},
      {"rc-5 0xc x\nbutton tv.ir Power y\n",
       map + ":2: button 'Power' (rc-5 0xc) is already mapped on line 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(load_file(c.text), HasSubstr("vorit-ir: " + c.err));
  }
}

// The names in a folder.
void run_and_wait(const vir::MapEntry &e) {
  TextStream err;
  pid_t pid = vir::keymap_run(&g_map, &e, err.f);
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(err.close(), "");
}

TEST(Watch, CommandsRunWithoutAShellUnlessTheLineNamesOne) {
  TempDir tmp;
  const std::string &dir = tmp.path;
  // Through a shell these words would expand, split and glob.
  ASSERT_EQ(load_map("nec 1 touch " + dir + "/$HOME " + dir + "/a;b " + dir +
                     "/* '" + dir +
                     "/`x`'\n"
                     "nec 2 sh -c 'touch " +
                     dir + "/one " + dir + "/two'\n"),
            "");
  run_and_wait(g_map.entries[0]);
  EXPECT_THAT(tmp.names(), UnorderedElementsAre("$HOME", "a;b", "*", "`x`"));
  tmp.clear();
  run_and_wait(g_map.entries[1]);
  EXPECT_THAT(tmp.names(), UnorderedElementsAre("one", "two"));
}

TEST(Watch, AMissingCommandIsReportedByItsChild) {
  ASSERT_EQ(load_map("\nnec 1 /nonexistent/command arg\n"), "");
  TextStream err;
  pid_t pid = vir::keymap_run(&g_map, &g_map.entries[0], err.f);
  ASSERT_GT(pid, 0);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
  err.close();
}

// The word store's limit holds for every word, an empty one too: a map
// whose words need exactly the whole store loads, one byte more does not.
TEST(Watch, TheMapsWordStoreEndsWhereItSays) {
  for (size_t extra : {0, 1}) {
    std::string text;
    size_t bytes = 0;  // every word and its terminating NUL
    for (int i = 0; i < 16; ++i) {
      std::string n = std::to_string(i);
      text += "nec " + n + " cmd " + std::string(3900, 'x') + "\n";
      bytes += 4 + n.size() + 1 + 4 + 3901;
    }
    // "nec 16 cmd X...X '' '' ''": the filler word fills the rest.
    size_t filler = vir::kMapText - bytes - (4 + 3 + 4 + 3) - 1 + extra;
    text += "nec 16 cmd " + std::string(filler, 'x') + " '' '' ''\n";
    SCOPED_TRACE(extra);
    std::string err = load_map(text);
    if (extra == 0) {
      EXPECT_EQ(err, "");
      ASSERT_EQ(g_map.count, 17u);
      EXPECT_THAT(argv_of(g_map.entries[16]),
                  ElementsAre("cmd", std::string(filler, 'x'), "", "", ""));
    } else {
      EXPECT_EQ(err, "vorit-ir: map.txt:17: the map is too large\n");
    }
  }
}

// ---- watch as a process: its commands and its signals ----

// A receiver behind a pipe: the test writes sample words, watch reads them
// with the real calls, so that its waits take signals as they would.
int g_receiver_pipe = -1;

vir::DevOps pipe_ops() {
  vir::DevOps ops = vir::posix_dev_ops;
  ops.open = [](const char *, int) { return dup(g_receiver_pipe); };
  return ops;
}

// NEC presses of the code, each followed by a silence long enough to make
// the next one a press again.
std::vector<uint32_t> presses(uint32_t scancode, int count) {
  uint32_t frame[ir::kMaxFrameDurations];
  size_t n = ir::encode(ir::Protocol::nec, scancode, false, frame,
                        ir::kMaxFrameDurations);
  std::vector<uint32_t> words;
  for (int p = 0; p < count; ++p) {
    for (size_t i = 0; i < n; ++i)
      words.push_back(i % 2 == 0 ? VORIT_SAMPLE_PULSE_FLAG | frame[i]
                                 : frame[i]);
    words.push_back(300000);
  }
  return words;
}

// Waits up to 5 s for the file to hold something.
std::string wait_for(const std::string &path, size_t at_least = 1) {
  for (int i = 0; i < 500; ++i) {
    std::string text = read_text(path);
    if (text.size() >= at_least) return text;
    usleep(10000);
  }
  return read_text(path);
}

bool alive(pid_t pid) { return kill(pid, 0) == 0; }

// vorit-ir watch MAP in a child process; its standard error goes to
// dir/err once it ends.
struct Watcher {
  TempDir dir;
  int feed = -1;  // the receiver's side the test writes
  pid_t pid = -1;

  // The map from a file, or with from_stdin from standard input.
  explicit Watcher(const std::string &map_text, bool from_stdin = false) {
    write_map(map_text);
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    feed = p[1];
    g_receiver_pipe = p[0];
    pid = fork();
    if (pid == 0) {
      close(feed);
      const vir::DevOps ops = pipe_ops();
      CliRun r = from_stdin ? run_cli({"watch", "-"}, map_text, &ops)
                            : run_cli({"watch", dir.path + "/map"}, "", &ops);
      FILE *err = fopen((dir.path + "/err").c_str(), "w");
      fputs(r.err.c_str(), err);
      fclose(err);
      _exit(r.status);
    }
    close(p[0]);
  }
  ~Watcher() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(feed);
  }
  void write_map(const std::string &text) const {
    FILE *f = fopen((dir.path + "/map").c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  void press(uint32_t scancode, int count = 1) const {
    std::vector<uint32_t> w = presses(scancode, count);
    size_t bytes = w.size() * sizeof w[0];
    EXPECT_EQ(write(feed, w.data(), bytes), static_cast<ssize_t>(bytes));
  }
  // Sends sig and returns watch's exit status (-1: it did not exit).
  int end_with(int sig) {
    kill(pid, sig);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() const { return read_text(dir.path + "/err"); }
};

// Each command records its pid in dir/pids, then sleeps.
std::string sleeper_map(const std::string &dir) {
  return "nec 1 sh -c 'echo $$ >> " + dir + "/pids; exec sleep 1000'\n";
}

std::vector<pid_t> pids_in(const std::string &text) {
  std::vector<pid_t> pids;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    pids.push_back(atoi(text.substr(at, nl - at).c_str()));
    at = nl + 1;
  }
  return pids;
}

TEST(WatchProcess, EndingSignalsEndTheCommandsWithTheConventionalStatus) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    TempDir pids;
    Watcher w(sleeper_map(pids.path));
    w.press(1, 2);
    std::string text = wait_for(pids.path + "/pids", 4);
    usleep(100000);
    std::vector<pid_t> started = pids_in(read_text(pids.path + "/pids"));
    ASSERT_EQ(started.size(), 2u) << text;
    EXPECT_EQ(w.end_with(sig), 128 + sig);
    for (pid_t p : started) EXPECT_FALSE(alive(p)) << p;
  }
}

TEST(WatchProcess, PressesBeyondTheBoundAreReportedNotQueued) {
  TempDir pids;
  Watcher w(sleeper_map(pids.path));
  w.press(1, 12);
  // Each press ends at the next one's first pulse; the last at the
  // silence after it.
  usleep(800000);
  std::vector<pid_t> started = pids_in(wait_for(pids.path + "/pids"));
  EXPECT_EQ(started.size(), size_t{8});
  EXPECT_EQ(w.end_with(SIGTERM), 128 + SIGTERM);
  std::string err = w.err();
  size_t reports = 0;
  for (size_t at = 0;
       (at = err.find("8 commands still running", at)) != std::string::npos;
       ++at)
    ++reports;
  EXPECT_EQ(reports, 4u) << err;
  EXPECT_THAT(err, HasSubstr("vorit-ir: nec 0x1: 8 commands still running; "
                             "this press runs nothing\n"));
}

TEST(WatchProcess, CommandsAreReapedAsTheyEndAndGetOnlyTheStandardThree) {
  TempDir out;
  Watcher w("nec 1 sh -c 'echo $$ > " + out.path + "/pid; ls /proc/$$/fd > " +
            out.path + "/fds'\n");
  w.press(1);
  // The shell keeps its own copies from 10 up for the redirection.
  std::set<int> below_10;
  for (pid_t fd : pids_in(wait_for(out.path + "/fds")))
    if (fd < 10) below_10.insert(fd);
  EXPECT_EQ(below_10, (std::set<int>{0, 1, 2}));
  pid_t child = atoi(read_text(out.path + "/pid").c_str());
  ASSERT_GT(child, 0);
  // No further frame comes: the child's end alone has it reaped.
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = access(("/proc/" + std::to_string(child)).c_str(), F_OK) != 0;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "command " << child << " left a zombie";
  EXPECT_EQ(w.end_with(SIGTERM), 128 + SIGTERM);
}

TEST(WatchProcess, HangupReloadsTheMap) {
  TempDir out;
  Watcher w("nec 1 touch " + out.path + "/old\n");
  usleep(100000);
  w.write_map("nec 1 touch " + out.path + "/new\nnec 2 true\n");
  kill(w.pid, SIGHUP);
  usleep(100000);
  w.press(1);
  wait_for(out.path + "/new", 0);
  for (int i = 0; i < 300 && out.names().count("new") == 0; ++i) usleep(10000);
  EXPECT_EQ(out.names(), std::set<std::string>{"new"});
  // A map that does not load leaves the one before.
  w.write_map("nec 1\n");
  kill(w.pid, SIGHUP);
  usleep(100000);
  EXPECT_EQ(w.end_with(SIGTERM), 128 + SIGTERM);
  EXPECT_EQ(w.err(), "vorit-ir: " + w.dir.path + "/map: reloaded (2 lines)\n" +
                         "vorit-ir: " + w.dir.path +
                         "/map:1: expected PROTOCOL SCANCODE COMMAND "
                         "[ARGUMENT...]\n"
                         "vorit-ir: " +
                         w.dir.path +
                         "/map: not reloaded; the map before it stays\n");
}

TEST(WatchProcess, AMapFromStandardInputStaysOnHangup) {
  TempDir out;
  Watcher w("nec 1 touch " + out.path + "/pressed\n", true);
  usleep(100000);
  kill(w.pid, SIGHUP);
  usleep(100000);
  w.press(1);
  for (int i = 0; i < 300 && out.names().empty(); ++i) usleep(10000);
  EXPECT_EQ(out.names(), std::set<std::string>{"pressed"});
  EXPECT_EQ(w.end_with(SIGTERM), 128 + SIGTERM);
  EXPECT_EQ(w.err(),
            "vorit-ir: stdin: a map from standard input cannot be reloaded\n");
}

}  // namespace
