// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's options, by getopt_long: "--opt value" and "--opt=value", "--"
// ends them, each command takes only its own, each once (--remote as often
// as there are files), and a prefix of one of them stands for it.
#include <getopt.h>
#include <string.h>

#include "cli.h"
#include "number.h"

namespace vir {

namespace {

// One row per option: what it sets in Options, a flag, its value, or one
// more value of a list.
struct OptionRow {
  const char *name;
  unsigned bit;  // its OptionBit; 0: every command takes it
  bool Options::*flag;
  const char *Options::*value;
  bool list = false;  // --remote: the values go to Options::remotes
};

const OptionRow kOptions[] = {
    {"decode", kOptDecode, &Options::decode, nullptr},
    {"raw", kOptRaw, &Options::raw, nullptr},
    {"timeout", kOptTimeout, nullptr, &Options::timeout},
    {"protocol", kOptProtocol, nullptr, &Options::protocol},
    {"scancode", kOptScancode, nullptr, &Options::scancode},
    {"repeat", kOptRepeat, nullptr, &Options::repeat},
    {"toggle", kOptToggle, &Options::toggle, nullptr},
    {"codes", kOptCodes, &Options::codes, nullptr},
    {"remote", kOptRemote, nullptr, nullptr, true},
    {"button", kOptButton, nullptr, &Options::button},
    {"format", kOptFormat, nullptr, &Options::format},
    {"pronto", kOptPronto, nullptr, &Options::pronto},
    {"carrier", kOptCarrier, nullptr, &Options::carrier},
    {"duty", kOptDuty, nullptr, &Options::duty},
    {"socket", kOptSocket, nullptr, &Options::socket},
    {"config", kOptConfig, nullptr, &Options::config},
    {"help", 0, &Options::help, nullptr},
    {"version", 0, &Options::version, nullptr},
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
// parse_options keeps the rows given as bits of an unsigned.
static_assert(kOptionCount <= 32);

// getopt_long's values of the rows: kFirstRow + the row's index.
constexpr int kFirstRow = 256;

bool taken(const OptionRow &r, unsigned takes) {
  return r.bit == 0 || (r.bit & takes) != 0;
}

// Why getopt_long refused arg: an option the command does not take, a
// value for one that takes none, or a prefix of more than one of them.
// Returns 2 after the message.
int refuse(const char *arg, unsigned takes, const CliIo *io) {
  const char *name = arg + 2;
  size_t len = strcspn(name, "=");
  const OptionRow *found[kOptionCount];
  size_t n = 0;
  if (arg[0] == '-' && arg[1] == '-' && len > 0) {
    for (const OptionRow &r : kOptions) {
      if (taken(r, takes) && strncmp(r.name, name, len) == 0) found[n++] = &r;
    }
  }
  if (n == 1 && name[len] == '=' && found[0]->value == nullptr &&
      !found[0]->list)
    return usage_error(io, "option takes no value", arg);
  if (n < 2) return usage_error(io, "unknown option", arg);
  fputs("vorit-ir: ambiguous option ", io->err);
  put_quoted(io->err, arg, strlen(arg));
  for (size_t i = 0; i < n; ++i)
    fmt_fprintf(io->err, "%s--%s", i == 0 ? ": " : " ", found[i]->name);
  fputs("\nTry 'vorit-ir --help'.\n", io->err);
  return 2;
}

}  // namespace

int parse_options(int argc, char **argv, unsigned takes, Options *o,
                  const CliIo *io) {
  *o = Options{};
  // Only the command's own options, so that an abbreviation is one of them.
  option longs[kOptionCount + 1] = {};
  size_t count = 0;
  for (size_t i = 0; i < kOptionCount; ++i) {
    const OptionRow &r = kOptions[i];
    if (!taken(r, takes)) continue;
    bool value = r.value != nullptr || r.list;
    longs[count++] = {r.name, value ? required_argument : no_argument, nullptr,
                      kFirstRow + static_cast<int>(i)};
  }
  // The command's own arguments: argv[1] is its name.
  int n = argc - 1;
  char **args = argv + 1;
  opterr = 0;
  optind = 0;  // a full restart, for a second call in one process
  unsigned given = 0;
  int c;
  for (;;) {
    optopt = 0;
    c = getopt_long(n, args, ":h", longs, nullptr);
    if (c == -1) break;
    // A long option's word is behind optind; a refused letter may not be
    // (a cluster such as -xh), but is optopt.
    const char *arg = args[optind - 1];
    if (c == '?' && optopt > 0 && optopt < kFirstRow) {
      char letter[3] = {'-', static_cast<char>(optopt), '\0'};
      return usage_error(io, "unknown option", letter);
    }
    if (c == '?') return refuse(arg, takes, io);
    if (c == ':') return usage_error(io, "option needs a value", arg);
    if (c == 'h') {
      o->help = true;
      return 0;
    }
    const OptionRow &r = kOptions[c - kFirstRow];
    // A second value would silently replace the first, checked or not.
    unsigned once = 1u << (c - kFirstRow);
    if ((given & once) != 0) {
      char name[32];
      fmt_snprintf(name, sizeof name, "--%s", r.name);
      return usage_error(io, "option given more than once", name);
    }
    if (!r.list) given |= once;
    if (r.list) {
      if (o->remote_count == static_cast<int>(kMaxRemotes))
        return usage_error(io, "more than 8 remote files:", optarg);
      o->remotes[o->remote_count++] = optarg;
    } else if (r.value != nullptr) {
      o->*r.value = optarg;
    } else {
      o->*r.flag = true;
    }
    if (o->help || o->version) return 0;
  }
  o->args = args + optind;
  for (int i = optind; i < n; ++i) {
    if (o->file_count == 2 && (takes & kManyArguments) == 0)
      return usage_error(io, "too many arguments", args[i]);
    if (o->file_count < 2) o->files[o->file_count] = args[i];
    ++o->file_count;
  }
  return 0;
}

bool parse_timeout(const char *text, int *out) {
  uint32_t ms;
  if (text == nullptr) {
    *out = -1;
    return true;
  }
  if (parse_number(&ms, text) != 0 || ms > kMaxTimeoutMs) return false;
  *out = static_cast<int>(ms);
  return true;
}

}  // namespace vir
