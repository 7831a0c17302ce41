// SPDX-License-Identifier: GPL-2.0-only
// The simulated GPIO block and its interrupts: 128 lines, each with an
// interrupt of its own, one interrupt chip whose operations the modules
// call directly, and the edges a test drives on the lines.
//
// Lock order: g_gpio_mu is taken after the processor (g_cpu), and the event
// and violation records' locks may be taken under it. A handler runs with
// the processor held and g_gpio_mu dropped, so that it can read its line.
#include <mutex>

#include "sim_internal.h"

struct vk_gpio_desc {
  unsigned line;
};
struct vk_irq_chip {
  int unused;
};
struct vk_irq_data {
  vk_irq_chip *chip;
  unsigned irq;
};

namespace vsim {
namespace {

struct Line {
  bool requested = false;
  std::string label;
  bool is_output = false;
  int in_level = 0;
  int out_level = 0;
  int fail_direction = 0;
  bool has_irq = true;
  bool has_chip = true;
  // Interrupt of the line.
  bool irq_requested = false;
  bool masked = true;
  unsigned type = VK_IRQ_TYPE_NONE;
  vk_irq_handler_t handler = nullptr;
  std::string irq_name;
  void *dev_id = nullptr;
  unsigned handled = 0;
};

std::mutex g_gpio_mu;
Line g_lines[kLines];
vk_gpio_desc g_descs[kLines];
vk_irq_data g_irq_data[kLines];
vk_irq_chip g_chip;
int g_irq_request_error = 0;
// An edge that arrives while the interrupt is being requested: the kernel
// starts the line inside the request, with the trigger the chip holds.
struct RequestEdge {
  bool armed = false;
  unsigned line = 0;
  int level = 0;
  int64_t after_us = 0;
} g_request_edge;

Line *line_of(const vk_gpio_desc *desc, const char *what) {
  if (desc == nullptr) {
    internal::violation(std::string(what) + " on a null descriptor");
    return nullptr;
  }
  return &g_lines[desc->line];
}

Line *line_of_irq(unsigned irq) {
  if (irq < kIrqBase || irq >= kIrqBase + kLines) return nullptr;
  Line *line = &g_lines[irq - kIrqBase];
  return line->has_irq ? line : nullptr;
}

// Runs the line's handler as the processor takes the edge's interrupt.
void deliver_edge(unsigned line, int level) {
  std::lock_guard cpu(internal::processor());
  vk_irq_handler_t handler;
  void *dev_id;
  {
    std::lock_guard lk(g_gpio_mu);
    Line &l = g_lines[line];
    unsigned edge = level ? 1u : 2u;  // rising or falling trigger bit
    if (!l.irq_requested || l.masked || !(l.type & edge)) return;
    handler = l.handler;
    dev_id = l.dev_id;
    l.handled++;
  }
  if (internal::run_handler(handler, kIrqBase + line, dev_id) != VK_IRQ_HANDLED)
    internal::violation("handler did not return 1");
}

Line *chip_line(vk_irq_chip *chip, vk_irq_data *data, long op, long arg) {
  if (chip != &g_chip || data == nullptr || data->chip != chip) {
    internal::violation("interrupt chip operation on a foreign record");
    return nullptr;
  }
  unsigned line = data->irq - kIrqBase;
  internal::record(Event::ChipOp, line, op, arg);
  return &g_lines[line];
}

}  // namespace

void internal::reset_gpio() {
  std::lock_guard lk(g_gpio_mu);
  for (unsigned i = 0; i < kLines; i++) {
    g_lines[i] = Line{};
    g_descs[i] = {i};
    g_irq_data[i] = {&g_chip, kIrqBase + i};
  }
  g_irq_request_error = 0;
  g_request_edge = {};
}

// ---- Test controls ----

void gpio_set_input(unsigned line, int level) {
  level = level != 0;
  {
    std::lock_guard lk(g_gpio_mu);
    Line &l = g_lines[line];
    if (l.in_level == level) return;
    l.in_level = level;
  }
  deliver_edge(line, level);
}

void gpio_glitch(unsigned line) {
  int level;
  {
    std::lock_guard lk(g_gpio_mu);
    level = g_lines[line].in_level;
  }
  deliver_edge(line, level);
}

int gpio_level(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  const Line &l = g_lines[line];
  return l.is_output ? l.out_level : l.in_level;
}

bool gpio_requested(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  return g_lines[line].requested;
}

std::string gpio_label(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  return g_lines[line].label;
}

bool gpio_is_output(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  return g_lines[line].is_output;
}

void gpio_hold(unsigned line, const char *other_driver) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].requested = true;
  g_lines[line].label = other_driver;
}

void gpio_fail_direction(unsigned line, int error) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].fail_direction = error;
}

void gpio_remove_irq(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].has_irq = false;
}

void gpio_remove_irq_chip(unsigned line) {
  std::lock_guard lk(g_gpio_mu);
  g_lines[line].has_chip = false;
}

IrqState irq_state(unsigned irq) {
  std::lock_guard lk(g_gpio_mu);
  const Line &l = g_lines[irq - kIrqBase];
  return {l.irq_requested, l.masked, l.type, l.irq_name, l.dev_id, l.handled};
}

void inject_irq_request_error(int error) {
  std::lock_guard lk(g_gpio_mu);
  g_irq_request_error = error;
}

void edge_during_next_irq_request(unsigned line, int level, int64_t after_us) {
  std::lock_guard lk(g_gpio_mu);
  g_request_edge = {true, line, level != 0, after_us};
}

}  // namespace vsim

using namespace vsim;

// ---- Kernel side: GPIO ----

