// How long bxf2-import goes on after it has written its last byte, against the whole run, on a
// generated document of 2,500 cabinets of 50 parts. Each run is `bxf2-import --yes DOC` with
// standard output and standard error on pipes read as fast as they come and a fresh TMPDIR;
// the clock marks the start, the last byte on either pipe and the tool's end as wait4 reports
// it. Prints each run, whether its TMPDIR was left empty, the median share, and beside it the
// floor: how long the kernel takes to release the same peak of memory from a process that does
// nothing else. It never fails on a time, only when the tool cannot be run at all.
//
//   bench_tool_end [RUNS [CABINETS [TOOL]]]   defaults: 3 runs, 2,500 cabinets, the built tool
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bxf2_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of our own (mode 0700) under the temporary folder, removed with all it holds.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "bench_tool_end.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    _path = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    fs::remove_all(_path, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const fs::path& path() const { return _path; }

 private:
  fs::path _path;
};

struct Run {
  double whole = 0;  // start to the tool's end, seconds
  double after = 0;  // last byte to the tool's end
  std::size_t out_bytes = 0, err_bytes = 0;
  long peak_kib = 0;  // the largest resident set of the tool and what it waited for
  int status = 0;
  std::vector<std::string> left;  // what the run left in its TMPDIR

  double share() const { return whole > 0 ? after / whole : 0; }
};

std::string status_text(int status) {
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "raw " + std::to_string(status);
}

// The caller's environment with TMPDIR replaced.
std::vector<std::string> environment_with_tmpdir(const fs::path& tmpdir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.emplace_back(*e);
  env.push_back("TMPDIR=" + tmpdir.string());
  return env;
}

// One run of the tool; false (with errno's text printed) when it could not be started.
bool run_once(const std::string& tool, const std::string& document, const fs::path& tmpdir,
              Run& run) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    return false;
  }
  std::vector<std::string> args{tool, "--yes", document};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = environment_with_tmpdir(tmpdir);
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (error != 0) {
    std::fprintf(stderr, "bench_tool_end: cannot run %s: %s\n", tool.c_str(), std::strerror(error));
    ::close(out[0]);
    ::close(err[0]);
    return false;
  }

  // Both pipes to their end: the import process may hold them after the tool has written.
  Clock::time_point last_byte = start;
  std::vector<char> buffer(1 << 20);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::size_t* counts[2] = {&run.out_bytes, &run.err_bytes};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::perror("poll");
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        last_byte = Clock::now();
        *counts[i] += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);

  rusage usage{};
  while (::wait4(pid, &run.status, 0, &usage) < 0 && errno == EINTR) {
  }
  const Clock::time_point end = Clock::now();
  run.whole = std::chrono::duration<double>(end - start).count();
  run.after = std::chrono::duration<double>(end - last_byte).count();
  run.peak_kib = usage.ru_maxrss;
  for (const fs::directory_entry& e : fs::directory_iterator(tmpdir))
    run.left.push_back(e.path().filename().string());
  return true;
}

// The floor for the time after the last byte: a process that holds `kib` of touched memory
// writes a byte and ends; the time from that byte to its end is the kernel's release alone.
// Negative when the process could not be made.
double release_seconds(long kib) {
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
  const Clock::time_point last_byte = Clock::now();
  ::close(p[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const Clock::time_point end = Clock::now();
  if (n != 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - last_byte).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mb(std::size_t bytes) { return static_cast<double>(bytes) / 1e6; }

int bench(int runs, int cabinets, const std::string& tool) {
  PrivateFolder folder;
  bxf2_generator::Options options;
  options.seed = 2024;
  options.cabinets = cabinets;
  options.parts_per_cabinet = 50;
  const std::string document = (folder.path() / "cabinets.bxf2").string();
  const bxf2_generator::Summary summary = bxf2_generator::write_file(options, document);
  std::printf("bxf2-import --yes on %d cabinets of %d parts (%.1f MB, %zu parts), %d runs\n",
              cabinets, options.parts_per_cabinet, mb(summary.bytes), summary.parts, runs);
  std::printf("  %s\n", tool.c_str());
  std::printf("%4s %9s %16s %7s %10s %10s %9s %10s  %s\n", "run", "whole s", "after last byte",
              "share", "stdout MB", "stderr B", "peak MB", "end", "TMPDIR after");

  std::vector<double> shares, wholes;
  long peak_kib = 0;
  for (int i = 1; i <= runs; ++i) {
    const fs::path tmpdir = folder.path() / ("tmp." + std::to_string(i));
    fs::create_directory(tmpdir);
    Run run;
    if (!run_once(tool, document, tmpdir, run)) return 1;
    shares.push_back(run.share());
    wholes.push_back(run.whole);
    peak_kib = std::max(peak_kib, run.peak_kib);
    std::string left = run.left.empty() ? "empty" : std::to_string(run.left.size()) + " left:";
    for (const std::string& name : run.left) left += " " + name;
    std::printf("%4d %9.3f %14.3f s %6.1f%% %10.1f %10zu %9.0f %10s  %s\n", i, run.whole, run.after,
                100 * run.share(), mb(run.out_bytes), run.err_bytes,
                static_cast<double>(run.peak_kib) / 1024, status_text(run.status).c_str(),
                left.c_str());
  }
  std::printf("median share after the last byte: %.1f%% of the whole run\n", 100 * median(shares));
  const double release = release_seconds(peak_kib);
  if (release >= 0)
    std::printf(
        "the kernel's release of %.0f MB of touched memory alone: %.3f s, %.1f%% of the "
        "median whole run\n",
        static_cast<double>(peak_kib) / 1024, release, 100 * release / median(wholes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int cabinets = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2'500;
  const std::string tool = argc > 3 ? argv[3] : BXF2_TOOL_PATH;
  try {
    return bench(runs, cabinets, tool);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_tool_end: %s\n", e.what());
    return 1;
  }
}
