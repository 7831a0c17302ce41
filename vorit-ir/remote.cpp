// SPDX-License-Identifier: GPL-2.0-only
#include "remote.h"

#include <string.h>

#include "format.h"
#include "number.h"

namespace vir {

namespace {

// ---- The format's protocols and ours ----

using ToOurs = NamedCode (*)(uint32_t address, uint32_t command);

struct FileRow {
  const char *name;
  // The largest address and command the protocol carries.
  uint32_t address_max, command_max;
  // Null: no known mapping of the file's fields to a protocol of ours.
  ToOurs to_ours;
};

NamedCode nec_of(uint32_t a, uint32_t c) { return {"nec", a << 8 | c, 0}; }
NamedCode nec_ext_of(uint32_t a, uint32_t c) {
  return nec_code_of_bytes(a & 0xFF, a >> 8, c & 0xFF, c >> 8);
}
NamedCode nec42_of(uint32_t a, uint32_t c) { return {"sanyo", a << 8 | c, 0}; }
// Samsung sends its address byte twice: the kernel reads the frame as
// nec-x with both bytes the same, and that is the scancode.
NamedCode samsung32_of(uint32_t a, uint32_t c) {
  return {"samsung-32", a << 16 | a << 8 | c, 0};
}
NamedCode sirc_of(uint32_t a, uint32_t c) {
  return {"sony-12", a << 16 | c, 0};
}
NamedCode sirc15_of(uint32_t a, uint32_t c) {
  return {"sony-15", a << 16 | c, 0};
}
// The 13-bit address is the 5-bit device and the 8-bit extension.
NamedCode sirc20_of(uint32_t a, uint32_t c) {
  return {"sony-20", (a & 0x1F) << 16 | (a >> 5) << 8 | c, 0};
}
NamedCode rc5_of(uint32_t a, uint32_t c) { return {"rc-5", a << 8 | c, 0}; }
// RC5X's command is the extended range: the 7th command bit, which the
// frame sends inverted in place of the second start bit, is set.
NamedCode rc5x_of(uint32_t a, uint32_t c) {
  return {"rc-5", a << 8 | c | 0x40, 0};
}
NamedCode rc6_of(uint32_t a, uint32_t c) { return {"rc-6-0", a << 8 | c, 0}; }
// RCA's 4-bit address and 8-bit command, as our layout holds them.
NamedCode rca_of(uint32_t a, uint32_t c) { return {"rca", a << 8 | c, 0}; }
// NEC's frame at Pioneer's 40 kHz.
NamedCode pioneer_of(uint32_t a, uint32_t c) {
  return {"nec", a << 8 | c, 40000};
}

// In FileProtocol's order.
constexpr FileRow kFileRows[] = {
    {"NEC", 0xFF, 0xFF, nec_of},
    {"NECext", 0xFFFF, 0xFFFF, nec_ext_of},
    {"NEC42", 0x1FFF, 0xFF, nec42_of},
    {"NEC42ext", 0x3FFFFFF, 0xFFFF, nullptr},
    {"Samsung32", 0xFF, 0xFF, samsung32_of},
    {"SIRC", 0x1F, 0x7F, sirc_of},
    {"SIRC15", 0xFF, 0x7F, sirc15_of},
    {"SIRC20", 0x1FFF, 0x7F, sirc20_of},
    {"RC5", 0x1F, 0x3F, rc5_of},
    {"RC5X", 0x1F, 0x7F, rc5x_of},
    {"RC6", 0xFF, 0xFF, rc6_of},
    {"Pioneer", 0xFF, 0xFF, pioneer_of},
    {"Kaseikyo", 0xFFFFFFFF, 0xFFFFFFFF, nullptr},
    {"RCA", 0xF, 0xFF, rca_of},
};
static_assert(sizeof kFileRows / sizeof kFileRows[0] ==
              size_t(FileProtocol::kUnknown));

// ---- Reading ----

enum FieldBit : unsigned {
  kFieldName = 1,
  kFieldType = 2,
  kFieldProtocol = 4,
  kFieldAddress = 8,
  kFieldCommand = 16,
  kFieldFrequency = 32,
  kFieldDuty = 64,
  kFieldData = 128,
};
constexpr unsigned kParsedFields =
    kFieldProtocol | kFieldAddress | kFieldCommand;
constexpr unsigned kRawFields = kFieldFrequency | kFieldDuty | kFieldData;

struct Field {
  const char *key;
  unsigned bit;
};
constexpr Field kFields[] = {
    {"name", kFieldName},         {"type", kFieldType},
    {"protocol", kFieldProtocol}, {"address", kFieldAddress},
    {"command", kFieldCommand},   {"frequency", kFieldFrequency},
    {"duty_cycle", kFieldDuty},   {"data", kFieldData},
};

struct Loader {
  RemoteFile *f;
  LineReader *r;
  unsigned seen;  // the current button's fields
  bool header, version;
};

bool fail(Loader *l, const char *fmt, const char *arg = nullptr) {
  lines_where(l->r);
  fmt_fprintf(l->r->err, fmt, arg);
  fputc('\n', l->r->err);
  return false;
}

// Copies a NUL-terminated string into the file's text: its offset, or -1.
long keep_text(RemoteFile *f, const char *s) {
  size_t n = strlen(s) + 1;
  if (!growable_reserve(&f->text_store, f->text_used + n, kMaxRemoteText))
    return -1;
  f->text = static_cast<char *>(f->text_store.data);
  memcpy(f->text + f->text_used, s, n);
  f->text_used += n;
  return static_cast<long>(f->text_used - n);
}

// "EE 87 00 00": four two-digit hex bytes, least significant first.
bool parse_bytes(const char *s, uint32_t *out) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*s != ' ' && *s != '\t') return false;
      s += strspn(s, " \t");
    }
    int hi = hex_digit(s[0]), lo = hex_digit(s[1]);
    if (hi < 0 || lo < 0) return false;
    v |= uint32_t(hi << 4 | lo) << (8 * i);
    s += 2;
  }
  *out = v;
  return *s == '\0';
}

