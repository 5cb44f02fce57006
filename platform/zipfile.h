// Reading zip archives: the run-time library's zip file, over zlib. Stored and deflated entries,
// zip64, data descriptors; names in UTF-8 or code page 437. Every extracted entry's size and
// CRC-32 are checked, and no entry is ever written outside the folder it is extracted to. What
// raises, and each entry skipped, is written to the debug-output channel first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/sysutils.h"

namespace platform {

// An archive that is damaged, inconsistent or uses what this reader does not support
// (encryption, a compression method other than stored or deflated, spanning).
class EZipException : public Exception {
 public:
  using Exception::Exception;
};

class TZipFile {
 public:
  TZipFile();
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  // Opens the archive for reading and reads its central directory. Raises EInOutError when
  // the file cannot be read, EZipException when it is no sound zip archive.
  void open(const std::string& path);

  // Closes the archive; nothing happens when none is open.
  void close();

  // The entry names in the archive's order, as UTF-8 and as stored (either separator).
  const std::vector<std::string>& file_names() const { return _names; }
  std::size_t file_count() const { return _names.size(); }

  // Extracts one entry below `folder`, creating its sub-folders, and returns the path of the
  // file written, which replaces any file of that path. Returns an empty string for a folder
  // entry (its folders are created) and for an entry whose path would lie outside `folder`
  // (absolute, with a drive, a colon or a NUL byte, or climbing out with ".."), which is skipped.
  // Raises EZipException when the entry cannot be read soundly (nothing of it is left then) and
  // EInOutError when writing fails. No symbolic link is created or followed below `folder`.
  std::string extract(std::size_t index, const std::string& folder);

 private:
  struct TEntry {
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t compressed_size;
    std::uint64_t size;
    std::uint64_t header_offset;
    std::uint64_t limit;  // where the next entry or the central directory begins
  };

  void read_central_directory();
  // `entry`, when given, is the name of the entry whose bytes are read.
  void read_at(std::uint64_t offset, void* buffer, std::size_t length,
               std::string_view entry = {}) const;
  std::uint64_t data_offset(const TEntry& entry, const std::string& name) const;
  void write_data(const TEntry& entry, const std::string& name, int out,
                  const std::string& out_path);

  // Each writes the cause to the debug-output channel with the archive's path and the entry's
  // name (when an entry is concerned), and gives the exception to raise.
  EZipException zip_error(std::string message, std::string_view cause,
                          std::string_view entry = {}) const;
  EZipException damaged(std::string_view why, std::string_view entry = {}) const;
  EInOutError io_error(std::string_view action, const std::string& path, int error,
                       std::string_view entry = {}) const;

  TFileHandle _file;
  std::string _path;
  std::uint64_t _file_size = 0;
  std::vector<TEntry> _entries;
  std::vector<std::string> _names;
  std::vector<unsigned char> _in_buffer;
  std::vector<unsigned char> _out_buffer;
};

}  // namespace platform
