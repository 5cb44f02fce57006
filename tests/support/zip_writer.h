// A small zip writer for tests: each archive shows exactly which field is wrong.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace zip_writer {

// Builds zip archives in memory from entries whose fields may be forced to wrong values. build
// writes each local header and its data to the output while it collects the matching central
// header in a second string, then appends that directory and the end records. patch, shared_data
// and with_zip64_locator_past_the_end edit finished bytes, finding a record by its signature or
// its fixed size. A zlib error or a missing signature is reported through EXPECT, which does not
// stop the function.
constexpr std::uint16_t stored = 0;
constexpr std::uint16_t deflated = 8;

struct Entry {
  std::string name{};
  std::string data{};
  std::uint16_t method = deflated;
  std::uint16_t flags = 0;
  std::uint16_t made_by = 0x031E;  // Unix
  std::string extra{};
  bool descriptor = false;  // CRC-32 and sizes after the data, zero in the local header
  // An unset optional is computed from the entry; a set one is written as given, so the headers
  // can disagree with the data.
  std::optional<std::uint32_t> crc{};
  std::optional<std::uint64_t> size{};
  std::optional<std::uint64_t> compressed_size{};
  std::optional<std::string> payload{};  // instead of the (compressed) data
};

struct Archive {
  std::vector<Entry> entries{};
  bool zip64 = false;
};

