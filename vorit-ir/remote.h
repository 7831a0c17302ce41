/* SPDX-License-Identifier: GPL-2.0-only */
// Remote files: the `.ir` text format of a popular handheld multi-tool, in
// which public databases hold remotes as named buttons:
//   Filetype: IR signals file        (or: IR library file)
//   Version: 1
//   #
//   name: Power
//   type: parsed
//   protocol: NECext
//   address: EE 87 00 00
//   command: 5D A0 00 00
//   #
//   name: Mute
//   type: raw
//   frequency: 38000
//   duty_cycle: 0.330000
//   data: 9024 4512 564 564 ...
// Address and command are 4 bytes, least significant first; raw data are
// microseconds between level changes, mark first, at most 1024. Lines
// starting with '#' and blank lines are left out. Here: the file read into
// memory, the file's protocols mapped to ours, and buttons written.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "format.h"
#include "growable.h"
#include "lines.h"
#include "protocol.h"

namespace vir {

// The format's protocols, as it spells them; kUnknown for any other name.
enum class FileProtocol : uint8_t {
  NEC,
  NECext,
  NEC42,
  NEC42ext,
  Samsung32,
  SIRC,
  SIRC15,
  SIRC20,
  RC5,
  RC5X,
  RC6,
  Pioneer,
  Kaseikyo,
  RCA,
  kUnknown,
};

// The most durations a raw button holds.
constexpr size_t kMaxRawDurations = 1024;
// The limits of a file held in memory: buttons, the bytes of their names,
// and the durations of all raw buttons.
constexpr size_t kMaxButtons = 16384;
constexpr size_t kMaxRemoteText = 1 << 20;
constexpr size_t kMaxRemoteDurations = 1 << 20;
// A raw button's duty cycle: millionths, as the format's six decimals.
constexpr uint32_t kDutyOne = 1000000;

struct Button {
  uint32_t name;  // where its NUL-terminated name starts in the text
  unsigned line;  // of its name
  bool raw;
  // Parsed: the protocol (and its name as written, in the text), the
  // fields, and the lines they came from.
  FileProtocol protocol;
  uint32_t protocol_name;
  uint32_t address, command;  // the 4 bytes, least significant first
  unsigned protocol_line, address_line, command_line;
  // Raw: the carrier and where the durations lie in the file's data.
  uint32_t frequency;
  uint32_t duty;  // millionths
  uint32_t data, count;
};

struct RemoteFile {
  const char *path;  // for messages
  bool library;      // "IR library file"
  Growable button_store, text_store, data_store;
  Button *buttons;
  size_t count;
  char *text;
  size_t text_used;
  uint32_t *data;
  size_t data_used;
};

// Reads a whole file from fd (path: its name for messages) into f, zeroed;
// lines: the reader to use. False after "vorit-ir: PATH:LINE: why" on err,
// with f empty.
bool remote_load(RemoteFile *f, LineReader *lines, int fd, const char *path,
                 FILE *err);
void remote_free(RemoteFile *f);
inline const char *button_name(const RemoteFile &f, const Button &b) {
  return f.text + b.name;
}
inline const uint32_t *button_data(const RemoteFile &f, const Button &b) {
  return f.data + b.data;
}
// The next button named `name` from index `from` on (0: the first), or
// f.count when there is none.
size_t remote_find(const RemoteFile &f, const char *name, size_t from);

// A code in our terms: the protocol's name (it may be one the codec does
// not have yet) and scancode, and the carrier it is sent at (0: the
// protocol's own).
struct NamedCode {
  const char *protocol;
  uint32_t scancode;
  uint32_t carrier_hz;
};

// A parsed button's code. False when it has none: *field is then the
// field at fault ("address", "command" or "protocol"), and why (unless
// null) has been given the reason, as "the address is more than NEC's
// 0xFF" (no line end).
bool button_code(const RemoteFile &f, const Button &b, NamedCode *out,
                 const char **field, FILE *why);
// The four NEC bytes as sent (address, its complement or extension,
// command, its complement) as the kernel's nec, nec-x or nec-32 code.
NamedCode nec_code_of_bytes(uint32_t a0, uint32_t a1, uint32_t c0, uint32_t c1);
// The format's name of a protocol.
const char *file_protocol_name(FileProtocol p);
// Reports "vorit-ir: PATH:LINE: button 'NAME': " on err, LINE the line of
// `field` ("protocol", "address", "command", or else the name's).
void button_where(const RemoteFile &f, const Button &b, const char *field,
                  FILE *err);

// ---- Writing ----
// "Filetype: IR signals file" and "Version: 1".
void remote_write_header(TextOut out);
// Whether a name can be a button's: printable ASCII, not empty, without
// blanks at either end.
bool button_name_ok(const char *name);
// A decoded code as a parsed button; false (nothing written) when the
// format has no protocol for it.
bool remote_write_code(TextOut out, const char *name, const ir::Decoded &d);
// Durations (pulse first) as a raw button at the carrier and duty cycle
// (millionths); n at most kMaxRawDurations.
void remote_write_raw(TextOut out, const char *name, uint32_t frequency,
                      uint32_t duty, const uint32_t *us, size_t n);

}  // namespace vir
