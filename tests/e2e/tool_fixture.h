// The fixtures of bxf2-import's end-to-end tests: the tool run as a user runs it, from a folder
// of its own with the module beside it and the user's temporary folder pointed at a fresh
// folder; standard input is no terminal. Every run checks that nothing is left in the temporary
// folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/zip_writer.h"

namespace tool_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
  int status;
  std::string out, err;
};

inline constexpr const char* xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// One container node with `articles` article links, each of quantity `quantity`.
inline std::string document(int articles = 1, int quantity = 1) {
  std::string links, library;
  for (int i = 0; i < articles; ++i) {
    const std::string id = "art" + std::to_string(i);
    links +=
        "<articleLink referenceId=\"" + id + "\" quantity=\"" + std::to_string(quantity) + "\"/>";
    library += "<article id=\"" + id + "\" articleNumber=\"A-" + std::to_string(i) + "\"/>";
  }
  return std::string("<?xml version=\"1.0\"?>\n<bxf ") + xsi +
         "><scene><nodes><node id=\"n\"><containerLinks><containerLink referenceId=\"c\"/>"
         "</containerLinks></node></nodes></scene><library><containers><container id=\"c\">"
         "<functionUnitLinks><functionUnitLink referenceId=\"fu\"/></functionUnitLinks>"
         "</container></containers><functionUnits><functionUnit id=\"fu\"><articleLinks>" +
         links + "</articleLinks></functionUnit></functionUnits><articles>" + library +
         "</articles></library></bxf>\n";
}

inline std::string quoted(const std::string& path) { return "'" + path + "'"; }

class Tool : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_root / "bin");
    fs::create_directories(_root / "tmp");
    fs::copy_file(BXF2_TOOL_PATH, _root / "bin/bxf2-import");
    fs::copy_file(BXF2_MODULE_PATH, _root / "bin/libimport_bxf2.so");
  }

  // `redirect_out` replaces the redirection of standard output to a file.
  Outcome run(const std::string& arguments, const std::string& redirect_out = {}) {
    // Appended piece by piece: gcc 12 warns falsely about a literal + a temporary string here.
    std::string out = redirect_out;
    if (out.empty()) (out = ">") += quoted(_root / "out");
    std::string command = "TMPDIR=";
    for (const std::string& piece :
         {quoted(_root / "tmp"), std::string(" "), quoted(_root / "bin/bxf2-import"),
          std::string(" "), arguments, std::string(" </dev/null "), out, std::string(" 2>"),
          quoted(_root / "err")})
      command += piece;
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << arguments;
    expect_nothing_left(arguments);
    return {WEXITSTATUS(status), scratch::read_file_if_any(_root / "out").value_or(""),
            scratch::read_file(_root / "err")};
  }

  void expect_nothing_left(const std::string& context) {
    EXPECT_TRUE(fs::is_empty(_root / "tmp")) << context << ": the temporary folder is left";
  }

  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = _root / ("in/" + name);
    scratch::write_file(path, bytes);
    return path;
  }

  std::string archive(const std::string& name, const std::vector<zip_writer::Entry>& entries) {
    return file(name, zip_writer::build({.entries = entries}));
  }

  scratch::Folder _root;
};

inline void expect_has(const std::string& text, const std::string& part,
                       const std::string& context) {
  EXPECT_NE(text.find(part), std::string::npos) << context << ": no \"" << part << "\" in\n"
                                                << text;
}

// A large import, ended by signals at several points as shells, terminals and service managers
// send them; nothing of it is ever left behind. The tool leads a process group of its own, as
// a shell's job does, and, on a terminal, the session whose controlling terminal it is. Its
// standard output is a pipe that the test reads; it gets no other descriptor of the test's.
// Every wait is for a sign that the point is reached, never for a time.
class ToolSignals : public Tool {
 protected:
  struct Launch {
    std::vector<std::string> files;
    std::vector<int> ignored = {};  // signals the tool is started with ignored
    std::vector<int> blocked = {};  // signals the tool is started with blocked
    bool yes = true;                // else the resize warning asks
    bool terminal = false;          // standard input and error on a terminal, else a file
    bool controlling = true;        // the terminal is the tool's controlling terminal
    bool paused = false;            // the terminal's output is paused from the start
    std::string tmpdir = {};        // TMPDIR, relative to the test's folder; its tmp/ if empty
    std::string hold = {};          // the import is held as it opens this file to read it
    std::string preload = {};       // a library loaded before the tool's own
    int pipe_size = 0;              // of standard output's pipe; the system's if 0
  };
  struct Running {
    pid_t pid;          // the tool, leader of its process group
    int out;            // the read end of standard output's pipe
    int terminal = -1;  // the terminal's master side, when there is one
    std::string printed = {};
    std::string shown = {};  // what the terminal has shown so far
  };

