// Byte streams: read or write a number of bytes. A memory stream over a string serves as input
// and as a sink that keeps what was written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

class TStream {
 public:
  virtual ~TStream() = default;
  // The number of bytes read into buffer, less than count at the end of the stream.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // The number of bytes taken from buffer.
  virtual std::size_t write(const void* buffer, std::size_t count) = 0;
};

// Reads its bytes from the start; writing appends.
class TStringStream : public TStream {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string_view bytes) : _bytes(bytes) {}

  std::size_t read(void* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, _bytes.size() - _position);
    if (n > 0) std::memcpy(buffer, _bytes.data() + _position, n);
    _position += n;
    return n;
  }
  std::size_t write(const void* buffer, std::size_t count) override {
    _bytes.append(static_cast<const char*>(buffer), count);
    return count;
  }

  const std::string& bytes() const { return _bytes; }

 private:
  std::string _bytes;
  std::size_t _position = 0;
};

}  // namespace platform
