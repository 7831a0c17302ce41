/* SPDX-License-Identifier: GPL-2.0-only */
// vorit-ir serve's parts: its configuration, the socket and its clients,
// and the two threads that own the devices. One serve owns both devices;
// its clients reach them only through the requests of serving.cpp.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include "cli.h"
#include "growable.h"
#include "matching.h"
#include "protocol.h"
#include "sending.h"
#include "socket_lines.h"

namespace vir {

constexpr char kDefaultConfig[] = "/etc/vorit-ir.conf";
constexpr char kDefaultSocketGroup[] = "vorit";
constexpr unsigned kDefaultSocketMode = 0660;
// Clients connected at once; one more is told so and closed.
constexpr int kMaxClients = 32;
// A client whose unread output passes this is dropped.
constexpr size_t kMaxUnread = 65536;
// A client's requests are not read while this much of its output is
// unread: a client that sends without reading slows only itself.
constexpr size_t kReadPause = 16384;
// The kernel's send buffer of a client's socket (it doubles it).
constexpr int kSocketBuffer = 8192;
constexpr unsigned kMaxQueuedPerClient = 16;
// Sends waiting from all clients together.
constexpr size_t kMaxJobs = 32;
constexpr size_t kHistory = 16;
// The durations of one frame event; a longer frame goes in several.
constexpr size_t kMaxFrameEvent = 1024;
// The most durations a send plays: a request's line carries fewer, a raw
// button of a remote file as many.
constexpr size_t kMaxRaw = kMaxRawDurations;
// The transmitter's carrier, which it does not let a write change.
constexpr uint32_t kCarrierHz = 38000;

// ---- The configuration (serve_config.cpp) ----
// "KEY VALUE" lines; # starts a comment line.
struct Config {
  char socket[108];  // a Unix socket's longest path, with its NUL
  char group[64];    // the socket's group, a name or a number
  unsigned mode;     // the socket's mode
  uint32_t carrier_hz, duty;
  // The remote files whose buttons name presses and can be sent.
  char remotes[kMaxRemotes][256];
  size_t remote_count;
};
// Loads path into *c, the defaults first. A missing file is no error
// unless `required`. False after a message naming the line.
bool config_load(Config *c, const char *path, bool required, FILE *err);
// The group's id from /etc/group, or a number; false after a message.
bool group_id(const char *group, gid_t *out, FILE *err);

// ---- The devices' threads (serve_devices.cpp) ----
// What the receiver's thread hands the main loop, through a pipe: a
// header, then `count` sample words for a frame.
struct RxRecord {
  enum Kind : uint8_t { Press, Repeat, Frame } kind;
  ir::Protocol protocol;
  bool toggle;
  uint32_t scancode;
  uint32_t count;
};

// A send waiting for the transmitter.
struct Job {
  unsigned client;  // the connection it answers
  bool raw;
  Code code;                  // !raw
  uint32_t carrier_hz, duty;  // 0: the transmitter's default
  // raw: durations, pulse first: `once` of them played once, then the
  // `again` after them (none: the first again) `repeats` times
  uint32_t repeats;
  size_t once, again;
  uint32_t us[kMaxRaw];
  // A button: every code of its name (a library file's alternatives), as
  // JobParts, each played kButtonGapUs after the one before; the job's
  // own code and durations are then unused. Freed once answered.
  Growable parts;
  size_t part_count, parts_used;  // parts_used: bytes
};
// One code of a button job's parts; a raw one's durations follow it.
struct JobPart {
  bool raw;
  Code code;  // !raw
  uint32_t carrier_hz, duty;
  uint32_t count;  // raw: its durations
};
// Adds a button's code to a job's parts; false when out of memory.
bool job_add_part(Job *j, const ButtonSend &s);
// What the transmitter's thread says of a job, through a pipe: errno, 0
// once played; -1: a frame too long for one write.
struct TxResult {
  unsigned client;
  int err;
};
constexpr int kFrameTooLong = -1;

struct Devices {
  const CliIo *io;
  CliIo tx_io;
  // Receiver: samples in, records out through rx_pipe[1].
  pthread_t rx_thread;
  int rx_pipe[2];
  volatile sig_atomic_t rx_stop, rx_release, rx_reopen;
  Decoding dec;
  uint32_t frame[kMaxFrameEvent];
  size_t frame_count;
  // Transmitter: a byte through job_pipe for each job queued in jobs,
  // results out through tx_pipe[1]. A slot is the thread's from its byte
  // until its result, so the pipes are all the locking there is.
  pthread_t tx_thread;
  int tx_pipe[2], job_pipe[2];
  bool tx_stop;  // atomic
  Job jobs[kMaxJobs];
  Job part;                    // the thread's: the button code it plays
  size_t job_head;             // the thread's: the next slot to play
  size_t job_next, job_count;  // the main loop's: the next free slot, and
                               // the jobs not yet answered
  bool sent_before;
  bool last_raw;
  ir::Protocol last_protocol;
};
// Starts both threads; false after a message.
bool devices_start(Devices *d, const CliIo *io);
void devices_stop(Devices *d);
// Queues a job for the thread to play; false when kMaxJobs wait already.
bool devices_queue(Devices *d, const Job &job);
// A result has been read from tx_pipe: its job's slot (the oldest) is free
// again.
void devices_answered(Devices *d);
// Makes the receiver's thread release the receiver, or open it again.
void devices_release(Devices *d);
void devices_reopen(Devices *d);

// ---- The socket and its clients (serving.cpp) ----
struct Client {
  int fd;  // -1: a free slot
  unsigned id;
  bool presses, frames;  // subscribed
  bool closing;          // close once its output is written
  bool eof;              // it sends nothing more
  unsigned queued;       // its sends waiting
  size_t in_len;
  char in[kMaxRequest];
  Growable out;
  size_t out_start, out_end;
};

// A press as history gives it: its event's words.
struct HeardPress {
  char text[2 * 3 * 64 + 64];
};

struct Serving {
  Config config;
  Remotes remotes, next;  // next: while reloading
  const char *config_path;
  bool config_required;
  const char *socket_path;  // the option's, or the configuration's
  int listen_fd;
  Client clients[kMaxClients];
  unsigned next_id;
  HeardPress history[kHistory];
  size_t history_count, history_next;
  uint32_t last_frame[kMaxFrameEvent];
  size_t last_frame_count;
  // The receiver's records, as the pipe gives them.
  size_t rx_len;
  uint8_t rx_buf[sizeof(RxRecord) + 4 * kMaxFrameEvent];
  Devices dev;
};

}  // namespace vir
