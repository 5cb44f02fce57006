// An owned POSIX file descriptor and the error raised when a system call on a path fails;
// shared by the file services and the zip reader.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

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

// Raises EInOutError as `action "path": reason`, e.g. `Cannot open "/x": No such file`.
[[noreturn]] inline void raise_in_out_error(std::string_view action, std::string_view path,
                                            int error) {
  std::string message(action);
  message += " \"";
  message += path;
  message += "\": ";
  message += std::system_category().message(error);
  throw EInOutError(std::move(message));
}

}  // namespace platform
