// vorit-ir watch: its map's lines, and commands run directly with the
// line's words, through a shell only when the line names one.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include "cli_fixture.h"
#include "keymap.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

vir::keymap g_map;

// Loads the map text; the errors it printed.
std::string load_map(const std::string &text) {
  FILE *in = tmpfile();
  fwrite(text.data(), 1, text.size(), in);
  rewind(in);
  TextStream err;
  static vir::line_reader lines;
  vir::keymap_load(&g_map, &lines, fileno(in), "map.txt", err.f);
  fclose(in);
  return err.close();
}

std::vector<std::string> argv_of(const vir::map_entry &e) {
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
  const vir::map_entry &nec = g_map.entries[0];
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

// The names in a folder.
void run_and_wait(const vir::map_entry &e) {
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

}  // namespace
