// SPDX-License-Identifier: GPL-2.0-only
// Operations on the devices' files: open, close, read, write, the carrier
// requests, poll, and the signal that ends a sleeping read. Each kind is one
// record: its weight (its percent of the operations drawn), its fields, how it
// is drawn, how a failing sequence describes it, and how it runs on both sides.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "concat.h"
#include "gen.h"
#include "runner.h"
#include "vorit_ir.h"

namespace fuzz {

// Operations on a file name the k-th one open, of their module if any.
inline std::string file_of(const Target &t) {
  // The text starts with a space so that callers can put it straight after their verb.
  return " file " + std::to_string(t.slot) + " (" +
         (t.mod == Mod::Recv ? "receiver" : "sender") + " first)";
}

struct Read : OnFile {
  // A static_assert in operations.cpp holds the weights of all kinds to a total of 100, so raising
  // this one means lowering another.
  static constexpr unsigned kWeight = 10;
  uint64_t count = 0;
  int fault_word = -1;  // user memory faults from this word on

  static Read draw(Gen &g, Target &) {
    Read op;
    // Three of the seven draws go to special counts: zero, 1 to 7 bytes for partial words, and
    // sizes far beyond the usual. SIZE_MAX - 3 is still a multiple of four while SIZE_MAX is not.
    // The other four ask for 1 to 300 whole words, 4 to 1200 bytes.
    switch (g.below(7)) {
      case 0:
        op.count = 0;
        break;
      case 1:
        op.count = static_cast<uint64_t>(g.range(1, 7));
        break;
      case 2:
        op.count = g.pick<uint64_t>({1ull << 40, SIZE_MAX - 3, SIZE_MAX, 1028});
        break;
      default:
        op.count = 4 * static_cast<uint64_t>(g.range(1, 300));
    }
    // The fault falls within the first four words, so a short read may end before it: a count of 8
    // covers words 0 and 1 and does not reach a fault_word of 3.
    if (g.chance(15)) op.fault_word = static_cast<int>(g.below(4));
    return op;
  }
  std::string describe(const Target &t) const {
    return "read" + file_of(t) + " count " + std::to_string(count) +
           (fault_word >= 0
                ? " (faults from word " + std::to_string(fault_word) + ")"
                : "");
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    if (!m.slot_used(t.slot)) return "";
    // Only a blocking read of the receiver can sleep; the others run directly below.
    bool sleeps = m.slot_mod(t.slot) == Mod::Recv && !m.slot_nonblock(t.slot);
    // The model keeps room for a single sleeping reader, so a second blocking read is skipped
    // while one waits.
    if (sleeps && m.reader_slot() >= 0) return "";
    // The model reads first because read_asleep needs its outcome as an argument.
    Outcome want = m.read(t.slot, count, fault_word);
    if (sleeps) return r.read_asleep(t.slot, count, fault_word, want);
    unsigned char *ptr = r.user_buffer(fault_word);
    Outcome got =
        r.collect(user_result(vsim::dev_read(r.fd(t.slot), ptr, count)));
    // The samples land in the user buffer, which collect is not given, so they must join the
    // outcome before the comparison.
    take_samples(got, ptr);
    return compare(got, want);
  }
};

// Unlike the kinds built on OnFile, this one needs no open file: it uses the target's module and
// finds a slot itself.
struct Open {
  static constexpr unsigned kWeight = 10;
  bool nonblock = false;

  static Open draw(Gen &g, Target &) { return {g.chance(50)}; }
  std::string describe(const Target &t) const {
    return std::string("open ") + dev_path(t.mod) +
           (nonblock ? " O_NONBLOCK" : "");
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    // The lowest free slot serves both sides: the model's file and the real descriptor share its
    // index, so later operations reach the same file in each.
    unsigned slot = 0;
    while (slot < model::kSlots && m.slot_used(slot)) slot++;
    if (slot == model::kSlots) return "";
    int fd = vsim::dev_open(dev_path(t.mod), nonblock ? O_NONBLOCK : 0);
    // The descriptor's number is reduced to 0, as the model does not know it. errno is read while
    // the argument is evaluated, before collect's own work could change it.
    Outcome got = r.collect(fd >= 0 ? 0 : -errno);
    Outcome want = m.open(t.mod, nonblock, slot);
    if (fd >= 0) r.fd(slot) = fd;
    return compare(got, want);
  }
};

struct Close : OnFile {
  static constexpr unsigned kWeight = 6;

  static Close draw(Gen &, Target &) { return {}; }
  std::string describe(const Target &t) const { return "close" + file_of(t); }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    // A file whose read is still asleep stays open, since that read is using its descriptor. The
    // cast allows for reader_slot giving -1 when nobody sleeps.
    if (!m.slot_used(t.slot) || m.reader_slot() == int(t.slot)) return "";
    Outcome got = r.collect(vsim::dev_close(r.fd(t.slot)));
    r.fd(t.slot) = -1;
    return compare(got, m.close(t.slot));
  }
};

struct Write : OnFile {
  static constexpr unsigned kWeight = 8;
  uint64_t count = 0;
  std::vector<uint32_t> entries;
  bool fault = false;  // the buffer faults from its start

