// SPDX-License-Identifier: GPL-2.0-only
// The web remote's CGI program against hostile requests: each refused with
// its status before anything reaches serve's socket, which a listener of
// the test watches; serve down said on a page of its own; and the checks'
// parts (origins, forms, the cookie) on their edge cases.
#include "cgi.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>

#include "temp_file.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::map<std::string, std::string> g_env;
const char *env(const char *name) {
  auto it = g_env.find(name);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

const std::string kToken = "0123456789abcdef0123456789abcdef";

// A socket where serve's would be, that only counts who connects.
struct Listener {
  TempDir dir;
  std::string path = dir.path + "/s";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  Listener() {
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 4), 0);
  }
  ~Listener() {
    close(fd);
    unlink(path.c_str());
  }
  bool connected() {
    int c = accept(fd, nullptr, nullptr);
    if (c >= 0) close(c);
    return c >= 0;
  }
};

struct Response {
  int status;
  std::string text;
};

Response run(const std::map<std::string, std::string> &vars,
             const std::string &body = "") {
  g_env = vars;
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  EXPECT_EQ(write(p[1], body.data(), body.size()),
            static_cast<ssize_t>(body.size()));
  close(p[1]);
  char *buf = nullptr;
  size_t len = 0;
  FILE *out = open_memstream(&buf, &len);
  int status = vir::web::cgi_run(env, p[0], out);
  fclose(out);
  close(p[0]);
  std::string text(buf, len);
  free(buf);
  return {status, text};
}

// A send as the page makes it, with one variable changed (an empty value
// removes it).
std::map<std::string, std::string> page_send(const std::string &socket,
                                             const std::string &var = "",
                                             const std::string &value = "") {
  std::map<std::string, std::string> v = {
      {"REQUEST_METHOD", "POST"},
      {"QUERY_STRING", "send"},
      {"HTTP_HOST", "router.lan:8080"},
      {"HTTP_ORIGIN", "http://router.lan:8080"},
      {"HTTP_COOKIE", "theme=dark; vorit_token=" + kToken},
      {"HTTP_X_VORIT_TOKEN", kToken},
      {"HTTP_ACCEPT", "application/json"},
      {"CONTENT_TYPE", "application/x-www-form-urlencoded;charset=UTF-8"},
      {"CONTENT_LENGTH", "23"},
      {"VORIT_IR_SOCKET", socket},
  };
  if (!var.empty()) {
    if (value.empty())
      v.erase(var);
    else
      v[var] = value;
  }
  return v;
}
const std::string kBody = "remote=tv&button=power1";

struct Hostile {
  const char *name;
  const char *var, *value;  // changed from the page's send
  std::string body;
  const char *status;
};

class HostileRequest : public testing::TestWithParam<Hostile> {};

TEST_P(HostileRequest, IsRefusedAndReachesNothing) {
  const Hostile &h = GetParam();
  Listener serve;
  std::map<std::string, std::string> vars =
      page_send(serve.path, h.var, h.value);
  Response r = run(vars, h.body);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.text, StartsWith(std::string("Status: ") + h.status + " "));
  EXPECT_THAT(r.text, HasSubstr("\r\n\r\n{\"error\":\""));
  EXPECT_FALSE(serve.connected());
}