// A decimal number of up to 32 bits starting at *s; moves *s past it.
bool parse_decimal(const char **s, uint32_t *out) {
  const char *p = *s;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + uint32_t(*p - '0');
    if (v > UINT32_MAX) return false;
  }
  if (p == *s) return false;
  *s = p;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "0.330000": from 0 to 1, in millionths (further decimals are dropped).
bool parse_duty(const char *s, uint32_t *out) {
  uint32_t whole;
  if (!parse_decimal(&s, &whole) || whole > 1) return false;
  uint32_t v = whole * kDutyOne, scale = kDutyOne / 10;
  if (*s == '.') {
    ++s;
    if (*s < '0' || *s > '9') return false;
    for (; *s >= '0' && *s <= '9'; ++s, scale /= 10)
      v += uint32_t(*s - '0') * scale;
  }
  if (*s != '\0' || v > kDutyOne) return false;
  *out = v;
  return true;
}

bool parse_data(Loader *l, Button *b, const char *s) {
  RemoteFile *f = l->f;
  b->data = static_cast<uint32_t>(f->data_used);
  b->count = 0;
  for (;;) {
    s += strspn(s, " \t");
    if (*s == '\0') break;
    uint32_t us;
    const char *at = s;
    if (!parse_decimal(&s, &us) || (*s != '\0' && *s != ' ' && *s != '\t'))
      return fail(l, "data: not a duration in microseconds: '%.20s'", at);
    if (us == 0) return fail(l, "data: a duration of 0");
    if (b->count == kMaxRawDurations)
      return fail(l, "data: more than 1024 durations");
    if (!growable_reserve(&f->data_store,
                          (f->data_used + 1) * sizeof f->data[0],
                          kMaxRemoteDurations * sizeof f->data[0]))
      return fail(l, "more raw durations than vorit-ir holds (1048576)");
    f->data = static_cast<uint32_t *>(f->data_store.data);
    f->data[f->data_used++] = us;
    ++b->count;
  }
  if (b->count == 0) return fail(l, "data: no durations");
  return true;
}

