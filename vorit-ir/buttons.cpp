// SPDX-License-Identifier: GPL-2.0-only
// buttons: a remote file's buttons, and what each is in our protocols.
#include "cli.h"
#include "matching.h"

namespace vir {

namespace {

// "nec 0x408", and the carrier where it is not the protocol's own.
void print_code(FILE *out, ir::Protocol p, uint32_t scancode,
                uint32_t carrier_hz) {
  fmt_fprintf(out, "%s 0x%x", ir::protocol_name(p), scancode);
  if (carrier_hz != 0 && carrier_hz != ir::carrier_hz(p))
    fmt_fprintf(out, " at %u Hz", carrier_hz);
}

void print_button(FILE *out, const RemoteFile &f, const Button &b) {
  fmt_fprintf(out, "%s\t%s\t", button_name(f, b), b.raw ? "raw" : "parsed");
  if (b.raw) {
    fmt_fprintf(out, "%u Hz\t", b.frequency);
  } else {
    fmt_fprintf(out, "%s\t", f.text + b.protocol_name);
  }
  ir::Decoded d;
  NamedCode code = {};
  const char *field;
  // A parsed button's carrier (Pioneer's) comes with its mapping.
  if (!b.raw) button_code(f, b, &code, &field, nullptr);
  if (button_decoded(f, b, &d, nullptr)) {
    print_code(out, d.protocol, d.scancode, code.carrier_hz);
  } else if (b.raw) {
    // Sent as recorded.
    fputc('-', out);
  } else {
    fputs("none: ", out);
    button_decoded(f, b, &d, out);
  }
  fputc('\n', out);
}

}  // namespace

int cmd_buttons(const Options &o, const CliIo *io) {
  if (o.file_count != 1)
    return usage_error(io, "buttons takes one remote file",
                       o.file_count > 1 ? o.files[1] : nullptr);
  const char *name;
  int in = open_input(o.files[0], io, &name);
  if (in < 0) return 1;
  RemoteFile f = {};
  bool ok = remote_load(&f, &g_reader.lines, in, name, io->err);
  close_input(in, io);
  if (!ok) return 1;
  for (size_t i = 0; i < f.count; ++i) print_button(io->out, f, f.buttons[i]);
  remote_free(&f);
  return 0;
}

}  // namespace vir
