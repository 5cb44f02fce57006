// The run-time library's exception root and its common error classes.
#pragma once

#include <exception>
#include <string>

namespace platform {

// Root of every exception the program raises; carries a message, possibly empty.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {}) : _message(std::move(message)) {}
  const char* what() const noexcept override { return _message.c_str(); }
  const std::string& message() const { return _message; }

 private:
  std::string _message;
};

// A text that is not a number of the asked kind.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// Freeing an object that must not be freed now: "Invalid pointer operation".
class EInvalidPointer : public Exception {
 public:
  EInvalidPointer() : Exception("Invalid pointer operation") {}
};

// An input/output failure of a file service (settings file, folders, archives).
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
