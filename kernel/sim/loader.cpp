// SPDX-License-Identifier: GPL-2.0-only
// The simulated module loader: each load opens the module's shared object
// afresh, so that every load starts from the module's initial state, as
// insmod does. Parameters take the kernel's syntax for bool and int.
//
// Lock order: g_mod_mu is the outermost lock of the simulation: it is held
// across a module's init and cleanup, which may take any other.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "sim_internal.h"

namespace vsim {

struct Module {
  void *handle;
  const vk_sim_module_info *info;
  int (*init)();
  void (*exit)();
  std::atomic<int> refs{0};
};

namespace {

std::mutex g_mod_mu;
std::vector<std::unique_ptr<Module>> g_modules;
Module *g_loading = nullptr;

// The kernel's kstrtobool.
int parse_bool(const char *s, bool *out) {
  if (s == nullptr) s = "1";  // a bare flag sets a bool
  switch (s[0]) {
    case 'y':
    case 'Y':
    case 't':
    case 'T':
    case '1':
      *out = true;
      return 0;
    case 'n':
    case 'N':
    case 'f':
    case 'F':
    case '0':
      *out = false;
      return 0;
    case 'o':
    case 'O':
      if (s[1] == 'n' || s[1] == 'N') {
        *out = true;
        return 0;
      }
      if (s[1] == 'f' || s[1] == 'F') {
        *out = false;
        return 0;
      }
      break;
  }
  return -VK_EINVAL;
}

// The kernel's kstrtoint with base 0: a sign, 0x for hex, 0 for octal, and
// nothing after the digits but one newline.
int parse_int(const char *s, int *out) {
  if (s == nullptr) return -VK_EINVAL;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') s++;
  unsigned base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s += 2;
  } else if (s[0] == '0') {
    base = 8;
  }
  unsigned long long value = 0;
  const char *digits = s;
  for (;; s++) {
    unsigned d;
    if (*s >= '0' && *s <= '9')
      d = static_cast<unsigned>(*s - '0');
    else if (*s >= 'a' && *s <= 'f')
      d = static_cast<unsigned>(*s - 'a' + 10);
    else if (*s >= 'A' && *s <= 'F')
      d = static_cast<unsigned>(*s - 'A' + 10);
    else
      break;
    if (d >= base) break;
    value = value * base + d;
    if (value > 0x80000000ULL) return -ERANGE;
  }
  if (s == digits) return -VK_EINVAL;
  if (*s == '\n') s++;
  if (*s != '\0') return -VK_EINVAL;
  if (!negative && value > 0x7fffffffULL) return -ERANGE;
  *out = negative ? static_cast<int>(-static_cast<long long>(value))
                  : static_cast<int>(value);
  return 0;
}

const vk_sim_param *find_param(Module *module, const std::string &name) {
  for (unsigned i = 0; i < module->info->nparams; i++)
    if (name == module->info->params[i].name) return &module->info->params[i];
  return nullptr;
}

int set_param(const vk_sim_param *p, const char *value) {
  std::string kind = p->kind;
  if (kind == "int") return parse_int(value, static_cast<int *>(p->value));
  bool b;
  if (int err = parse_bool(value, &b)) return err;
  if (kind == "bool")
    *static_cast<bool *>(p->value) = b;
  else
    *static_cast<int *>(p->value) = b ? 1 : 0;
  return 0;
}

int parse_args(Module *module, const std::string &params) {
  size_t pos = 0;
  while (pos < params.size()) {
    size_t end = params.find(' ', pos);
    if (end == std::string::npos) end = params.size();
    std::string arg = params.substr(pos, end - pos);
    pos = end + 1;
    if (arg.empty()) continue;
    size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    // The kernel takes '-' and '_' in a parameter's name alike.
    std::string key = name;
    std::replace(key.begin(), key.end(), '-', '_');
    const vk_sim_param *p = find_param(module, key);
    if (p == nullptr) {
      vk_printk(VK_KERN_WARNING "%s: unknown parameter '%s' ignored\n",
                module->info->name, name.c_str());
      continue;
    }
    if (int err =
            set_param(p, eq == std::string::npos ? nullptr : value.c_str())) {
      vk_printk(VK_KERN_ERR "%s: `%s' invalid for parameter `%s'\n",
                module->info->name, value.c_str(), name.c_str());
      return err;
    }
  }
  return 0;
}

template <typename T>
T lookup(void *handle, const char *name) {
  return reinterpret_cast<T>(dlsym(handle, name));
}

}  // namespace

