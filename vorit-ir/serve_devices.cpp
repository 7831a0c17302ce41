// SPDX-License-Identifier: GPL-2.0-only
// serve's two device threads. The receiver's reads, decodes and hands each
// press and frame to the main loop through a pipe, so that no client can
// hold it up. The transmitter's plays the queued sends one after another:
// a write blocks until its train has played (up to half a second, with
// interrupts off), and in a thread of its own it stalls neither the clients
// nor the receiver's reading. The transmitter is opened for each send and
// closed after it, so that its module can be unloaded between sends; the
// receiver is held open (a press is heard only while it is), released on
// SIGUSR1 so that its module can be unloaded, and opened again once its
// node has been made again (the module loaded again), or on SIGHUP.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "format.h"
#include "receiving.h"
#include "serve.h"
#include "vorit_ir.h"

namespace vir {

namespace {

// How often the receiver's thread looks again for a receiver it has not.
constexpr long kRetryMs = 200;

void pause_ms(long ms) {
  timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// A whole record to the main loop; the pipe's reader never stops reading.
void put_record(Devices *d, const RxRecord &r, const uint32_t *words) {
  uint8_t buf[sizeof r + sizeof d->frame];
  memcpy(buf, &r, sizeof r);
  if (r.count > 0) memcpy(buf + sizeof r, words, r.count * sizeof words[0]);
  size_t len = sizeof r + r.count * sizeof words[0];
  for (size_t done = 0; done < len;) {
    ssize_t n = write(d->rx_pipe[1], buf + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    done += static_cast<size_t>(n);
  }
}

void put_frame(Devices *d) {
  if (d->frame_count == 0) return;
  RxRecord r = {
      RxRecord::Frame, {}, false, 0, static_cast<uint32_t>(d->frame_count)};
  put_record(d, r, d->frame);
  d->frame_count = 0;
}

void on_decoded(void *ctx, const ir::Decoded &f) {
  RxRecord r = {f.repeat ? RxRecord::Repeat : RxRecord::Press, f.protocol,
                f.toggle, f.scancode, 0};
  put_record(static_cast<Devices *>(ctx), r, nullptr);
}

// A frame runs from a pulse to a space of kFrameGapUs or more (with it),
// or to the receiver's silence.
void rx_put(void *ctx, ir::Interval iv) {
  auto *d = static_cast<Devices *>(ctx);
  ir::Decoded f;
  if (ir::decoder_feed(d->dec.decoder, iv.pulse, iv.us, &f))
    frames_done(&d->dec, &f, on_decoded, d);
  if (!iv.pulse && d->frame_count == 0) return;
  d->frame[d->frame_count++] =
      iv.pulse ? VORIT_SAMPLE_PULSE_FLAG | iv.us : iv.us;
  if ((!iv.pulse && iv.us >= kFrameGapUs) || d->frame_count == kMaxFrameEvent)
    put_frame(d);
}

void rx_idle(void *ctx) {
  auto *d = static_cast<Devices *>(ctx);
  ir::Decoded f;
  if (ir::decoder_flush(d->dec.decoder, &f))
    frames_done(&d->dec, &f, on_decoded, d);
  put_frame(d);
}

int rx_woken(void *ctx) {
  auto *d = static_cast<Devices *>(ctx);
  return d->rx_stop || d->rx_release ? 0 : -1;
}

void say(const Devices *d, const char *what) {
  fmt_fprintf(d->io->err, "vorit-ir: %s: %s\n", VORIT_RECEIVER_PATH, what);
}

// SIGUSR2 only breaks the receiver's wait.
void on_wake(int) {}

void *rx_main(void *arg) {
  auto *d = static_cast<Devices *>(arg);
  const CliIo *io = d->io;
  sigset_t waiting;
  pthread_sigmask(SIG_SETMASK, nullptr, &waiting);
  sigdelset(&waiting, SIGUSR2);
  Sink s = {rx_put, rx_idle, rx_woken, d, &waiting};
  bool missing = false;   // its absence was said
  bool released = false;  // on SIGUSR1: closed until it is made again
  uint64_t held = 0;      // the node it had open
  while (!d->rx_stop) {
    if (d->rx_release) {
      d->rx_release = 0;
      released = true;
      say(d,
          "released (SIGUSR1): opened again once its node is made again, "
          "or on SIGHUP");
    }
    if (d->rx_reopen) {
      d->rx_reopen = 0;
      released = false;
    }
    if (released) {
      uint64_t node = io->dev->node(VORIT_RECEIVER_PATH);
      if (node == 0 || node == held) {
        pause_ms(kRetryMs);
        continue;
      }
      released = false;
    }
    int fd = io->dev->open(VORIT_RECEIVER_PATH, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
      int e = errno;
      if (!missing) {
        report_errno(io, VORIT_RECEIVER_PATH, e,
                     open_advice(VORIT_RECEIVER_PATH, e));
        say(d, "serve opens it once it is there");
        missing = true;
      }
      pause_ms(kRetryMs);
      continue;
    }
    if (missing) say(d, "open");
    missing = false;
    held = io->dev->node(VORIT_RECEIVER_PATH);
    ir::decoder_reset(d->dec.decoder);
    d->frame_count = 0;
    if (receive_from(io, fd, -1, &s) != 0) {
      say(d, "serve opens it again once it is there");
      missing = true;
    }
    io->dev->close(fd);
  }
  return nullptr;
}

// Plays one job, or one code of a button's: 0, errno, or kFrameTooLong.
// An alternative follows the code before it by kButtonGapUs.
int play(Devices *d, const Job &j, bool alternative) {
  const DevOps *dev = d->io->dev;
  ir::Protocol p = j.code.protocol;
  if (alternative) {
    dev->sleep_us(kButtonGapUs);
  } else if (d->sent_before) {
    // The silence both frames' protocols need between them.
    uint32_t last =
        d->last_raw ? kFrameGapUs : ir::frame_gap_us(d->last_protocol);
    uint32_t next = j.raw ? kFrameGapUs : ir::frame_gap_us(p);
    dev->sleep_us(last > next ? last : next);
  }
  int fd = dev->open(VORIT_SENDER_PATH, O_WRONLY);
  if (fd < 0) return errno;
  // Every open starts at the default carrier.
  bool ok = true;
  uint32_t hz = j.carrier_hz, duty = j.duty;
  if (hz != 0 && hz != VORIT_SEND_CARRIER_DEFAULT)
    ok = dev->ioctl(fd, VORIT_SET_SEND_CARRIER, &hz) == 0;
  if (ok && duty != 0 && duty != VORIT_SEND_DUTY_CYCLE_DEFAULT)
    ok = dev->ioctl(fd, VORIT_SET_SEND_DUTY_CYCLE, &duty) == 0;
  if (!ok) {
    int e = errno;
    dev->close(fd);
    return e;
  }
  errno = 0;
  if (j.raw) {
    ok = send_recorded(recorded_of(j.us, j.once, j.again), j.repeats, fd,
                       &d->tx_io);
  } else {
    ok = send_code(j.code, fd, &d->tx_io);
  }
  int e = ok ? 0 : errno == 0 ? kFrameTooLong : errno;
  dev->close(fd);
  // The silence after it counts from its end, whatever played it.
  d->sent_before = true;
  d->last_raw = j.raw;
  d->last_protocol = p;
  return e;
}

constexpr size_t part_size(uint32_t count) {
  size_t n = sizeof(JobPart) + count * sizeof(uint32_t);
  return (n + alignof(JobPart) - 1) / alignof(JobPart) * alignof(JobPart);
}

// A button's codes one after another, until one fails.
int play_parts(Devices *d, const Job &j) {
  const char *at = static_cast<const char *>(j.parts.data);
  int e = 0;
  for (size_t i = 0; e == 0 && i < j.part_count; ++i) {
    const auto *part = reinterpret_cast<const JobPart *>(at);
    Job *one = &d->part;
    one->raw = part->raw;
    one->code = part->code;
    one->carrier_hz = part->carrier_hz;
    one->duty = part->duty;
    one->repeats = j.repeats;
    one->once = part->count;
    one->again = 0;
    memcpy(one->us, part + 1, part->count * sizeof one->us[0]);
    e = play(d, *one, i > 0);
    at += part_size(part->count);
  }
  return e;
}

void *tx_main(void *arg) {
  auto *d = static_cast<Devices *>(arg);
  for (;;) {
    char queued;
    ssize_t n = read(d->job_pipe[0], &queued, 1);
    if (n < 0 && errno == EINTR) continue;
    // The main loop closes its end, or says stop, to end the thread.
    if (n != 1 || __atomic_load_n(&d->tx_stop, __ATOMIC_ACQUIRE)) break;
    const Job &j = d->jobs[d->job_head];
    TxResult r = {j.client,
                  j.part_count > 0 ? play_parts(d, j) : play(d, j, false)};
    d->job_head = (d->job_head + 1) % kMaxJobs;
    while (write(d->tx_pipe[1], &r, sizeof r) < 0 && errno == EINTR) {
    }
  }
  train_free(&g_state.send);
  return nullptr;
}

// main_reads: the main loop's is the reading end, which waits for nothing.
bool make_pipe(int p[2], const CliIo *io, bool main_reads) {
  if (pipe2(p, O_CLOEXEC) != 0) {
    report_errno(io, "pipe", errno, nullptr);
    return false;
  }
  if (main_reads) fcntl(p[0], F_SETFL, O_NONBLOCK);
  return true;
}

void close_pipe(const int p[2]) {
  close(p[0]);
  close(p[1]);
}

void close_pipes(Devices *d) {
  close_pipe(d->rx_pipe);
  close_pipe(d->tx_pipe);
  close_pipe(d->job_pipe);
}

}  // namespace

bool devices_start(Devices *d, const CliIo *io) {
  d->io = io;
  // The transmitter's refusals are the clients' replies, not messages.
  d->tx_io = {io->dev, nullptr, nullptr, nullptr};
  decoding_init(&d->dec, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = on_wake;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, nullptr);
  if (!make_pipe(d->rx_pipe, io, true)) return false;
  if (!make_pipe(d->tx_pipe, io, true)) {
    close_pipe(d->rx_pipe);
    return false;
  }
  if (!make_pipe(d->job_pipe, io, false)) {
    close_pipe(d->rx_pipe);
    close_pipe(d->tx_pipe);
    return false;
  }
  int e = pthread_create(&d->rx_thread, nullptr, rx_main, d);
  if (e == 0) {
    e = pthread_create(&d->tx_thread, nullptr, tx_main, d);
    if (e != 0) {
      d->rx_stop = 1;
      pthread_join(d->rx_thread, nullptr);
    }
  }
  if (e != 0) {
    report_errno(io, "a thread", e, nullptr);
    close_pipes(d);
    return false;
  }
  return true;
}

void devices_stop(Devices *d) {
  // The jobs still queued are not played: the thread ends after the one
  // it plays.
  __atomic_store_n(&d->tx_stop, true, __ATOMIC_RELEASE);
  close(d->job_pipe[1]);
  d->job_pipe[1] = -1;
  d->rx_stop = 1;
  pthread_kill(d->rx_thread, SIGUSR2);
  pthread_join(d->rx_thread, nullptr);
  pthread_join(d->tx_thread, nullptr);
  close_pipes(d);
  while (d->job_count > 0) devices_answered(d);
}

bool job_add_part(Job *j, const ButtonSend &s) {
  uint32_t count = s.raw ? static_cast<uint32_t>(s.count) : 0;
  size_t used = j->parts_used;
  // A file's buttons of one name, with all its durations, at the most.
  constexpr size_t kMost = kMaxButtons * part_size(0) +
                           kMaxRemoteDurations * sizeof(uint32_t) +
                           kMaxButtons * alignof(JobPart);
  if (!growable_reserve(&j->parts, used + part_size(count), kMost))
    return false;
  char *to = static_cast<char *>(j->parts.data) + used;
  auto *part = reinterpret_cast<JobPart *>(to);
  *part = JobPart{s.raw, s.code, s.carrier.hz, s.carrier.duty, count};
  if (count > 0) memcpy(part + 1, s.us, count * sizeof(uint32_t));
  ++j->part_count;
  j->parts_used = used + part_size(count);
  return true;
}

bool devices_queue(Devices *d, const Job &job) {
  if (d->job_count == kMaxJobs) return false;
  d->jobs[d->job_next] = job;
  static const char kQueued = 1;
  if (write(d->job_pipe[1], &kQueued, 1) != 1) return false;
  d->job_next = (d->job_next + 1) % kMaxJobs;
  ++d->job_count;
  return true;
}

void devices_answered(Devices *d) {
  growable_free(
      &d->jobs[(d->job_next + kMaxJobs - d->job_count) % kMaxJobs].parts);
  --d->job_count;
}

void devices_release(Devices *d) {
  d->rx_release = 1;
  pthread_kill(d->rx_thread, SIGUSR2);
}

void devices_reopen(Devices *d) {
  d->rx_reopen = 1;
  pthread_kill(d->rx_thread, SIGUSR2);
}

}  // namespace vir