  static constexpr std::size_t dump_buffer = 64 * 1024;

  Running start(const Launch& launch) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    if (launch.pipe_size > 0) {
      EXPECT_GE(::fcntl(out[0], F_SETPIPE_SZ, launch.pipe_size), 0);
    }
    const int terminal = launch.terminal ? ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (launch.terminal) {
      EXPECT_GE(terminal, 0);
      EXPECT_EQ(::grantpt(terminal), 0);
      EXPECT_EQ(::unlockpt(terminal), 0);
    }
    const std::string terminal_name = terminal >= 0 ? ::ptsname(terminal) : "";
    std::vector<std::string> preloads;
    if (!launch.hold.empty()) {
      ::unlink(hold_fifo().c_str());
      ::unlink((hold_fifo() + ".held").c_str());
      EXPECT_EQ(::mkfifo(hold_fifo().c_str(), 0600), 0);
      preloads.push_back(BXF2_HOLD_READING_PATH);
    }
    if (!launch.preload.empty()) preloads.push_back(launch.preload);
    const std::string tool = _root / "bin/bxf2-import";
    std::vector<std::string> arguments{tool};
    if (launch.yes) arguments.push_back("--yes");
    arguments.insert(arguments.end(), launch.files.begin(), launch.files.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A job of its own, as a shell starts it: a session on its terminal, else a process group.
      if (launch.terminal)
        ::setsid();
      else
        ::setpgid(0, 0);
      if (::chdir(_root.path().c_str()) != 0) ::_exit(127);
      ::setenv("TMPDIR", launch.tmpdir.empty() ? (_root / "tmp").c_str() : launch.tmpdir.c_str(),
               1);
      if (!preloads.empty()) {
        std::string list;
        for (const std::string& library : preloads) list += (list.empty() ? "" : ":") + library;
        ::setenv("LD_PRELOAD", list.c_str(), 1);
        ::setenv("BXF2_HOLD_NAME", launch.hold.c_str(), 1);
        ::setenv("BXF2_HOLD_FIFO", hold_fifo().c_str(), 1);
        // A sanitized tool accepts a library loaded before its runtime.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
      }
      // What the test runner was started with is not what a caller gives the tool.
      for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGUSR1, SIGUSR2})
        ::signal(number, SIG_DFL);
      for (const int number : launch.ignored) ::signal(number, SIG_IGN);
      sigset_t blocked;
      sigemptyset(&blocked);
      for (const int number : launch.blocked) sigaddset(&blocked, number);
      ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
      int in = -1, err = -1;
      if (launch.terminal) {
        in = err =
            ::open(terminal_name.c_str(), O_RDWR | O_CLOEXEC | (launch.controlling ? 0 : O_NOCTTY));
        if (launch.paused) ::tcflow(in, TCOOFF);
      } else {
        in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        err = ::open((_root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      }
      ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err, 2);
      // Nothing of the test's but the three standard descriptors reaches the tool.
      ::close_range(3, ~0U, 0);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    return {pid, out[0], terminal};
  }

  // Sends `number` to the tool's whole job, as a terminal or a service manager sends it.
  static void signal_job(const Running& running, int number) { ::kill(-running.pid, number); }

  // Keys typed on the terminal: Ctrl-C is "\x03".
  static void type(const Running& running, const std::string& keys) {
    EXPECT_EQ(::write(running.terminal, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Pauses or resumes the terminal's output, as Ctrl-S and Ctrl-Q do; only this call resumes
  // what it paused.
  static void set_paused(const Running& running, bool paused) {
    const int terminal = ::open(::ptsname(running.terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    EXPECT_EQ(::tcflow(terminal, paused ? TCOOFF : TCOON), 0);
    ::close(terminal);
  }

  // Reads once what the terminal shows, as read_once; its line ends as the program wrote them.
  static ssize_t read_terminal(Running& running, int timeout_ms) {
    const ssize_t n = read_once(running.terminal, running.shown, timeout_ms);
    for (std::size_t at; (at = running.shown.find("\r\n")) != std::string::npos;)
      running.shown.erase(at, 1);
    return n;
  }

  // Reads the terminal until `text` has come, up to a minute.
  bool wait_on_terminal(Running& running, const std::string& text) {
    return read_until([&] { return read_terminal(running, 100); },
                      [&] { return running.shown.find(text) != std::string::npos; });
  }

  std::string hold_fifo() const { return _root / "hold"; }

  // Waits until the import is held as it opens the file named by `Launch::hold`.
  bool wait_until_held() {
    return wait_for([&] { return fs::exists(hold_fifo() + ".held"); });
  }

  // Lets the held import read on; false when nothing waits.
  bool release_hold() {
    const int gate = ::open(hold_fifo().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (gate < 0) return false;
    ::close(gate);
    return true;
  }

  // Waits until `pid` waits in the system call `number`, on its descriptor `fd` unless that is
  // -1: a write to a paused terminal, the read of an answer.
  static bool wait_until_calling(pid_t pid, long number, int fd = -1) {
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    char call[64];
    if (fd < 0)
      std::snprintf(call, sizeof call, "%ld ", number);
    else
      std::snprintf(call, sizeof call, "%ld 0x%x ", number, fd);
    return wait_for([&] { return scratch::read_file(path).starts_with(call); });
  }

  // Waits until `pid` has ended, reaped or not.
  static bool wait_until_ended(pid_t pid) {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    return wait_for([&] {
      const std::string text = scratch::read_file(stat);
      const auto state = text.rfind(") ");
      return text.empty() || (state != std::string::npos && text[state + 2] == 'Z');
    });
  }

  // Reads with `read` (as read_once does) until `done`, up to a minute; false at the end of what
  // it reads.
  template <class Read, class Done>
  static bool read_until(Read read, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || read() < 0) return false;
    }
    return true;
  }

  // Up to a minute for `done`, looked at every millisecond.
  template <class Done>
  static bool wait_for(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Reads once what `fd` holds into `into`, waiting up to `timeout_ms` (-1: as long as it
  // takes) for it: the number of bytes read, 0 when nothing came, -1 at its end or on an error.
  static ssize_t read_once(int fd, std::string& into, int timeout_ms) {
    pollfd ready{fd, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (polled != 1) return 0;
    char buffer[64 * 1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return -1;
    into.append(buffer, static_cast<std::size_t>(n));
    return n;
  }

  // Reads once what standard output holds, waiting up to `timeout_ms` (-1: as long as it takes)
  // for it; the number of bytes read, 0 at its end or when nothing came.
  std::size_t read_some(Running& running, int timeout_ms) {
    const ssize_t n = read_once(running.out, running.printed, timeout_ms);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  // The tool's import process, once it has one; 0 if none comes within a minute.
  pid_t import_process(const Running& running) {
    const std::string children = "/proc/" + std::to_string(running.pid) + "/task/" +
                                 std::to_string(running.pid) + "/children";
    pid_t pid = 0;
    wait_for([&] { return (pid = std::atoi(scratch::read_file(children).c_str())) > 0; });
    return pid;
  }

  // Reads standard output until the first bytes of the dump have come: printing has begun.
  bool wait_for_printing(Running& running) { return read_some(running, 60000) > 0; }

  // Reads standard output until the dump's closing line has come whole.
  bool wait_for_last_line(Running& running) {
    return read_until([&] { return read_once(running.out, running.printed, 100); },
                      [&] { return ends_with_closing_line(running.printed); });
  }

  // "36 entities: ...; 2 selected\n" ends the text dump.
  static bool ends_with_closing_line(const std::string& printed) {
    if (!printed.ends_with(" selected\n")) return false;
    const auto start = printed.rfind('\n', printed.size() - 2);
    const std::string last = printed.substr(start == std::string::npos ? 0 : start + 1);
    return last.find(" entities: ") != std::string::npos && last.find('"') == std::string::npos;
  }

  // Reads standard output to its end; the number of bytes read.
  std::size_t drain(Running& running) {
    std::size_t total = 0;
    while (const std::size_t n = read_some(running, -1)) total += n;
    return total;
  }

  // Waits for the tool's end; its standard error is what the terminal showed, if it had one.
  Outcome finish(Running& running) {
    drain(running);
    ::close(running.out);
    int status = 0;
    ::waitpid(running.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    expect_nothing_left("after a signal");
    std::string err;
    if (running.terminal < 0) {
      err = scratch::read_file(_root / "err");
    } else {
      // Once the tool is gone, the terminal yields what it holds, then fails.
      while (read_terminal(running, -1) > 0) {
      }
      ::close(running.terminal);
      err = running.shown;
    }
    return {WEXITSTATUS(status), running.printed, err};
  }

  // Whether `line` comes on standard error, a file, while the tool still runs; its output is
  // read on meanwhile.
  bool told_while_running(Running& running, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool told = scratch::read_file(_root / "err").find(line) != std::string::npos;
      siginfo_t ended{};
      ::waitid(P_PID, static_cast<id_t>(running.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
      if (ended.si_pid != 0) return false;
      if (told) return true;
      read_some(running, 1);
    }
    return false;
  }

  const std::string big_content = document(200000);
  const std::string big = file("big.bxf2", big_content);
};

}  // namespace tool_e2e