extern "C" int vk_gpio_request(unsigned int gpio, const char *label) {
  internal::might_sleep("gpio_request");
  if (gpio >= kLines) return -VK_EINVAL;
  std::lock_guard lk(g_gpio_mu);
  Line &l = g_lines[gpio];
  if (l.requested) return -VK_EBUSY;
  l.requested = true;
  l.label = label ? label : "";
  return 0;
}

extern "C" void vk_gpio_free(unsigned int gpio) {
  std::lock_guard lk(g_gpio_mu);
  if (gpio >= kLines || !g_lines[gpio].requested) {
    internal::violation("gpio_free of a line not requested");
    return;
  }
  g_lines[gpio].requested = false;
  g_lines[gpio].label.clear();
}

extern "C" vk_gpio_desc *vk_gpio_to_desc(unsigned int gpio) {
  return gpio < kLines ? &g_descs[gpio] : nullptr;
}

extern "C" int vk_gpiod_direction_input(vk_gpio_desc *desc) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of(desc, "direction_input");
  if (l == nullptr) return -VK_EINVAL;
  if (int err = internal::take_injected(l->fail_direction)) return err;
  l->is_output = false;
  return 0;
}

extern "C" int vk_gpiod_direction_output_raw(vk_gpio_desc *desc, int value) {
  {
    std::lock_guard lk(g_gpio_mu);
    Line *l = line_of(desc, "direction_output");
    if (l == nullptr) return -VK_EINVAL;
    if (int err = internal::take_injected(l->fail_direction)) return err;
    l->is_output = true;
    l->out_level = value != 0;
  }
  // The level changes at the start of the write; the write's cost follows.
  internal::record(Event::PinWrite, desc->line, value != 0);
  internal::pin_write_costs_time();
  return 0;
}

extern "C" int vk_gpiod_get_raw_value(const vk_gpio_desc *desc) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of(desc, "get_raw_value");
  if (l == nullptr) return -VK_EINVAL;
  return l->is_output ? l->out_level : l->in_level;
}

extern "C" void vk_gpiod_set_raw_value(vk_gpio_desc *desc, int value) {
  {
    std::lock_guard lk(g_gpio_mu);
    Line *l = line_of(desc, "set_raw_value");
    if (l == nullptr) return;
    if (!l->is_output) internal::violation("set_raw_value on an input line");
    l->out_level = value != 0;
  }
  // The level changes at the start of the write; the write's cost follows.
  internal::record(Event::PinWrite, desc->line, value != 0);
  internal::pin_write_costs_time();
}

extern "C" int vk_gpiod_to_irq(const vk_gpio_desc *desc) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of(desc, "to_irq");
  if (l == nullptr) return -VK_EINVAL;
  return l->has_irq ? static_cast<int>(kIrqBase + desc->line) : -VK_ENXIO;
}

// ---- Kernel side: interrupts ----

extern "C" int vk_request_threaded_irq(unsigned int irq,
                                       vk_irq_handler_t handler,
                                       vk_irq_handler_t thread_fn,
                                       unsigned long flags, const char *name,
                                       void *dev_id) {
  internal::might_sleep("request_threaded_irq");
  RequestEdge edge;
  {
    std::lock_guard lk(g_gpio_mu);
    if (int err = internal::take_injected(g_irq_request_error)) return err;
    Line *l = line_of_irq(irq);
    if (l == nullptr || handler == nullptr || thread_fn != nullptr || flags)
      return -VK_EINVAL;
    if (l->irq_requested) return -VK_EBUSY;
    l->irq_requested = true;
    l->handler = handler;
    l->irq_name = name ? name : "";
    l->dev_id = dev_id;
    if (g_request_edge.armed &&
        g_request_edge.line == static_cast<unsigned>(l - g_lines)) {
      edge = g_request_edge;
      g_request_edge = {};
      l->masked = false;
      l->type = VK_IRQ_TYPE_EDGE_BOTH;
    }
  }
  if (edge.armed) {
    clock_advance_us(edge.after_us);
    gpio_set_input(edge.line, edge.level);
  }
  return 0;
}

extern "C" void vk_free_irq(unsigned int irq, void *dev_id) {
  internal::might_sleep("free_irq");
  // Waits for a handler that runs now, as the kernel does.
  std::lock_guard cpu(internal::processor());
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of_irq(irq);
  if (l == nullptr || !l->irq_requested || l->dev_id != dev_id) {
    internal::violation("free_irq of an interrupt not requested");
    return;
  }
  l->irq_requested = false;
  l->handler = nullptr;
}

extern "C" vk_irq_data *vk_irq_get_irq_data(unsigned int irq) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = line_of_irq(irq);
  if (l == nullptr) return nullptr;
  vk_irq_data *data = &g_irq_data[irq - kIrqBase];
  data->chip = l->has_chip ? &g_chip : nullptr;
  return data;
}

extern "C" vk_irq_chip *vk_irq_data_chip(vk_irq_data *data) {
  return data->chip;
}

extern "C" int vk_irq_chip_set_type(vk_irq_chip *chip, vk_irq_data *data,
                                    unsigned int type) {
  std::lock_guard lk(g_gpio_mu);
  Line *l = chip_line(chip, data, SetTypeOp, type);
  if (l == nullptr) return -VK_EINVAL;
  l->type = type;
  return 0;
}

extern "C" void vk_irq_chip_unmask(vk_irq_chip *chip, vk_irq_data *data) {
  std::lock_guard lk(g_gpio_mu);
  if (Line *l = chip_line(chip, data, UnmaskOp, 0)) l->masked = false;
}

extern "C" void vk_irq_chip_mask(vk_irq_chip *chip, vk_irq_data *data) {
  std::lock_guard lk(g_gpio_mu);
  if (Line *l = chip_line(chip, data, MaskOp, 0)) l->masked = true;
}
