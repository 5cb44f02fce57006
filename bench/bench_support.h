// What the benchmarks share: the thread's CPU clock, the run's scratch folder, the generated
// documents of about 1,000 and 10,000 parts, and child processes run to their end.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bxf2_generator.h"

extern char** environ;

namespace bench_support {

// The calling thread's CPU time: a shared machine's other load stays out of it.
inline double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The thread's CPU time of one call, averaged over `repeat` calls.
inline double seconds(int repeat, const std::function<void()>& f) {
  const double start = thread_seconds();
  for (int i = 0; i < repeat; ++i) f();
  return (thread_seconds() - start) / repeat;
}

// The number of samples: the first argument, else `fallback`.
inline int samples(int argc, char** argv, int fallback = 5) {
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// A fresh folder under the temporary folder for one run, removed with all it holds at the end.
class Folder {
 public:
  explicit Folder(const std::string& prefix)
      : _path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
    std::filesystem::remove_all(_path);
    std::filesystem::create_directories(_path);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::string operator/(const std::string& name) const { return (_path / name).string(); }

 private:
  std::filesystem::path _path;
};

struct Document {
  int parts = 0;
  std::string path;
  bxf2_generator::Summary summary;
};

// The documents of about 1,000 and 10,000 parts (ten a cabinet), written into `folder` as
// "parts_<count>.bxf2". `D` is a Document with the figures of one benchmark.
template <class D = Document>
std::vector<D> write_documents(const Folder& folder) {
  std::vector<D> docs(2);
  docs[0].parts = 1'000;
  docs[1].parts = 10'000;
  for (D& d : docs) {
    bxf2_generator::Options options;
    options.seed = 2024;
    options.parts_per_cabinet = 10;
    options.cabinets = d.parts / options.parts_per_cabinet;
    d.path = folder / ("parts_" + std::to_string(d.parts) + ".bxf2");
    d.summary = bxf2_generator::write_file(options, d.path);
  }
  return docs;
}

// How often a sample repeats `d` so that every document is timed over about the work of the
// largest one.
template <class D>
int repeat_of(const D& d, const std::vector<D>& docs) {
  return std::max(1, docs.back().parts / d.parts);
}

// Runs a program found on the PATH, in `folder` when given; true when it exits with status 0.
inline bool run(std::vector<std::string> args, const std::string& folder = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace bench_support
