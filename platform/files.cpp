// Path, file and folder services over POSIX calls.
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include "platform/ascii.h"
#include "platform/file_handle.h"

namespace platform {

namespace {

constexpr char separator = '/';

// The length of the UTF-8 character starting at pos: its lead byte and its continuation bytes.
std::size_t character_length(std::string_view s, std::size_t pos) {
  // Starts one past pos, so the result is at least 1 even for a stray continuation byte and a
  // matcher that steps by it always advances. For the bytes C3 A9 at pos 0 it gives 2. pos must
  // lie inside s.
  std::size_t end = pos + 1;
  while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
  return end - pos;
}

// Index where the last path component begins: 5 for "/a.b/c.txt", 0 without a separator, and the
// path's length when it ends in one, which makes the name empty. The extension functions search
// for the dot from here, so a dot in a folder name is not taken for an extension.
std::size_t name_start(std::string_view path) {
  const std::size_t slash = path.rfind(separator);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Identifies a folder independently of its path. Inode numbers are unique only within one device,
// so both fields are compared.
struct FileId {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FileId&, const FileId&) = default;
};

FileId id_of(int fd, std::string_view path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) raise_in_out_error("Cannot delete folder", path, errno);
  return {st.st_dev, st.st_ino};
}

// Removes every entry of the open folder that is not a folder (symbolic links included, as
// links) and returns the names of its sub-folders.
std::vector<std::string> remove_files_in(int fd, std::string_view path) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets a
  // duplicate; fd stays open for fstatat and unlinkat here and for the caller afterwards.
  const int listing_fd = ::dup(fd);
  if (listing_fd < 0) raise_in_out_error("Cannot delete folder", path, errno);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing_fd), ::closedir);
  if (!dir) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(listing_fd);
    raise_in_out_error("Cannot delete folder", path, error);
  }
  std::vector<std::string> folders;
  // Names are collected before anything is unlinked, because removing entries during a readdir
  // scan leaves it unspecified what the rest of the scan returns.
  std::vector<std::string> files;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero beforehand.
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_folder = entry->d_type == DT_DIR;
    // Some file systems do not report the type in the entry. The fallback must not follow links,
    // or a link to a folder would be listed as a sub-folder instead of being unlinked.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        raise_in_out_error("Cannot delete folder", path, errno);
      is_folder = S_ISDIR(st.st_mode);
    }
    (is_folder ? folders : files).emplace_back(name);
  }
  if (errno != 0) raise_in_out_error("Cannot delete folder", path, errno);
  for (const std::string& name : files) {
    // An entry that has vanished since the listing counts as removed.
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT)
      raise_in_out_error("Cannot delete file", join_path(path, name), errno);
  }
  return folders;
}

}  // namespace

std::string temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR falls through to the default.
  if (tmpdir != nullptr && tmpdir[0] == separator) return with_trailing_separator(tmpdir);
  return "/tmp/";
}

std::string new_guid_hex() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is filled.
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      raise_in_out_error("Cannot read", "getrandom", errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  // Keeps the low four bits and sets the high ones to 4: AB becomes 4B, so the 13th digit of the
  // text is 4.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4: random
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (const unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 0x0F];
  }
  return text;
}

std::string join_path(std::string_view folder, std::string_view name) {
  // Adding a separator here would turn a relative name into an absolute path.
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  if (path.back() != separator) path += separator;
  path += name;
  return path;
}

std::string with_trailing_separator(std::string_view path) {
  std::string result(path);
  if (result.empty() || result.back() != separator) result += separator;
  return result;
}

std::string file_name(std::string_view path) { return std::string(path.substr(name_start(path))); }

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind(separator);
  if (slash == std::string_view::npos) return {};
  // Cutting at index 0 would leave an empty string, which stands for "no separator", so the root
  // is returned explicitly.
  if (slash == 0) return std::string(1, separator);
  return std::string(path.substr(0, slash));
}

std::string extension(std::string_view path) {
  const std::string_view name = path.substr(name_start(path));
  const std::size_t dot = name.rfind('.');
  // A name that starts with its only dot, such as ".profile", is all extension, and base_name
  // gives an empty string for it.
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string base_name(std::string_view path) {
  const std::string_view name = path.substr(name_start(path));
  // Without a dot rfind gives npos, and substr then keeps the whole name.
  return std::string(name.substr(0, name.rfind('.')));
}

std::string change_extension(std::string_view path, std::string_view ext) {
  const std::size_t start = name_start(path);
  const std::size_t dot = path.substr(start).rfind('.');
  // dot counts from start, so the two are added: "/a.b/c.txt" has start 5 and dot 1, which keeps
  // the six characters "/a.b/c".
  std::string result(dot == std::string_view::npos ? path : path.substr(0, start + dot));
  result += ext;
  return result;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // A failing stat, for instance for lack of permission, also answers false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void create_folders(const std::string& path) {
  if (path.empty()) {
    trace(TraceKind::error, "files", {}, {}, "Cannot create folder: it has no name");
    throw EInOutError("Cannot create a folder without a name");
  }
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find(separator, end + 1);
    const std::string prefix = path.substr(0, end);
    if (prefix.empty() || prefix.back() == separator) continue;  // "//" inside the path
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    const int error = errno;
    if (error == EEXIST && folder_exists(prefix)) continue;
    raise_in_out_error("Cannot create folder", prefix, error == EEXIST ? ENOTDIR : error);
  }
}

void create_private_folder(const std::string& path) {
  const std::string parent = folder_of(path);
  if (!parent.empty() && !folder_exists(parent)) create_folders(parent);
  // Created owner-only, so it is never open to others, not even for a moment; one that exists
  // already may be somebody else's.
  if (::mkdir(path.c_str(), 0700) != 0) raise_in_out_error("Cannot create folder", path, errno);
  // A umask can take the owner's own rights too; they are given back.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700) ::chmod(path.c_str(), 0700);
}

