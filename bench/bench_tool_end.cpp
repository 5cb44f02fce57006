// How long bxf2-import goes on after it has written its last byte, against the whole run, on a
// generated document of 2,500 cabinets of 50 parts. Each run is `bxf2-import --yes DOC` with
// standard output and standard error on pipes read as fast as they come and a fresh TMPDIR;
// the clock marks the start, the last byte on either pipe and the tool's end as wait4 reports
// it. Prints each run, whether its TMPDIR was left empty, the median share, and beside it the
// floor: how long the kernel takes to release the same peak of memory from a process that does
// nothing else. It never fails on a time, only when the tool cannot be run at all.
//
// Each run ends with status 1, and its row says why from the tool's standard error: the
// document is written alone, with no cadData folder of Collada models beside it (nor in an
// archive), so no component has its model file; the tool passes each over (a line each on
// standard error) and ends with 1, the rest built and printed all the same.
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
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "bxf2_generator.h"

namespace {

namespace fs = std::filesystem;
using bench_support::mib;
using Clock = std::chrono::steady_clock;

// How the tool tells a component passed over for want of its model file.
constexpr std::string_view no_model_file = ": no model file: passed over";

struct Run {
  double whole = 0;  // start to the tool's end, seconds
  double after = 0;  // last byte to the tool's end
  std::size_t out_bytes = 0, err_bytes = 0;
  long peak_kib = 0;  // the largest resident set of the tool and what it waited for
  int status = 0;
  std::string err;                // what the tool wrote on standard error
  std::vector<std::string> left;  // what the run left in its TMPDIR

  double share() const { return whole > 0 ? after / whole : 0; }
};

// How the run ended and, unless with status 0, why, as its standard error tells: the count of
// components passed over for want of their model file, and the first line of any other cause.
std::string end_text(const Run& run) {
  std::string text = bench_support::status_text(run.status);
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) return text;
  std::size_t without_model = 0;
  std::string other;
  std::string_view rest = run.err;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with(no_model_file))
      ++without_model;
    else if (other.empty() && !line.empty())
      other = line;
  }
  if (without_model > 0)
    text += ": " + std::to_string(without_model) +
            (without_model == 1 ? " component" : " components") + " passed over: no model file";
  if (!other.empty()) text += (without_model > 0 ? "; " : ": ") + other;
  if (without_model == 0 && other.empty()) text += ": nothing on standard error";
  return text;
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
  const std::vector<char*> argv = bench_support::exec_array(args);
  std::vector<std::string> env_strings = bench_support::environment_with_tmpdir(tmpdir);
  const std::vector<char*> env = bench_support::exec_array(env_strings);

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
        if (fds[i].fd == err[0]) run.err.append(buffer.data(), static_cast<std::size_t>(n));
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

int bench(int runs, int cabinets, const std::string& tool) {
  const bench_support::Folder folder("bench_tool_end_");
  const bench_support::CabinetsDocument document = bench_support::write_cabinets(folder, cabinets);
  std::printf("bxf2-import --yes on %d cabinets of %d parts (%.1f MiB, %zu parts), %d runs\n",
              cabinets, bench_support::CabinetsDocument::parts_per_cabinet,
              mib(document.summary.bytes), document.summary.parts, runs);
  std::printf("  %s\n", tool.c_str());
  std::printf("%4s %9s %16s %7s %10s %10s %9s  %-12s  %s\n", "run", "whole s", "after last byte",
              "share", "stdout MiB", "stderr B", "peak MiB", "TMPDIR after", "end");

  std::vector<double> shares, wholes;
  long peak_kib = 0;
  for (int i = 1; i <= runs; ++i) {
    const fs::path tmpdir = folder.path() / ("tmp." + std::to_string(i));
    fs::create_directory(tmpdir);
    Run run;
    if (!run_once(tool, document.path, tmpdir, run)) return 1;
    shares.push_back(run.share());
    wholes.push_back(run.whole);
    peak_kib = std::max(peak_kib, run.peak_kib);
    std::string left = run.left.empty() ? "empty" : std::to_string(run.left.size()) + " left:";
    for (const std::string& name : run.left) left += " " + name;
    std::printf("%4d %9.3f %14.3f s %6.1f%% %10.1f %10zu %9.0f  %-12s  %s\n", i, run.whole,
                run.after, 100 * run.share(), mib(run.out_bytes), run.err_bytes,
                static_cast<double>(run.peak_kib) / 1024, left.c_str(), end_text(run).c_str());
  }
  std::printf("median share after the last byte: %.1f%% of the whole run\n",
              100 * bench_support::median(shares));
  const double release = bench_support::release_seconds(peak_kib);
  if (release >= 0)
    std::printf(
        "the kernel's release of %.0f MiB of touched memory alone: %.3f s, %.1f%% of the "
        "median whole run\n",
        static_cast<double>(peak_kib) / 1024, release,
        100 * release / bench_support::median(wholes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::tool_bench_main(argc, argv, "bench_tool_end", BXF2_TOOL_PATH, bench);
}
