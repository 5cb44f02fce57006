// The BXF2 reader against a bare expat pass over the same file, for documents of about 1,000
// and 10,000 parts, measured side by side in one run: expat alone, the DOM load,
// parse_bxf_file, the resolution of every link of the model, and the peak memory of the read.
// Times are the thread's CPU time (a shared machine's other load stays out of it), the best of
// several interleaved samples; each sample repeats the smaller document so that both sizes
// are timed over about the same amount of work.
#define XML_DTD
#include <expat.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bxf/import.bxf2.parser.h"
#include "platform/xmldom.h"
#include "workload/bxf2_links.h"

namespace {

using bench_support::seconds;

// What any consumer of expat pays at least: the file read in chunks into expat's buffer,
// with empty element and character handlers.
void bare_expat(const std::string& path) {
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetElementHandler(
      parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) std::abort();
  constexpr int chunk = 256 * 1024;
  for (;;) {
    void* buffer = XML_GetBuffer(parser, chunk);
    std::size_t n = std::fread(buffer, 1, chunk, file);
    bool last = n < static_cast<std::size_t>(chunk);
    if (XML_ParseBuffer(parser, static_cast<int>(n), last) != XML_STATUS_OK) std::abort();
    if (last) break;
  }
  std::fclose(file);
  XML_ParserFree(parser);
}

long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The growth of the resident set at its peak while one file is read, in a child process so
// that nothing else the benchmark does is counted.
double peak_read_mib(const std::string& path) {
  malloc_trim(0);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the high-water mark
    long before = status_kib("VmRSS:");
    long peak = 0;
    {
      std::unique_ptr<bxf::CBXF> model = bxf::parse_bxf_file(path);
      peak = status_kib("VmHWM:");
    }
    double mib = static_cast<double>(peak - before) / 1024.0;
    if (write(pipe_fds[1], &mib, sizeof mib) != sizeof mib) _exit(1);
    _exit(0);
  }
  double mib = -1;
  if (read(pipe_fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  waitpid(child, nullptr, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  return mib;
}

struct Document : bench_support::Document {
  double expat = 1e9, dom = 1e9, parse = 1e9, resolve = 1e9;
  std::size_t links = 0, resolved = 0;
  double peak_mib = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench_support::samples(argc, argv);
  const bench_support::Folder folder("bench_reader_");
  std::vector<Document> docs = bench_support::write_documents<Document>(folder);
  for (Document& d : docs) d.peak_mib = peak_read_mib(d.path);

  for (int run = 0; run < runs; ++run) {
    for (Document& d : docs) {
      const int repeat = bench_support::repeat_of(d, docs);
      d.expat = std::min(d.expat, seconds(repeat, [&] { bare_expat(d.path); }));
      d.dom = std::min(d.dom, seconds(repeat, [&] {
                         if (!platform::XmlDocument::load(d.path)) std::abort();
                       }));
      std::vector<std::unique_ptr<bxf::CBXF>> models;
      d.parse = std::min(d.parse, seconds(repeat, [&] {
                           models.push_back(bxf::parse_bxf_file(d.path));
                           if (!models.back()) std::abort();
                         }));
      // Every model is new: the lookups' indexes are built as part of the resolution.
      std::size_t next = 0;
      bxf2_links::Tally tally;
      d.resolve = std::min(d.resolve, seconds(repeat, [&] {
                             tally = bxf2_links::resolve_every_link(*models[next++]);
                           }));
      d.links = tally.links;
      d.resolved = tally.resolved;
    }
  }

  std::printf("%7s %8s %7s %9s %9s %9s %7s %10s %8s %9s %9s\n", "parts", "file MiB", "links",
              "expat ms", "DOM ms", "parse ms", "parse/x", "resolve ms", "ns/link", "peak MiB",
              "peak/file");
  for (const Document& d : docs) {
    const double file_mib = bench_support::mib(d.summary.bytes);
    std::printf("%7d %8.2f %7zu %9.2f %9.2f %9.2f %7.2f %10.3f %8.1f %9.1f %9.2f\n", d.parts,
                file_mib, d.links, d.expat * 1e3, d.dom * 1e3, d.parse * 1e3, d.parse / d.expat,
                d.resolve * 1e3, d.resolve / static_cast<double>(d.links) * 1e9, d.peak_mib,
                d.peak_mib / file_mib);
    if (d.resolved != d.links)
      std::printf("  (%zu of the %zu links found no target)\n", d.links - d.resolved, d.links);
  }
  const double per_link_small = docs[0].resolve / static_cast<double>(docs[0].links);
  const double per_link_large = docs[1].resolve / static_cast<double>(docs[1].links);
  std::printf("parse_bxf_file / bare expat: %.2f at %d parts, %.2f at %d parts (bound 2.0)\n",
              docs[0].parse / docs[0].expat, docs[0].parts, docs[1].parse / docs[1].expat,
              docs[1].parts);
  std::printf("time per link at %d parts / at %d parts: %.2f (bound 1.5)\n", docs[1].parts,
              docs[0].parts, per_link_large / per_link_small);
  return 0;
}
