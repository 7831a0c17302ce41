/* SPDX-License-Identifier: GPL-2.0-only */
// Strings joined by appending. GCC 12 at -O3 warns falsely (-Wrestrict)
// about a literal joined in front of a temporary string ("L" + to_string(n)),
// which appending never does.
#pragma once

#include <string>

template <typename... Parts>
std::string concat(const Parts &...parts) {
  std::string s;
  (s += ... += parts);
  return s;
}