  // Always to the transmitter.
  static Write draw(Gen &g, Target &t) {
    Write op;
    t.mod = Mod::Send;
    // The number of entries is odd: 1 to 9 in most draws, up to 79 in the others.
    uint64_t n = g.chance(80) ? 2 * g.below(5) + 1 : 2 * g.below(40) + 1;
    if (g.chance(3)) n = g.pick<uint64_t>({1023, 1025});
    for (uint64_t i = 0; i < n && i < 1024; i++)
      op.entries.push_back(g.chance(5) ? g.duration() : g.duration() % 3000);
    // Whole words are the starting point, and each later line may replace the count, the last one
    // winning. With n = 5 that is 20 bytes, then perhaps 21 to 23 for a partial word, or 16 for an
    // even number of words.
    op.count = 4 * n;
    if (g.chance(12)) op.count = 4 * n + g.range(1, 3);
    if (g.chance(5)) op.count = 4 * (n - 1);
    if (g.chance(2)) op.count = g.pick<uint64_t>({SIZE_MAX, SIZE_MAX - 3});
    op.fault = g.chance(8);
    return op;
  }
  std::string describe(const Target &t) const {
    std::string d = "write" + file_of(t) + " count " + std::to_string(count) +
                    (fault ? " (faulting buffer)" : "") + " [";
    // Twelve entries at most are printed, while the count before them is given in full.
    for (size_t i = 0; i < entries.size() && i < 12; i++)
      d += concat(i ? " " : "", std::to_string(entries[i]));
    return d + (entries.size() > 12 ? " ...]" : "]");
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    if (!m.slot_used(t.slot)) return "";
    // Both arms are cast because pointers to unsigned char and to const uint32_t have no common
    // type.
    const void *ptr = fault ? static_cast<const void *>(r.user_buffer(0))
                            : static_cast<const void *>(entries.data());
    Outcome got =
        r.collect(user_result(vsim::dev_write(r.fd(t.slot), ptr, count)));
    return compare(got, m.write(t.slot, count, entries, fault));
  }
};

// The transmitter's carrier requests, mostly, with values in and out of
// their ranges; the later writes of the file play what the model says.
struct Ioctl : OnFile {
  static constexpr unsigned kWeight = 2;
  unsigned long request = 0;
  uint32_t value = 0;
  bool fault = false;  // the value's memory faults

  static Ioctl draw(Gen &g, Target &t) {
    Ioctl op;
    // The remaining draws keep the target's module, so the receiver gets these requests too.
    if (g.chance(90)) t.mod = Mod::Send;
    bool carrier = g.chance(50);
    // One flag picks both the request and the range of its value, so that the two usually fit
    // together.
    op.request =
        g.chance(90)
            ? (carrier ? VORIT_SET_SEND_CARRIER : VORIT_SET_SEND_DUTY_CYCLE)
            : g.pick<unsigned long>(
                  {VORIT_IOW_U32(0x15u), 0, _IOW('i', 0x13, uint32_t)});
    if (g.chance(70))
      op.value = carrier ? static_cast<uint32_t>(g.range(30000, 60000))
                         : static_cast<uint32_t>(g.range(10, 70));
    else
      op.value = g.pick<uint32_t>(
          {0, 9, 71, 100, 29999, 60001, 0xFFFFFFFF, 36000, 40000, 56000});
    op.fault = g.chance(5);
    return op;
  }
  std::string describe(const Target &t) const {
    return "ioctl" + file_of(t) + " request " + std::to_string(request) +
           " value " + std::to_string(value) + (fault ? " (faulting)" : "");
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    if (!m.slot_used(t.slot)) return "";
    // A local copy is needed because apply is const and the call takes a pointer to writable
    // memory.
    uint32_t word = value;
    void *ptr = fault ? static_cast<void *>(r.user_buffer(0)) : &word;
    Outcome got =
        r.collect(user_result(vsim::dev_ioctl(r.fd(t.slot), request, ptr)));
    return compare(got, m.ioctl(t.slot, request, value, fault));
  }
};

struct Poll : OnFile {
  static constexpr unsigned kWeight = 4;
  unsigned events = 0;

  static Poll draw(Gen &g, Target &) {
    // The empty braces initialise the OnFile base. The mask drops bits outside the five named
    // events: on Linux, a draw of 0x1FF leaves 0x147.
    return {{},
            static_cast<unsigned>(g.below(0x200)) &
                (POLLIN | POLLPRI | POLLOUT | POLLRDNORM | POLLWRNORM)};
  }
  std::string describe(const Target &t) const {
    return "poll" + file_of(t) + " events " + std::to_string(events);
  }
  std::string apply(Runner &r, const Target &t) const {
    model::System &m = r.model();
    if (!m.slot_used(t.slot)) return "";
    // The timeout of 0 makes the poll return at once, ready or not.
    Outcome got =
        r.collect(vsim::dev_poll(r.fd(t.slot), static_cast<short>(events), 0));
    return compare(got, m.poll(t.slot, events));
  }
};

// No slot is needed, as at most one reader sleeps at a time and the runner keeps track of it.
struct Signal {
  static constexpr unsigned kWeight = 3;

  static Signal draw(Gen &, Target &) { return {}; }
  std::string describe(const Target &) const {
    return "signal the sleeping reader";
  }
  std::string apply(Runner &r, const Target &) const {
    return r.signal_reader();
  }
};

}  // namespace fuzz
