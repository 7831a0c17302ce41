// SPDX-License-Identifier: GPL-2.0-only
// vorit-ir's options, by getopt_long: "--opt value" and "--opt=value", "--"
// ends them, and each command takes only its own.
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
    {"help", 0, &Options::help, nullptr},
    {"version", 0, &Options::version, nullptr},
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// getopt_long's values of the rows: kFirstRow + the row's index.
constexpr int kFirstRow = 256;

bool takes_no_value(const char *arg) {
  const char *eq = strchr(arg, '=');
  if (arg[0] != '-' || arg[1] != '-' || eq == nullptr) return false;
  size_t len = static_cast<size_t>(eq - arg - 2);
  for (const OptionRow &r : kOptions) {
    if (r.value == nullptr && !r.list && strlen(r.name) == len &&
        strncmp(arg + 2, r.name, len) == 0)
      return true;
  }
  return false;
}

}  // namespace

int parse_options(int argc, char **argv, unsigned takes, Options *o,
                  const CliIo *io) {
  *o = Options{};
  option longs[kOptionCount + 1] = {};
  for (size_t i = 0; i < kOptionCount; ++i) {
    bool value = kOptions[i].value != nullptr || kOptions[i].list;
    longs[i] = {kOptions[i].name, value ? required_argument : no_argument,
                nullptr, kFirstRow + static_cast<int>(i)};
  }
  // The command's own arguments: argv[1] is its name.
  int n = argc - 1;
  char **args = argv + 1;
  opterr = 0;
  optind = 0;  // a full restart, for a second call in one process
  int c;
  while ((c = getopt_long(n, args, ":h", longs, nullptr)) != -1) {
    const char *arg = args[optind - 1];
    if (c == '?') {
      if (takes_no_value(arg))
        return usage_error(io, "option takes no value", arg);
      return usage_error(io, "unknown option", arg);
    }
    if (c == ':') return usage_error(io, "option needs a value", arg);
    if (c == 'h') {
      o->help = true;
      return 0;
    }
    const OptionRow &r = kOptions[c - kFirstRow];
    if (r.bit != 0 && (r.bit & takes) == 0) {
      char name[32];
      snprintf(name, sizeof name, "--%s", r.name);
      return usage_error(io, "unknown option", name);
    }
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
