// An owned POSIX file descriptor and the error raised when a system call on a path fails;
// shared by the file services and the zip reader.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "platform/os_trace.h"
#include "platform/sysutils.h"

namespace platform {

// Closes its descriptor when it goes; -1 holds nothing.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : _fd(fd) {}
  TFileHandle(TFileHandle&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other._fd, -1));
    return *this;
  }
  ~TFileHandle() { reset(); }

  int get() const { return _fd; }
  explicit operator bool() const { return _fd >= 0; }
  int release() { return std::exchange(_fd, -1); }
  void reset(int fd = -1) {
    if (_fd >= 0) ::close(_fd);
    _fd = fd;
  }

 private:
  int _fd = -1;
};

// Writes all of the bytes, again after an interrupted call; 0, or the error of the write that
// failed.
inline int write_all(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // no progress: never spin on it
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// `action: reason`, e.g. `Cannot create: No space left on device`.
inline std::string in_out_cause(std::string_view action, int error) {
  std::string cause(action);
  cause += ": ";
  cause += std::system_category().message(error);
  return cause;
}

// EInOutError as `action "path": reason`, e.g. `Cannot open "/x": No such file`.
inline EInOutError in_out_error(std::string_view action, std::string_view path, int error) {
  std::string message(action);
  message += " \"";
  message += path;
  message += "\": ";
  message += std::system_category().message(error);
  return EInOutError(std::move(message));
}

// Writes the path and `action: reason` to the debug-output channel and raises in_out_error.
[[noreturn]] inline void raise_in_out_error(std::string_view action, std::string_view path,
                                            int error) {
  if (trace_listening()) trace(TraceKind::error, "files", path, {}, in_out_cause(action, error));
  throw in_out_error(action, path, error);
}

}  // namespace platform
