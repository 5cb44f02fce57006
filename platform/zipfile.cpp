// The zip reader: the end record and the central directory are read whole (their size is
// bounded by the file's); entry data is streamed through fixed buffers.
#include "platform/zipfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <numeric>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include "platform/codepage.h"
#include "platform/os_trace.h"

namespace platform {

namespace {

// Compared as little-endian numbers: 0x04034B50 stands in the file as the bytes 50 4B 03 04.
constexpr std::uint32_t local_header_signature = 0x04034B50;
constexpr std::uint32_t central_header_signature = 0x02014B50;
constexpr std::uint32_t end_record_signature = 0x06054B50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064B50;
constexpr std::uint32_t zip64_locator_signature = 0x07064B50;

// Sizes of the fixed parts only. Names, extra fields and comments follow them, with lengths given
// inside the record.
constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t zip64_locator_size = 20;
// The comment's length is a 16-bit field, so the end record starts within the last 22 + 65535 =
// 65557 bytes when nothing follows it.
constexpr std::size_t max_comment_size = 0xFFFF;

constexpr std::uint16_t flag_encrypted = 1 << 0;
constexpr std::uint16_t flag_utf8 = 1 << 11;
constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

constexpr std::uint16_t zip64_extra_tag = 0x0001;
constexpr std::uint16_t unicode_path_extra_tag = 0x7075;

// Size of both the input and the output buffer in write_data, so memory use does not grow with an
// entry's size.
constexpr std::size_t chunk_size = 256 * 1024;

// Code page 437, bytes 0x80 to 0xFF; the bytes below are ASCII.
constexpr std::array<char16_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

std::string cp437_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      text += c;
    else
      append_utf8(text, cp437_high[b - 0x80]);
  }
  return text;
}

// Zip tools on Unix-like systems store names in the system's encoding, UTF-8 nowadays, without
// setting the UTF-8 flag; only a name that is not valid UTF-8 is read as code page 437 there.
bool is_unix_host(std::uint16_t made_by) {
  // The high byte names the host system, the low byte a format version: 0x031E is host 3.
  const int host = made_by >> 8;
  return host == 3 || host == 19;  // Unix, OS X
}

void trace_zip_error(std::string_view archive, std::string_view entry, std::string_view cause) {
  trace(TraceKind::error, "zip", archive, entry, cause);
}

