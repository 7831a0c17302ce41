/* SPDX-License-Identifier: GPL-2.0-only */
// The one include of the cases: the guest's test helpers, one header per
// subject in harness/.
#ifndef HARNESS_H
#define HARNESS_H

#include "harness/clock.h"
#include "harness/devices.h"
#include "harness/failure.h"
#include "harness/program.h"
#include "harness/vgpio_control.h"

#endif
