// How soon the import of a killed bxf2-import has ended, and what reaches standard output after
// the tool's death, on a generated document of 2,500 cabinets of 50 parts. Each run starts
// `bxf2-import --yes DOC` with a fresh TMPDIR, this process as the subreaper of its import, and
// kills the tool alone by SIGKILL at one of two points: while the document is read (its staged
// copy whole and twice its size in memory) or while the tree is printed (its first bytes read,
// standard output then left unread). It measures the time from the tool's death to its import's
// end, the bytes that standard output gave after the tool's death against what its pipe can hold,
// and whether TMPDIR was empty once the import had ended; beside it, the kernel's release of the
// import's peak of memory alone, from a process that does nothing else. It never fails on a time.
//
//   bench_tool_kill [RUNS [CABINETS [TOOL]]]   defaults: 3 runs, 2,500 cabinets, the built tool
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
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
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bxf2_generator.h"

namespace {

namespace fs = std::filesystem;
using bench_support::mib;
using Clock = std::chrono::steady_clock;

enum class Point { reading, printing };

struct Run {
  double import_end = 0;  // the tool's death to its import's end, seconds
  std::size_t after = 0;  // bytes standard output gave after the tool's death
  std::size_t pipe = 0;   // what standard output's pipe holds
  long peak_kib = 0;      // the import's largest resident set
  int import_status = 0;  // how the import ended
  bool tmpdir_empty = false;
};

// Whether a staged copy of `size` bytes lies whole somewhere below `tmpdir`.
bool staged_whole(const fs::path& tmpdir, std::uintmax_t size) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(tmpdir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code size_error;
    if (it->is_regular_file(size_error) && it->file_size(size_error) == size) return true;
  }
  return false;
}

// The resident set of `pid`, in bytes; 0 once it is gone.
std::uintmax_t resident_bytes(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
  unsigned long size = 0, resident = 0;
  if (!f) return 0;
  if (std::fscanf(f, "%lu %lu", &size, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<std::uintmax_t>(resident) *
         static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE));
}

// The tool's one child, once it has one: its import process.
pid_t import_of(pid_t tool) {
  const std::string children =
      "/proc/" + std::to_string(tool) + "/task/" + std::to_string(tool) + "/children";
  for (;;) {
    std::FILE* f = std::fopen(children.c_str(), "r");
    long pid = 0;
    if (f) {
      if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
      std::fclose(f);
    }
    if (pid > 0) return static_cast<pid_t>(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool run_once(const std::string& tool, const std::string& document, std::uintmax_t size,
              const fs::path& tmpdir, Point point, Run& run) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    return false;
  }
  run.pipe = static_cast<std::size_t>(::fcntl(out[0], F_GETPIPE_SZ));
  std::vector<std::string> args{tool, "--yes", document};
  const std::vector<char*> argv = bench_support::exec_array(args);
  std::vector<std::string> env_strings = bench_support::environment_with_tmpdir(tmpdir);
  const std::vector<char*> env = bench_support::exec_array(env_strings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (error != 0) {
    std::fprintf(stderr, "bench_tool_kill: cannot run %s: %s\n", tool.c_str(),
                 std::strerror(error));
    ::close(out[0]);
    return false;
  }
  const pid_t import = import_of(pid);

  std::vector<char> buffer(1 << 16);
  if (point == Point::printing) {
    pollfd ready{out[0], POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    if (::read(out[0], buffer.data(), buffer.size()) <= 0) {
      std::fprintf(stderr, "bench_tool_kill: the tool printed nothing\n");
      return false;
    }
    // Until the pipe is full: the writer waits, in the middle of a write.
    for (int held = 0; ::ioctl(out[0], FIONREAD, &held) == 0 && held < static_cast<int>(run.pipe);)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    // Deep in the reading: the copy whole, and twice the document's size in memory, unless the
    // tree comes first.
    pollfd ready{out[0], POLLIN, 0};
    while ((!staged_whole(tmpdir, size) || resident_bytes(import) < 2 * size) &&
           ::poll(&ready, 1, 1) == 0) {
    }
  }

  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const Clock::time_point died = Clock::now();
  rusage usage{};
  while (::wait4(import, &run.import_status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.import_end = std::chrono::duration<double>(Clock::now() - died).count();
  run.peak_kib = usage.ru_maxrss;
  run.tmpdir_empty = fs::is_empty(tmpdir);
  for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.after += static_cast<std::size_t>(n);
  }
  ::close(out[0]);
  return true;
}

int bench(int runs, int cabinets, const std::string& tool) {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    std::perror("bench_tool_kill: PR_SET_CHILD_SUBREAPER");
    return 1;
  }
  const bench_support::Folder folder("bench_tool_kill_");
  const bench_support::CabinetsDocument document = bench_support::write_cabinets(folder, cabinets);
  std::printf(
      "bxf2-import --yes on %d cabinets of %d parts (%.1f MiB), killed by SIGKILL, %d runs\n",
      cabinets, bench_support::CabinetsDocument::parts_per_cabinet, mib(document.summary.bytes),
      runs);
  std::printf("  %s\n", tool.c_str());
  std::printf("%-9s %4s %16s %9s %18s %9s  %-12s  %s\n", "killed", "run", "import ends after",
              "floor", "stdout after death", "peak MiB", "TMPDIR then", "import");

  int failures = 0;
  for (const Point point : {Point::reading, Point::printing}) {
    std::vector<double> ends, floors;
    for (int i = 1; i <= runs; ++i) {
      const fs::path tmpdir = folder.path() / ("tmp." + std::to_string(i));
      fs::create_directory(tmpdir);
      Run run;
      if (!run_once(tool, document.path, document.summary.bytes, tmpdir, point, run)) return 1;
      const double floor = bench_support::release_seconds(run.peak_kib);
      ends.push_back(run.import_end);
      floors.push_back(floor);
      if (!run.tmpdir_empty || run.after > run.pipe) ++failures;
      char after[64];
      std::snprintf(after, sizeof after, "%zu of %zu B", run.after, run.pipe);
      std::printf("%-9s %4d %14.3f s %7.3f s %18s %9.0f  %-12s  %s\n",
                  point == Point::reading ? "reading" : "printing", i, run.import_end, floor, after,
                  static_cast<double>(run.peak_kib) / 1024,
                  run.tmpdir_empty ? "empty" : "NOT EMPTY",
                  bench_support::status_text(run.import_status).c_str());
      fs::remove_all(tmpdir);
    }
    const double floor = bench_support::median(floors);
    std::printf(
        "%s: the import ends %.3f s after the tool (median), %.2f times the kernel's "
        "release of its memory alone (%.3f s)\n",
        point == Point::reading ? "reading" : "printing", bench_support::median(ends),
        floor > 0 ? bench_support::median(ends) / floor : 0.0, floor);
  }
  if (failures > 0)
    std::printf("%d runs left something in TMPDIR or wrote after the tool's death\n", failures);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench_support::tool_bench_main(argc, argv, "bench_tool_kill", BXF2_TOOL_PATH, bench);
}
