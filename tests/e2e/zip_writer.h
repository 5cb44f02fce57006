// A small zip writer for the end-to-end tests: each archive shows exactly which field is wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace zip_writer {

struct Entry {
  std::string name{};
  std::string data{};
  std::uint16_t method = 8;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> crc{};   // instead of the data's own
  std::optional<std::uint32_t> size{};  // instead of the data's own
};

inline void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string deflate_raw(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string build(const std::vector<Entry>& entries) {
  std::string out, directory;
  for (const Entry& e : entries) {
    const std::string payload = e.method == 8 ? deflate_raw(e.data) : e.data;
    const std::uint32_t crc = e.crc.value_or(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const std::uint32_t size = e.size.value_or(static_cast<std::uint32_t>(e.data.size()));
    const std::size_t offset = out.size();
    std::string common;
    put(common, e.flags, 2);
    put(common, e.method, 2);
    put(common, 0, 4);  // time and date
    put(common, crc, 4);
    put(common, payload.size(), 4);
    put(common, size, 4);
    put(common, e.name.size(), 2);
    put(common, 0, 2);  // extra
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    out += common + e.name + payload;
    put(directory, 0x02014b50, 4);
    put(directory, 0x031E, 2);  // made on Unix
    put(directory, 20, 2);
    directory += common;
    put(directory, 0, 2);  // comment
    put(directory, 0, 2);  // disk
    put(directory, 0, 2);  // internal attributes
    put(directory, 0, 4);  // external attributes
    put(directory, offset, 4);
    directory += e.name;
  }
  const std::size_t directory_offset = out.size();
  out += directory;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, directory.size(), 4);
  put(out, directory_offset, 4);
  put(out, 0, 2);
  return out;
}

// The archive with a zip64 end-record locator in front of its end record that points past the
// end of the file, and the end record's fields saturated so that the locator counts.
inline std::string with_zip64_locator_past_the_end(std::string archive) {
  const std::size_t end = archive.size() - 22;
  std::string locator;
  put(locator, 0x07064b50, 4);
  put(locator, 0, 4);
  put(locator, archive.size() + 4096, 8);
  put(locator, 1, 4);
  std::string record = archive.substr(end);
  for (std::size_t i = 8; i < 20; ++i) record[i] = '\xFF';
  return archive.substr(0, end) + locator + record;
}

}  // namespace zip_writer
