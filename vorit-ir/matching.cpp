// SPDX-License-Identifier: GPL-2.0-only
#include "matching.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "format.h"

namespace vir {

namespace {

// The first code, no repeat, that a recording decodes to.
bool decode_recording(const uint32_t *us, size_t n, ir::Decoded *out) {
  ir::DecoderStorage storage;
  ir::Decoder *d = ir::decoder_init(&storage);
  ir::Decoded got;
  for (size_t i = 0; i <= n; ++i) {
    bool any = i < n ? ir::decoder_feed(d, i % 2 == 0, us[i], &got)
                     : ir::decoder_flush(d, &got);
    for (; any; any = ir::decoder_next(d, &got)) {
      if (!got.repeat) {
        *out = got;
        return true;
      }
    }
  }
  return false;
}

bool grow(Remotes *r) {
  if (!growable_reserve(&r->store, (r->count + 1) * sizeof(ButtonCode),
                        kMaxRemotes * kMaxButtons * sizeof(ButtonCode)))
    return false;
  r->codes = static_cast<ButtonCode *>(r->store.data);
  return true;
}

}  // namespace

bool button_decoded(const RemoteFile &f, const Button &b, ir::Decoded *out,
                    FILE *why) {
  if (b.raw) {
    if (decode_recording(button_data(f, b), b.count, out)) return true;
    if (why != nullptr) fputs("its recording is none of our protocols", why);
    return false;
  }
  NamedCode code;
  const char *field;
  if (!button_code(f, b, &code, &field, why)) return false;
  // Every mapped file protocol names one of the codec's.
  ir::Protocol p = ir::Protocol::nec;
  ir::protocol_from_name(code.protocol, &p);
  *out = {p, code.scancode, false, false};
  return true;
}

bool remotes_add(Remotes *r, LineReader *lines, const char *path, FILE *err) {
  if (r->file_count == kMaxRemotes) {
    fmt_fprintf(err, "vorit-ir: %s: more than %u remote files\n", path,
                static_cast<unsigned>(kMaxRemotes));
    return false;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fmt_fprintf(err, "vorit-ir: %s: %s\n", path, strerror(errno));
    return false;
  }
  RemoteFile *f = &r->files[r->file_count];
  *f = RemoteFile{};
  bool ok = remote_load(f, lines, fd, path, err);
  close(fd);
  if (!ok) return false;
  size_t none = 0;
  for (size_t i = 0; i < f->count; ++i) {
    ir::Decoded d;
    if (!button_decoded(*f, f->buttons[i], &d, nullptr)) {
      ++none;
    } else if (!grow(r)) {
      fmt_fprintf(err, "vorit-ir: %s: out of memory\n", path);
      remote_free(f);
      return false;
    } else {
      r->codes[r->count++] = {d.protocol, d.scancode,
                              static_cast<uint32_t>(r->file_count),
                              static_cast<uint32_t>(i)};
    }
  }
  if (none > 0)
    fmt_fprintf(err,
                "vorit-ir: %s: %u of its %u buttons have no code vorit-ir "
                "decodes (vorit-ir buttons %s says why)\n",
                path, static_cast<unsigned>(none),
                static_cast<unsigned>(f->count), path);
  ++r->file_count;
  return true;
}

void remotes_free(Remotes *r) {
  for (size_t i = 0; i < r->file_count; ++i) remote_free(&r->files[i]);
  growable_free(&r->store);
  r->file_count = 0;
  r->count = 0;
  r->codes = nullptr;
}

size_t remotes_match(const Remotes &r, const ir::Decoded &d, size_t from) {
  for (size_t i = from; i < r.count; ++i) {
    if (r.codes[i].protocol == d.protocol && r.codes[i].scancode == d.scancode)
      return i;
  }
  return r.count;
}

}  // namespace vir
