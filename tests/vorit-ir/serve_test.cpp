// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir serve over the simulated devices, in a thread of the test, with
// real clients on its socket: the requests and their replies, presses and
// frames to subscribers, sends in order with their silences, clients that
// are slow or hostile, the daemon's signals, and devices that go and come
// back.
#include <gmock/gmock.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli_fixture.h"
#include "protocol.h"
#include "recording.h"
#include "vorit_ir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr unsigned kPin = 5;
constexpr int kSense = 1;

// What the transmitter's thread did, in order: "write N" for a write of N
// durations, "sleep US" for a silence.
std::mutex g_mu;
std::vector<std::string> g_played;
std::vector<std::vector<uint32_t>> g_trains;
// The carrier each write of g_trains went out at.
std::vector<uint32_t> g_write_hz;
thread_local uint32_t tl_hz;
// While closed, writes to the transmitter wait (a train still playing).
bool g_gate_open = true;
std::condition_variable g_gate;
// Writes that have come to the gate.
std::atomic<int> g_at_gate{0};
thread_local bool tl_sender;

vir::DevOps serve_ops() {
  vir::DevOps ops = kSimOps;
  ops.open = [](const char *path, int flags) {
    if (strcmp(path, VORIT_SENDER_PATH) == 0) tl_sender = true;
    tl_hz = VORIT_SEND_CARRIER_DEFAULT;
    return vsim::dev_open(path, flags & O_NONBLOCK);
  };
  ops.ioctl = [](int fd, unsigned long request, void *arg) {
    int r = kSimOps.ioctl(fd, request, arg);
    if (r == 0 && request == VORIT_SET_SEND_CARRIER)
      tl_hz = *static_cast<uint32_t *>(arg);
    return r;
  };
  // The simulated poll takes no signals: waits come back every 20 ms as
  // if one had broken them, so that serve's threads see their flags.
  ops.poll = [](int fd, short events, int timeout_ms, const sigset_t *) {
    int slice = timeout_ms < 0 || timeout_ms > 20 ? 20 : timeout_ms;
    int n = vsim::dev_poll(fd, events, slice);
    if (n == 0 && slice < timeout_ms + (timeout_ms < 0 ? 21 : 0)) {
      errno = EINTR;
      return -1;
    }
    return n;
  };
  ops.write = [](int fd, const void *buf, size_t count) {
    std::unique_lock<std::mutex> lock(g_mu);
    ++g_at_gate;
    g_gate.wait(lock, [] { return g_gate_open; });
    ssize_t n = vsim::dev_write(fd, buf, count);
    if (n > 0) {
      const auto *us = static_cast<const uint32_t *>(buf);
      g_trains.emplace_back(us, us + count / 4);
      g_write_hz.push_back(tl_hz);
      g_played.push_back("write " + std::to_string(count / 4));
    }
    return n;
  };
  ops.sleep_us = [](uint32_t us) {
    if (!tl_sender) return;
    std::lock_guard<std::mutex> lock(g_mu);
    g_played.push_back("sleep " + std::to_string(us));
  };
  return ops;
}
const vir::DevOps kServeOps = serve_ops();

// A client's connection, read line by line.
struct Conn {
  int fd = -1;
  std::string pending;

  explicit Conn(const std::string &path, int rcvbuf = 0) {
    fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (rcvbuf > 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0)
        << strerror(errno);
  }
  ~Conn() { close(fd); }
  void put(const std::string &text) const {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  // The next line, without its LF: "" once 5 s pass, "<closed>" at the end.
  std::string line(int timeout_ms = 5000) {
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
      }
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return "";
      char buf[65536];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return "<closed>";
      pending.append(buf, static_cast<size_t>(n));
    }
  }
  std::string ask(const std::string &request) {
    put(request + "\n");
    return line();
  }
};

// The private writable memory the process has mapped, in bytes.
rlim_t data_mapped() {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  unsigned long kb = 0;
  while (f != nullptr && fgets(line, sizeof line, f) != nullptr) {
    if (sscanf(line, "VmData: %lu kB", &kb) == 1) break;
  }
  if (f != nullptr) fclose(f);
  EXPECT_NE(kb, 0u);
  return static_cast<rlim_t>(kb) * 1024;
}

// vorit-ir as serve's client in a process of its own: clients use no
// simulated device, only the socket, and a command's state is per process.
// With data_room, the process may map only that much more memory (glibc's
// malloc takes 128 KB at a time), and a serve that starts all the same ends
// by SIGALRM.
struct Client {
  TempDir dir;
  pid_t pid = -1;
  Client(const std::vector<std::string> &args, const std::string &input = "",
         rlim_t data_room = 0) {
    pid = fork();
    if (pid == 0) {
      if (data_room != 0) {
        rlimit limit = {data_mapped() + data_room, RLIM_INFINITY};
        if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(99);
        alarm(10);
      }
      CliRun r = run_cli(args, input);
      FILE *f = fopen((dir.path + "/out").c_str(), "w");
      fputs(r.out.c_str(), f);
      fclose(f);
      f = fopen((dir.path + "/err").c_str(), "w");
      fputs(r.err.c_str(), f);
      fclose(f);
      _exit(r.status);
    }
  }
  // Waits for its end: its status and streams.
  CliRun join() {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            read_text(dir.path + "/out"), read_text(dir.path + "/err")};
  }
};

CliRun run_client(const std::vector<std::string> &args,
                  const std::string &input = "") {
  return Client(args, input).join();
}

class Serve : public SimTest {
 protected:
  TempDir dir;
  std::string sock, config;
  std::thread thread;
  CliRun result;
  std::atomic<bool> ended{false};

