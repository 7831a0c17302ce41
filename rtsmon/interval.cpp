// SPDX-License-Identifier: GPL-2.0-only
#include "interval.h"

#include <stdlib.h>

uint32_t interval_ms_from_arg(const char *arg) {
  if (arg == nullptr) return 1000;
  return static_cast<uint32_t>(atoi(arg)) * 1000;
}

timespec sleep_request(uint32_t interval_ms) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(interval_ms / 1000);
  request.tv_nsec = static_cast<long>(interval_ms % 1000) * 1000000;
  return request;
}