INSTANTIATE_TEST_SUITE_P(
    Cgi, HostileRequest,
    testing::Values(
        Hostile{"Get", "REQUEST_METHOD", "GET", kBody, "400"},
        Hostile{"Put", "REQUEST_METHOD", "PUT", kBody, "405"},
        Hostile{"NoMethod", "REQUEST_METHOD", "", kBody, "405"},
        Hostile{"OtherQuery", "QUERY_STRING", "send&x=1", kBody, "400"},
        Hostile{"OtherOrigin", "HTTP_ORIGIN", "http://evil.example", kBody,
                "403"},
        Hostile{"OriginOnAnotherPort", "HTTP_ORIGIN", "http://router.lan:8081",
                kBody, "403"},
        Hostile{"OriginExtendingTheHost", "HTTP_ORIGIN",
                "http://router.lan:8080.evil.example", kBody, "403"},
        Hostile{"OtherScheme", "HTTP_ORIGIN", "https://router.lan:8080", kBody,
                "403"},
        Hostile{"HttpOriginOverTls", "HTTPS", "on", kBody, "403"},
        Hostile{"NullOrigin", "HTTP_ORIGIN", "null", kBody, "403"},
        Hostile{"NoOriginNorReferer", "HTTP_ORIGIN", "", kBody, "403"},
        Hostile{"NoHost", "HTTP_HOST", "", kBody, "403"},
        Hostile{"NoCookie", "HTTP_COOKIE", "", kBody, "403"},
        Hostile{"NoTokenHeader", "HTTP_X_VORIT_TOKEN", "", kBody, "403"},
        Hostile{"OtherToken", "HTTP_X_VORIT_TOKEN",
                "0123456789abcdef0123456789abcdee", kBody, "403"},
        Hostile{"TokenPrefix", "HTTP_X_VORIT_TOKEN", "0123456789abcdef", kBody,
                "403"},
        Hostile{"NotAForm", "CONTENT_TYPE", "application/json", kBody, "415"},
        Hostile{"FormPrefix", "CONTENT_TYPE",
                "application/x-www-form-urlencodedX", kBody, "415"},
        Hostile{"NoLength", "CONTENT_LENGTH", "", kBody, "413"},
        Hostile{"NegativeLength", "CONTENT_LENGTH", "-1", kBody, "413"},
        Hostile{"HugeLength", "CONTENT_LENGTH", "99999999999999999999", kBody,
                "413"},
        Hostile{"LongerThanTaken", "CONTENT_LENGTH", "513",
                std::string(513, 'a'), "413"},
        Hostile{"BodyShorterThanItsLength", "CONTENT_LENGTH", "40", kBody,
                "400"},
        Hostile{"NoButton", "CONTENT_LENGTH", "9", "remote=tv", "400"},
        Hostile{"ButtonTwice", "CONTENT_LENGTH", "34",
                "remote=tv&button=a&button=power1", "400"},
        Hostile{"BadEscape", "CONTENT_LENGTH", "23", "remote=tv&button=pow%g1",
                "400"},
        Hostile{"CutEscape", "CONTENT_LENGTH", "21", "remote=tv&button=pow%",
                "400"},
        Hostile{"NulByte", "CONTENT_LENGTH", "23", "remote=tv&button=pow%001",
                "400"},
        // A line break or space would end or split serve's request line.
        Hostile{"LineBreakInName", "CONTENT_LENGTH", "38",
                "remote=tv&button=power%0Asend%20raw%201", "400"},
        Hostile{"SpaceInName", "CONTENT_LENGTH", "23",
                "remote=tv&button=pow+r1", "400"}),
    [](const testing::TestParamInfo<Hostile> &info) {
      return std::string(info.param.name);
    });