  void SetUp() override {
    SimTest::SetUp();
    vsim::gpio_set_input(kPin, kSense);
    std::lock_guard<std::mutex> lock(g_mu);
    g_played.clear();
    g_trains.clear();
    g_write_hz.clear();
    g_gate_open = true;
    g_at_gate = 0;
    sock = dir.path + "/s";
    config = dir.path + "/conf";
    write_config("socket_group " + std::to_string(getgid()) +
                 "\nsocket_mode 0640\n");
  }
  void TearDown() override {
    if (thread.joinable()) stop();
    SimTest::TearDown();
  }
  void write_config(const std::string &text) const {
    FILE *f = fopen(config.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
  }
  // A remote file of that name and text as serve's one; its path.
  std::string configure_remote(const std::string &name,
                               const char *text) const {
    const std::string path = dir.path + "/" + name + ".ir";
    FILE *f = fopen(path.c_str(), "w");
    fputs(text, f);
    fclose(f);
    write_config("socket_group " + std::to_string(getgid()) + "\nremote " +
                 path + "\n");
    return path;
  }
  void load_receiver() {
    ++g_node_made;
    load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1");
  }
  void load_sender() { load(VORIT_SEND_SO, "gpio_out_pin=9 softcarrier=0"); }
  void load_both() {
    load_receiver();
    load_sender();
  }

  // serve in a thread; returns once its socket answers.
  void start() {
    thread = std::thread([this] {
      result = run_cli({"serve", "--config", config, "--socket", sock}, "",
                       &kServeOps);
      ended = true;
    });
    for (int i = 0; i < 500 && !ended; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a = {};
      a.sun_family = AF_UNIX;
      strcpy(a.sun_path, sock.c_str());
      bool up = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
      close(fd);
      if (up) return;
      usleep(10000);
    }
    ADD_FAILURE() << "serve did not start: " << result.err;
  }
  void signal(int sig) { pthread_kill(thread.native_handle(), sig); }
  // SIGTERM; serve's standard error.
  std::string stop() {
    signal(SIGTERM);
    thread.join();
    EXPECT_EQ(result.status, 0) << result.err;
    return result.err;
  }
  static std::string press_line(const char *kind, uint32_t code) {
    char text[64];
    snprintf(text, sizeof text, "%s nec 0x%x", kind, code);
    return text;
  }
  // A frame event ends with the silence after the frame when that came
  // before the receiver had been quiet for a while (100 ms), else at the
  // frame's last pulse.
  static bool is_frame(const std::string &line, const std::string &kind,
                       const std::vector<uint32_t> &d) {
    std::string want = kind + frame_text(d);
    if (line == want) return true;
    return line.rfind(want + " -", 0) == 0 &&
           line.find(' ', want.size() + 1) == std::string::npos;
  }

  void interval(bool pulse, int64_t us) {
    vsim::clock_advance_us(us);
    vsim::gpio_set_input(kPin, pulse ? kSense : !kSense);
  }
  // Durations from a pulse, after a silence.
  void replay(const std::vector<uint32_t> &durations,
              uint32_t before_us = 200000) {
    interval(false, before_us);
    for (size_t i = 0; i < durations.size(); i++)
      interval(i % 2 == 0, durations[i]);
  }
  static std::vector<uint32_t> nec(uint32_t scancode, bool repeat = false) {
    uint32_t f[ir::kMaxFrameDurations];
    size_t n = repeat ? ir::encode_repeat(ir::Protocol::nec, scancode, false, f,
                                          ir::kMaxFrameDurations)
                      : ir::encode(ir::Protocol::nec, scancode, false, f,
                                   ir::kMaxFrameDurations);
    return {f, f + n};
  }
  static std::string frame_text(const std::vector<uint32_t> &d) {
    std::string s;
    for (size_t i = 0; i < d.size(); ++i)
      s += (i % 2 == 0 ? " +" : " -") + std::to_string(d[i]);
    return s;
  }
  static std::vector<std::string> played() {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_played;
  }
  // Unloads the module once serve has closed its device (up to 3 s): 0, or
  // -11 if serve still holds it.
  int unload_once_closed(vsim::Module *m) {
    int unloaded = -11;
    for (int i = 0; i < 300 && unloaded != 0; ++i) {
      usleep(10000);
      unloaded = unload(m);
    }
    return unloaded;
  }
  static void gate(bool open) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_gate_open = open;
    g_gate.notify_all();
  }
};

struct RequestCase {
  const char *name;
  const char *request;
  const char *reply;
};

class ServeRequests : public Serve,
                      public ::testing::WithParamInterface<RequestCase> {};

// Every request gets one final line; errors keep the connection.
TEST_P(ServeRequests, RepliesAndTheConnectionStays) {
  load_both();
  start();
  Conn c(sock);
  EXPECT_EQ(c.ask(GetParam().request), GetParam().reply);
  EXPECT_EQ(c.ask("ping"), "ok vorit-ir " VORIT_VERSION);
}