// Little-endian fields of a record that has been read whole; a field past its end raises.
class TReader {
 public:
  // Neither the data nor the archive name is copied; both must outlive the reader.
  TReader(const unsigned char* data, std::size_t size, std::string_view archive)
      : _data(data), _size(size), _archive(archive) {}
  // `_pos` does not pass `_size`, because need() is called before every advance, so this
  // subtraction cannot wrap.
  std::size_t remaining() const { return _size - _pos; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  // The view points into the reader's data and is valid only as long as that data is.
  std::string_view bytes(std::size_t n) {
    need(n);
    const std::string_view s(reinterpret_cast<const char*>(_data + _pos), n);
    _pos += n;
    return s;
  }
  void skip(std::size_t n) {
    need(n);
    _pos += n;
  }

 private:
  void need(std::size_t n) const {
    // Compared with what remains rather than by adding to `_pos`, which could overflow for a huge
    // n.
    if (n <= remaining()) return;
    trace_zip_error(_archive, {}, "damaged: its central directory is cut short");
    throw EZipException("The zip archive's central directory is damaged");
  }
  std::uint64_t take(std::size_t n) {
    need(n);
    std::uint64_t value = 0;
    // The first byte is the lowest: 34 12 gives 0x34 | 0x12 << 8 = 0x1234. n must not exceed 8,
    // the width of the result.
    for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{_data[_pos + i]} << (8 * i);
    _pos += n;
    return value;
  }

  const unsigned char* _data;
  std::size_t _size;
  std::size_t _pos = 0;
  std::string_view _archive;
};

// Does no bounds check; four bytes must be readable at `p`.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint32_t crc32_of(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

struct TExtra {
  // Values of the zip64 field, each present only where the header's own field is saturated.
  std::uint64_t size;
  std::uint64_t compressed_size;
  std::uint64_t header_offset;
  std::string unicode_name;  // the Unicode path field's name, when it matches the header's
  bool lacks_zip64;          // a saturated field without the zip64 field to give its value
};

// Starts from the header's 32-bit values and replaces those the zip64 field extends. It also looks
// for a Unicode name, and leaves it to the caller to raise an error for a missing zip64 field.
TExtra read_extra(std::string_view extra, std::uint32_t size, std::uint32_t compressed_size,
                  std::uint32_t header_offset, std::string_view raw_name,
                  std::string_view archive) {
  TExtra result{size, compressed_size, header_offset, {}, false};
  bool zip64_read = false;
  TReader reader(reinterpret_cast<const unsigned char*>(extra.data()), extra.size(), archive);
  // Some writers pad the extra field; a tail too short for a field header is no field.
  while (reader.remaining() >= 4) {
    const std::uint16_t tag = reader.u16();
    const std::uint16_t length = reader.u16();
    // A field claiming more than is left ends the scan without an error, and what was found before
    // it is kept.
    if (length > reader.remaining()) break;
    // A reader limited to this one field: a zip64 field too short for its values raises instead of
    // taking bytes from the next field.
    TReader field(reinterpret_cast<const unsigned char*>(reader.bytes(length).data()), length,
                  archive);
    if (tag == zip64_extra_tag && !zip64_read) {
      zip64_read = true;
      // The field holds only the values whose header fields are saturated, in this fixed order. If
      // only the header offset is 0xFFFFFFFF, the first eight bytes are the offset, so reading a
      // value that is not there would shift the rest.
      if (size == 0xFFFFFFFF) result.size = field.u64();
      if (compressed_size == 0xFFFFFFFF) result.compressed_size = field.u64();
      if (header_offset == 0xFFFFFFFF) result.header_offset = field.u64();
    } else if (tag == unicode_path_extra_tag && length > 5) {
      // One version byte and four CRC bytes come before the name, so a length above 5 leaves at
      // least one byte of name.
      const auto version = field.bytes(1)[0];
      const std::uint32_t name_crc = field.u32();
      // The CRC is taken over the header's raw name. If a tool renamed the entry without updating
      // this field, the two differ and the field is ignored.
      if (version == 1 && name_crc == crc32_of(raw_name))
        result.unicode_name = repair_utf8(field.bytes(field.remaining()));
    }
  }
  result.lacks_zip64 =
      (size == 0xFFFFFFFF || compressed_size == 0xFFFFFFFF || header_offset == 0xFFFFFFFF) &&
      !zip64_read;
  return result;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The entry's path segments below the target folder, with "." and empty segments dropped and
// ".." applied; false when the path would lie outside the folder.
bool relative_segments(std::string_view name, std::vector<std::string_view>& segments) {
  // The segments are views into `name`, which must stay alive and unchanged while they are used.
  segments.clear();
  // A leading separator makes the path absolute. The non-empty name this ensures also lets the
  // caller look at its last character.
  if (name.empty() || is_separator(name.front())) return false;
  // A colon names a drive ("C:", "W:../x") or a stream on the archives' home platform.
  if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  // Running up to and including the size handles the text after the last separator; for "a/" that
  // is an empty segment, which is dropped.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view segment = name.substr(start, end - start);
    if (segment == "..") {
      // Checked at each step, not on the final result. "a/./b/../c" gives a and c, while
      // "a/../../b" fails at the second "..", where nothing is left to remove.
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  return true;
}

// Opens (creating when missing) one folder below an open folder; a symbolic link or a file
// in its place fails. Nothing is held and `error` is set when it fails.
TFileHandle open_subfolder(int parent, const std::string& name, int& error) {
  // A name that already exists is accepted here; the open below decides whether it is really a
  // folder.
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
    error = errno;
    return TFileHandle();
  }
  TFileHandle fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // A symbolic link may be reported as ELOOP; it is turned into ENOTDIR so that a link and a plain
  // file give the same error.
  if (!fd) error = errno == ELOOP ? ENOTDIR : errno;
  return fd;
}

class TInflater {
 public:
  // The negative window size selects raw deflate data without a zlib header or checksum, which is
  // how zip stores it. The check value is therefore compared by write_data instead.
  TInflater() : _started(::inflateInit2(&_stream, -MAX_WBITS) == Z_OK) {}
  ~TInflater() {
    if (_started) ::inflateEnd(&_stream);
  }
  // zlib's internal state points back to the z_stream, so the object must stay where it was
  // initialised.
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  bool started() const { return _started; }
  z_stream& stream() { return _stream; }

 private:
  // Declared before `_started` on purpose: members are initialised in this order, and the
  // initialiser of `_started` already hands the zeroed stream to zlib.
  z_stream _stream{};
  bool _started;
};

}  // namespace

TZipFile::TZipFile() = default;

TZipFile::~TZipFile() { close(); }

// Brings the object back to its empty state. It also serves open(), both before a new archive and
// after a failed one, so it must work when nothing is open.
void TZipFile::close() {
  _file.reset();
  _path.clear();
  _file_size = 0;
  _entries.clear();
  _names.clear();
}

// Traces the cause and returns the exception instead of throwing it, so the `throw` stays visible
// at the call. Creating one already writes to the trace, so it should be made only when it is
// going to be thrown.
EZipException TZipFile::zip_error(std::string message, std::string_view cause,
                                  std::string_view entry) const {
  trace_zip_error(_path, entry, cause);
  return EZipException(std::move(message));
}

EZipException TZipFile::damaged(std::string_view why, std::string_view entry) const {
  return zip_error("The zip archive \"" + _path + "\" is damaged: " + std::string(why),
                   "damaged: " + std::string(why), entry);
}

EInOutError TZipFile::io_error(std::string_view action, const std::string& path, int error,
                               std::string_view entry) const {
  // The cause text is built only when someone listens. The error number comes in as an argument,
  // so calls made here cannot change it.
  if (trace_listening()) trace_zip_error(_path, entry, in_out_cause(action, error));
  return in_out_error(action, path, error);
}

void TZipFile::open(const std::string& path) {
  // The previous archive is given up first, even when the new one then fails to open.
  close();
  _path = path;
  // O_NONBLOCK so that a FIFO in the place of the archive cannot block the open.
  TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  // `_path` is already set so that the error texts can name the archive; on failure it is the only
  // member to undo.
  try {
    if (!file) throw io_error("Cannot open", path, errno);
    if (::fstat(file.get(), &st) != 0) throw io_error("Cannot read", path, errno);
    // A folder, device or FIFO opens without an error, but its size says nothing about its
    // contents. As no call has failed, EINVAL is reported.
    if (!S_ISREG(st.st_mode)) throw io_error("Cannot open", path, EINVAL);
  } catch (...) {
    _path.clear();
    throw;
  }
  // Set before the directory is read, because read_at needs the handle and checks every range
  // against the size.
  _file = std::move(file);
  _file_size = static_cast<std::uint64_t>(st.st_size);
  try {
    read_central_directory();
  } catch (...) {
    // Entries may have been added before the error, so everything is reset and the object is as
    // before open().
    close();
    throw;
  }
}

void TZipFile::read_at(std::uint64_t offset, void* buffer, std::size_t length,
                       std::string_view entry) const {
  const auto truncated = [&] {
    return zip_error("The zip archive \"" + _path + "\" is truncated", "truncated", entry);
  };
  // Written without a sum, which could overflow: with a size of 100, an offset of 90 and a length
  // of 20, the test is 20 > 10.
  if (offset > _file_size || length > _file_size - offset) throw truncated();
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t n = ::pread(_file.get(), out, length, static_cast<off_t>(offset));
    // A signal interrupted the read before it moved any bytes; the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw io_error("Cannot read", _path, errno, entry);
    // The range was inside the size taken at open, so the end of the file here means that the file
    // has become shorter.
    if (n == 0) throw truncated();
    out += n;
    offset += static_cast<std::uint64_t>(n);
    length -= static_cast<std::size_t>(n);
  }
}

