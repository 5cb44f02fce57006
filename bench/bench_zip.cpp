// Extraction of a large archive of deflated XML by the zip reader, side by side with
// `unzip -q -o` of the same archive in the same run. Prints the times and their ratio; it never
// fails on a time.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "platform/files.h"
#include "platform/zipfile.h"

namespace {

// Builds a tree of XML documents, zips it once, then extracts the archive in three rounds with
// both TZipFile and a child unzip process. bench must zip the source tree before deleting it, and
// must leave the last round's output in place, because the two extracted trees are compared byte
// by byte before the medians are printed. main gives bench a work folder with a unique name and
// turns a difference or a platform::Exception into exit status 1.
constexpr int folder_count = 8;
constexpr int files_per_folder = 100;
constexpr std::size_t file_size = 256 * 1024;  // 800 files of 256 KiB: 200 MiB of XML
constexpr int rounds = 3;

// Furniture-like XML with varying numbers, so that it deflates about as real documents do.
std::string xml_document(std::uint32_t seed) {
  // Seed 0 still starts from a nonzero state, 1, and neighbouring seeds start far apart.
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after a few steps, so the lowest eight are dropped
    // before callers take a remainder.
    return state >> 8;
  };
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<BXF2 version=\"2.0\">\n";
  // A line stays well under 200 bytes, so the last one and the closing tag still fit: a document
  // ends slightly below file_size.
  for (int id = 0; text.size() < file_size - 200; ++id) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "  <Part id=\"%d\" name=\"Part %u\" width=\"%u.%u\" height=\"%u.%u\" "
                  "depth=\"%u.%u\" material=\"M%u\" grain=\"%u\"/>\n",
                  id, next() % 5000, next() % 3000, next() % 10, next() % 3000, next() % 10,
                  next() % 800, next() % 10, next() % 64, next() % 4);
    text += line;
  }
  text += "</BXF2>\n";
  return text;
}

using bench_support::run;

// Wall time, because the thread's CPU clock would not count the work of the unzip process.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double extract_with_reader(const std::string& archive, const std::string& out) {
  platform::create_folders(out);
  // The clock starts after the folder exists and covers opening and closing the archive, which
  // unzip has to do as well.
  const auto start = std::chrono::steady_clock::now();
  platform::TZipFile zip;
  zip.open(archive);
  for (std::size_t i = 0; i < zip.file_count(); ++i) zip.extract(i, out);
  zip.close();
  return seconds_since(start);
}

double extract_with_unzip(const std::string& archive, const std::string& out) {
  platform::create_folders(out);
  const auto start = std::chrono::steady_clock::now();
  // With -o unzip never stops to ask about overwriting. The measured time includes starting the
  // process.
  if (!run({"unzip", "-q", "-o", archive, "-d", out})) throw platform::EInOutError("unzip failed");
  return seconds_since(start);
}

std::string read_all(const std::string& path) {
  // A file that cannot be opened reads as empty, so a document missing on one side shows up as a
  // difference.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Needs at least one value. With three rounds this is index 1, the middle one; an even count
  // would give the upper of the two middle values.
  return v[v.size() / 2];
}

int bench(const std::string& work) {
  const std::string source = platform::join_path(work, "src");
  std::uint64_t total = 0;
  for (int f = 0; f < folder_count; ++f) {
    const std::string folder = platform::join_path(source, "folder" + std::to_string(f));
    platform::create_folders(folder);
    for (int i = 0; i < files_per_folder; ++i) {
      // The seeds run from 0 to 799 without a repeat, so no two documents start from the same
      // state.
      const std::string text = xml_document(static_cast<std::uint32_t>(f * files_per_folder + i));
      std::ofstream(platform::join_path(folder, "doc" + std::to_string(i) + ".bxf2"),
                    std::ios::binary)
          << text;
      total += text.size();
    }
  }
  const std::string archive = platform::join_path(work, "large.zip");
  // Run inside the work folder so that the entry names are relative and begin with src/.
  if (!run({"zip", "-q", "-r", "-6", archive, "src"}, work))
    throw platform::EInOutError("zip failed");
  platform::delete_folder(source);

  platform::TZipFile listing;
  listing.open(archive);
  std::printf("archive: %zu entries, %.1f MiB of XML deflated to %.1f MiB\n", listing.file_count(),
              total / 1048576.0,
              static_cast<double>(std::filesystem::file_size(archive)) / 1048576.0);

  std::vector<double> reader_times;
  std::vector<double> unzip_times;
  const std::string out_reader = platform::join_path(work, "out_reader");
  const std::string out_unzip = platform::join_path(work, "out_unzip");
  for (int round = 0; round < rounds; ++round) {
    // Alternating the order evens out what the page cache and write-back do to each.
    for (int k = 0; k < 2; ++k) {
      // Rounds 0 and 2 run the reader first, round 1 runs unzip first.
      if ((round + k) % 2 == 0) {
        // The old output is removed outside the timed call, so both tools create new files in
        // every round.
        if (platform::folder_exists(out_reader)) platform::delete_folder(out_reader);
        reader_times.push_back(extract_with_reader(archive, out_reader));
      } else {
        if (platform::folder_exists(out_unzip)) platform::delete_folder(out_unzip);
        unzip_times.push_back(extract_with_unzip(archive, out_unzip));
      }
    }
    std::printf("round %d: zip reader %.3f s, unzip %.3f s\n", round + 1, reader_times.back(),
                unzip_times.back());
  }

  // Both must have written the same files.
  std::size_t compared = 0;
  for (std::size_t i = 0; i < listing.file_count(); ++i) {
    const std::string& name = listing.file_names()[i];
    // zip -r also stores folders as entries, with names ending in a slash; they have no content to
    // compare.
    if (name.back() == '/') continue;
    if (read_all(platform::join_path(out_reader, name)) !=
        read_all(platform::join_path(out_unzip, name))) {
      std::printf("bench_zip: %s differs from unzip's\n", name.c_str());
      return 1;
    }
    ++compared;
  }
  const double reader = median(reader_times);
  const double unzip = median(unzip_times);
  std::printf("%zu files identical; median of %d: zip reader %.3f s (%.0f MiB/s), unzip %.3f s\n",
              compared, rounds, reader, total / 1048576.0 / reader, unzip);
  std::printf("ratio zip reader / unzip: %.2f (target: at most 1.20)\n", reader / unzip);
  return 0;
}

}  // namespace

int main() {
  if (!run({"sh", "-c", "command -v zip >/dev/null && command -v unzip >/dev/null"})) {
    std::printf("bench_zip: skipped, `zip` and `unzip` are needed\n");
    return 0;
  }
  const std::string work = platform::temp_folder() + "bench_zip_" + platform::new_guid_hex();
  platform::create_folders(work);
  // Stays 1 when bench throws, so only a completed comparison can return 0.
  int status = 1;
  try {
    status = bench(work);
  } catch (const platform::Exception& e) {
    std::printf("bench_zip: %s\n", e.what());
  }
  platform::delete_folder(work);
  return status;
}
