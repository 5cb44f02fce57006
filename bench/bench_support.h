// What the benchmarks share: the thread's CPU clock, the median of samples, the run's scratch
// folder, the generated documents of about 1,000 and 10,000 parts, and child processes: their
// argument arrays and environment, run to their end, how they ended, and how long the kernel
// takes to end one that holds a given amount of memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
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

// The median of the samples, the mean of the middle two of an even count.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The number of samples: the first argument, else `fallback`.
inline int samples(int argc, char** argv, int fallback = 5) {
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

// A folder of our own (a fresh name, mode 0700) under the temporary folder for one run, removed
// with all it holds at the end: nothing another user or an earlier run left there is reused.
class Folder {
 public:
  explicit Folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    _path = pattern;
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

// The null-terminated array of the strings that exec and posix_spawn take; it points into
// `strings`, which must outlive it.
inline std::vector<char*> exec_array(std::vector<std::string>& strings) {
  std::vector<char*> array;
  for (std::string& s : strings) array.push_back(s.data());
  array.push_back(nullptr);
  return array;
}

// How a child ended, from its wait status: "status 1", "signal 9".
inline std::string status_text(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "raw " + std::to_string(status);
}

// Runs a program found on the PATH, in `folder` when given; true when it exits with status 0.
inline bool run(std::vector<std::string> args, const std::string& folder = {}) {
  const std::vector<char*> argv = exec_array(args);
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

// The caller's environment with TMPDIR replaced.
inline std::vector<std::string> environment_with_tmpdir(const std::filesystem::path& tmpdir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  env.push_back("TMPDIR=" + tmpdir.string());
  return env;
}

// The floor for the time a process takes to end: a process that holds `kib` of touched memory
// writes a byte and ends; the time from that byte to its end is the kernel's release alone.
// Negative when the process could not be made.
inline double release_seconds(long kib) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::size_t bytes = static_cast<std::size_t>(kib) * 1024;
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) ::_exit(1);
    char* page = static_cast<char*>(memory);
    for (std::size_t i = 0; i < bytes; i += 4096) page[i] = 1;
    const ssize_t written = ::write(p[1], "x", 1);
    ::_exit(written == 1 ? 0 : 1);
  }
  ::close(p[1]);
  char byte = 0;
  const ssize_t n = ::read(p[0], &byte, 1);
  const std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  ::close(p[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now();
  if (n != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - last_byte).count();
}

// The document the tool's benchmarks run on: `cabinets` cabinets of 50 parts, written into
// `folder` as "cabinets.bxf2".
struct CabinetsDocument {
  static constexpr int parts_per_cabinet = 50;
  std::string path;
  bxf2_generator::Summary summary;
};

inline CabinetsDocument write_cabinets(const Folder& folder, int cabinets) {
  bxf2_generator::Options options;
  options.seed = 2024;
  options.cabinets = cabinets;
  options.parts_per_cabinet = CabinetsDocument::parts_per_cabinet;
  CabinetsDocument document{folder / "cabinets.bxf2", {}};
  document.summary = bxf2_generator::write_file(options, document.path);
  return document;
}

// The main of a benchmark of the tool, `NAME [RUNS [CABINETS [TOOL]]]` (3 runs, 2,500 cabinets,
// `built_tool`): what `bench` returns, 1 when it raises.
inline int tool_bench_main(int argc, char** argv, const char* name, const char* built_tool,
                           int (*bench)(int runs, int cabinets, const std::string& tool)) {
  const int runs = samples(argc, argv, 3);
  const int cabinets = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2'500;
  const std::string tool = argc > 3 ? argv[3] : built_tool;
  try {
    return bench(runs, cabinets, tool);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    return 1;
  }
}

inline double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace bench_support