const RequestCase kRequests[] = {
    {"Ping", "ping", "ok vorit-ir " VORIT_VERSION},
    {"PingWithWords", "ping x", "error expected ping"},
    {"Unknown", "reboot now", "error unknown request 'reboot'"},
    {"UnknownEncoded", "r\x01%\xff", "error unknown request 'r%01%25%FF'"},
    {"Empty", "", "error empty request"},
    {"TwoSpaces", "send  code", "error words are separated by one space"},
    {"TrailingSpace", "ping ", "error words are separated by one space"},
    {"CarriageReturnEnds", "ping\r", "ok vorit-ir " VORIT_VERSION},
    {"SubscribeWhat", "subscribe all",
     "error expected subscribe presses, or subscribe frames"},
    {"Unsubscribe", "unsubscribe", "ok"},
    {"HistoryEmpty", "history", "ok"},
    {"SendWhat", "send pictures",
     "error expected send code ..., send raw ..., send button ... or send "
     "pronto ..."},
    {"ProntoNone", "send pronto",
     "error expected send pronto HEX HEX ...[ repeat=N] (N from 0 to 1000)"},
    {"ProntoOnlyRepeats", "send pronto repeat=1",
     "error not a Pronto code: a word is not 4 hex digits"},
    {"ProntoRepeats", "send pronto 0000 006D 0001 0000 0010 0020 repeat=1001",
     "error expected send pronto HEX HEX ...[ repeat=N] (N from 0 to 1000)"},
    {"ProntoRepeatsAmidst", "send pronto 0000 repeat=1 006D 0001 0000 0010",
     "error not a Pronto code: a word is not 4 hex digits"},
    {"ProntoBad", "send pronto 0000 zz",
     "error not a Pronto code: a word is not 4 hex digits"},
    {"ProntoUnmodulated", "send pronto 0100 006D 0001 0000 0010 0020",
     "error an unmodulated code (0100): the transmitter always sends on a "
     "carrier (send raw carrier=HZ ...)"},
    {"NoRemotes", "remotes", "ok"},
    {"NoSuchRemote", "buttons TV", "error no remote 'TV'"},
    {"BadEncoding", "send button TV%2 x", "error no remote 'TV%252'"},
    {"CodeShort", "send code nec",
     "error expected send code PROTOCOL SCANCODE[ repeat=N][ toggle]"},
    {"CodeProtocol", "send code necc 1",
     "error unknown protocol (vorit-ir --help lists them): 'necc'"},
    {"CodeScancode", "send code nec 0x1g",
     "error not a scancode (decimal, or hex as 0x...): '0x1g'"},
    {"CodeTooWide", "send code nec 0x1000000",
     "error the scancode does not fit the protocol: '0x1000000'"},
    {"CodeRepeats", "send code nec 1 repeat=1001",
     "error not a repeat count from 0 to 1000: '1001'"},
    {"CodeNoToggle", "send code nec 1 toggle",
     "error toggle: the protocol has no toggle bit for this code: '1'"},
    {"CodeOrder", "send code rc-5 1 toggle repeat=2",
     "error unexpected word 'repeat=2' (expected send code PROTOCOL "
     "SCANCODE[ repeat=N][ toggle])"},
    {"RawEven", "send raw 100 200",
     "error expected an odd count of durations, pulse first and last (send "
     "raw[ carrier=HZ][ duty=N] D1 D2 ... Dn)"},
    {"RawNone", "send raw carrier=40000",
     "error expected an odd count of durations, pulse first and last (send "
     "raw[ carrier=HZ][ duty=N] D1 D2 ... Dn)"},
    {"RawZero", "send raw 100 0 100",
     "error not a duration from 1 to 16777215 us: '0'"},
    {"RawWord", "send raw 100 -5 100",
     "error not a duration from 1 to 16777215 us: '-5'"},
    {"RawCarrier", "send raw carrier=99 100",
     "error carrier: from 30000 to 60000, not '99'"},
    {"RawDuty", "send raw duty=90 100", "error duty: from 10 to 70, not '90'"},
    {"RawTooLong", "send raw 400000 100 400000",
     "error a frame grows past 1024 durations or 500000 us with no space of "
     "10000 us or more to split it at"},
    {"RawSent", "send raw carrier=56000 duty=33 500 500 500", "ok sent"},
    {"CodeSent", "send code rc-5 0x1e10 repeat=1 toggle", "ok sent"},
};
INSTANTIATE_TEST_SUITE_P(Requests, ServeRequests,
                         ::testing::ValuesIn(kRequests), RowName());

TEST_F(Serve, PressesAndFramesGoToTheirSubscribers) {
  load_both();
  start();
  Conn presses(sock), frames(sock), neither(sock);
  EXPECT_EQ(presses.ask("subscribe presses"), "ok");
  EXPECT_EQ(frames.ask("subscribe frames"), "ok");
  // A press, the repeat code of the held button, and another press.
  std::vector<uint32_t> held = nec(0x408);
  held.push_back(ir::gap_after_us(ir::Protocol::nec, held.data(), held.size()));
  std::vector<uint32_t> rep = nec(0x408, true);
  held.insert(held.end(), rep.begin(), rep.end());
  replay(held);
  replay(nec(0x509));
  replay({560});  // its first pulse ends the frame before it
  EXPECT_EQ(presses.line(), "event press nec 0x408");
  EXPECT_EQ(presses.line(), "event repeat nec 0x408");
  EXPECT_EQ(presses.line(), "event press nec 0x509");
  EXPECT_TRUE(is_frame(frames.line(), "event frame", nec(0x408)));
  EXPECT_TRUE(is_frame(frames.line(), "event frame", rep));
  EXPECT_TRUE(is_frame(frames.line(), "event frame", nec(0x509)));
  // Nothing came to the connection that subscribed to nothing.
  EXPECT_EQ(neither.ask("history"), "press nec 0x408");
  EXPECT_EQ(neither.line(), "press nec 0x509");
  EXPECT_TRUE(is_frame(neither.line(), "frame", nec(0x509)));
  EXPECT_EQ(neither.line(), "ok");
  EXPECT_EQ(presses.ask("unsubscribe"), "ok");
  replay(nec(0x409));
  replay({560});
  EXPECT_THAT(frames.line(), StartsWith("event frame +"));
  EXPECT_EQ(presses.ask("ping"), "ok vorit-ir " VORIT_VERSION);
}

TEST_F(Serve, HistoryKeepsTheLastSixteenPresses) {
  load_both();
  start();
  Conn watcher(sock);
  EXPECT_EQ(watcher.ask("subscribe presses"), "ok");
  for (uint32_t code = 1; code <= 18; ++code) {
    replay(nec(code));
    replay({560});
    EXPECT_EQ(watcher.line(), press_line("event press", code));
  }
  Conn c(sock);
  c.put("history\n");
  for (uint32_t code = 3; code <= 18; ++code) {
    EXPECT_EQ(c.line(), press_line("press", code));
  }
  EXPECT_THAT(c.line(), StartsWith("frame +"));
  EXPECT_EQ(c.line(), "ok");
}