void internal::set_loading(Module *module) { g_loading = module; }

void internal::module_get(Module *module) { module->refs++; }
void internal::module_put(Module *module) { module->refs--; }

Module *internal::loading_module() { return g_loading; }

Module *load(const std::string &path, const std::string &params, int *result) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    internal::violation(std::string("dlopen: ") + dlerror());
    *result = -ENOEXEC;
    return nullptr;
  }
  auto module = std::make_unique<Module>();
  module->handle = handle;
  module->info = lookup<const vk_sim_module_info *>(handle, "vk_sim_module");
  module->init = lookup<int (*)()>(handle, "init_module");
  module->exit = lookup<void (*)()>(handle, "cleanup_module");
  if (module->info == nullptr || module->init == nullptr ||
      module->exit == nullptr) {
    internal::violation("module without init, cleanup or module info");
    dlclose(handle);
    *result = -ENOEXEC;
    return nullptr;
  }
  std::lock_guard lk(g_mod_mu);
  for (auto &m : g_modules)
    if (std::string(m->info->name) == module->info->name) {
      dlclose(handle);
      *result = -EEXIST;
      return nullptr;
    }
  if (int err = parse_args(module.get(), params)) {
    dlclose(handle);
    *result = err;
    return nullptr;
  }
  internal::set_loading(module.get());
  int ret = module->init();
  internal::set_loading(nullptr);
  *result = ret;
  if (ret < 0) {
    dlclose(handle);
    return nullptr;
  }
  g_modules.push_back(std::move(module));
  return g_modules.back().get();
}

int unload(Module *module) {
  std::lock_guard lk(g_mod_mu);
  if (module->refs > 0) return -VK_EAGAIN;
  internal::set_loading(module);
  module->exit();
  internal::set_loading(nullptr);
  internal::check_no_timer_pending();
  dlclose(module->handle);
  std::erase_if(g_modules, [&](auto &m) { return m.get() == module; });
  return 0;
}

void internal::reset_modules() {
  std::lock_guard lk(g_mod_mu);
  if (!g_modules.empty()) violation("module still loaded at reset");
  for (auto &m : g_modules) dlclose(m->handle);
  g_modules.clear();
}

std::vector<std::string> modinfo(Module *module) {
  std::vector<std::string> lines;
  for (unsigned i = 0; i < module->info->nparams; i++) {
    const vk_sim_param &p = module->info->params[i];
    std::string type = std::string(p.kind) == "int" ? "int" : "bool";
    lines.push_back(std::string("parmtype=") + p.name + ":" + type);
  }
  lines.push_back(std::string("license=") + module->info->license);
  lines.push_back(std::string("name=") + module->info->name);
  return lines;
}

std::string param_read(Module *module, const std::string &name) {
  const vk_sim_param *p = find_param(module, name);
  if (p == nullptr) return "";
  if (std::string(p->kind) == "bool")
    return *static_cast<bool *>(p->value) ? "Y" : "N";
  return std::to_string(*static_cast<int *>(p->value));
}

int param_write(Module *module, const std::string &name,
                const std::string &value) {
  const vk_sim_param *p = find_param(module, name);
  if (p == nullptr) return -VK_ENOENT;
  if ((p->perm & 0200) == 0) return -EACCES;
  return set_param(p, value.c_str());
}

}  // namespace vsim