// Finds the end record, takes the directory's place from it or from its zip64 form, reads the
// entries and finally gives each one its byte range. Offsets and sizes are checked before they are
// used to read or allocate.
void TZipFile::read_central_directory() {
  const auto no_archive = [this] {
    return zip_error("\"" + _path + "\" is no zip archive", "no zip archive");
  };
  if (_file_size < end_record_size) throw no_archive();

  // The end record is the last one whose comment fits in the file.
  const std::size_t tail_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(_file_size, end_record_size + max_comment_size));
  std::vector<unsigned char> tail(tail_size);
  const std::uint64_t tail_offset = _file_size - tail_size;
  read_at(tail_offset, tail.data(), tail_size);
  std::size_t found = std::string::npos;
  // Runs backwards from the last position where a whole end record fits. With a tail of exactly 22
  // bytes, i starts at 1 and position 0 is the only one tried.
  for (std::size_t i = tail_size - end_record_size + 1; i-- > 0;) {
    if (le32(&tail[i]) != end_record_signature) continue;
    const std::size_t comment = tail[i + 20] | std::size_t{tail[i + 21]} << 8;
    // The signature can also occur by chance inside a comment; such a hit is passed over when its
    // supposed comment would run past the end of the file. Bytes after the comment are tolerated.
    if (i + end_record_size + comment <= tail_size) {
      found = i;
      break;
    }
  }
  if (found == std::string::npos) throw no_archive();

  TReader end(&tail[found], end_record_size, _path);
  end.skip(4);
  const std::uint16_t disk = end.u16();
  const std::uint16_t directory_disk = end.u16();
  const std::uint16_t disk_entries = end.u16();
  std::uint64_t entry_count = end.u16();
  std::uint64_t directory_size = end.u32();
  std::uint64_t directory_offset = end.u32();
  // The end record's offset in the file; nothing in the directory may reach beyond it. It moves
  // down to the zip64 record when there is one.
  std::uint64_t directory_end = tail_offset + found;
  bool spanned = disk != 0 || directory_disk != 0 || disk_entries != entry_count;

  // The locator stands directly before the end record and is recognised by its signature alone,
  // whether or not the older fields are saturated.
  if (directory_end >= zip64_locator_size) {
    unsigned char locator[zip64_locator_size];
    read_at(directory_end - zip64_locator_size, locator, sizeof locator);
    if (le32(locator) == zip64_locator_signature) {
      TReader l(locator, sizeof locator, _path);
      l.skip(4);
      const std::uint32_t record_disk = l.u32();
      const std::uint64_t record_offset = l.u64();
      const std::uint32_t disks = l.u32();
      const std::uint64_t locator_offset = directory_end - zip64_locator_size;
      // The record must fit completely between the start of the file and the locator. The first
      // test keeps the subtraction in the second from wrapping.
      if (record_offset > locator_offset || locator_offset - record_offset < zip64_end_record_size)
        throw damaged("its zip64 end record lies outside it");
      unsigned char record[zip64_end_record_size];
      read_at(record_offset, record, sizeof record);
      TReader r(record, sizeof record, _path);
      if (r.u32() != zip64_end_record_signature) throw damaged("its zip64 end record is missing");
      r.skip(8 + 2 + 2);  // record size, versions
      const std::uint32_t disk64 = r.u32();
      const std::uint32_t directory_disk64 = r.u32();
      const std::uint64_t disk_entries64 = r.u64();
      entry_count = r.u64();
      directory_size = r.u64();
      directory_offset = r.u64();
      directory_end = record_offset;
      // Replaces the earlier result, since the 16-bit fields of an archive with a zip64 record may
      // hold only 0xFFFF. A disk count of 0 is accepted like 1.
      spanned = record_disk != 0 || disks > 1 || disk64 != 0 || directory_disk64 != 0 ||
                disk_entries64 != entry_count;
    }
  }
  if (spanned)
    throw zip_error("The zip archive \"" + _path + "\" spans several disks",
                    "spans several disks, which is not supported");
  if (directory_offset > directory_end || directory_size > directory_end - directory_offset)
    throw damaged("its central directory lies outside it");
  // Each entry takes at least 46 bytes, so 460 bytes cannot hold more than 10. Dividing avoids an
  // overflow, and a false count is refused before the reserves below allocate for it.
  if (entry_count > directory_size / central_header_size)
    throw damaged("its central directory is shorter than its entries");

  // The size is at most that of the file by now, which bounds this allocation.
  std::vector<unsigned char> directory(static_cast<std::size_t>(directory_size));
  read_at(directory_offset, directory.data(), directory.size());
  TReader reader(directory.data(), directory.size(), _path);
  _entries.reserve(static_cast<std::size_t>(entry_count));
  _names.reserve(static_cast<std::size_t>(entry_count));
  for (std::uint64_t i = 0; i < entry_count; ++i) {
    if (reader.u32() != central_header_signature) throw damaged("an entry header is missing");
    const std::uint16_t made_by = reader.u16();
    reader.skip(2);  // version needed
    TEntry entry{};
    entry.flags = reader.u16();
    entry.method = reader.u16();
    reader.skip(4);  // time and date
    entry.crc = reader.u32();
    const std::uint32_t compressed_size = reader.u32();
    const std::uint32_t size = reader.u32();
    const std::uint16_t name_length = reader.u16();
    const std::uint16_t extra_length = reader.u16();
    const std::uint16_t comment_length = reader.u16();
    reader.skip(2 + 2 + 4);  // disk, internal and external attributes
    const std::uint32_t header_offset = reader.u32();
    // This view and the next point into `directory`, so the name is copied or converted before it
    // is stored.
    const std::string_view raw_name = reader.bytes(name_length);
    const std::string_view extra = reader.bytes(extra_length);
    reader.skip(comment_length);

    TExtra values = read_extra(extra, size, compressed_size, header_offset, raw_name, _path);
    std::string name;
    // The sources in order of trust: the UTF-8 flag, a matching Unicode path field, a Unix host
    // with a valid UTF-8 name, and last code page 437. Repairing a valid name changes nothing, so
    // comparing the two serves as the validity test.
    if (entry.flags & flag_utf8)
      name = repair_utf8(raw_name);
    else if (!values.unicode_name.empty())
      name = std::move(values.unicode_name);
    else if (is_unix_host(made_by) && repair_utf8(raw_name) == raw_name)
      name = std::string(raw_name);
    else
      name = cp437_to_utf8(raw_name);
    // Raised only after the name is known, so that the error can say which entry it concerns.
    if (values.lacks_zip64)
      throw zip_error("A zip64 entry lacks its extended sizes",
                      "damaged: a zip64 entry lacks its extended sizes", name);
    entry.size = values.size;
    entry.compressed_size = values.compressed_size;
    entry.header_offset = values.header_offset;
    // A whole local header must fit between the entry's offset and the directory. The limits
    // computed below rely on this, as it keeps the last entry's range from being negative.
    if (entry.header_offset > directory_offset ||
        directory_offset - entry.header_offset < local_header_size)
      throw damaged("an entry lies outside it", name);
    // `_entries` and `_names` run in parallel; extract() uses one index for both.
    _entries.push_back(entry);
    _names.push_back(std::move(name));
  }

  // Each entry owns the bytes up to the next one: entries sharing data (a way to multiply a
  // small archive's output) are refused, and no entry's data may run into another's.
  std::vector<std::size_t> order(_entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return _entries[a].header_offset < _entries[b].header_offset;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    TEntry& entry = _entries[order[k]];
    // With entries at 0 and 100 and the directory at 250, the limits are 100 and 250, and the
    // first entry may hold at most 100 - 0 - 30 = 70 compressed bytes.
    entry.limit = k + 1 < order.size() ? _entries[order[k + 1]].header_offset : directory_offset;
    // Two entries with the same offset leave a range of 0, less than a local header, and are
    // refused here. The order of the tests also keeps the subtraction in the second from wrapping.
    if (entry.limit - entry.header_offset < local_header_size ||
        entry.compressed_size > entry.limit - entry.header_offset - local_header_size)
      throw damaged("its entries overlap", _names[order[k]]);
  }
}