// Sends from two clients play in the order they came, each reply when its
// own has played, with the silence both protocols need between them.
TEST_F(Serve, SendsPlayInOrderWithTheProtocolsSilences) {
  load_both();
  start();
  Conn a(sock), b(sock);
  gate(false);
  a.put("send code nec 0x408\n");
  // Until the first has played, nothing of it answers; b's send waits
  // behind it, and a's ping is answered meanwhile.
  EXPECT_EQ(a.line(200), "");
  b.put("send raw 100 200 300\n");
  EXPECT_EQ(b.line(200), "");
  a.put("send code sony-12 0x1\nping\n");
  EXPECT_EQ(a.line(), "ok vorit-ir " VORIT_VERSION);
  gate(true);
  EXPECT_EQ(a.line(), "ok sent");
  EXPECT_EQ(b.line(), "ok sent");
  EXPECT_EQ(a.line(), "ok sent");
  uint32_t nec_gap = ir::frame_gap_us(ir::Protocol::nec);
  uint32_t sony_gap = ir::frame_gap_us(ir::Protocol::sony_12);
  auto most = [](uint32_t x, uint32_t y) {
    return std::to_string(x > y ? x : y);
  };
  uint32_t f[ir::kMaxFrameDurations];
  size_t sony =
      ir::encode(ir::Protocol::sony_12, 1, false, f, ir::kMaxFrameDurations);
  EXPECT_THAT(played(),
              ElementsAre("write " + std::to_string(nec(0x408).size()),
                          "sleep " + most(nec_gap, vir::kFrameGapUs), "write 3",
                          "sleep " + most(vir::kFrameGapUs, sony_gap),
                          "write " + std::to_string(sony)));
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_trains[1], (std::vector<uint32_t>{100, 200, 300}));
}

// At most 16 sends wait from one client; more are refused, and queue
// nothing.
TEST_F(Serve, AClientsSeventeenthWaitingSendIsBusy) {
  load_both();
  start();
  Conn a(sock), b(sock);
  gate(false);
  std::string sends;
  // 16 are taken (the first plays, held at the gate), three refused.
  for (int i = 0; i < 19; ++i) sends += "send raw 100\n";
  a.put(sends);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.line(), "error busy");
  // Another client still has its own room.
  b.put("send raw 200\n");
  EXPECT_EQ(b.line(200), "");
  gate(true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.line(), "ok sent") << i;
  EXPECT_EQ(b.line(), "ok sent");
  EXPECT_EQ(a.line(200), "");
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_trains.size(), 17u);
}

// At most 32 sends wait from all clients together; a slot is free again
// once its send has been answered.
TEST_F(Serve, AllClientsTogetherHaveThirtyTwoWaitingSends) {
  load_both();
  start();
  Conn a(sock), b(sock), c(sock);
  gate(false);
  std::string sends;
  for (int i = 0; i < 17; ++i) sends += "send raw 100\n";
  // Each one's seventeenth is refused once its sixteen are queued.
  a.put(sends);
  EXPECT_EQ(a.line(), "error busy");
  b.put(sends);
  EXPECT_EQ(b.line(), "error busy");
  EXPECT_EQ(c.ask("send raw 200"), "error busy");
  gate(true);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(a.line(), "ok sent") << i;
    EXPECT_EQ(b.line(), "ok sent") << i;
  }
  EXPECT_EQ(c.ask("send raw 200"), "ok sent");
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_trains.size(), 33u);
}

// serve's end lets the send that plays finish, and plays none of those
// still waiting.
TEST_F(Serve, AnEndPlaysNoneOfTheWaitingSends) {
  load_sender();
  vsim::Module *recv = load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1");
  start();
  Conn a(sock);
  gate(false);
  // The reply to ping comes once the sends before it are queued.
  a.put("send raw 100\nsend raw 200\nsend raw 300\nping\n");
  EXPECT_THAT(a.line(), StartsWith("ok vorit-ir "));
  for (int i = 0; i < 500 && g_at_gate == 0; ++i) usleep(10000);
  ASSERT_EQ(g_at_gate, 1);
  signal(SIGTERM);
  // The receiver is free once serve has told its threads to end.
  ASSERT_EQ(unload_once_closed(recv), 0);
  gate(true);
  thread.join();
  EXPECT_EQ(result.status, 0) << result.err;
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_trains, (std::vector<std::vector<uint32_t>>{{100}}));
}

struct HostileCase {
  const char *name;
  std::string bytes;
  std::vector<std::string> replies;  // before the end of the connection
  const char *said;
};

class ServeHostile : public Serve,
                     public ::testing::WithParamInterface<HostileCase> {};

// A bad line closes its own connection only, after saying why.
TEST_P(ServeHostile, ClosesThatClientOnly) {
  load_both();
  start();
  Conn other(sock), bad(sock);
  EXPECT_EQ(other.ask("subscribe presses"), "ok");
  bad.put(GetParam().bytes);
  std::vector<std::string> got;
  for (std::string l; (l = bad.line()) != "<closed>" && !l.empty();)
    got.push_back(l);
  EXPECT_EQ(got, GetParam().replies);
  EXPECT_EQ(bad.line(), "<closed>");
  EXPECT_EQ(other.ask("ping"), "ok vorit-ir " VORIT_VERSION);
  replay(nec(0x408));
  replay({560});
  EXPECT_EQ(other.line(), "event press nec 0x408");
  EXPECT_THAT(stop(), HasSubstr(GetParam().said));
}

const HostileCase kHostile[] = {
    {"LineTooLong",
     std::string(1024, 'x'),
     {"error line too long"},
     ": closed: a line over 1024 bytes\n"},
    {"LongLineInPieces",
     "ping\n" + std::string(1100, ' ') + "\n",
     {"ok vorit-ir " VORIT_VERSION, "error line too long"},
     ": closed: a line over 1024 bytes\n"},
    {"NulByte",
     std::string("ping\npi\0ng\nping\n", 16),
     {"ok vorit-ir " VORIT_VERSION, "error NUL byte in request"},
     ": closed: a NUL byte in a request"},
};
INSTANTIATE_TEST_SUITE_P(Hostile, ServeHostile, ::testing::ValuesIn(kHostile),
                         RowName());