bool matches_pattern(std::string_view name, std::string_view pattern) {
  // Greedy matching that returns to the last "*" on a mismatch: linear in practice, and never
  // worse than name length times pattern length.
  std::size_t n = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Records the star and lets it match nothing at first. Only the latest star needs
      // remembering, since an earlier one gains nothing from taking more text.
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += character_length(name, n);
      ++p;
    } else if (p < pattern.size() && ascii_upper(pattern[p]) == ascii_upper(name[n])) {
      ++n;
      ++p;
    } else if (star != std::string_view::npos) {
      // Lets the star take one more byte and retries the pattern after it. For "aab" against
      // "*ab", the "b" fails on the second "a", so resume becomes 1 and "ab" then matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so whatever remains of the pattern may consist of stars only.
  return p == pattern.size();
}

std::vector<std::string> list_files(const std::string& folder, std::string_view pattern) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) raise_in_out_error("Cannot list folder", folder, errno);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !matches_pattern(name, pattern)) continue;
    if (file_exists(join_path(folder, name))) names.emplace_back(name);
    // file_exists can leave errno set, as for a dangling link, and the end of the listing would
    // then look like a read error.
    errno = 0;
  }
  if (errno != 0) raise_in_out_error("Cannot list folder", folder, errno);
  // Byte order, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(join_path(folder, name));
  return paths;
}

void copy_file(const std::string& from, const std::string& to) {
  // O_NONBLOCK so that a FIFO in the place of the file cannot block the open.
  TFileHandle in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in) raise_in_out_error("Cannot open", from, errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) raise_in_out_error("Cannot read", from, errno);
  if (!S_ISREG(st.st_mode)) raise_in_out_error("Cannot copy", from, EINVAL);
  TFileHandle out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out) raise_in_out_error("Cannot create", to, errno);

  const auto fail = [&](std::string_view action, const std::string& path, int error) {
    out.reset();
    ::unlink(to.c_str());
    raise_in_out_error(action, path, error);
  };
  constexpr std::size_t chunk = 1 << 20;
  const std::unique_ptr<char[]> buffer(new char[chunk]);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.get(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("Cannot read", from, errno);
    if (n == 0) break;
    if (const int error = write_all(out.get(), buffer.get(), static_cast<std::size_t>(n)))
      fail("Cannot write", to, error);
  }
  if (::close(out.release()) != 0) fail("Cannot write", to, errno);
}

void move_file(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the no-replace rename: a hard link refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return;
      error = errno;
      ::unlink(to.c_str());
      raise_in_out_error("Cannot move", from, error);
    }
    error = errno;
  }
  if (error == EXDEV) {
    copy_file(from, to);
    if (::unlink(from.c_str()) == 0) return;
    error = errno;
    ::unlink(to.c_str());
  }
  if (trace_listening())
    trace(TraceKind::error, "files", from, {},
          in_out_cause("Cannot move to \"" + to + "\"", error));
  throw in_out_error("Cannot move", from + "\" to \"" + to, error);
}

void delete_folder(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) raise_in_out_error("Cannot delete folder", path, errno);
  if (!S_ISDIR(st.st_mode)) raise_in_out_error("Cannot delete folder", path, ENOTDIR);
  TFileHandle fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) raise_in_out_error("Cannot delete folder", path, errno);

  // Depth-first with one open descriptor at a time, so any depth works: each level keeps its
  // name, identity and the sub-folders still to visit; the way back up goes through ".." and is
  // checked against the identity recorded on the way down.
  struct Level {
    std::string name;
    FileId id;
    std::vector<std::string> folders;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  levels.push_back({{}, id_of(fd.get(), path), remove_files_in(fd.get(), path)});
  if (levels.back().id != FileId{st.st_dev, st.st_ino})
    raise_in_out_error("Cannot delete folder", path, ESTALE);
  // Used for error messages and kept in step with fd; the folders below the top are opened and
  // removed relative to descriptors.
  std::string current = path;
  while (true) {
    // Fetched anew on each pass, because push_back below may move the levels and pop_back destroys
    // this one.
    Level& level = levels.back();
    if (level.next < level.folders.size()) {
      const std::string name = level.folders[level.next];
      TFileHandle child(
          ::openat(fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      const std::string child_path = join_path(current, name);
      if (!child) raise_in_out_error("Cannot delete folder", child_path, errno);
      const FileId id = id_of(child.get(), child_path);
      // The files go before the level is pushed, so a level on the stack has only sub-folders left
      // to remove.
      std::vector<std::string> folders = remove_files_in(child.get(), child_path);
      levels.push_back({name, id, std::move(folders)});
      fd = std::move(child);
      current = child_path;
      continue;
    }
    // The top folder has no recorded parent to check against; it is removed by its path after the
    // loop.
    if (levels.size() == 1) break;
    TFileHandle parent(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent) raise_in_out_error("Cannot delete folder", current, errno);
    if (id_of(parent.get(), current) != levels[levels.size() - 2].id)
      raise_in_out_error("Cannot delete folder", current, ESTALE);  // moved while deleting
    if (::unlinkat(parent.get(), level.name.c_str(), AT_REMOVEDIR) != 0)
      raise_in_out_error("Cannot delete folder", current, errno);
    levels.pop_back();
    // After the pop the back is the parent, whose index moves on only once the child is really
    // gone.
    ++levels.back().next;
    fd = std::move(parent);
    current = folder_of(current);
  }
  fd.reset();
  if (::rmdir(path.c_str()) != 0) raise_in_out_error("Cannot delete folder", path, errno);
}

}  // namespace platform