// The local header has its own name and extra lengths, which may differ from the central
// directory's, so the start of the data can be found only by reading it.
std::uint64_t TZipFile::data_offset(const TEntry& entry, const std::string& name) const {
  const auto missing = [&] { return damaged("an entry's data is missing", name); };
  unsigned char header[local_header_size];
  read_at(entry.header_offset, header, sizeof header, name);
  TReader r(header, sizeof header, _path);
  if (r.u32() != local_header_signature) throw missing();
  r.skip(2);  // version
  const std::uint16_t flags = r.u16();
  const std::uint16_t method = r.u16();
  r.skip(4 + 4 + 4 + 4);  // time, date, CRC-32 and sizes: the central directory's count
  const std::uint16_t name_length = r.u16();
  const std::uint16_t extra_length = r.u16();
  // A different method or encryption flag means that this is not the header the central directory
  // describes.
  if (method != entry.method || (flags & flag_encrypted) != (entry.flags & flag_encrypted))
    throw missing();
  const std::uint64_t offset = entry.header_offset + local_header_size + name_length + extra_length;
  // The first check kept room for the bare header only; now that the name and extra field are
  // counted, the data must still end before the next entry.
  if (offset > entry.limit || entry.compressed_size > entry.limit - offset) throw missing();
  return offset;
}