TEST_F(Serve, ALineOfExactlyTheLimitIsARequest) {
  load_both();
  start();
  Conn c(sock);
  // 1023 bytes and the LF.
  std::string raw = "send raw 11";
  while (raw.size() < 1023) raw += " 1";
  ASSERT_EQ(raw.size(), 1023u);
  EXPECT_EQ(c.ask(raw), "ok sent");
  EXPECT_EQ(c.ask("ping"), "ok vorit-ir " VORIT_VERSION);
}

// A client that stops reading is dropped once 64 KiB of its output wait;
// the one that reads gets every event, each before the next frame comes.
TEST_F(Serve, ASlowClientIsDroppedWithoutDelayingAnother) {
  load_both();
  start();
  Conn slow(sock, 4096), fast(sock);
  EXPECT_EQ(slow.ask("subscribe frames"), "ok");
  EXPECT_EQ(fast.ask("subscribe frames"), "ok");
  std::vector<uint32_t> f = nec(0x408);
  int frames = 0;
  for (; frames < 400; ++frames) {
    replay(f);
    if (frames > 0) {
      ASSERT_TRUE(is_frame(fast.line(), "event frame", f)) << frames;
    }
    if (frames % 20 == 0) {
      EXPECT_EQ(fast.ask("ping"), "ok vorit-ir " VORIT_VERSION);
    }
  }
  replay({560});
  EXPECT_TRUE(is_frame(fast.line(), "event frame", f));
  // The slow client's connection ends after what the kernel held for it.
  std::string got;
  int lines = 0;
  while ((got = slow.line()) != "<closed>" && !got.empty()) ++lines;
  EXPECT_EQ(got, "<closed>");
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, frames);
  std::string err = stop();
  const char said[] = ": dropped: it left 65536 bytes of output unread\n";
  EXPECT_THAT(err, HasSubstr(said));
  EXPECT_EQ(err.find(said), err.rfind(said)) << err;
}

// A client that floods requests without reading is no longer read until
// it reads; it loses nothing, and another is answered meanwhile.
TEST_F(Serve, AFloodWaitsForItsOwnReader) {
  load_both();
  start();
  Conn flood(sock, 4096), other(sock);
  std::string pings;
  for (int i = 0; i < 4000; ++i) pings += "ping\n";
  std::thread writer([&] { flood.put(pings); });
  usleep(200000);
  EXPECT_EQ(other.ask("ping"), "ok vorit-ir " VORIT_VERSION);
  int replies = 0;
  while (flood.line() == "ok vorit-ir " VORIT_VERSION) {
    if (++replies == 4000) break;
  }
  writer.join();
  EXPECT_EQ(replies, 4000);
  EXPECT_THAT(stop(), ::testing::Not(HasSubstr("dropped")));
}

TEST_F(Serve, QuitEndsTheConnection) {
  load_both();
  start();
  Conn c(sock);
  c.put("quit\nping\n");
  EXPECT_EQ(c.line(), "ok bye");
  EXPECT_EQ(c.line(), "<closed>");
}

TEST_F(Serve, TheSocketHasTheConfiguredGroupAndModeAndGoesAtTheEnd) {
  write_config("socket_group 4321\nsocket_mode 0660\n");
  start();
  struct stat st;
  ASSERT_EQ(lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, 4321u);
  EXPECT_THAT(stop(), HasSubstr("vorit-ir: ended by signal 15\n"));
  EXPECT_NE(lstat(sock.c_str(), &st), 0);
}

TEST_F(Serve, ASecondServeIsRefusedAndAStaleSocketReplaced) {
  // A socket left by a serve that did not end cleanly: nothing listens.
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  strcpy(a.sun_path, sock.c_str());
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  close(stale);
  start();
  CliRun second =
      run_cli({"serve", "--config", config, "--socket", sock}, "", &kServeOps);
  // It changed nothing of the running one.
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err,
            "vorit-ir: " + sock +
                ": another serve answers there; only one may run\n");
  Conn c(sock);
  EXPECT_EQ(c.ask("ping"), "ok vorit-ir " VORIT_VERSION);
  stop();

  TempFile not_socket("data");
  CliRun file =
      run_cli({"serve", "--config", config, "--socket", not_socket.path}, "",
              &kServeOps);
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err,
            "vorit-ir: " + not_socket.path + ": exists and is not a socket\n");
}

