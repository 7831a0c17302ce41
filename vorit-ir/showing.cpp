// SPDX-License-Identifier: GPL-2.0-only
// show: a recording drawn as text for a terminal of 80 columns, each frame
// a waveform with its decoded fields marked under it, then each field's
// value and durations.
#include <string.h>

#include "cli.h"
#include "picture.h"

namespace vir {

namespace {

constexpr size_t kWidth = 76;  // waveform columns a line, after the indent

struct Drawing {
  FILE *out;
  const uint32_t *us;
  unsigned frames;
};

// The columns a duration takes, each at least one, the shortest of the
// frame one.
uint32_t columns(uint32_t us, uint32_t unit) {
  uint32_t c = (us + unit / 2) / unit;
  return c < 1 ? 1 : c > kShowMaxColumns ? kShowMaxColumns : c;
}

// The column where time t of the frame falls.
size_t column_at(const uint32_t *us, size_t n, uint32_t unit, uint32_t t) {
  size_t col = 0;
  uint32_t at = 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t c = columns(us[i], unit);
    if (t < at + us[i]) return col + uint64_t{t - at} * c / us[i];
    at += us[i];
    col += c;
  }
  return col;
}

// One line of the waveform, columns [row, row + w) of the frame, and under
// it the fields that start there: '|' and the field's name.
void put_row(FILE *out, const FrameView &f, const uint32_t *us, uint32_t unit,
             char *wave, size_t w, size_t row) {
  char marks[kWidth + 1];
  memset(marks, ' ', w);
  size_t used = 0;
  for (size_t j = 0; j < f.field_count; j++) {
    const ir::Field &field = f.fields[j];
    if (field.kind == ir::FieldKind::kRepeat) continue;
    size_t s = column_at(us, f.count, unit, field.start_us);
    size_t e = column_at(us, f.count, unit, field.end_us);
    if (s >= row + w || e <= row) continue;
    // A field from an earlier line is named again at this one's start.
    size_t k = 0;
    if (s >= row) {
      marks[s - row] = '|';
      k = s - row + 1;
    }
    const char *name = ir::field_name(field.kind);
    for (; *name && k < w && k + row < e && marks[k] == ' '; k++)
      marks[k] = *name++;
    if (k > used) used = k;
  }
  wave[w] = '\0';
  fmt_fprintf(out, "  %s\n", wave);
  if (used > 0) fmt_fprintf(out, "  %.*s\n", static_cast<int>(used), marks);
}

// Pulses as '#', spaces as '_', the shortest duration of the frame one
// column; a duration cut short for its length shows a '~'.
void draw_wave(const Drawing *dr, const FrameView &f) {
  const uint32_t *us = dr->us + f.first;
  uint32_t unit = UINT32_MAX;
  for (size_t i = 0; i < f.count; i++)
    if (us[i] < unit) unit = us[i];
  char wave[kWidth + 1];
  size_t w = 0, row = 0;
  for (size_t i = 0; i < f.count; i++) {
    uint32_t c = columns(us[i], unit);
    bool cut = us[i] / unit > kShowMaxColumns;
    for (uint32_t k = 0; k < c; k++) {
      wave[w++] = cut && k == c / 2 ? '~' : i % 2 == 0 ? '#' : '_';
      if (w == kWidth) {
        put_row(dr->out, f, us, unit, wave, w, row);
        row += w;
        w = 0;
      }
    }
  }
  if (w > 0) put_row(dr->out, f, us, unit, wave, w, row);
}

// "+N -N ...", from column `indent`, wrapped before column 80.
void put_durations(FILE *out, const uint32_t *us, size_t first, size_t end,
                   size_t indent) {
  size_t col = indent;
  for (size_t i = first; i < end; i++) {
    char word[16];
    int len = fmt_snprintf(word, sizeof word, "%c%u", i % 2 == 0 ? '+' : '-',
                           static_cast<unsigned>(us[i]));
    if (col > indent && col + 1 + len > 79) {
      fmt_fprintf(out, "\n%*s", static_cast<int>(indent), "");
      col = indent;
    }
    col += fmt_fprintf(out, col > indent ? " %s" : "%s", word);
  }
  fputc('\n', out);
}

void draw_fields(const Drawing *dr, const FrameView &f) {
  const uint32_t *us = dr->us + f.first;
  for (size_t j = 0; j < f.field_count; j++) {
    const ir::Field &field = f.fields[j];
    if (field.kind == ir::FieldKind::kRepeat) continue;
    // The durations that start in the field.
    size_t first = f.count, end = 0;
    uint32_t at = 0;
    for (size_t i = 0; i < f.count; at += us[i++]) {
      if (at < field.start_us || at >= field.end_us) continue;
      if (first == f.count) first = i;
      end = i + 1;
    }
    char value[24] = "";
    if (field.bits > 0)
      fmt_snprintf(value, sizeof value, "0x%0*x (%u bit%s)",
                   (field.bits + 3) / 4, static_cast<unsigned>(field.value),
                   field.bits, field.bits == 1 ? "" : "s");
    int col = fmt_fprintf(dr->out, "  %-8s %-15s ", ir::field_name(field.kind),
                          value);
    if (first < end)
      put_durations(dr->out, us, first, end, static_cast<size_t>(col));
    else
      fputc('\n', dr->out);
  }
}

void draw_frame(void *ctx, const FrameView &f) {
  auto *dr = static_cast<Drawing *>(ctx);
  uint64_t total = 0;
  for (size_t i = 0; i < f.count; i++) total += dr->us[f.first + i];
  if (dr->frames++ > 0) fputc('\n', dr->out);
  if (f.decoded) {
    fmt_fprintf(dr->out, "%s 0x%x%s%s: ", ir::protocol_name(f.code.protocol),
                static_cast<unsigned>(f.code.scancode),
                f.code.toggle ? " toggle" : "", f.code.repeat ? " repeat" : "");
  } else {
    fputs("not decoded: ", dr->out);
  }
  fmt_fprintf(dr->out, "%zu durations, %llu us\n", f.count,
              static_cast<unsigned long long>(total));
  draw_wave(dr, f);
  if (f.decoded)
    draw_fields(dr, f);
  else {
    fputs("  ", dr->out);
    put_durations(dr->out, dr->us, f.first, f.first + f.count, 2);
  }
}

}  // namespace

int cmd_show(const Options &o, const CliIo *io) {
  const char *name;
  int status;
  int fd = open_only_input(o, "show", io, &name, &status);
  if (fd < 0) return status;
  Train *t = &g_state.show;
  *t = Train{};
  train_init(t, kFrameGapUs);
  reader_init(&g_reader, fd, name, io->err);
  ir::Interval iv;
  int got;
  bool ok = true;
  while (ok && (got = reader_next(&g_reader, &iv)) == 1)
    ok = train_add(t, iv, name, g_reader.lines.line_no, io->err);
  close_input(fd, io);
  if (ok && got < 0) ok = false;
  if (ok && !train_finish(t)) {
    fmt_fprintf(io->err, "vorit-ir: %s: no pulse in the recording\n", name);
    ok = false;
  }
  if (ok) {
    Drawing dr = {io->out, t->us, 0};
    frames_of(t->us, t->count, draw_frame, &dr);
  }
  train_free(t);
  return ok ? 0 : 1;
}

}  // namespace vir