// The current button has all the fields its type needs.
bool button_complete(Loader *l) {
  if (l->seen == 0) return true;
  const Button &b = l->f->buttons[l->f->count - 1];
  unsigned need = kFieldType | (b.raw ? kRawFields : kParsedFields);
  unsigned missing = need & ~l->seen;
  if (missing == 0) return true;
  for (const Field &k : kFields) {
    if ((missing & k.bit) == 0) continue;
    fmt_fprintf(l->r->err, "vorit-ir: %s:%u: button '%s' has no '%s'\n",
                l->r->name, b.line, button_name(*l->f, b), k.key);
    return false;
  }
  return false;
}

bool start_button(Loader *l, const char *name) {
  RemoteFile *f = l->f;
  if (!button_complete(l)) return false;
  if (!button_name_ok(name))
    return fail(l,
                "name: a button's name is printable ASCII, without blanks at "
                "either end: '%s'",
                name);
  if (f->count == kMaxButtons) return fail(l, "more than 16384 buttons");
  if (!growable_reserve(&f->button_store, (f->count + 1) * sizeof(Button),
                        kMaxButtons * sizeof(Button)))
    return fail(l, "out of memory");
  f->buttons = static_cast<Button *>(f->button_store.data);
  long at = keep_text(f, name);
  if (at < 0) return fail(l, "more names than vorit-ir holds (1 MB)");
  Button *b = &f->buttons[f->count++];
  *b = Button{};
  b->name = static_cast<uint32_t>(at);
  b->line = l->r->line_no;
  b->protocol = FileProtocol::kUnknown;
  l->seen = kFieldName;
  return true;
}

bool button_field(Loader *l, const Field &k, const char *value) {
  if (k.bit == kFieldName) return start_button(l, value);
  if (l->seen == 0) return fail(l, "'%s' before any button's 'name'", k.key);
  if (l->seen & k.bit) return fail(l, "a second '%s' in one button", k.key);
  Button *b = &l->f->buttons[l->f->count - 1];
  if (k.bit != kFieldType && (l->seen & kFieldType) == 0)
    return fail(l, "'%s' before the button's 'type'", k.key);
  if (k.bit != kFieldType &&
      ((b->raw ? kRawFields : kParsedFields) & k.bit) == 0)
    return fail(l,
                b->raw ? "'%s' is a parsed button's field, and this one is raw"
                       : "'%s' is a raw button's field, and this one is parsed",
                k.key);
  l->seen |= k.bit;
  const char *s = value;
  switch (k.bit) {
    case kFieldType:
      if (strcmp(value, "raw") == 0) {
        b->raw = true;
      } else if (strcmp(value, "parsed") != 0) {
        return fail(l, "type: '%s' is neither 'parsed' nor 'raw'", value);
      }
      return true;
    case kFieldProtocol: {
      long at = keep_text(l->f, value);
      if (at < 0) return fail(l, "more names than vorit-ir holds (1 MB)");
      b->protocol_name = static_cast<uint32_t>(at);
      b->protocol_line = l->r->line_no;
      for (size_t i = 0; i < size_t(FileProtocol::kUnknown); ++i) {
        if (strcmp(value, kFileRows[i].name) == 0)
          b->protocol = static_cast<FileProtocol>(i);
      }
      return true;
    }
    case kFieldAddress:
    case kFieldCommand: {
      bool address = k.bit == kFieldAddress;
      if (!parse_bytes(value, address ? &b->address : &b->command))
        return fail(l, "%s: not 4 hex bytes as 'EE 87 00 00'", k.key);
      (address ? b->address_line : b->command_line) = l->r->line_no;
      return true;
    }
    case kFieldFrequency:
      if (!parse_decimal(&s, &b->frequency) || *s != '\0' || b->frequency == 0)
        return fail(l, "frequency: not a carrier in Hz: '%s'", value);
      return true;
    case kFieldDuty:
      if (!parse_duty(value, &b->duty))
        return fail(l, "duty_cycle: not a fraction from 0 to 1: '%s'", value);
      return true;
    default:
      return parse_data(l, b, value);
  }
}

bool header_line(Loader *l, const char *key, const char *value) {
  if (!l->header) {
    if (strcmp(key, "Filetype") != 0 ||
        (strcmp(value, "IR signals file") != 0 &&
         strcmp(value, "IR library file") != 0))
      return fail(l,
                  "not a remote file: it starts with 'Filetype: IR signals "
                  "file' or 'Filetype: IR library file'");
    l->f->library = value[3] == 'l';
    l->header = true;
    return true;
  }
  if (strcmp(key, "Version") != 0)
    return fail(l, "expected 'Version: 1' after the file type");
  if (strcmp(value, "1") != 0)
    return fail(l, "version '%s': vorit-ir reads version 1", value);
  l->version = true;
  return true;
}

