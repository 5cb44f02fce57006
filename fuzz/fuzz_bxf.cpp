// Loads the bytes as a BXF2 file, reads the model and resolves every link. The reader's own
// errors (EParse, EConvertError) are answers, not findings; anything else is.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bxf/import.bxf2.parser.h"
#include "bxf/import.bxf2.parser.tools.h"
#include "platform/sysutils.h"
#include "workload/bxf2_links.h"

namespace {

// The reader takes a file name: an in-memory file keeps each run off the disk.
const std::string& input_path() {
  static const std::string path = [] {
    int fd = memfd_create("fuzz_bxf", 0);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void write_input(const std::uint8_t* data, std::size_t size) {
  int fd = std::stoi(input_path().substr(input_path().rfind('/') + 1));
  if (ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_input(data, size);
  try {
    std::unique_ptr<bxf::CBXF> model = bxf::parse_bxf_file(input_path());
    if (model) bxf2_links::resolve_every_link(*model, true);
  } catch (const bxf::EParse&) {
  } catch (const platform::EConvertError&) {
  }
  return 0;
}