// Writes the low byte first, so 0x04034B50 in 4 bytes comes out as 50 4B 03 04. Higher bits that
// do not fit are dropped, and bytes may be at most 8.
inline void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string deflate_raw(const std::string& data) {
  z_stream zs{};
  // Negative window bits give a bare deflate stream without the zlib header and trailer, which is
  // the form zip stores.
  EXPECT_EQ(::deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(::deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(::deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  ::deflateEnd(&zs);
  return out;
}

inline std::string build(const Archive& archive) {
  std::string out;
  std::string central;
  for (const Entry& e : archive.entries) {
    // Only the deflated method compresses; any other method number keeps the data as it is. A
    // replaced payload changes the compressed size, while the CRC and size still describe data.
    const std::string payload = e.payload              ? *e.payload
                                : e.method == deflated ? deflate_raw(e.data)
                                                       : e.data;
    const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
    const std::uint64_t size = e.size.value_or(e.data.size());
    const std::uint64_t compressed = e.compressed_size.value_or(payload.size());
    const std::uint64_t offset = out.size();
    const std::uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
    std::string local_extra = e.extra;
    std::string central_extra = e.extra;
    // The zip64 extra follows the entry's own extra. Its length is 16 for two 8-byte sizes in the
    // local header and 24 in the central one, which adds the offset.
    if (archive.zip64) {
      put(local_extra, 0x0001, 2), put(local_extra, 16, 2);
      put(local_extra, size, 8), put(local_extra, compressed, 8);
      put(central_extra, 0x0001, 2), put(central_extra, 24, 2);
      put(central_extra, size, 8), put(central_extra, compressed, 8), put(central_extra, offset, 8);
    }
    // With zip64 even small values are saturated, which sends a reader to the extra field for the
    // real ones.
    const auto field32 = [&](std::uint64_t v) { return archive.zip64 ? 0xFFFFFFFF : v; };

    // The fixed timestamp, time 0 and date 0x21, is 1 January 1980 in DOS format, so the output
    // does not depend on the clock.
    put(out, 0x04034B50, 4), put(out, archive.zip64 ? 45 : 20, 2), put(out, flags, 2);
    put(out, e.method, 2), put(out, 0, 2), put(out, 0x21, 2);
    put(out, e.descriptor ? 0 : crc, 4);
    put(out, e.descriptor ? 0 : field32(compressed), 4);
    put(out, e.descriptor ? 0 : field32(size), 4);
    put(out, e.name.size(), 2), put(out, local_extra.size(), 2);
    out += e.name + local_extra + payload;
    if (e.descriptor) {
      const int width = archive.zip64 ? 8 : 4;
      put(out, 0x08074B50, 4), put(out, crc, 4), put(out, compressed, width), put(out, size, width);
    }

    put(central, 0x02014B50, 4), put(central, e.made_by, 2), put(central, 20, 2);
    put(central, flags, 2), put(central, e.method, 2), put(central, 0, 2), put(central, 0x21, 2);
    put(central, crc, 4), put(central, field32(compressed), 4), put(central, field32(size), 4);
    put(central, e.name.size(), 2), put(central, central_extra.size(), 2), put(central, 0, 2);
    put(central, 0, 2), put(central, 0, 2), put(central, 0, 4), put(central, field32(offset), 4);
    central += e.name + central_extra;
  }
  const std::uint64_t directory_offset = out.size();
  const std::uint64_t count = archive.entries.size();
  out += central;
  if (archive.zip64) {
    const std::uint64_t record_offset = out.size();
    // The 44 counts the bytes after this length field: 2 + 2 + 4 + 4 + 4 * 8.
    put(out, 0x06064B50, 4), put(out, 44, 8), put(out, 45, 2), put(out, 45, 2);
    put(out, 0, 4), put(out, 0, 4), put(out, count, 8), put(out, count, 8);
    put(out, central.size(), 8), put(out, directory_offset, 8);
    put(out, 0x07064B50, 4), put(out, 0, 4), put(out, record_offset, 8), put(out, 1, 4);
  }
  put(out, 0x06054B50, 4), put(out, 0, 2), put(out, 0, 2);
  put(out, archive.zip64 ? 0xFFFF : count, 2), put(out, archive.zip64 ? 0xFFFF : count, 2);
  put(out, archive.zip64 ? 0xFFFFFFFF : central.size(), 4);
  put(out, archive.zip64 ? 0xFFFFFFFF : directory_offset, 4);
  put(out, 0, 2);
  return out;
}

// Overwrites a little-endian field `at` bytes after the last occurrence of a record signature.
inline std::string patch(std::string bytes, std::uint32_t signature, std::size_t at,
                         std::uint64_t value, int width) {
  std::string sig;
  put(sig, signature, 4);
  const std::size_t record = bytes.rfind(sig);
  EXPECT_NE(record, std::string::npos);
  std::string field;
  put(field, value, width);
  // Replaces width bytes with width bytes, so the offsets stored elsewhere in the archive stay
  // right. The distance at is counted from the signature's first byte.
  bytes.replace(record + at, width, field);
  return bytes;
}

constexpr std::uint32_t local_sig = 0x04034B50;
constexpr std::uint32_t central_sig = 0x02014B50;
constexpr std::uint32_t end_sig = 0x06054B50;
constexpr std::uint32_t zip64_end_sig = 0x06064B50;
constexpr std::uint32_t locator_sig = 0x07064B50;

// The one-entry archive with its central header listed twice: two entries, one set of data.
inline std::string shared_data(const Archive& archive) {
  const std::string bytes = build(archive);
  std::string sig;
  put(sig, end_sig, 4);
  const std::size_t end = bytes.rfind(sig);
  const std::size_t directory = bytes.find("PK\x01\x02");
  // Takes everything from the first central header to the end record as the one header, so the
  // archive must have one entry and no zip64 records.
  const std::string header = bytes.substr(directory, end - directory);
  std::string doubled = bytes.substr(0, end) + header + bytes.substr(end);
  // Both entry counts become 2 and the directory size doubles. The directory offset needs no
  // change because the copy goes in after the directory's start.
  doubled = patch(doubled, end_sig, 8, 2, 2);
  doubled = patch(doubled, end_sig, 10, 2, 2);
  return patch(doubled, end_sig, 12, 2 * header.size(), 4);
}

// The archive of these entries, without zip64.
inline std::string build_entries(const std::vector<Entry>& entries) {
  return build(Archive{entries});
}

// The archive with a zip64 end-record locator in front of its end record that points past the
// end of the file, and the end record's fields saturated so that the locator counts.
inline std::string with_zip64_locator_past_the_end(std::string archive) {
  // The end record is 22 bytes when its comment is empty, as build leaves it.
  const std::size_t end = archive.size() - 22;
  std::string locator;
  put(locator, 0x07064b50, 4);
  put(locator, 0, 4);
  // The locator adds 20 bytes to the file, so this offset lies 4076 bytes past the new end.
  put(locator, archive.size() + 4096, 8);
  put(locator, 1, 4);
  std::string record = archive.substr(end);
  // Bytes 8 to 19 hold the two entry counts, the directory size and its offset; the signature,
  // disk numbers and comment length stay.
  for (std::size_t i = 8; i < 20; ++i) record[i] = '\xFF';
  return archive.substr(0, end) + locator + record;
}

}  // namespace zip_writer
