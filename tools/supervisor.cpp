#include "tools/supervisor.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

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

// Set before the fork; both sides read them, the child's signal handlers among them.
TShared* shared = nullptr;
pid_t parent = 0;
int closing_fd = -1;  // the closing lines, written by the child for the parent to tell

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

// Safe in a signal handler; once removed, a folder of the same name is never ours.
int remove_private_folder() {
  if (shared->folder_state.load() != TShared::folder_made) return 0;
  const int error = remove_tree(AT_FDCWD, shared->folder);
  if (error == 0) shared->folder_state.store(TShared::folder_removed);
  return error;
}

std::string signal_name(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

// ---- The child

// The child's standard output, a pipe that only the parent reads. The tree passes as it is
// written, but for the last piece, which waits for the close: whatever the reader holds before,
// the end is decided.
class TOutputBuffer : public std::streambuf {
 public:
  TOutputBuffer() { setp(_buffer, _buffer + sizeof _buffer); }

  // Writes what is held. Once the parent no longer reads, nothing is: the tree goes nowhere.
  void flush() {
    if (!_gone)
      _gone = platform::write_all(STDOUT_FILENO, pbase(),
                                  static_cast<std::size_t>(pptr() - pbase())) != 0;
    setp(_buffer, _buffer + sizeof _buffer);
  }

 protected:
  int_type overflow(int_type c) override {
    flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // A flush of the stream writes nothing: the last piece waits for end_import.
  int sync() override { return 0; }

 private:
  bool _gone = false;
  char _buffer[64 * 1024];
};

TOutputBuffer& output_buffer() {
  // Never destroyed: the child ends by _exit.
  static auto* buffer = new TOutputBuffer;
  return *buffer;
}

std::string& closing_lines() {
  static auto* lines = new std::string;
  return *lines;
}

// Ends the child by `number`'s own action once its folder is gone.
[[noreturn]] void die(int number) {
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

// The parent's end request, and a signal of the child's own. Ctrl-C is the parent's to answer
// while it lives; once the import is closed it ends by itself.
void on_end(int number, siginfo_t* info, void*) {
  if (number == end_signal && info->si_pid != parent) return;
  if (number == SIGINT && ::getppid() == parent) return;
  if (number != end_signal && shared->closed()) return;
  die(number);
}

// The parent is gone: whoever started the tool has its status, so the child ends at once and
// writes nothing more.
void on_orphaned(int) {
  if (::getppid() == parent) return;  // the signal came from elsewhere
  if (shared->closed()) ::_exit(shared->status.load());
  die(orphan_signal);
}

void set_end_handler(int number) {
  struct sigaction action {};
  action.sa_sigaction = on_end;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
}

// Writes the closing lines where the parent finds them: the number of bytes written.
std::size_t write_closing_lines() {
  const std::string& lines = closing_lines();
  std::size_t written = 0;
  while (written < lines.size()) {
    const ssize_t n = ::pwrite(closing_fd, lines.data() + written, lines.size() - written,
                               static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

// The close: false when the parent's end request came first.
bool close_import() {
  int state = shared->stop.load();
  for (;;) {
    if (state == TShared::stop_ending) return false;
    const int closed =
        state == TShared::stop_asked ? TShared::stop_closed_after_request : TShared::stop_closed;
    if (shared->stop.compare_exchange_weak(state, closed)) return true;
  }
}

// The child: learns of its parent's death at once, makes its folder while no signal can come,
// runs the import and ends it.
[[noreturn]] void run_child(const std::function<int(TShared&)>& import, const std::string& base,
                            int output, sigset_t mask, const TIgnored& ignored) {
  ::dup2(output, STDOUT_FILENO);
  ::close(output);
  struct sigaction orphan {};
  orphan.sa_handler = on_orphaned;
  orphan.sa_flags = SA_RESTART;  // from elsewhere, it breaks off no read
  ::sigaction(orphan_signal, &orphan, nullptr);
  set_end_handler(end_signal);
  for (std::size_t i = 0; i < ignored.size(); ++i)
    if (!ignored[i]) set_end_handler(handled_signals[i]);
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
    tell_at_end(base + ": cannot create a temporary folder: " + std::strerror(make_error));
    end_import(exit_failed, false);
  }

  int status = exit_failed;
  try {
    ::setenv("TMPDIR", shared->folder, 1);
    status = import(*shared);
  } catch (const std::exception& e) {
    tell_at_end(e.what());
  }
  end_import(status, false);
}

// ---- The parent

// The run can no longer be followed: the child is ended, its folder goes, and so does the tool,
// whatever waits for a reader.
[[noreturn]] void abandon(pid_t child, const char* call, int error) {
  const std::string line = std::string(program) + ": cannot follow the import: " + call + ": " +
                           std::strerror(error) + "\n";
  platform::write_all(STDERR_FILENO, line.data(), line.size());
  ::kill(child, end_signal);
  ::kill(child, SIGCONT);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  remove_private_folder();
  ::_exit(exit_failed);
}

// Passes the child's standard output on to the tool's, on a thread of its own so that a reader
// that stalls holds up nothing else.
class TRelay {
 public:
  TRelay(int from, int done) : _from(from), _done(done) {}

  void run() {
    pass_on();
    // The child's writes fail from here on rather than wait for a reader.
    ::close(_from);
    const std::uint64_t one = 1;
    while (::write(_done, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  std::uint64_t passed() const { return _passed.load(); }
  // The error of the write to standard output that failed; 0 while none did.
  int error() const { return _error.load(); }

 private:
  void pass_on() {
    // Spliced where standard output allows it, else copied.
    bool splicing = true;
    std::unique_ptr<char[]> buffer;
    constexpr std::size_t piece = 64 * 1024;
    for (;;) {
      ssize_t n = 0;
      if (splicing) {
        n = ::splice(_from, nullptr, STDOUT_FILENO, nullptr, piece, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (n < 0 && errno == EINVAL) {
          splicing = false;
          continue;
        }
        if (n < 0 && errno == EAGAIN && wait_for_output()) continue;
      } else {
        if (!buffer) buffer = std::make_unique<char[]>(piece);
        n = ::read(_from, buffer.get(), piece);
        if (n > 0) {
          if (const int error = write_out(buffer.get(), static_cast<std::size_t>(n))) {
            _error.store(error);
            return;
          }
        }
      }
      if (n == 0) return;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        _error.store(errno);
        return;
      }
      _passed.fetch_add(static_cast<std::uint64_t>(n));
    }
  }

  // A standard output left non-blocking by whoever shares it.
  static bool wait_for_output() {
    pollfd ready{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&ready, 1, -1) >= 0 || errno == EINTR;
  }

  static int write_out(const char* data, std::size_t length) {
    while (length > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, length);
      if (n < 0 && (errno == EINTR || (errno == EAGAIN && wait_for_output()))) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  int _from;
  int _done;
  std::atomic<std::uint64_t> _passed{0};
  std::atomic<int> _error{0};
};

// The parent's side of one run: the signals, the child's end and the relay's, each as an event
// it waits for, and what is told once the run is over.
class TParent {
 public:
  TParent(pid_t child, int signals, int relay_done, TRelay& relay)
      : _child(child), _signals(signals), _relay_done(relay_done), _relay(relay) {}

  // Waits for the run's end and tells it; the tool's exit status. An end request after the
  // close ends the run at once, whatever the relay still waits for.
  int run() {
    for (;;) {
      wait_for_events();
      if (_end_at_once) return closing_status();
      if (!_child_ended) continue;
      if (!shared->closed()) return ended();
      if (WIFSIGNALED(_child_status)) return crashed();
      if (_relay_ended) return closing_status();
    }
  }

  bool relay_ended() const { return _relay_ended; }

 private:
  void wait_for_events() {
    // Once the relay has ended, its descriptor stays readable: it is no longer watched.
    pollfd ready[2] = {{_signals, POLLIN, 0}, {_relay_ended ? -1 : _relay_done, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) abandon(_child, "poll", errno);
    for (signalfd_siginfo info; ::read(_signals, &info, sizeof info) == sizeof info;)
      take_signal(static_cast<int>(info.ssi_signo));
    if (ready[1].revents != 0) _relay_ended = true;
    if (!_child_ended) learn_child_end();
  }

  void learn_child_end() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(_child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
      abandon(_child, "waitid", errno);
    if (info.si_pid == 0) return;
    // Reaped only now that no signal is sent to it any more.
    while (::waitpid(_child, &_child_status, 0) != _child)
      if (errno != EINTR) abandon(_child, "waitpid", errno);
    _child_ended = true;
  }

  // The first Ctrl-C is a stop request; a second one, SIGTERM and SIGHUP end the child at once,
  // or the tool once the import is closed. At the prompt, Ctrl-C is the child's.
  void take_signal(int number) {
    if (number == SIGCHLD) return;
    if (number == SIGINT) {
      const int prompting = shared->prompting.load();
      if (prompting == TShared::prompt_asking && !_child_ended) ::kill(_child, SIGINT);
      if (prompting != TShared::prompt_none) return;
      if (!_interrupted) {
        _interrupted = true;
        int expected = TShared::stop_none;
        if (shared->stop.compare_exchange_strong(expected, TShared::stop_asked))
          tell("stopping at the next point where the import can stop; Ctrl-C again ends it now");
        return;
      }
    }
    int state = shared->stop.load();
    for (;;) {
      if (state == TShared::stop_ending) return;
      if (state == TShared::stop_closed || state == TShared::stop_closed_after_request) {
        _end_at_once = true;
        return;
      }
      if (shared->stop.compare_exchange_weak(state, TShared::stop_ending)) break;
    }
    _ending_signal = number;
    if (_child_ended) return;
    ::kill(_child, end_signal);
    // A stopped child would take it only once continued.
    ::kill(_child, SIGCONT);
  }

  // The child ended before the close: ended by the tool, or by a signal of its own.
  int ended() {
    const bool kept_nothing = remove_folder();
    if (!WIFSIGNALED(_child_status)) {
      tell("the import ended with status " + std::to_string(WEXITSTATUS(_child_status)) +
           " before its end" + details(kept_nothing));
      return exit_failed;
    }
    const int number = WTERMSIG(_child_status);
    if (_ending_signal != 0 && (number == end_signal || number == _ending_signal)) {
      tell("ended by " + signal_name(_ending_signal) + " " + where() + details(kept_nothing));
      return exit_signal_base + _ending_signal;
    }
    tell("the import ended by " + signal_name(number) + " " + where() + details(kept_nothing));
    return exit_signal_base + number;
  }

  // The child died by a signal after the close: what it had to tell, then how it died.
  int crashed() {
    const bool kept_nothing = remove_folder();
    tell_closing_lines();
    const int number = WTERMSIG(_child_status);
    tell("the import ended by " + signal_name(number) + " after its end" +
         (shared->printed_whole.load() ? "" : "; the entities printed are incomplete") +
         (kept_nothing ? "; nothing of the import was kept" : ""));
    return exit_signal_base + number;
  }

  // The import's own status and its closing lines, with what became of standard output.
  int closing_status() {
    remove_folder();
    tell_closing_lines();
    if (shared->stop.load() == TShared::stop_closed_after_request && shared->ran_to_end.load())
      tell(
          "the stop request came after the last point where the import can stop: the import "
          "ran to its end");
    const int status = shared->status.load();
    const int error = _relay.error();
    if (error == EPIPE) return status == exit_succeeded ? exit_signal_base + SIGPIPE : status;
    if (error == 0) return status;
    tell(std::string("standard output: cannot write: ") + std::strerror(error));
    return exit_failed;
  }

  bool remove_folder() {
    const int removal = remove_private_folder();
    if (removal != 0)
      tell(std::string(shared->folder) + ": cannot remove: " + std::strerror(removal));
    return removal == 0;
  }

  void tell_closing_lines() {
    const std::size_t size = shared->closing_size.load();
    char buffer[64 * 1024];
    for (std::size_t offset = 0; offset < size;) {
      const ssize_t n = ::pread(closing_fd, buffer, std::min(sizeof buffer, size - offset),
                                static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      platform::write_all(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
      offset += static_cast<std::size_t>(n);
    }
  }

  // Where the child was when it ended.
  static std::string where() {
    if (shared->prompting.load() == TShared::prompt_asking) return "at the resize warning's prompt";
    if (shared->step[0] == '\0') return "before the import began";
    return "at \"" + std::string(shared->step) + "\"";
  }

  std::string details(bool kept_nothing) const {
    return "; read and built before: " + plural(shared->documents_built.load(), "document") +
           (_relay.passed() > 0 ? "; the entities printed are incomplete" : "") +
           (kept_nothing ? "; nothing of the import was kept" : "");
  }

  // A line of the tool's own; on a terminal it starts a line of its own, after the prompt or
  // in place of the progress line.
  static void tell(const std::string& line) {
    std::string text;
    if (::isatty(STDERR_FILENO) == 1)
      text = shared->prompting.load() == TShared::prompt_asking ? "\n" : "\r\033[K";
    text += program;
    text += ": ";
    text += line;
    text += '\n';
    platform::write_all(STDERR_FILENO, text.data(), text.size());
  }

  pid_t _child;
  int _signals;
  int _relay_done;
  TRelay& _relay;
  bool _child_ended = false;
  int _child_status = 0;
  bool _relay_ended = false;
  bool _interrupted = false;
  bool _end_at_once = false;
  int _ending_signal = 0;
};

bool ignored_on_entry(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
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

void throw_system_error(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

}  // namespace

std::ostream& import_output() {
  static auto* stream = new std::ostream(&output_buffer());
  return *stream;
}

void tell_at_end(std::string_view line) {
  std::string& lines = closing_lines();
  lines += program;
  lines += ": ";
  lines += line;
  lines += '\n';
}

[[noreturn]] void end_import(int status, bool ran_to_end) {
  if (const int error = remove_private_folder(); error != 0)
    tell_at_end(std::string(shared->folder) + ": cannot remove: " + std::strerror(error));
  // Written before the close, so that the parent can tell them whatever comes after it.
  shared->closing_size.store(write_closing_lines());
  shared->status.store(status);
  shared->ran_to_end.store(ran_to_end ? 1 : 0);
  if (!close_import()) die(end_signal);
  output_buffer().flush();
  shared->printed_whole.store(1);
  ::_exit(status);
}

int supervise(const std::function<int(TShared&)>& import) {
  shared = map_shared_page();
  parent = ::getpid();
  const std::string base = temporary_base();
  set_folder_pattern(base);
  closing_fd = ::memfd_create("bxf2-import closing lines", MFD_CLOEXEC);
  if (closing_fd < 0) throw_system_error("memfd_create");
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw_system_error("pipe");

  // The parent takes its signals as events, blocked for good; the child's wait until its
  // handlers are in place.
  sigset_t waited, setting_up, mask;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  // What the caller ignores (nohup, a background job) stays ignored.
  TIgnored ignored;
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    ignored[i] = ignored_on_entry(handled_signals[i]);
    if (!ignored[i]) sigaddset(&waited, handled_signals[i]);
  }
  setting_up = waited;
  sigaddset(&setting_up, orphan_signal);
  sigaddset(&setting_up, end_signal);
  ::sigprocmask(SIG_BLOCK, &setting_up, &mask);
  // Ignored, the kernel would reap the child itself and take its status with it.
  ::signal(SIGCHLD, SIG_DFL);
  // A reader that goes away is told by the failed write.
  ::signal(SIGPIPE, SIG_IGN);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(output[0]);
    run_child(import, base, output[1], mask, ignored);
  }
  const int fork_error = errno;
  ::close(output[1]);
  sigset_t parent_mask;
  sigorset(&parent_mask, &mask, &waited);
  ::sigprocmask(SIG_SETMASK, &parent_mask, nullptr);
  if (pid < 0) throw std::system_error(fork_error, std::system_category(), "fork");

  const int signals = ::signalfd(-1, &waited, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signals < 0) abandon(pid, "signalfd", errno);
  const int relay_done = ::eventfd(0, EFD_CLOEXEC);
  if (relay_done < 0) abandon(pid, "eventfd", errno);
  TRelay relay(output[0], relay_done);
  std::thread relaying(&TRelay::run, &relay);
  TParent run(pid, signals, relay_done, relay);
  const int status = run.run();
  // The relay may still wait for a reader: nothing more reaches standard output, and the child,
  // should it live, ends at once as an orphan.
  if (!run.relay_ended()) ::_exit(status);
  relaying.join();
  return status;
}

}  // namespace tool
