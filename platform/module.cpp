#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>

#include "platform/sysutils.h"

namespace platform {

namespace {

// The target of a symbolic link, however long.
std::string read_link(const char* path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
    if (n < 0) throw EInOutError(std::string("Cannot read the module's path: ") + path);
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string module_file_name() {
  Dl_info info{};
  link_map* map = nullptr;
  // Any address inside this module names it; this function's own is one.
  if (::dladdr1(reinterpret_cast<void*>(&module_file_name), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
      map == nullptr)
    throw EInOutError("Cannot find the module's path");
  // The main program's entry carries no name; the kernel knows its file.
  if (map->l_name == nullptr || map->l_name[0] == '\0') return read_link("/proc/self/exe");
  return std::filesystem::absolute(map->l_name).lexically_normal().string();
}

}  // namespace platform