bool load_line(Loader *l, char *line) {
  // A byte order mark, as some editors write.
  if (l->r->line_no == 1 && strncmp(line, "\xEF\xBB\xBF", 3) == 0) line += 3;
  line += strspn(line, " \t");
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) line[--n] = '\0';
  if (n == 0 || line[0] == '#') return true;
  char *colon = strchr(line, ':');
  if (colon == nullptr) return fail(l, "expected 'FIELD: VALUE'");
  *colon = '\0';
  const char *value = colon + 1 + strspn(colon + 1, " \t");
  if (!l->version) return header_line(l, line, value);
  for (const Field &k : kFields) {
    if (strcmp(line, k.key) == 0) return button_field(l, k, value);
  }
  return fail(l, "unknown field '%s'", line);
}

}  // namespace

bool remote_load(RemoteFile *f, LineReader *lines, int fd, const char *path,
                 FILE *err) {
  f->path = path;
  lines_init(lines, fd, path, err);
  Loader l = {f, lines, 0, false, false};
  char *line;
  size_t len;
  int got;
  bool ok = true;
  while (ok && (got = lines_next(lines, &line, &len)) == 1)
    ok = load_line(&l, line);
  if (ok && got < 0) ok = false;
  if (ok && !l.version) {
    ++lines->line_no;
    ok = fail(&l, l.header ? "the file ends before 'Version: 1'"
                           : "not a remote file: it is empty");
  }
  ok = ok && button_complete(&l);
  if (!ok) remote_free(f);
  return ok;
}

void remote_free(RemoteFile *f) {
  growable_free(&f->button_store);
  growable_free(&f->text_store);
  growable_free(&f->data_store);
  const char *path = f->path;
  *f = RemoteFile{};
  f->path = path;
}

size_t remote_find(const RemoteFile &f, const char *name, size_t from) {
  for (size_t i = from; i < f.count; ++i) {
    if (strcmp(button_name(f, f.buttons[i]), name) == 0) return i;
  }
  return f.count;
}

NamedCode nec_code_of_bytes(uint32_t a0, uint32_t a1, uint32_t c0,
                            uint32_t c1) {
  if (c1 != (~c0 & 0xFF))
    return {"nec-32", a1 << 24 | a0 << 16 | c1 << 8 | c0, 0};
  if (a1 == (~a0 & 0xFF)) return {"nec", a0 << 8 | c0, 0};
  return {"nec-x", a0 << 16 | a1 << 8 | c0, 0};
}

const char *file_protocol_name(FileProtocol p) {
  return p == FileProtocol::kUnknown ? "?" : kFileRows[size_t(p)].name;
}

bool button_code(const RemoteFile &f, const Button &b, NamedCode *out,
                 const char **field, FILE *why) {
  *field = "protocol";
  if (b.protocol == FileProtocol::kUnknown) {
    if (why != nullptr)
      fmt_fprintf(why,
                  "protocol %s is none of the format's that vorit-ir knows",
                  f.text + b.protocol_name);
    return false;
  }
  const FileRow &row = kFileRows[size_t(b.protocol)];
  if (row.to_ours == nullptr) {
    if (why != nullptr)
      fmt_fprintf(
          why,
          "protocol %s's fields have no known mapping to vorit-ir's protocols",
          row.name);
    return false;
  }
  bool address = b.address > row.address_max;
  if (address || b.command > row.command_max) {
    *field = address ? "address" : "command";
    if (why != nullptr)
      fmt_fprintf(why, "the %s is more than %s's 0x%X", *field, row.name,
                  address ? row.address_max : row.command_max);
    return false;
  }
  *out = row.to_ours(b.address, b.command);
  return true;
}