// Streams one entry to `out`, checking size and CRC-32 on the way. An error can come after part of
// the data has been written, so the caller must discard the output when this raises.
void TZipFile::write_data(const TEntry& entry, const std::string& name, int out,
                          const std::string& out_path) {
  const auto wrong = [&](std::string_view why) { return damaged(why, name); };
  std::uint64_t in_offset = data_offset(entry, name);
  std::uint64_t in_left = entry.compressed_size;
  std::uint64_t written = 0;
  uLong crc = ::crc32(0, nullptr, 0);
  // The buffers are members, so extracting many entries does not allocate them again each time.
  _in_buffer.resize(chunk_size);
  _out_buffer.resize(chunk_size);

  const auto emit = [&](const unsigned char* data, std::size_t length) {
    // Tested before writing, so no more than the recorded size reaches the disk however far the
    // data expands. It also keeps `written` at or below `entry.size`, so the subtraction cannot
    // wrap.
    if (length > entry.size - written) throw wrong("an entry is larger than recorded");
    // The CRC covers the uncompressed bytes, so both methods pass their output through here.
    crc = ::crc32_z(crc, data, length);
    if (const int error = write_all(out, data, length))
      throw io_error("Cannot write", out_path, error, name);
    written += length;
  };

  if (entry.method == method_stored) {
    if (entry.compressed_size != entry.size) throw wrong("a stored entry's sizes differ");
    while (in_left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in_left, chunk_size));
      read_at(in_offset, _in_buffer.data(), n, name);
      in_offset += n;
      in_left -= n;
      emit(_in_buffer.data(), n);
    }
  } else if (entry.compressed_size != 0 || entry.size != 0) {
    // (Some writers store an empty file as deflated with no data at all.)
    TInflater inflater;
    if (!inflater.started())
      throw zip_error("Cannot start decompressing the zip archive", "decompressing cannot start",
                      name);
    z_stream& zs = inflater.stream();
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (zs.avail_in == 0) {
        if (in_left == 0) throw wrong("an entry's compressed data ends early");
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(in_left, chunk_size));
        read_at(in_offset, _in_buffer.data(), n, name);
        in_offset += n;
        in_left -= n;
        zs.next_in = _in_buffer.data();
        zs.avail_in = static_cast<uInt>(n);
      }
      zs.next_out = _out_buffer.data();
      zs.avail_out = static_cast<uInt>(chunk_size);
      status = ::inflate(&zs, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END)
        throw wrong("an entry's compressed data is invalid");
      // `avail_out` is the unused part of the buffer, so the difference is what this round
      // produced; it may be 0.
      emit(_out_buffer.data(), chunk_size - zs.avail_out);
    }
    // The deflate stream marks its own end, which must fall exactly on the last recorded
    // compressed byte; anything left over means the directory is wrong.
    if (zs.avail_in != 0 || in_left != 0) throw wrong("an entry's compressed size is wrong");
  }
  // `emit` has ruled out too much data, so a difference here means too little. A deflated entry
  // without data arrives with 0 written and the starting CRC of 0.
  if (written != entry.size) throw wrong("an entry is smaller than recorded");
  if (crc != entry.crc) throw wrong("an entry's CRC-32 does not match");
}