TEST_F(Serve, BadConfigurationsNameTheLine) {
  struct Case {
    const char *text;
    const char *err;
  } cases[] = {
      {"socket_mode 660\n", "conf:1: socket_mode: an octal mode"},
      {"socket_mode 01777\n", "conf:1: socket_mode: an octal mode"},
      {"# x\nsocket relative\n", "conf:2: socket: an absolute path"},
      {"carrier 20000\n", "conf:1: carrier: hertz from 30000 to 60000"},
      {"duty 5\n", "conf:1: duty: a percentage from 10 to 70"},
      {"colour blue\n", "conf:1: unknown setting"},
      {"socket\n", "conf:1: expected KEY VALUE"},
      {"socket_group nosuchgroupatall\n",
       "the socket's group 'nosuchgroupatall' is not in /etc/group"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    write_config(c.text);
    CliRun r = run_cli({"serve", "--config", config, "--socket", sock}, "",
                       &kServeOps);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  CliRun missing =
      run_cli({"serve", "--config", dir.path + "/none"}, "", &kServeOps);
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("none: No such file or directory"));
}

TEST_F(Serve, HangupReloadsTheConfiguration) {
  load_both();
  start();
  write_config("socket_group 77\nsocket_mode 0600\ncarrier 56000\n");
  signal(SIGHUP);
  struct stat st = {};
  for (int i = 0; i < 300 && (st.st_mode & 0777) != 0600; ++i) {
    usleep(10000);
    lstat(sock.c_str(), &st);
  }
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_gid, 77u);
  // A configuration that does not load leaves the one before.
  write_config("socket_mode 0666x\n");
  signal(SIGHUP);
  Conn c(sock);
  EXPECT_EQ(c.ask("send raw 100"), "ok sent");
  lstat(sock.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string err = stop();
  EXPECT_THAT(err, HasSubstr("vorit-ir: " + config + ": reloaded\n"));
  EXPECT_THAT(err,
              HasSubstr("vorit-ir: " + config +
                        ":1: socket_mode: an octal mode from 00 to 0777, "
                        "as 0660\nvorit-ir: " +
                        config + ": not reloaded; the settings before stay\n"));
}

// serve starts without the modules, says so, and opens the receiver once
// it is there; SIGUSR1 lets its module go, and serve opens it again once
// it is back. The transmitter is opened per send.
TEST_F(Serve, DevicesThatGoAndComeBack) {
  start();
  Conn c(sock);
  EXPECT_EQ(c.ask("subscribe presses"), "ok");
  EXPECT_EQ(c.ask("send raw 100"),
            "error /dev/vorit-sender: No such file or directory: is the "
            "transmitter module loaded? (insmod vorit_send.ko gpio_out_pin=N)");
  vsim::Module *recv = load(VORIT_RECV_SO, "gpio_in_pin=5 sense=1");
  vsim::Module *sender = load(VORIT_SEND_SO, "gpio_out_pin=9 softcarrier=0");
  EXPECT_EQ(c.ask("send raw 100"), "ok sent");
  // The transmitter is free between sends.
  EXPECT_EQ(unload(sender), 0);
  // Once serve has the receiver, a press comes through.
  std::string got;
  for (int i = 0; i < 100 && got.empty(); ++i) {
    replay(nec(0x408));
    replay({560});
    got = c.line(300);
  }
  EXPECT_EQ(got, "event press nec 0x408");
  EXPECT_EQ(unload(recv), -11);
  signal(SIGUSR1);
  ASSERT_EQ(unload_once_closed(recv), 0);
  load_receiver();
  got.clear();
  for (int i = 0; i < 100 && got != "event press nec 0x409"; ++i) {
    replay(nec(0x409));
    replay({560});
    got = c.line(300);
  }
  EXPECT_EQ(got, "event press nec 0x409");
  std::string err = stop();
  EXPECT_THAT(err, HasSubstr("vorit-ir: /dev/vorit-receiver: No such file or "
                             "directory: is the receiver module loaded? "
                             "(insmod vorit_recv.ko gpio_in_pin=N)\n"
                             "vorit-ir: /dev/vorit-receiver: serve opens it "
                             "once it is there\n"));
  EXPECT_THAT(err, HasSubstr("vorit-ir: /dev/vorit-receiver: released "
                             "(SIGUSR1): opened again once its node is made "
                             "again, or on SIGHUP\n"));
  EXPECT_THAT(err, HasSubstr("vorit-ir: /dev/vorit-receiver: open\n"));
}

// The configured remote files: listed, their buttons sent by name (names
// percent-encoded both ways), and presses named by them.
TEST_F(Serve, RemoteFilesNameAndSendButtons) {
  TempDir remotes;
  const std::string tv = remotes.path + "/Living room TV.ir";
  FILE *f = fopen(tv.c_str(), "w");
  fputs(
      "Filetype: IR signals file\nVersion: 1\n"
      "#\nname: Power\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
      "command: 08 00 00 00\n"
      "#\nname: 100%\ntype: raw\nfrequency: 40000\nduty_cycle: 0.330000\n"
      "data: 500 600 700\n",
      f);
  fclose(f);
  write_config("socket_group 0\nremote " + tv + "\n");
  load_both();
  start();
  Conn c(sock);
  c.put("remotes\n");
  EXPECT_EQ(c.line(), "remote Living%20room%20TV 2");
  EXPECT_EQ(c.line(), "ok");
  c.put("buttons Living%20room%20TV\n");
  EXPECT_EQ(c.line(), "button Power parsed nec 0x408");
  EXPECT_EQ(c.line(), "button 100%25 raw");
  EXPECT_EQ(c.line(), "ok");
  EXPECT_EQ(c.ask("buttons TV"), "error no remote 'TV'");
  EXPECT_EQ(c.ask("send button Living%20room%20TV Mute"),
            "error no button 'Mute' in that remote");
  EXPECT_EQ(c.ask("send button Living%20room%20TV Power repeat=x"),
            "error expected send button REMOTE BUTTON[ repeat=N] (N from 0 to "
            "1000)");
  EXPECT_EQ(c.ask("send button Living%20room%20TV Power"), "ok sent");
  EXPECT_EQ(c.ask("send button Living%20room%20TV 100%25 repeat=1"), "ok sent");
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ASSERT_EQ(g_trains.size(), 2u);
    EXPECT_EQ(g_trains[0], nec(0x408));
    // Played again after the silence a recording that ends with a pulse
    // is given.
    EXPECT_EQ(g_trains[1],
              (std::vector<uint32_t>{500, 600, 700, 40000, 500, 600, 700}));
  }
  EXPECT_EQ(c.ask("subscribe presses"), "ok");
  replay(nec(0x408));
  replay({560});
  EXPECT_EQ(c.line(), "event press nec 0x408 Living%20room%20TV Power");
  EXPECT_EQ(c.ask("history"), "press nec 0x408 Living%20room%20TV Power");
  EXPECT_TRUE(is_frame(c.line(), "frame", nec(0x408)));
  EXPECT_EQ(c.line(), "ok");
}

