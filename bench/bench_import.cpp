// The import of generated documents of about 1,000 and 10,000 parts through the simulated
// host, side by side in one run with parse_bxf_file alone on the same files: the read, the
// build (import_model into a fresh project), the read and build together, and the dump of the
// built project. Times are the best of several interleaved runs; the time per part at 10,000
// parts over that at 1,000 shows whether any step grows faster than the document.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bxf/import.bxf2.parser.h"
#include "bxf2_generator.h"
#include "plugin/import.bxf2.import.h"
#include "simhost/dump.h"
#include "simhost/host.h"
#include "simhost/project.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds(const std::function<void()>& f) {
  auto start = clock_type::now();
  f();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct Document {
  int parts = 0;
  std::string path;
  bxf2_generator::Summary summary;
  double parse = 1e9, build = 1e9, both = 1e9, dump = 1e9;
  std::size_t entities = 0, top_level = 0, dump_bytes = 0;
};

// One read and build into a fresh project; the build and the dump are timed on their own.
void import_once(Document& d) {
  simhost::Host host;
  double build = 0;
  const double both = seconds([&] {
    std::unique_ptr<bxf::CBXF> model = bxf::parse_bxf_file(d.path);
    if (!model) std::abort();
    build = seconds([&] {
      const auto result = plugin::import_model(*model, host.application(), d.path);
      d.top_level = static_cast<std::size_t>(result->get_count());
    });
  });
  d.both = std::min(d.both, both);
  d.build = std::min(d.build, build);
  d.entities = host.project().entity_count();
  std::string text;
  d.dump = std::min(d.dump, seconds([&] { text = simhost::dump_text(host.project()); }));
  d.dump_bytes = text.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bench_import_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);

  std::vector<Document> docs(2);
  docs[0].parts = 1'000;
  docs[1].parts = 10'000;
  for (Document& d : docs) {
    bxf2_generator::Options options;
    options.seed = 2024;
    options.parts_per_cabinet = 10;
    options.cabinets = d.parts / options.parts_per_cabinet;
    d.path = (dir / ("00000000_parts_" + std::to_string(d.parts) + ".bxf2")).string();
    d.summary = bxf2_generator::write_file(options, d.path);
  }

  for (int run = 0; run < runs; ++run) {
    for (Document& d : docs) {
      d.parse = std::min(d.parse, seconds([&] {
                           if (!bxf::parse_bxf_file(d.path)) std::abort();
                         }));
      import_once(d);
    }
  }
  std::filesystem::remove_all(dir);

  std::printf("%7s %8s %9s %9s %12s %9s %9s %9s %13s\n", "parts", "file MiB", "entities",
              "parse ms", "parse+build", "build ms", "dump ms", "dump MiB", "import us/part");
  for (const Document& d : docs) {
    std::printf("%7d %8.2f %9zu %9.2f %12.2f %9.2f %9.2f %9.2f %13.3f\n", d.parts,
                static_cast<double>(d.summary.bytes) / (1024.0 * 1024.0), d.entities, d.parse * 1e3,
                d.both * 1e3, d.build * 1e3, d.dump * 1e3,
                static_cast<double>(d.dump_bytes) / (1024.0 * 1024.0), d.both / d.parts * 1e6);
  }
  const auto per_part = [](const Document& d, double t) { return t / d.parts; };
  std::printf("import (parse+build) per part at %d / at %d parts: %.2f (bound 1.3)\n",
              docs[1].parts, docs[0].parts,
              per_part(docs[1], docs[1].both) / per_part(docs[0], docs[0].both));
  std::printf("build alone per part: %.2f; parse alone per part: %.2f; dump per part: %.2f\n",
              per_part(docs[1], docs[1].build) / per_part(docs[0], docs[0].build),
              per_part(docs[1], docs[1].parse) / per_part(docs[0], docs[0].parse),
              per_part(docs[1], docs[1].dump) / per_part(docs[0], docs[0].dump));
  std::printf("build / parse: %.2f at %d parts, %.2f at %d parts\n", docs[0].build / docs[0].parse,
              docs[0].parts, docs[1].build / docs[1].parse, docs[1].parts);
  return 0;
}