// The same request past every check reaches the socket: the rows above
// fail on their own change.
TEST(Cgi, ThePagesSendReachesServe) {
  Listener serve;
  // The listener hangs up at once: an answer that never comes.
  bool reached = false;
  std::thread hang_up([&] {
    pollfd p = {serve.fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    int c = accept(serve.fd, nullptr, nullptr);
    reached = c >= 0;
    close(c);
  });
  Response r = run(page_send(serve.path), kBody);
  hang_up.join();
  EXPECT_TRUE(reached);
  EXPECT_THAT(r.text, StartsWith("Status: 504"));
  EXPECT_THAT(r.text,
              HasSubstr("{\"error\":\"vorit-ir serve did not answer\"}"));
}

TEST(Cgi, ServeDownIsAPageOfItsOwnOrAnErrorForThePage) {
  TempDir dir;
  std::string missing = dir.path + "/none";
  Response browser = run({{"REQUEST_METHOD", "GET"},
                          {"QUERY_STRING", "remotes"},
                          {"HTTP_ACCEPT", "text/html"},
                          {"VORIT_IR_SOCKET", missing}});
  EXPECT_THAT(browser.text, StartsWith("Status: 503 Service Unavailable\r\n"));
  EXPECT_THAT(browser.text, HasSubstr("Content-Type: text/html"));
  EXPECT_THAT(browser.text,
              HasSubstr("<p>vorit-ir serve is not running: " + missing +
                        ": No such file or directory</p>"));
  Response page = run({{"REQUEST_METHOD", "GET"},
                       {"QUERY_STRING", "state"},
                       {"HTTP_ACCEPT", "application/json"},
                       {"VORIT_IR_SOCKET", missing}});
  EXPECT_THAT(page.text, HasSubstr("Content-Type: application/json\r\n"));
  EXPECT_THAT(page.text, HasSubstr("\r\n\r\n{\"error\":\"vorit-ir serve is "
                                   "not running: " +
                                   missing));
}

// A session without the cookie gets one, random and SameSite=Strict; one
// with it keeps it.
TEST(Cgi, TheSessionTokenIsSetOnce) {
  TempDir dir;
  std::map<std::string, std::string> get = {
      {"REQUEST_METHOD", "GET"},
      {"QUERY_STRING", "remotes"},
      {"VORIT_IR_SOCKET", dir.path + "/none"}};
  std::string a = run(get).text, b = run(get).text;
  const std::string set = "Set-Cookie: vorit_token=";
  ASSERT_THAT(a, HasSubstr(set));
  std::string token_a = a.substr(a.find(set) + set.size(), 32);
  std::string token_b = b.substr(b.find(set) + set.size(), 32);
  EXPECT_THAT(token_a, testing::MatchesRegex("[0-9a-f]{32}"));
  EXPECT_NE(token_a, token_b);
  EXPECT_THAT(a, HasSubstr(token_a + "; Path=/; SameSite=Strict\r\n"));
  get["HTTPS"] = "on";
  EXPECT_THAT(run(get).text, HasSubstr("; SameSite=Strict; Secure\r\n"));
  get["HTTP_COOKIE"] = "vorit_token=" + kToken;
  EXPECT_THAT(run(get).text, Not(HasSubstr("Set-Cookie")));
}

struct OriginRow {
  const char *name, *origin;
  bool https, referer, same;
};
class Origin : public testing::TestWithParam<OriginRow> {};
TEST_P(Origin, IsTheRequestsOwnOnlyWhenSchemeHostAndPortMatch) {
  const OriginRow &o = GetParam();
  EXPECT_EQ(
      vir::web::same_origin(o.origin, o.https, "Router.lan:8080", o.referer),
      o.same);
}
INSTANTIATE_TEST_SUITE_P(
    Cgi, Origin,
    testing::Values(
        OriginRow{"Same", "http://router.lan:8080", false, false, true},
        OriginRow{"HostCase", "http://ROUTER.lan:8080", false, false, true},
        OriginRow{"Https", "https://router.lan:8080", true, false, true},
        OriginRow{"HttpOnHttps", "http://router.lan:8080", true, false, false},
        OriginRow{"OriginWithPath", "http://router.lan:8080/", false, false,
                  false},
        OriginRow{"NoPort", "http://router.lan", false, false, false},
        OriginRow{"Userinfo", "http://router.lan:8080@evil", false, false,
                  false},
        OriginRow{"Referer", "http://router.lan:8080/index.html", false, true,
                  true},
        OriginRow{"RefererOfAnotherPort", "http://router.lan:80801/", false,
                  true, false},
        OriginRow{"RefererWithoutPath", "http://router.lan:8080", false, true,
                  false}),
    [](const testing::TestParamInfo<OriginRow> &info) {
      return std::string(info.param.name);
    });

TEST(Cgi, FormValuesDecodeOnceAndWhole) {
  char v[8];
  EXPECT_TRUE(vir::web::form_value("a=1&button=x%2By+z", "button", v, 8));
  EXPECT_STREQ(v, "x+y z");
  EXPECT_TRUE(vir::web::form_value("xbutton=1&button=%25", "button", v, 8));
  EXPECT_STREQ(v, "%");
  // Too long for the room, empty, missing.
  EXPECT_FALSE(vir::web::form_value("button=12345678", "button", v, 8));
  EXPECT_FALSE(vir::web::form_value("button=", "button", v, 8));
  EXPECT_FALSE(vir::web::form_value("buttons=1", "button", v, 8));
}

TEST(Cgi, TheCookiesTokenIsOnlyAWholeHexToken) {
  char t[vir::web::kTokenChars + 1];
  EXPECT_TRUE(vir::web::cookie_token(("a=b;vorit_token=" + kToken).c_str(), t));
  EXPECT_EQ(std::string(t), kToken);
  EXPECT_FALSE(vir::web::cookie_token(("xvorit_token=" + kToken).c_str(), t));
  EXPECT_FALSE(vir::web::cookie_token(
      ("vorit_token=" + kToken.substr(1) + "g").c_str(), t));
  EXPECT_FALSE(
      vir::web::cookie_token(("vorit_token=" + kToken + "0").c_str(), t));
}

}  // namespace