// Returns the path of the written file, or an empty string for a folder entry or one that is
// skipped because of its path. Other obstacles raise.
std::string TZipFile::extract(std::size_t index, const std::string& folder) {
  if (!_file) throw zip_error("No zip archive is open", "no zip archive is open");
  if (index >= _entries.size())
    throw zip_error("The zip archive has no entry " + std::to_string(index),
                    "it has no entry " + std::to_string(index));
  const TEntry& entry = _entries[index];
  const std::string& name = _names[index];
  std::vector<std::string_view> segments;
  if (!relative_segments(name, segments)) {
    trace(TraceKind::problem, "zip", _path, name, "not extracted: its path leaves the folder");
    return {};
  }
  // Folder entries are told by a separator at the end of the name; their flags and method are not
  // looked at.
  const bool is_folder = is_separator(name.back());
  if (!is_folder) {
    // A name such as "a/.." cancels itself out. Leaving here also keeps `segments.size() - 1`
    // below from wrapping.
    if (segments.empty()) {
      trace(TraceKind::problem, "zip", _path, name,
            "not extracted: its path names the folder itself");
      return {};
    }
    // This and the method are checked before anything is created, so an unsupported entry leaves
    // no folders behind.
    if (entry.flags & flag_encrypted)
      throw zip_error("The zip archive \"" + _path + "\" has an encrypted entry, \"" + name + "\"",
                      "encrypted entries are not supported", name);
    if (entry.method != method_stored && entry.method != method_deflated)
      throw zip_error("The zip archive \"" + _path + "\" uses compression method " +
                          std::to_string(entry.method) + ", which is not supported",
                      "compression method " + std::to_string(entry.method) + " is not supported",
                      name);
  }

  // The target folder must exist already. It may itself be reached through a symbolic link, unlike
  // the folders below it.
  TFileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) throw io_error("Cannot open folder", folder, errno, name);
  std::string path = folder;
  const std::size_t folder_count = is_folder ? segments.size() : segments.size() - 1;
  // Goes down from one open folder to the next instead of opening a joined path, so a symbolic
  // link met on the way fails instead of leading elsewhere.
  for (std::size_t i = 0; i < folder_count; ++i) {
    const std::string segment(segments[i]);
    // This text is only for messages and the result; files are opened through `dir` and the single
    // segment.
    path = path.empty() || path.back() == '/' ? path + segment : path + '/' + segment;
    int error = 0;
    dir = open_subfolder(dir.get(), segment, error);
    if (!dir) throw io_error("Cannot create folder", path, error, name);
  }
  if (is_folder) return {};

  const std::string leaf(segments.back());
  path = path.empty() || path.back() == '/' ? path + leaf : path + '/' + leaf;
  // The data goes to a new file beside the target and replaces it only once it has been checked.
  std::string temp_name;
  TFileHandle out;
  // O_EXCL refuses a name that is already there, so the next number is tried, from 0 up to 1000.
  // Another error ends the loop at once.
  for (int attempt = 0; !out; ++attempt) {
    temp_name = ".zip-extract-" + std::to_string(attempt) + ".tmp";
    out.reset(::openat(dir.get(), temp_name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out && (errno != EEXIST || attempt == 1000))
      throw io_error("Cannot create", path, errno, name);
  }
  try {
    write_data(entry, name, out.get(), path);
    // Closed by hand before the rename, because some file systems report a failed write only at
    // this point. The handle is released first so that it is not closed twice.
    if (::close(out.release()) != 0) throw io_error("Cannot write", path, errno, name);
    // A rename replaces a file or a symbolic link of that name, and never follows it.
    if (::renameat(dir.get(), temp_name.c_str(), dir.get(), leaf.c_str()) != 0)
      throw io_error("Cannot create", path, errno, name);
  } catch (...) {
    // Does nothing if the file was closed above. The unfinished file is then removed, and whatever
    // had the target's name is still unchanged.
    out.reset();
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    throw;
  }
  return path;
}

}  // namespace platform
