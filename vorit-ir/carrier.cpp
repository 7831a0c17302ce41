// SPDX-License-Identifier: GPL-2.0-only
#include "carrier.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include "cli.h"
#include "number.h"
#include "vorit_ir.h"

namespace vir {

namespace {

bool in_range(uint32_t v, uint32_t lo, uint32_t hi) {
  return v >= lo && v <= hi;
}

// One request; false with errno.
bool request(const CliIo *io, int fd, unsigned long what, uint32_t value) {
  return io->dev->ioctl(fd, what, &value) == 0;
}

}  // namespace

bool carrier_in_range(uint32_t hz) {
  return in_range(hz, VORIT_SEND_CARRIER_MIN, VORIT_SEND_CARRIER_MAX);
}

bool sender_options(const char *hz, const char *duty, const CliIo *io,
                    Sender *s) {
  *s = Sender{};
  s->fd = -1;
  if (hz != nullptr &&
      (parse_number(&s->given.hz, hz) != 0 || !carrier_in_range(s->given.hz))) {
    usage_error(io, "not a carrier from 30000 to 60000 Hz:", hz);
    return false;
  }
  if (duty != nullptr && (parse_number(&s->given.duty, duty) != 0 ||
                          !in_range(s->given.duty, VORIT_SEND_DUTY_CYCLE_MIN,
                                    VORIT_SEND_DUTY_CYCLE_MAX))) {
    usage_error(io, "not a duty cycle from 10 to 70 %:", duty);
    return false;
  }
  return true;
}

bool sender_open(const CliIo *io, Sender *s) {
  s->fd = open_device(io, VORIT_SENDER_PATH, O_WRONLY);
  s->now = {VORIT_SEND_CARRIER_DEFAULT, VORIT_SEND_DUTY_CYCLE_DEFAULT};
  s->fixed = false;
  return s->fd >= 0;
}

void sender_close(const CliIo *io, Sender *s) {
  if (s->fd >= 0) io->dev->close(s->fd);
  s->fd = -1;
}

bool sender_carrier(const CliIo *io, Sender *s, Carrier own, const char *what) {
  Carrier want = own;
  if (s->given.hz != 0) {
    want.hz = s->given.hz;
  } else if (want.hz == 0) {
    want.hz = VORIT_SEND_CARRIER_DEFAULT;
  } else if (!carrier_in_range(want.hz)) {
    fmt_fprintf(
        io->err,
        "vorit-ir: %s: its carrier of %u Hz is outside the transmitter's "
        "30000 to 60000 Hz (--carrier HZ sends it at another)\n",
        what, want.hz);
    return false;
  }
  if (s->given.duty != 0) {
    want.duty = s->given.duty;
  } else if (want.duty == 0) {
    want.duty = VORIT_SEND_DUTY_CYCLE_DEFAULT;
  } else if (!in_range(want.duty, VORIT_SEND_DUTY_CYCLE_MIN,
                       VORIT_SEND_DUTY_CYCLE_MAX)) {
    uint32_t duty = want.duty < VORIT_SEND_DUTY_CYCLE_MIN
                        ? VORIT_SEND_DUTY_CYCLE_MIN
                        : VORIT_SEND_DUTY_CYCLE_MAX;
    fmt_fprintf(io->err,
                "vorit-ir: %s: its duty cycle of %u %% is outside the "
                "transmitter's 10 to 70 %%: sending at %u %%\n",
                what, want.duty, duty);
    want.duty = duty;
  }
  if (s->fixed) return true;
  bool ok = true;
  if (want.hz != s->now.hz)
    ok = request(io, s->fd, VORIT_SET_SEND_CARRIER, want.hz);
  if (ok && want.duty != s->now.duty)
    ok = request(io, s->fd, VORIT_SET_SEND_DUTY_CYCLE, want.duty);
  if (ok) {
    s->now = want;
    return true;
  }
  if (errno != ENOTTY) {
    report_errno(io, VORIT_SENDER_PATH, errno, nullptr);
    return false;
  }
  s->fixed = true;
  fmt_fprintf(io->err,
              "vorit-ir: %s: this transmitter cannot set its carrier (a "
              "vorit_send without the request): sending at %u Hz and %u %% "
              "instead of %u Hz and %u %%\n",
              VORIT_SENDER_PATH, s->now.hz, s->now.duty, want.hz, want.duty);
  return true;
}

}  // namespace vir
