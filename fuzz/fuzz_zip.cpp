// Opens the input as a zip archive, lists it and extracts every entry into a fresh folder.
// Nothing may land outside that folder and no symbolic link may appear in it; the folder is
// removed after each input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/zipfile.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_zip: %s\n", what.c_str());
  std::abort();
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) fail("cannot list " + folder);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

// The sandbox: root/archive.zip and root/a/b/out, so that a path climbing out of `out` by one
// or two levels shows up beside it.
struct Sandbox {
  std::string root;
  std::string archive;
  std::string out;
};

Sandbox make_sandbox() {
  static const std::string base =
      platform::folder_exists("/dev/shm") ? "/dev/shm/" : platform::temp_folder();
  std::string pattern = base + "fuzz_zip_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
  Sandbox box{pattern, pattern + "/archive.zip", pattern + "/a/b/out"};
  platform::create_folders(box.out);
  return box;
}

void check_sandbox(const Sandbox& box) {
  if (names_in(box.root) != std::set<std::string>{"archive.zip", "a"}) fail("written beside a/");
  if (names_in(box.root + "/a") != std::set<std::string>{"b"}) fail("written beside a/b/");
  if (names_in(box.root + "/a/b") != std::set<std::string>{"out"}) fail("written beside out/");
  for (const auto& entry : fs::recursive_directory_iterator(box.out)) {
    if (entry.is_symlink()) fail("a symbolic link was created: " + entry.path().string());
  }
}

void check_written(const Sandbox& box, const std::string& path) {
  if (path.empty()) return;
  if (path.compare(0, box.out.size() + 1, box.out + "/") != 0) fail("written outside: " + path);
  const std::string rest = "/" + path.substr(box.out.size() + 1) + "/";
  if (rest.find("/../") != std::string::npos || rest.find("/./") != std::string::npos ||
      rest.find("//") != std::string::npos)
    fail("an unresolved path: " + path);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) fail("no file at " + path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Sandbox box = make_sandbox();
  {
    const int fd = ::open(box.archive.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) fail("cannot write");
    ::close(fd);
  }
  try {
    platform::TZipFile zip;
    zip.open(box.archive);
    for (std::size_t i = 0; i < zip.file_count(); ++i) {
      try {
        check_written(box, zip.extract(i, box.out));
      } catch (const platform::Exception&) {
        // A damaged entry or one that cannot be written: the next one is still tried.
      }
    }
  } catch (const platform::Exception&) {
  }
  check_sandbox(box);
  try {
    platform::delete_folder(box.root);
  } catch (const platform::Exception& e) {
    fail(std::string("cannot clean up: ") + e.what());
  }
  return 0;
}
