#include "tools/supervisor.h"

#include <dirent.h>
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
// Sent by the parent to end the child at once; the child removes its folder first.
constexpr int end_signal = SIGUSR2;

// The handlers' state, set before the fork.
TShared* shared = nullptr;
pid_t parent = 0;
std::string stop_acknowledgement;

volatile std::sig_atomic_t child = 0;  // the child while it may be signalled: never once reaped
volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t interrupts = 0;
volatile std::sig_atomic_t parent_died = 0;

bool is_closed() { return shared->stop.load() == TShared::stop_closed; }

// Removes `name` in the folder `at` with all it holds, by calls that are safe in a signal
// handler: 0 once it is gone, else the system's error number.
int remove_tree(int at, const char* name, int depth = 0) {
  // Deeper than any path the import can make.
  constexpr int max_depth = PATH_MAX / 2;
  if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR) return errno;
  if (depth == max_depth) return ELOOP;
  const int folder = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return errno;
  int error = 0;
  // An entry removed while the folder is read can make the read pass over another: read it
  // again until a pass removes nothing.
  for (bool removed = true; removed;) {
    removed = false;
    error = 0;
    ::lseek(folder, 0, SEEK_SET);
    alignas(dirent64) char entries[1024];
    for (ssize_t length; (length = ::getdents64(folder, entries, sizeof entries)) > 0;) {
      for (ssize_t offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
        offset += entry->d_reclen;
        const char* entry_name = entry->d_name;
        if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
        if (const int failed = remove_tree(folder, entry_name, depth + 1); failed == 0)
          removed = true;
        else
          error = failed;
      }
    }
  }
  ::close(folder);
  if (::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
  return error != 0 ? error : errno;
}

int remove_private_folder() {
  return shared->folder_state.load() == TShared::folder_made ? remove_tree(AT_FDCWD, shared->folder)
                                                             : 0;
}

// The parent's side: the first Ctrl-C is a stop request for the child; a second one, SIGTERM
// and SIGHUP end the child at once. Once the import is closed, a signal changes nothing.
void on_signal(int number) {
  const int saved_errno = errno;
  if (number == SIGINT && interrupts == 0) {
    interrupts = 1;
    int expected = TShared::stop_none;
    if (shared->stop.compare_exchange_strong(expected, TShared::stop_asked) &&
        !shared->prompting.load())
      platform::write_all(STDERR_FILENO, stop_acknowledgement.data(), stop_acknowledgement.size());
  } else if (!is_closed()) {
    if (ending_signal == 0) ending_signal = number;
    if (child > 0) {
      ::kill(static_cast<pid_t>(child), end_signal);
      // A stopped child would take it only once continued.
      ::kill(static_cast<pid_t>(child), SIGCONT);
    }
  }
  errno = saved_errno;
}

// The child's side of its parent's death: whoever started the tool has its status already, so
// nothing more is written, and the import stops at its next stop point.
void on_orphaned(int) {
  if (::getppid() == parent) return;  // the signal came from elsewhere
  const int saved_errno = errno;
  parent_died = 1;
  int expected = TShared::stop_none;
  shared->stop.compare_exchange_strong(expected, TShared::stop_asked);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null > STDERR_FILENO) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  errno = saved_errno;
}

// The child ended at once, by its parent or by a signal of its own: the folder goes first, then
// the process, by the signal's own action. Ctrl-C is the parent's to answer while it lives.
void on_end(int number, siginfo_t* info, void*) {
  if (is_closed()) return;  // the import is over and ends by itself
  if (number == end_signal && info->si_pid != parent) return;
  // Asked of the parent itself: a SIGINT can come before the orphan signal, a lower number.
  if (number == SIGINT && ::getppid() == parent) return;
  remove_private_folder();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(number, &action, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, number);
  ::raise(number);
  ::sigprocmask(SIG_UNBLOCK, &pending, nullptr);
  ::_exit(exit_signal_base + number);
}

bool ignored_on_entry(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void set_handler(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  ::sigaction(number, &action, nullptr);
}

void set_end_handler(int number) {
  struct sigaction action {};
  action.sa_sigaction = on_end;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
}

std::string signal_name(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

// Where the child was when it had to be ended.
std::string where_ended() {
  if (shared->prompting.load()) return "at the resize warning's prompt";
  if (shared->step[0] == '\0') return "before the import began";
  return "at \"" + std::string(shared->step) + "\"";
}

TShared* map_shared_page() {
  void* page =
      ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) throw std::system_error(errno, std::system_category(), "mmap");
  return new (page) TShared;
}

// The user's temporary folder, absolute, so that the import stages inside the private folder
// whatever the working folder.
std::string temporary_base() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  if (base.front() != '/') {
    std::error_code error;
    const fs::path absolute = fs::absolute(base, error);
    if (error) throw std::system_error(error, "TMPDIR " + base + ": cannot be made absolute");
    base = absolute.string();
  }
  if (base.back() != '/') base += '/';
  return base;
}

