/* SPDX-License-Identifier: GPL-2.0-only */
// Buttons of remote files by their code, so that a decoded frame can be
// named: a parsed button by its protocol and fields, a raw one by what its
// recording decodes to.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "growable.h"
#include "lines.h"
#include "protocol.h"
#include "remote.h"

namespace vir {

// The most remote files one command reads.
constexpr size_t kMaxRemotes = 8;

// A button's code in the codec's terms. False when it has none, and then
// why (unless null) has been given the reason (no line end): a field that
// does not fit, a protocol the codec does not have, a recording that
// decodes to nothing.
bool button_decoded(const RemoteFile &f, const Button &b, ir::Decoded *out,
                    FILE *why);

struct ButtonCode {
  ir::Protocol protocol;
  uint32_t scancode;
  uint32_t file, button;
};

struct Remotes {
  RemoteFile files[kMaxRemotes];
  size_t file_count;
  Growable store;
  ButtonCode *codes;
  size_t count;
};

// Reads the file at path and adds the codes of its buttons; a file whose
// buttons have no code is said once on err. False after a message.
bool remotes_add(Remotes *r, LineReader *lines, const char *path, FILE *err);
void remotes_free(Remotes *r);
// The first code at or after `from` that is the decoded frame's: its index
// in r->codes, or r->count.
size_t remotes_match(const Remotes &r, const ir::Decoded &d, size_t from);
inline const char *code_name(const Remotes &r, const ButtonCode &c) {
  const RemoteFile &f = r.files[c.file];
  return button_name(f, f.buttons[c.button]);
}

}  // namespace vir