void button_where(const RemoteFile &f, const Button &b, const char *field,
                  FILE *err) {
  unsigned line = strcmp(field, "protocol") == 0  ? b.protocol_line
                  : strcmp(field, "address") == 0 ? b.address_line
                  : strcmp(field, "command") == 0 ? b.command_line
                                                  : b.line;
  fmt_fprintf(err, "vorit-ir: %s:%u: button '%s': ", f.path, line,
              button_name(f, b));
}

// ---- Writing ----

void remote_write_header(TextOut out) {
  fmt_fprintf(out, "Filetype: IR signals file\nVersion: 1\n");
}

bool button_name_ok(const char *name) {
  size_t n = strlen(name);
  if (n == 0 || name[0] == ' ' || name[n - 1] == ' ') return false;
  for (size_t i = 0; i < n; ++i) {
    if (name[i] < 0x20 || name[i] > 0x7E) return false;
  }
  return true;
}

namespace {

void write_bytes(TextOut out, const char *key, uint32_t v) {
  fmt_fprintf(out, "%s: %02X %02X %02X %02X\n", key, v & 0xFF, (v >> 8) & 0xFF,
              (v >> 16) & 0xFF, v >> 24);
}

// The format's protocol and fields of one of our codes; false when it has
// none.
bool file_form(const ir::Decoded &d, FileProtocol *p, uint32_t *a,
               uint32_t *c) {
  uint32_t sc = d.scancode;
  uint32_t b0 = sc & 0xFF, b1 = (sc >> 8) & 0xFF, b2 = (sc >> 16) & 0xFF,
           b3 = sc >> 24;
  const char *name = ir::protocol_name(d.protocol);
  *p = FileProtocol::kUnknown;
  switch (d.protocol) {
    case ir::Protocol::nec:
      *p = FileProtocol::NEC, *a = b1, *c = b0;
      break;
    case ir::Protocol::nec_x:
      *p = FileProtocol::NECext, *a = b2 | b1 << 8, *c = b0 | (~b0 & 0xFF) << 8;
      break;
    case ir::Protocol::nec_32:
      *p = FileProtocol::NECext, *a = b2 | b3 << 8, *c = b0 | b1 << 8;
      break;
    case ir::Protocol::sanyo:
      *p = FileProtocol::NEC42, *a = sc >> 8, *c = b0;
      break;
    case ir::Protocol::sony_12:
      *p = FileProtocol::SIRC, *a = b2, *c = b0;
      break;
    case ir::Protocol::sony_15:
      *p = FileProtocol::SIRC15, *a = b2, *c = b0;
      break;
    case ir::Protocol::sony_20:
      *p = FileProtocol::SIRC20, *a = (b2 & 0x1F) | b1 << 5, *c = b0;
      break;
    case ir::Protocol::rc_5:
      *p = b0 & 0x40 ? FileProtocol::RC5X : FileProtocol::RC5, *a = b1,
      *c = b0 & 0x3F;
      break;
    case ir::Protocol::rc_6_0:
      *p = FileProtocol::RC6, *a = b1, *c = b0;
      break;
    default:
      // Protocols the codec gains by name, so that this needs no change of
      // the enumeration's order.
      if (strcmp(name, "samsung-32") == 0 && b2 == b1)
        *p = FileProtocol::Samsung32, *a = b1, *c = b0;
      break;
  }
  return *p != FileProtocol::kUnknown;
}

}  // namespace

bool remote_write_code(TextOut out, const char *name, const ir::Decoded &d) {
  FileProtocol p;
  uint32_t a, c;
  if (!file_form(d, &p, &a, &c)) return false;
  fmt_fprintf(out, "#\nname: %s\ntype: parsed\nprotocol: %s\n", name,
              file_protocol_name(p));
  write_bytes(out, "address", a);
  write_bytes(out, "command", c);
  return true;
}

void remote_write_raw(TextOut out, const char *name, uint32_t frequency,
                      uint32_t duty, const uint32_t *us, size_t n) {
  fmt_fprintf(
      out,
      "#\nname: %s\ntype: raw\nfrequency: %u\nduty_cycle: %u.%06u\ndata:", name,
      frequency, duty / kDutyOne, duty % kDutyOne);
  for (size_t i = 0; i < n; ++i) fmt_fprintf(out, " %u", us[i]);
  fmt_fprintf(out, "\n");
}

}  // namespace vir
