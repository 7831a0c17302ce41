// SPDX-License-Identifier: GPL-2.0-only
// The init script as a router runs it, with the shells it may have (the
// system's sh and BusyBox's), starting vorit-ir serve as built and, with a
// map configured, watch as its client: every action, and what each leaves.
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child.h"
#include "temp_file.h"

namespace {

using ::testing::HasSubstr;

// One request on the socket: its reply line, or "" when none answers.
std::string ask(const std::string &path, const std::string &request) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  strcpy(a.sun_path, path.c_str());
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
    std::string line = request + "\n";
    if (write(fd, line.data(), line.size()) ==
        static_cast<ssize_t>(line.size())) {
      char c;
      while (read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
  }
  close(fd);
  return reply;
}

// Waits up to 5 s for the log to hold text.
bool logged(const std::string &path, const std::string &text) {
  for (int i = 0; i < 500; ++i) {
    if (read_text(path).find(text) != std::string::npos) return true;
    usleep(10000);
  }
  return false;
}

// Running, not ended (an orphan that ended stays a zombie until something
// reaps it, which in a container may be never).
bool alive(pid_t pid) {
  std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
  return !status.empty() && status.find("State:\tZ") == std::string::npos;
}

struct Shell {
  const char *name;
  std::vector<std::string> argv;  // the shell, before the script
};

class InitScript : public ::testing::TestWithParam<Shell> {
 protected:
  TempDir dir;
  std::string sock = dir.path + "/s", log = dir.path + "/log";

  void SetUp() override {
    FILE *f = fopen((dir.path + "/conf").c_str(), "w");
    fprintf(f,
            "# the router's settings\nsocket %s\nsocket_group 0\n"
            "socket_mode 0600\nmap %s/map\n",
            sock.c_str(), dir.path.c_str());
    fclose(f);
    f = fopen((dir.path + "/map").c_str(), "w");
    fputs("nec 0x408 true\n", f);
    fclose(f);
  }
  void TearDown() override { run("stop"); }

  ChildRun run(const std::string &action) {
    std::vector<std::string> cmd = GetParam().argv;
    cmd.push_back(VORIT_INIT_SCRIPT);
    cmd.push_back(action);
    return run_in_child([&] {
      setenv("VORIT_IR", VORIT_IR_HOST_PROGRAM, 1);
      setenv("VORIT_IR_CONFIG", (dir.path + "/conf").c_str(), 1);
      setenv("VORIT_IR_RUN", dir.path.c_str(), 1);
      setenv("VORIT_IR_LOG", log.c_str(), 1);
      std::vector<char *> argv;
      for (std::string &w : cmd) argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    });
  }
  pid_t pid_of(const char *name) const {
    return atoi(read_text(dir.path + "/vorit-ir-" + name + ".pid").c_str());
  }
};

TEST_P(InitScript, EveryAction) {
  ChildRun started = run("start");
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(ask(sock, "ping"), "ok vorit-ir " VORIT_VERSION);
  pid_t serve = pid_of("serve"), watch = pid_of("watch");
  ASSERT_GT(serve, 0);
  ASSERT_GT(watch, 0);
  ChildRun status = run("status");
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out, "vorit-ir serve is running (pid " +
                            std::to_string(serve) +
                            ")\nvorit-ir watch is running (pid " +
                            std::to_string(watch) + ")\n");
  // A second start leaves what runs.
  EXPECT_EQ(run("start").status, 0);
  EXPECT_EQ(pid_of("serve"), serve);

  EXPECT_EQ(run("reload").status, 0);
  EXPECT_TRUE(logged(log, "conf: reloaded\n")) << read_text(log);
  EXPECT_TRUE(logged(log, "map: reloaded (1 lines)\n")) << read_text(log);
  EXPECT_EQ(run("release").status, 0);
  EXPECT_TRUE(logged(log, "released (SIGUSR1)")) << read_text(log);

  EXPECT_EQ(run("restart").status, 0);
  EXPECT_NE(pid_of("serve"), serve);
  EXPECT_FALSE(alive(serve));
  EXPECT_FALSE(alive(watch));
  EXPECT_EQ(ask(sock, "ping"), "ok vorit-ir " VORIT_VERSION);

  serve = pid_of("serve");
  EXPECT_EQ(run("stop").status, 0);
  EXPECT_FALSE(alive(serve));
  struct stat st;
  EXPECT_NE(lstat(sock.c_str(), &st), 0) << "the socket stayed";
  status = run("status");
  EXPECT_EQ(status.status, 3 << 8);
  EXPECT_EQ(status.out, "vorit-ir serve is not running\n");
  EXPECT_THAT(read_text(log), HasSubstr("vorit-ir: ended by signal 15\n"));
  EXPECT_EQ(run("bounce").status, 2 << 8);
}

INSTANTIATE_TEST_SUITE_P(Shells, InitScript,
                         ::testing::Values(Shell{"SystemSh", {"/bin/sh"}},
                                           Shell{"BusyBox", {"busybox", "sh"}}),
                         [](const ::testing::TestParamInfo<Shell> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