// A learned Pronto code plays at its carrier: its once sequence, then its
// repeat sequence; a predefined one as its protocol's code.
TEST_F(Serve, ProntoCodesPlay) {
  load_both();
  start();
  Conn c(sock);
  // 0000, the frequency word 006D (a period of 109 x 0.241246 us, about
  // 38 kHz), one pair once and one to repeat: 0x10 periods of carrier and
  // 0x20 of silence (421 and 842 us), then 0x30 and 0x40.
  EXPECT_EQ(c.ask("send pronto 0000 006D 0001 0001 0010 0020 0030 0040"),
            "ok sent");
  EXPECT_EQ(c.ask("send pronto 0000 0000 0000 0000"),
            "error not a Pronto code: the frequency word is 0000: no carrier");
  std::lock_guard<std::mutex> lock(g_mu);
  ASSERT_EQ(g_trains.size(), 1u);
  // Once: the once sequence, without its trailing silence.
  ASSERT_EQ(g_trains[0].size(), 1u);
  EXPECT_NEAR(g_trains[0][0], 421, 1);
}

// A library file: two codes under one name, the second a recording at a
// carrier of its own; and a name whose second code cannot be sent.
constexpr char kLibrary[] =
    "Filetype: IR library file\nVersion: 1\n"
    "#\nname: Power\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
    "command: 08 00 00 00\n"
    "#\nname: Mute\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
    "command: 09 00 00 00\n"
    "#\nname: Power\ntype: raw\nfrequency: 40000\nduty_cycle: 0.330000\n"
    "data: 500 600 700 800 900\n"
    "#\nname: Mute\ntype: parsed\nprotocol: NEC\naddress: 04 01 00 00\n"
    "command: 09 00 00 00\n"
    "#\nname: Low\ntype: parsed\nprotocol: NEC\naddress: 04 00 00 00\n"
    "command: 0A 00 00 00\n"
    "#\nname: Low\ntype: raw\nfrequency: 20000\nduty_cycle: 0.330000\n"
    "data: 500 600 700\n";

struct ParityCase {
  const char *name;
  std::vector<std::string> command;  // after "send"; LIB: the library file
  const char *request;
};

class ServeParity : public Serve,
                    public ::testing::WithParamInterface<ParityCase> {};

// serve plays what the command line's send plays: the same writes, at the
// same carriers, with the same silences between them.
TEST_P(ServeParity, SendsWhatTheCommandLineSends) {
  const std::string lib = configure_remote("lib", kLibrary);
  load_both();
  std::vector<std::string> args = {"send"};
  for (const std::string &word : GetParam().command)
    args.push_back(word == "LIB" ? lib : word);
  CliRun cli = run_cli(args, "", &kServeOps);
  ASSERT_EQ(cli.status, 0) << cli.err;
  std::vector<std::string> cli_played;
  std::vector<std::vector<uint32_t>> cli_trains;
  std::vector<uint32_t> cli_hz;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    cli_played.swap(g_played);
    cli_trains.swap(g_trains);
    cli_hz.swap(g_write_hz);
  }
  ASSERT_FALSE(cli_trains.empty());
  start();
  Conn c(sock);
  EXPECT_EQ(c.ask(GetParam().request), "ok sent");
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_played, cli_played);
  EXPECT_EQ(g_trains, cli_trains);
  EXPECT_EQ(g_write_hz, cli_hz);
}

const ParityCase kParity[] = {
    {"LibraryAlternatives",
     {"--remote", "LIB", "--button", "Power"},
     "send button lib Power"},
    {"LibraryAlternativesRepeated",
     {"--remote", "LIB", "--button", "Power", "--repeat", "2"},
     "send button lib Power repeat=2"},
    {"CodeRepeated",
     {"--protocol", "nec", "--scancode", "0x408", "--repeat", "3"},
     "send code nec 0x408 repeat=3"},
    {"CodeToggleRepeated",
     {"--protocol", "rc-5", "--scancode", "0x1e10", "--repeat", "1",
      "--toggle"},
     "send code rc-5 0x1e10 repeat=1 toggle"},
    // More repeats than one train holds: trains split with a silence.
    {"CodeRepeatedPastATrain",
     {"--protocol", "sony-12", "--scancode", "0x1", "--repeat", "1000"},
     "send code sony-12 0x1 repeat=1000"},
    {"ProntoRepeated",
     {"--pronto", "0000 006D 0001 0001 0010 0020 0030 0040", "--repeat", "2"},
     "send pronto 0000 006D 0001 0001 0010 0020 0030 0040 repeat=2"},
    {"ProntoOneSequenceRepeated",
     {"--pronto", "0000 0073 0002 0000 0010 0020 0030 0040", "--repeat", "1"},
     "send pronto 0000 0073 0002 0000 0010 0020 0030 0040 repeat=1"},
    {"ProntoPredefinedRepeated",
     {"--pronto", "5000 0073 0000 0001 0014 000C", "--repeat", "2"},
     "send pronto 5000 0073 0000 0001 0014 000C repeat=2"},
};
INSTANTIATE_TEST_SUITE_P(Parity, ServeParity, ::testing::ValuesIn(kParity),
                         RowName());

// Every code of a name is checked before any plays: one that cannot be
// sent refuses the button whole.
TEST_F(Serve, ALibrarysButtonWithABadAlternativeSendsNothing) {
  configure_remote("lib", kLibrary);
  load_both();
  start();
  Conn c(sock);
  EXPECT_EQ(c.ask("send button lib Mute"),
            "error the button has no code vorit-ir sends (vorit-ir buttons "
            "says why)");
  EXPECT_EQ(c.ask("send button lib Low"),
            "error the button's carrier of 20000 Hz is outside the "
            "transmitter's 30000 to 60000 Hz");
  EXPECT_EQ(c.ask("send button lib Power"), "ok sent");
  std::lock_guard<std::mutex> lock(g_mu);
  // Only Power's two codes played.
  EXPECT_EQ(g_trains.size(), 2u);
}

// ---- The commands as serve's clients ----

