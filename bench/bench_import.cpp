// The whole import of generated documents of about 1,000 and 10,000 parts as a host runs it,
// side by side in one run with parse_bxf_file alone on the same documents. Every import is a
// fresh simulated host that loads the module from a folder of its own, starts the plug-in,
// executes the import command with the warning confirmed and the open dialog answered by a zip
// archive of the document, and stops the plug-in and unloads the module again; the text dump
// of the project it built is timed too. Times are the thread's CPU time (the execute also by
// the wall clock), the best of several interleaved samples; each sample repeats the smaller
// document so that both sizes are timed over about the same amount of work. The time per part
// at 10,000 parts over that at 1,000 shows whether any step grows faster than the document.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bxf/import.bxf2.parser.h"
#include "platform/com.h"
#include "simhost/dump.h"
#include "simhost/host.h"
#include "simhost/project.h"
#include "simhost/selection.h"

namespace {

namespace fs = std::filesystem;

// The steps of one import, in seconds.
struct Import {
  double start = 0;    // load and plugin_init
  double execute = 0;  // the import command
  double wall = 0;     // the import command by the wall clock
  double stop = 0;     // done and unload
  double dump = 0;     // the text dump of the built project

  Import& operator+=(const Import& o) {
    start += o.start, execute += o.execute, wall += o.wall, stop += o.stop, dump += o.dump;
    return *this;
  }
  double whole() const { return start + execute + stop; }
};

struct Document : bench_support::Document {
  std::string archive;
  std::size_t archive_bytes = 0;
  double parse = 1e9;
  Import best{1e9, 1e9, 1e9, 1e9, 1e9};
  std::size_t entities = 0, selected = 0, dump_bytes = 0;
};

Import import_once(Document& d, const std::string& module) {
  Import t;
  simhost::Host host;
  double mark = bench_support::thread_seconds();
  const auto lap = [&mark] {
    const double now = bench_support::thread_seconds();
    const double elapsed = now - mark;
    mark = now;
    return elapsed;
  };
  host.load(module);
  host.start();
  t.start = lap();

  host.dialogs().answer_message({});
  host.dialogs().answer_open({d.archive});
  const auto wall_start = std::chrono::steady_clock::now();
  const platform::HRESULT result = host.execute();
  t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  t.execute = lap();

  host.stop();
  host.unload();
  t.stop = lap();

  const std::string text = simhost::dump_text(host.project());
  t.dump = lap();

  // Only the warning may have been shown: any other box means the import went wrong.
  if (result != platform::S_OK) throw std::runtime_error("the import of " + d.archive + " failed");
  if (host.dialogs().messages_shown().size() != 1 || !host.message_boxes().empty())
    throw std::runtime_error("the import of " + d.archive + " showed a message");
  d.entities = host.project().entity_count();
  d.selected = host.project().selection().entities().size();
  d.dump_bytes = text.size();
  return t;
}

void keep_best(Import& best, const Import& t) {
  best.start = std::min(best.start, t.start);
  best.execute = std::min(best.execute, t.execute);
  best.wall = std::min(best.wall, t.wall);
  best.stop = std::min(best.stop, t.stop);
  best.dump = std::min(best.dump, t.dump);
}

void bench(int runs) {
  const bench_support::Folder folder("bench_import_");
  std::vector<Document> docs = bench_support::write_documents<Document>(folder);
  for (Document& d : docs) {
    d.archive = fs::path(d.path).replace_extension(".zip").string();
    if (!bench_support::run({"zip", "-q", "-j", d.archive, d.path}))
      throw std::runtime_error("zip failed");
    d.archive_bytes = fs::file_size(d.archive);
  }
  // The module looks for its settings and tables beside itself: in a folder of its own.
  const std::string module = folder / "module/libimport_bxf2.so";
  fs::create_directories(fs::path(module).parent_path());
  fs::copy_file(BXF2_MODULE_PATH, module);

  for (int run = 0; run < runs; ++run) {
    for (Document& d : docs) {
      const int repeat = bench_support::repeat_of(d, docs);
      // As bench_reader reads: the models are freed after the timing.
      std::vector<std::unique_ptr<bxf::CBXF>> models;
      d.parse = std::min(d.parse, bench_support::seconds(repeat, [&] {
                           models.push_back(bxf::parse_bxf_file(d.path));
                           if (!models.back()) throw std::runtime_error(d.path + " did not read");
                         }));
      models.clear();
      Import sum;
      for (int i = 0; i < repeat; ++i) sum += import_once(d, module);
      keep_best(d.best, Import{sum.start / repeat, sum.execute / repeat, sum.wall / repeat,
                               sum.stop / repeat, sum.dump / repeat});
    }
  }

  std::printf("%7s %8s %8s %9s %9s %9s %10s %10s %9s %9s %8s %9s %15s\n", "parts", "file MiB",
              "zip MiB", "entities", "selected", "parse ms", "start ms", "execute ms", "wall ms",
              "stop ms", "dump ms", "dump MiB", "execute us/part");
  for (const Document& d : docs) {
    std::printf("%7d %8.2f %8.2f %9zu %9zu %9.2f %10.2f %10.2f %9.2f %9.2f %8.2f %9.2f %15.2f\n",
                d.parts, bench_support::mib(d.summary.bytes), bench_support::mib(d.archive_bytes),
                d.entities, d.selected, d.parse * 1e3, d.best.start * 1e3, d.best.execute * 1e3,
                d.best.wall * 1e3, d.best.stop * 1e3, d.best.dump * 1e3,
                bench_support::mib(d.dump_bytes), d.best.execute / d.parts * 1e6);
  }
  const Document& small = docs[0];
  const Document& large = docs[1];
  const auto growth = [&](double at_small, double at_large) {
    return (at_large / large.parts) / (at_small / small.parts);
  };
  std::printf("import (execute) per part at %d / at %d parts: %.2f (bound 1.3)\n", large.parts,
              small.parts, growth(small.best.execute, large.best.execute));
  std::printf("per part, load to unload: %.2f; parse alone: %.2f; dump: %.2f\n",
              growth(small.best.whole(), large.best.whole()), growth(small.parse, large.parse),
              growth(small.best.dump, large.best.dump));
  std::printf("parse / execute: %.2f at %d parts, %.2f at %d parts\n",
              small.parse / small.best.execute, small.parts, large.parse / large.best.execute,
              large.parts);
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench_support::run({"sh", "-c", "command -v zip >/dev/null"})) {
    std::printf("bench_import: skipped, `zip` is needed\n");
    return 0;
  }
  try {
    bench(bench_support::samples(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_import: %s\n", e.what());
    return 1;
  }
  return 0;
}
