// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir.cgi: the web remote's CGI program, run by the web server once a
// request.
#include <stdio.h>
#include <stdlib.h>

#include "cgi.h"

namespace {
const char *from_environment(const char *name) { return getenv(name); }
}  // namespace

int main() { return vir::web::cgi_run(from_environment, 0, stdout); }