TEST_F(Serve, ClientsReceiveSendAndWatchThroughIt) {
  load_both();
  start();
  TempDir out;
  TempFile map("nec 0x408 touch " + out.path + "/pressed\n");
  Client watch({"watch", "--socket", sock, "--timeout", "1500", map.path});
  Client receive(
      {"receive", "--socket", sock, "--decode", "--timeout", "1500"});
  // Both have subscribed once serve has three clients.
  usleep(300000);
  std::vector<uint32_t> held = nec(0x408);
  held.push_back(ir::gap_after_us(ir::Protocol::nec, held.data(), held.size()));
  std::vector<uint32_t> rep = nec(0x408, true);
  held.insert(held.end(), rep.begin(), rep.end());
  replay(held);
  replay({560});
  CliRun watched = watch.join();
  CliRun decoded = receive.join();
  EXPECT_EQ(watched.status, 0) << watched.err;
  EXPECT_EQ(watched.out, "nec 0x408\nnec 0x408 repeat\n");
  EXPECT_EQ(decoded.out, "nec 0x408\nnec 0x408 repeat\n");
  EXPECT_EQ(out.names(), std::set<std::string>{"pressed"});

  CliRun sent = run_client({"send", "--socket", sock, "--protocol", "rc-5",
                            "--scancode", "0x1e10", "--toggle"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  CliRun codes = run_client({"send", "--socket", sock, "--codes"},
                            "nec 0x408\nnec 0x1000000\nsony-12 1 repeat 2\n");
  EXPECT_EQ(codes.status, 1);
  EXPECT_THAT(codes.err, HasSubstr("stdin:2: the scancode does not fit"));
  // A recording longer than one request goes in several, split at its gaps.
  std::string recording;
  for (int i = 0; i < 60; ++i)
    recording += "+9000 -4500 +560 -560 +560 -40000\n";
  CliRun rec = run_client({"send", "--socket", sock}, recording);
  EXPECT_EQ(rec.status, 0) << rec.err;
  std::lock_guard<std::mutex> lock(g_mu);
  uint32_t f[ir::kMaxFrameDurations];
  size_t rc5 =
      ir::encode(ir::Protocol::rc_5, 0x1e10, true, f, ir::kMaxFrameDurations);
  ASSERT_GE(g_trains.size(), 4u);
  EXPECT_EQ(g_trains[0], std::vector<uint32_t>(f, f + rc5));
  EXPECT_EQ(g_trains[1], nec(0x408));
  // Every pulse of the recording played, in writes that start with one.
  size_t pulses = 0;
  for (size_t i = 3; i < g_trains.size(); ++i)
    pulses += (g_trains[i].size() + 1) / 2;
  EXPECT_EQ(pulses, 60u * 3);
}

// receive's text forms and learn take serve's frames.
TEST_F(Serve, FramesReachReceiveAndLearnThroughIt) {
  load_both();
  start();
  TempDir out;
  Client raw({"receive", "--socket", sock, "--raw", "--timeout", "1500"});
  Client learn({"learn", "--socket", sock, "--timeout", "1500",
                out.path + "/tv.ir", "Power"});
  usleep(300000);
  replay(nec(0x408));
  usleep(200000);
  replay(nec(0x408));
  replay({560});
  CliRun r = raw.join();
  EXPECT_EQ(r.status, 0) << r.err;
  // A frame's line ends with the silence after it where serve had it, and
  // the next one starts with the least it can have been where serve left
  // it out (the receiver had been quiet for 100 ms): no two pulses run
  // into one when the recording is sent.
  std::string frame = frame_text(nec(0x408)).substr(1);
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos;
       at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], frame);
  EXPECT_EQ(lines[1].substr(0, 8 + frame.size()), "-100000 " + frame);
  for (size_t i = 1; i < lines.size(); ++i) {
    bool space_before =
        lines[i][0] == '-' || lines[i - 1][lines[i - 1].rfind(' ') + 1] == '-';
    EXPECT_TRUE(space_before) << lines[i - 1] << "\n" << lines[i];
  }
  EXPECT_TRUE(lines[2] == "+560" || lines[2].ends_with(" +560")) << lines[2];
  CliRun l = learn.join();
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_THAT(read_text(out.path + "/tv.ir"),
              HasSubstr("name: Power\ntype: parsed\nprotocol: NEC\n"));
}

TEST_F(Serve, ClientsSayWhenServeIsNotThere) {
  CliRun r = run_client({"receive", "--socket", sock, "--decode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vorit-ir: " + sock +
                       ": No such file or directory: is vorit-ir serve "
                       "running? (vorit-ir serve, or its init script)\n");
}

// serve's buffers come at its start: without the memory it ends there,
// before it has a socket.
TEST_F(Serve, WithoutItsMemoryServeEndsBeforeItsSocket) {
  CliRun r =
      Client({"serve", "--config", config, "--socket", sock}, "", 160 * 1024)
          .join();
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("vorit-ir: serve: out of memory (it takes "));
  struct stat st;
  EXPECT_NE(lstat(sock.c_str(), &st), 0);
}

// What serve does itself is refused with --socket, before any connection.
TEST_F(Serve, ClientsRefuseWhatServeDoesItself) {
  struct Case {
    std::vector<std::string> args;
    const char *err;
  } cases[] = {
      {{"receive", "--socket", "/none", "--decode", "--remote", "x.ir"},
       "--socket excludes --remote and --format"},
      {{"receive", "--socket", "/none", "--format", "pronto"},
       "--socket excludes --remote and --format"},
      {{"send", "--socket", "/none", "--pronto", "0000"},
       "--socket takes a recording, --protocol or --codes"},
      {{"send", "--socket", "/none", "--protocol", "nec", "--scancode", "1",
        "--carrier", "40000"},
       "--socket takes a recording, --protocol or --codes"},
  };
  for (const Case &c : cases) {
    CliRun r = run_client(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
}

}  // namespace
