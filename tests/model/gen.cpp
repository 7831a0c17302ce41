// SPDX-License-Identifier: GPL-2.0-only
#include "gen.h"

#include <cerrno>
#include <cstdio>

namespace fuzz {

std::string quoted(const std::string &s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '\n')
      q += "\\n";
    else if (c == '"' || c == '\\')
      q += std::string("\\") + c;
    else
      q += c;
  }
  return q + "\"";
}

Value with_bool(std::string text, int int_error, int int_value) {
  Value v{std::move(text), int_error, int_value, -EINVAL, false};
  const std::string yes = "yYtT1", no = "nNfF0";
  char c0 = v.text.empty() ? '\0' : v.text[0];
  char c1 = v.text.size() > 1 ? v.text[1] : '\0';
  if (c0 != '\0' && yes.find(c0) != std::string::npos) {
    v.bool_error = 0;
    v.bool_value = true;
  } else if (c0 != '\0' && no.find(c0) != std::string::npos) {
    v.bool_error = 0;
  } else if ((c0 == 'o' || c0 == 'O') && c1 != '\0' &&
             std::string("nNfF").find(c1) != std::string::npos) {
    v.bool_error = 0;
    v.bool_value = c1 == 'n' || c1 == 'N';
  }
  return v;
}

void Gen::draw_lines() {
  lines_[0] = pick<unsigned>({0, 127, static_cast<unsigned>(range(1, 126))});
  lines_[1] = chance(20) ? lines_[0] : static_cast<unsigned>(range(0, 127));
}

Target Gen::target() {
  Target t;
  t.mod = chance(70) ? Mod::Recv : Mod::Send;
  t.line = lines_[static_cast<unsigned>(below(2)) & (chance(80) ? 0 : 1)];
  t.slot = static_cast<unsigned>(below(model::kSlots));
  return t;
}

Value Gen::pin_value() {
  int v = pick<int>({static_cast<int>(lines_[0]), static_cast<int>(lines_[1]),
                     -1, 128, 127, 0, -2147483647 - 1, 2147483647,
                     static_cast<int>(range(-300, 300))});
  char t[40];
  switch (below(6)) {
    case 0:
      if (v >= 0) {
        std::snprintf(t, sizeof t, "0x%x", v);
        break;
      }
      [[fallthrough]];
    case 1:
      if (v > 0) {
        std::snprintf(t, sizeof t, "0%o", v);
        break;
      }
      [[fallthrough]];
    case 2:
      if (v >= 0) {
        std::snprintf(t, sizeof t, "+%d", v);
        break;
      }
      [[fallthrough]];
    default:
      std::snprintf(t, sizeof t, "%d", v);
  }
  std::string text = t;
  if (chance(10)) text += "\n";
  return with_bool(text, 0, v);
}

Value Gen::value() {
  switch (below(4)) {
    case 0:
      return pin_value();
    case 1: {
      // Out of the 32-bit range.
      std::string t = pick<const char *>(
          {"2147483648", "-2147483649", "4294967296", "0x80000000",
           "-0x80000001", "99999999999999999999", "040000000000"});
      return with_bool(t, -ERANGE, 0);
    }
    case 2: {
      std::string t = pick<const char *>(
          {"",    "x",    "5x", "0x",    "-",     "+",  "--1", "-+5", "0b1",
           "1.5", "0x1g", "09", "5\n\n", "yes",   "no", "on",  "off", "oN",
           "OFF", "o",    "ox", "true",  "False", "Y",  "n"});
      return with_bool(t, -EINVAL, 0);
    }
    default: {
      int b = static_cast<int>(below(3));  // 2 is no boolean
      return with_bool(std::to_string(b), 0, b);
    }
  }
}

std::vector<Arg> Gen::args(Mod m) {
  std::vector<Arg> a;
  const std::string pin = m == Mod::Recv ? "gpio_in_pin" : "gpio_out_pin";
  const std::string dashed = m == Mod::Recv ? "gpio-in-pin" : "gpio-out-pin";
  if (chance(60)) {
    // A plain load on one of the lines.
    unsigned line = lines_[below(2)];
    a.push_back({chance(30) ? dashed : pin, false,
                 with_bool(std::to_string(line), 0, static_cast<int>(line))});
    if (m == Mod::Recv && chance(60)) {
      int b = static_cast<int>(below(2));
      a.push_back({"sense", false, with_bool(std::to_string(b), 0, b)});
    }
    if (m == Mod::Send && chance(40))
      a.push_back({"invert", false, with_bool("1", 0, 1)});
    if (m == Mod::Send && chance(30))
      a.push_back({"softcarrier", false, with_bool("0", 0, 0)});
    if (chance(30))
      a.push_back({"debug", false, with_bool(chance(50) ? "0" : "1", 0, 0)});
    return a;
  }
  std::vector<std::string> names = {pin, dashed, "debug", "foo", ""};
  if (m == Mod::Recv) {
    names.insert(names.end(),
                 {"sense", "gpio_in-pin", "GPIO_IN_PIN", "invert", "sense_"});
  } else {
    names.insert(names.end(), {"invert", "softcarrier", "soft-carrier",
                               "gpio-out_pin", "sense"});
  }
  unsigned n = static_cast<unsigned>(below(5));
  for (unsigned i = 0; i < n; i++) {
    Arg arg{names[below(names.size())], chance(15), {}};
    if (arg.name.empty()) arg.bare = false;
    arg.value = arg.name.find("pin") != std::string::npos && chance(60)
                    ? pin_value()
                    : value();
    a.push_back(arg);
  }
  return a;
}

uint32_t Gen::duration() {
  switch (below(8)) {
    case 0:
      return static_cast<uint32_t>(range(0, 30));
    case 1:
      return pick<uint32_t>(
          {26, 27, 560, 562, 4999, 5000, 5001, 9000, 10000, 12000});
    case 2:
      return 0x80000000u | static_cast<uint32_t>(below(1u << 31));
    case 3:
      return static_cast<uint32_t>(range(100000, 500001));
    default:
      return static_cast<uint32_t>(range(0, 3000));
  }
}

int64_t Gen::interval() {
  switch (below(12)) {
    case 0:
      return range(0, 30);
    case 1:
      return range(240, 260);
    case 2:
      return range(19990, 20010);
    case 3:
      return range(20011, 200000);
    case 4:
      return range(-2000000, -1);
    case 5:
      return pick<int64_t>({15999999, 16000000, 15000001, 16999999, 1000000});
    case 6:
      return range(16000000, 100000000);
    default:
      return range(50, 2000);
  }
}

}  // namespace fuzz
