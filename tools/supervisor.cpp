#include "tools/supervisor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "platform/file_handle.h"
#include "tools/tool.h"

namespace tool {

namespace {

namespace fs = std::filesystem;

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Which of them the tool was started with ignored.
using TIgnored = std::array<bool, std::size(handled_signals)>;
// Sent to the child when its parent dies.
constexpr int orphan_signal = SIGUSR1;

// The handlers' state, set before the fork.
TShared* shared = nullptr;
pid_t parent = 0;
std::string stop_acknowledgement;

volatile std::sig_atomic_t child = 0;  // the child while it may be signalled: never once reaped
volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t interrupts = 0;
volatile std::sig_atomic_t parent_died = 0;

// The parent's side: the first Ctrl-C is a stop request for the child; a second one, SIGTERM
// and SIGHUP end the child at once.
void on_signal(int number) {
  const int saved_errno = errno;
  if (number == SIGINT && interrupts == 0) {
    interrupts = 1;
    shared->stop_requested.store(1);
    if (!shared->prompting.load())
      platform::write_all(STDERR_FILENO, stop_acknowledgement.data(), stop_acknowledgement.size());
  } else {
    if (ending_signal == 0) ending_signal = number;
    if (child > 0) ::kill(static_cast<pid_t>(child), SIGKILL);
  }
  errno = saved_errno;
}

// The child's side of its parent's death: whoever started the tool has its status already, so
// nothing more is written, and the import stops at its next stop point.
void on_orphaned(int) {
  if (::getppid() == parent) return;  // the signal came from elsewhere
  const int saved_errno = errno;
  parent_died = 1;
  shared->stop_requested.store(1);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null > STDERR_FILENO) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  errno = saved_errno;
}

bool ignored_on_entry(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void set_handler(int number, void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  ::sigaction(number, &action, nullptr);
}

std::string signal_name(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

TShared* map_shared_page() {
  void* page =
      ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) throw std::system_error(errno, std::system_category(), "mmap");
  return new (page) TShared;
}

// A private folder inside the user's temporary folder, for the child to stage in.
std::string create_private_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  if (base.back() != '/') base += '/';
  std::string pattern = base + "bxf2-import.XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::system_category(),
                            base + ": cannot create a temporary folder");
  return pattern;
}

// The child: learns of its parent's death at once, runs the import, and removes what is left of
// the folder, so that nothing stays should the parent be gone.
[[noreturn]] void run_child(const std::function<int(TShared&)>& import, const std::string& folder,
                            const sigset_t& mask, const TIgnored& ignored) {
  // Not restarted: a read at the prompt ends when the parent dies.
  set_handler(orphan_signal, on_orphaned);
  ::prctl(PR_SET_PDEATHSIG, orphan_signal);
  if (::getppid() != parent) on_orphaned(orphan_signal);  // it died before the prctl
  // The parent answers Ctrl-C; SIGTERM and SIGHUP that reach the child end it, as they do the
  // parent.
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    const int number = handled_signals[i];
    ::signal(number, number == SIGINT || ignored[i] ? SIG_IGN : SIG_DFL);
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);

  int status = exit_failed;
  try {
    ::setenv("TMPDIR", folder.c_str(), 1);
    status = import(*shared);
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
  }
  std::cerr.flush();
  std::error_code removal;
  fs::remove_all(folder, removal);
  ::_exit(status);
}

// The tool's status from how the child ended; `kept_nothing` when its folder is gone.
int outcome(int status, bool kept_nothing) {
  // A signal that ended the child tells; one that came after the child's own end does not.
  if (ending_signal != 0 && WIFSIGNALED(status)) {
    std::cerr << program << ": ended by " << signal_name(ending_signal) << " at \"" << shared->step
              << "\"; read and built before: " << plural(shared->documents_built.load(), "document")
              << (shared->printing.load() ? "; the entities printed are incomplete" : "")
              << (kept_nothing ? "; nothing of the import was kept" : "") << "\n";
    return exit_signal_base + ending_signal;
  }
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    // A reader that went away (a pipe into head) is no failure to tell.
    if (number != SIGPIPE)
      std::cerr << program << ": the import ended by " << signal_name(number) << "\n";
    return exit_signal_base + number;
  }
  const int exit_status = WEXITSTATUS(status);
  return !kept_nothing && exit_status == exit_succeeded ? exit_failed : exit_status;
}

}  // namespace

bool orphaned() { return parent_died != 0; }

int supervise(const std::function<int(TShared&)>& import) {
  shared = map_shared_page();
  parent = ::getpid();
  // Over a progress bar, the acknowledgement starts its own line.
  stop_acknowledgement = std::string(::isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "") + program +
                         ": stopping at the next point where the import can stop; Ctrl-C again "
                         "ends it now\n";

  // From before the folder exists until the handlers are in place, a signal waits.
  sigset_t handled, mask;
  sigemptyset(&handled);
  for (const int number : handled_signals) sigaddset(&handled, number);
  ::sigprocmask(SIG_BLOCK, &handled, &mask);
  std::string folder;
  try {
    folder = create_private_folder();
  } catch (...) {
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    throw;
  }
  // What the caller ignores (nohup, a background job) stays ignored.
  TIgnored ignored;
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    ignored[i] = ignored_on_entry(handled_signals[i]);
    if (!ignored[i]) set_handler(handled_signals[i], on_signal);
  }
  // Ignored, the kernel would reap the child itself and take its status with it.
  ::signal(SIGCHLD, SIG_DFL);

  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid == 0) run_child(import, folder, mask, ignored);
  const int fork_error = errno;
  if (pid > 0) child = pid;
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);

  // Waited for without reaping, so that a handler's kill never reaches another process.
  int wait_error = 0;
  if (pid > 0) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      wait_error = errno;
      break;
    }
  }
  // The child's end is settled: no handler runs from here on.
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  child = 0;
  int status = 0;
  if (pid > 0 && wait_error == 0 && ::waitpid(pid, &status, 0) < 0) wait_error = errno;

  std::error_code removal;
  fs::remove_all(folder, removal);
  if (pid < 0) throw std::system_error(fork_error, std::system_category(), "fork");
  if (removal)
    std::cerr << program << ": " << folder << ": cannot remove: " << removal.message() << "\n";
  if (wait_error != 0) {
    std::cerr << program << ": cannot learn how the import ended: " << std::strerror(wait_error)
              << "\n";
    return exit_failed;
  }
  return outcome(status, !removal);
}

}  // namespace tool