// The pattern of the private folder, for the child to make.
void set_folder_pattern(const std::string& base) {
  const std::string pattern = base + "bxf2-import.XXXXXX";
  if (pattern.size() >= sizeof shared->folder)
    throw std::system_error(ENAMETOOLONG, std::system_category(),
                            base + ": cannot create a temporary folder");
  pattern.copy(shared->folder, pattern.size());
  shared->folder[pattern.size()] = '\0';
}

// The child: learns of its parent's death at once, makes its folder while no signal can come,
// runs the import, and removes what is left of the folder, so that nothing stays should the
// parent be gone.
[[noreturn]] void run_child(const std::function<int(TShared&)>& import, const std::string& base,
                            sigset_t mask, const TIgnored& ignored) {
  // Not restarted: a read at the prompt ends when the parent dies.
  set_handler(orphan_signal, on_orphaned);
  set_end_handler(end_signal);
  for (std::size_t i = 0; i < ignored.size(); ++i)
    if (!ignored[i]) set_end_handler(handled_signals[i]);
  // A reader of the output that goes away is told by the failed write; the report still goes
  // to standard error.
  ::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_PDEATHSIG, orphan_signal);
  if (::getppid() != parent) ::_exit(exit_failed);  // it died before the prctl, and no folder is

  const bool made = ::mkdtemp(shared->folder) != nullptr;
  const int make_error = errno;
  shared->folder_state.store(made ? TShared::folder_made : TShared::folder_failed);
  // The parent's death and its end request reach the child whatever mask it inherited.
  sigdelset(&mask, orphan_signal);
  sigdelset(&mask, end_signal);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (!made) {
    std::cerr << program << ": " << base
              << ": cannot create a temporary folder: " << std::strerror(make_error) << "\n";
    end_import(exit_failed);
  }
  if (orphaned()) end_import(exit_failed);

  int status = exit_failed;
  try {
    ::setenv("TMPDIR", shared->folder, 1);
    status = import(*shared);
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
  }
  end_import(status);
}

// The tool's status from how the child ended; `kept_nothing` when its folder is gone.
int outcome(int status, bool kept_nothing) {
  // Once the import is closed, its own status stands, whatever came after.
  const bool closed = is_closed();
  // A signal that ended the child tells; one that came after the child's own end does not.
  if (!closed && ending_signal != 0 && WIFSIGNALED(status)) {
    std::cerr << program << ": ended by " << signal_name(ending_signal) << " " << where_ended()
              << "; read and built before: " << plural(shared->documents_built.load(), "document")
              << (shared->printing.load() ? "; the entities printed are incomplete" : "")
              << (kept_nothing ? "; nothing of the import was kept" : "") << "\n";
    return exit_signal_base + ending_signal;
  }
  if (!closed && WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    std::cerr << program << ": the import ended by " << signal_name(number) << "\n";
    return exit_signal_base + number;
  }
  const int exit_status = closed ? shared->status.load() : WEXITSTATUS(status);
  return !kept_nothing && exit_status == exit_succeeded ? exit_failed : exit_status;
}

}  // namespace

bool orphaned() { return parent_died != 0; }

[[noreturn]] void end_import(int status) {
  if (!is_closed()) shared->close(status);
  std::cerr.flush();
  remove_private_folder();
  ::_exit(status);
}

int supervise(const std::function<int(TShared&)>& import) {
  shared = map_shared_page();
  parent = ::getpid();
  const std::string base = temporary_base();
  set_folder_pattern(base);
  // Over a progress bar, the acknowledgement starts its own line.
  stop_acknowledgement = std::string(::isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "") + program +
                         ": stopping at the next point where the import can stop; Ctrl-C again "
                         "ends it now\n";

  // Until the handlers are in place, in the parent and in the child, a signal waits.
  sigset_t handled, setting_up, mask;
  sigemptyset(&handled);
  for (const int number : handled_signals) sigaddset(&handled, number);
  setting_up = handled;
  sigaddset(&setting_up, orphan_signal);
  sigaddset(&setting_up, end_signal);
  ::sigprocmask(SIG_BLOCK, &setting_up, &mask);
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
  if (pid == 0) run_child(import, base, mask, ignored);
  const int fork_error = errno;
  if (pid > 0) child = pid;
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (pid < 0) throw std::system_error(fork_error, std::system_category(), "fork");

  // Waited for without reaping, so that a handler's kill never reaches another process.
  int wait_error = 0;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    wait_error = errno;
    break;
  }
  // The child's end is settled: no handler runs from here on.
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  child = 0;
  int status = 0;
  if (wait_error == 0 && ::waitpid(pid, &status, 0) < 0) wait_error = errno;

  const int removal = remove_private_folder();
  if (removal != 0)
    std::cerr << program << ": " << shared->folder << ": cannot remove: " << std::strerror(removal)
              << "\n";
  if (wait_error != 0) {
    std::cerr << program << ": cannot learn how the import ended: " << std::strerror(wait_error)
              << "\n";
    return exit_failed;
  }
  return outcome(status, removal == 0);
}

}  // namespace tool
