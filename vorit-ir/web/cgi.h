/* SPDX-License-Identifier: GPL-2.0-only */
// The web remote's CGI program (CGI/1.1): the page's requests turned into
// requests to vorit-ir serve's socket, each checked first. Every request is
// taken as hostile: only GET of the two reports and POST of a send, a send
// only from the page's own origin with the session's token, and only of a
// button of a configured remote.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace vir::web {

// The socket when VORIT_IR_SOCKET does not name one.
constexpr const char *kDefaultSocket = "/run/vorit-ir.sock";
// The session cookie, and the header the page echoes it in (CGI's
// HTTP_X_VORIT_TOKEN).
constexpr const char *kTokenCookie = "vorit_token";
constexpr size_t kTokenChars = 32;
// The longest POST body taken.
constexpr size_t kMaxBody = 512;
// How long serve may take to answer (a send waits for its turn to play).
constexpr int kReplySeconds = 10;

// The environment the web server gives the request: getenv, or a test's.
using Env = const char *(*)(const char *name);

// Answers one request: reads its body from in_fd, writes the response
// (headers and body) to out. Returns 0, or 1 when the response could not
// be written.
int cgi_run(Env env, int in_fd, FILE *out);

// ---- Its parts, for the tests ----
// The value of the form field `name` in body (application/x-www-form-
// urlencoded), decoded into out (cap bytes with its NUL). False when it is
// missing, given twice, badly encoded or too long.
bool form_value(const char *body, const char *name, char *out, size_t cap);
// Whether origin (an Origin header's value, or a Referer's) is this
// request's own: scheme and host as the server was asked for them.
bool same_origin(const char *origin, bool https, const char *host,
                 bool referer);
// The session token of a Cookie header, or null.
bool cookie_token(const char *cookie, char out[kTokenChars + 1]);
// Whether a name as serve sends it (percent-encoded where it must be) may
// go into a request line.
bool wire_name(const char *name);

}  // namespace vir::web
