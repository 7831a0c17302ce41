// SPDX-License-Identifier: GPL-2.0-only
// The signals watch and serve act on: handled, and blocked but while their
// loop waits, so that each is acted on at once and none in the middle of
// the loop's work.
#include <pthread.h>

#include "cli.h"

namespace vir {

void take_signals(TakenSignals *t, const int signals[kTakenSignals],
                  void (*const handlers[kTakenSignals])(int), int also_block) {
  t->signals = signals;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int i = 0; i < kTakenSignals; ++i) {
    struct sigaction sa = {};
    sa.sa_handler = handlers[i];
    sigemptyset(&sa.sa_mask);
    sigaction(signals[i], &sa, &t->old[i]);
    sigaddset(&blocked, signals[i]);
  }
  if (also_block != 0) sigaddset(&blocked, also_block);
  pthread_sigmask(SIG_BLOCK, &blocked, &t->outside);
  t->waiting = t->outside;
  for (int i = 0; i < kTakenSignals; ++i) sigdelset(&t->waiting, signals[i]);
}

void give_back_signals(const TakenSignals *t) {
  pthread_sigmask(SIG_SETMASK, &t->outside, nullptr);
  for (int i = 0; i < kTakenSignals; ++i)
    sigaction(t->signals[i], &t->old[i], nullptr);
}

}  // namespace vir
