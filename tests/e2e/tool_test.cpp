// bxf2-import as a user runs it, from a folder of its own with the module beside it and the
// user's temporary folder pointed at a fresh folder; standard input is no terminal. Every run
// checks that nothing is left in the temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Outcome {
  int status;
  std::string out, err;
};

constexpr const char* xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// One container node with `articles` article links, each of quantity `quantity`.
std::string document(int articles = 1, int quantity = 1) {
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

std::string quoted(const std::string& path) { return "'" + path + "'"; }

class Tool : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_root / "bin");
    fs::create_directories(_root / "tmp");
    fs::copy_file(BXF2_TOOL_PATH, _root / "bin/bxf2-import");
    fs::copy_file(BXF2_MODULE_PATH, _root / "bin/libimport_bxf2.so");
  }

  // `redirect_out` replaces the redirection of standard output to a file.
  Outcome run(const std::string& arguments, const std::string& redirect_out = {},
              const std::string& tmpdir = {}) {
    const std::string command =
        "TMPDIR=" + quoted(tmpdir.empty() ? _root / "tmp" : tmpdir) + " " +
        quoted(_root / "bin/bxf2-import") + " " + arguments + " </dev/null " +
        (redirect_out.empty() ? ">" + quoted(_root / "out") : redirect_out) + " 2>" +
        quoted(_root / "err");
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

void expect_has(const std::string& text, const std::string& part, const std::string& context) {
  EXPECT_NE(text.find(part), std::string::npos) << context << ": no \"" << part << "\" in\n"
                                                << text;
}

TEST_F(Tool, ImportsTheBundledExampleOnceTheWarningIsConfirmed) {
  const Outcome declined = run("");
  EXPECT_EQ(declined.status, 3);
  EXPECT_EQ(declined.out, "");
  expect_has(declined.err, "no terminal to ask on: confirm it with --yes", "declined");

  const Outcome text = run("--yes");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(
      text.out.starts_with("project origin=0,0,0 centre=0,0,0 entities=42 selected=2 (lengths in "
                           "metres, angles in radians)\n"))
      << text.out.substr(0, 200);
  for (const char* line :
       {"\ngroup \"Base unit 60 with door (US60-T)\" flags=group locks=xyz ",
        "\ngroup \"Base unit 60 with two drawers (US60-S)\" flags=group locks=xyz ",
        "\n  block \"Side left (KSL)\" kind=2 ", "\n  group \"Drawer space\" flags=group ",
        "\n      group \"KNB-24_0003\" locks=xyz ", "\n      article \"HNG-110\" flags=article "})
    expect_has(text.out, line, "text dump");
  EXPECT_TRUE(
      text.out.ends_with("\n42 entities: 13 groups, 19 blocks, 3 solids, 7 articles; "
                         "2 selected\n"))
      << text.out.substr(text.out.size() - 200);
  std::size_t longest = 0;
  for (std::size_t begin = 0, end; begin < text.out.size(); begin = end + 1) {
    end = text.out.find('\n', begin);
    longest = std::max(longest, end - begin);
  }
  EXPECT_LE(longest, 160u) << "a line of the text dump is too long for a terminal";
  EXPECT_EQ(text.err, "");

  const Outcome json = run("--json --yes");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{")) << json.out.substr(0, 200);
  expect_has(json.out, "\"name\": \"Drawer space\"", "json dump");
}

TEST_F(Tool, CommandLineErrorsNameTheArgumentAndPointAtTheHelp) {
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: bxf2-import ")) << help.out;
  for (const char* part : {"-y, --yes", "-j, --json", "-h, --help",
                           "Exit status:", "libimport_bxf2.ini", "libimport_bxf2.materials.csv"})
    expect_has(help.out, part, "help");

  fs::create_directories(_root / "in/folder");
  const std::string fifo = _root / "in/fifo.bxf2";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string argument, message;
  };
  const std::vector<Case> cases = {
      {"--frobnicate", "unknown option --frobnicate"},
      {_root / "missing.bxf2", ": no such file"},
      {_root / "in/folder", ": is a directory, not a file"},
      {"/", ": is a directory, not a file"},
      {fifo, ": is a FIFO, not a regular file"},
      {"/dev/null", ": is a device, not a regular file"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run("--yes " + quoted(c.argument));
    EXPECT_EQ(outcome.status, 2) << c.argument;
    const std::string told = c.message.starts_with(":") ? c.argument + c.message : c.message;
    EXPECT_EQ(outcome.err, "bxf2-import: " + told + "\nTry 'bxf2-import --help'.\n") << c.argument;
    EXPECT_EQ(outcome.out, "") << c.argument;
  }
}

// Inputs that import nothing, or not all of it: each says which file and why, the entities that
// were built are still printed, and the status is 1.
TEST_F(Tool, EveryInputThatIsNotReadIsToldWithItsCause) {
  const std::string good = file("good.bxf2", document());
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE bxf [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><bxf>&e;&e;&e;</bxf>";
  struct Case {
    std::string name;
    std::vector<std::string> files;     // chosen, in order
    std::vector<std::string> told;      // parts of standard error, each its own line
    std::string built = "entities=4 ";  // a part of the dump's first line: one document built
  };
  const std::string encrypted =
      archive("secret.zip", {{.name = "a.bxf2", .data = document()},
                             {.name = "plans/b.bxf2", .data = document(), .flags = 1}});
  const std::string bzip = archive("bzip.zip", {{.name = "b.bxf2", .data = "x", .method = 12}});
  std::string damaged_bytes =
      zip_writer::build({.entries = {{.name = "a.bxf2", .data = document()}}});
  damaged_bytes.resize(damaged_bytes.size() / 2);
  const std::string damaged = file("damaged.zip", damaged_bytes);
  const std::vector<Case> cases = {
      {"empty", {file("empty.bxf2", ""), good}, {"/in/empty.bxf2: no element found at line 1"}},
      {"truncated",
       {file("truncated.bxf2", document().substr(0, 100))},
       {"/in/truncated.bxf2: ", " at line "},
       "entities=0 "},
      {"not XML",
       {file("text.bxf2", "just text"), good},
       {"/in/text.bxf2: syntax error at line 1"}},
      {"other root",
       {file("other.bxf2", "<html/>"), good},
       {"/in/other.bxf2: the root element is <html>"}},
      {"entity expansion", {file("laughs.bxf2", laughs), good}, {"/in/laughs.bxf2: "}},
      {"external entity",
       {file("external.bxf2",
             "<!DOCTYPE bxf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><bxf>&x;</bxf>"),
        good},
       {"/in/external.bxf2: "}},
      {"other extension ends the import",
       {file("notes.txt", "notes"), good},
       {"/in/notes.txt: not imported: only .zip and .bxf2 files",
        "/in/good.bxf2: not read: the import ended at notes.txt"},
       "entities=0 "},
      {"extension in capitals",
       {file("KITCHEN.ZIP",
             zip_writer::build({.entries = {{.name = "a.bxf2", .data = document()}}}))},
       {"/in/KITCHEN.ZIP: not imported"},
       "entities=0 "},
      {"archive without documents",
       {archive("none.zip", {{.name = "readme.txt", .data = "hello"}}), good},
       {"/in/none.zip: holds no BXF2 document"}},
      {"encrypted entry",
       {encrypted, good},
       {"/in/secret.zip: plans/b.bxf2: ", "the import failed (EZipException)",
        "/in/good.bxf2: not read: the import failed before it"},
       "entities=0 "},
      {"compression method",
       {bzip},
       {"/in/bzip.zip: b.bxf2: ", "the import failed (EZipException)"},
       "entities=0 "},
      {"damaged archive", {damaged}, {"/in/damaged.zip: ", "the import failed"}, "entities=0 "},
      {"refused model",
       {archive("model.zip", {{.name = "a.bxf2", .data = document()},
                              {.name = "cadData/broken.dae", .data = "<COLLADA><oops"}})},
       {"/in/model.zip: cadData/broken.dae: model not converted: "}},
      {"quantity above the cap",
       {file("many.bxf2", document(1, 12000))},
       {"/in/many.bxf2: ", "quantity 12000 cut to 10000"},
       "entities="},
  };
  for (const Case& c : cases) {
    std::string arguments = "--yes";
    for (const std::string& f : c.files) {
      arguments += ' ';
      arguments += quoted(f);
    }
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << c.name << "\n" << outcome.err;
    for (const std::string& part : c.told) expect_has(outcome.err, part, c.name);
    EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name << ": " << outcome.out;
    expect_has(outcome.out.substr(0, outcome.out.find('\n')), c.built, c.name);
    EXPECT_EQ(outcome.err.find("0x8000FFFF"), std::string::npos) << c.name;
    EXPECT_EQ(outcome.err.find("bxf2-import: the import failed\n"), std::string::npos)
        << c.name << ": a cause is missing";
  }
}

TEST_F(Tool, WhatImportsWithoutFaultEndsWithStatusZero) {
  struct Case {
    std::string name, content, told;
  };
  const std::vector<Case> cases = {
      {"plain document", document(), ""},
      // The unresolved link is the document's own fault, which the host is shown as it is.
      {"unresolved link",
       "<bxf " + std::string(xsi) +
           "><scene><nodes><node id=\"n\"><containerLinks><containerLink referenceId=\"gone\"/>"
           "</containerLinks></node></nodes></scene></bxf>",
       "bxf2-import: bxf2: "},
      {"nothing to build", "<bxf/>", "/in/empty.bxf2: holds nothing to import\n"},
  };
  for (const Case& c : cases) {
    const std::string path =
        file(c.name == "nothing to build" ? "empty.bxf2" : "doc.bxf2", c.content);
    const Outcome outcome = run("--yes " + quoted(path));
    EXPECT_EQ(outcome.status, 0) << c.name << "\n" << outcome.err;
    if (c.told.empty())
      EXPECT_EQ(outcome.err, "") << c.name;
    else
      expect_has(outcome.err, c.told, c.name);
  }
}

// The help like the dump: an output that takes nothing is no success.
TEST_F(Tool, AnOutputThatCannotBeWrittenIsAnError) {
  const std::string path = file("doc.bxf2", document());
  struct Case {
    std::string arguments, redirect, told;
  };
  const std::string full = "bxf2-import: standard output: cannot write: No space left on device\n";
  const std::string closed = "bxf2-import: standard output is closed\n";
  for (const Case& c : std::vector<Case>{{"--yes " + quoted(path), ">/dev/full", full},
                                         {"--yes " + quoted(path), ">&-", closed},
                                         {"--help", ">/dev/full", full},
                                         {"--help", ">&-", closed}}) {
    const Outcome outcome = run(c.arguments, c.redirect);
    EXPECT_EQ(outcome.status, 1) << c.arguments << " " << c.redirect;
    EXPECT_EQ(outcome.err, c.told) << c.arguments << " " << c.redirect;
  }
}

// A 64 KiB file system as the temporary folder: the staged copy that does not fit is told with
// the file it was copied from, never with the staging folder, which is gone by then.
TEST_F(Tool, AFullTemporaryFolderIsTold) {
  if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
  struct Case {
    std::string chosen, told;
  };
  const std::vector<Case> cases = {
      // It holds the archive's smaller entries but not all of them.
      {file("kitchen.zip", scratch::read_file(BXF2_SOURCE_DIR "/examples/kitchen.zip")),
       "kitchen.zip: cadData/"},
      {file("large.bxf2", document(2000)),
       "bxf2-import: " + (_root / "in/large.bxf2") + ": Cannot write: No space left on device\n"},
  };
  const std::string small = _root / "small";
  fs::create_directories(small);
  for (const Case& c : cases) {
    const std::string command =
        "unshare -rm sh -c " +
        quoted("mount -t tmpfs -o size=64k tmpfs " + small + " && TMPDIR=" + small + " " +
               _root / "bin/bxf2-import" + " --yes " + c.chosen + " >" + _root / "out" + " 2>" +
               _root / "err" + "; status=$?; ls -A " + small + " >" + _root / "left" +
               "; exit $status");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.chosen;
    const std::string err = scratch::read_file(_root / "err");
    expect_has(err, c.told, c.chosen);
    expect_has(err, ": Cannot write: No space left on device\n", c.chosen);
    EXPECT_EQ(err.find("bxf2-import."), std::string::npos) << c.chosen << ": " << err;
    // The cause is told once, with the file (and the entry).
    expect_has(err, "bxf2-import: the import failed (EInOutError)\n", c.chosen);
    EXPECT_EQ(scratch::read_file(_root / "left"), "")
        << c.chosen << ": left in the temporary folder";
  }
}

// A large import, ended by signals at several points; nothing of it is ever left behind. Its
// standard output is a pipe that the test reads.
class ToolSignals : public Tool {
 protected:
  struct Launch {
    std::vector<std::string> files;
    std::vector<int> ignored = {};  // signals the tool is started with ignored
  };
  struct Running {
    pid_t pid;
    int out;  // the read end of standard output's pipe
    std::string printed = {};
  };

  static constexpr std::size_t dump_buffer = 64 * 1024;

  Running start(const Launch& launch) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", (_root / "tmp").c_str(), 1);
      // What the test runner was started with is not what a caller gives the tool.
      for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(number, SIG_DFL);
      for (const int number : launch.ignored) ::signal(number, SIG_IGN);
      const int in = ::open("/dev/null", O_RDONLY);
      const int err = ::open((_root / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err, 2);
      const std::string tool = _root / "bin/bxf2-import";
      std::vector<char*> argv{const_cast<char*>(tool.c_str()), const_cast<char*>("--yes")};
      for (const std::string& f : launch.files) argv.push_back(const_cast<char*>(f.c_str()));
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    return {pid, out[0]};
  }

  // Waits until the staged copy of `name` is whole, then `settle` more.
  bool wait_for_staged(const std::string& name, std::uintmax_t size,
                       std::chrono::milliseconds settle) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(_root / "tmp", ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string staged = it->path().filename().string();
        if (staged.ends_with("_" + name) && fs::file_size(it->path(), ec) == size) {
          std::this_thread::sleep_for(settle);
          return true;
        }
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Reads once what standard output holds, waiting up to `timeout_ms` (-1: as long as it takes)
  // for it; the number of bytes read, 0 at its end or when nothing came.
  std::size_t read_some(Running& running, int timeout_ms) {
    pollfd ready{running.out, POLLIN, 0};
    int polled;
    while ((polled = ::poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (polled != 1) return 0;
    char buffer[64 * 1024];
    const ssize_t n = ::read(running.out, buffer, sizeof buffer);
    if (n <= 0) return 0;
    running.printed.append(buffer, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }

  // Reads standard output until the first bytes of the dump have come: printing has begun.
  bool wait_for_printing(Running& running) { return read_some(running, 60000) > 0; }

  // Reads standard output to its end; the number of bytes read.
  std::size_t drain(Running& running) {
    std::size_t total = 0;
    while (const std::size_t n = read_some(running, -1)) total += n;
    return total;
  }

  Outcome finish(Running& running) {
    drain(running);
    ::close(running.out);
    int status = 0;
    ::waitpid(running.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    expect_nothing_left("after a signal");
    return {WEXITSTATUS(status), running.printed, scratch::read_file(_root / "err")};
  }

  // Whether `line` comes on standard error while the tool still runs; its output is read on.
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

TEST_F(ToolSignals, EndingSignalsStopAtOnceAndLeaveNothing) {
  struct Case {
    std::vector<int> signals;
    bool printing;  // sent once the dump has begun, else while the document is read
    std::string told;
  };
  const std::string reading = "; read and built before: 0 documents; nothing of the import";
  const std::string printing =
      "; read and built before: 1 document; the entities printed are incomplete; nothing of the "
      "import was kept\n";
  for (const Case& c : std::vector<Case>{{{SIGTERM}, false, reading},
                                         {{SIGHUP}, false, reading},
                                         {{SIGINT, SIGINT}, false, reading},
                                         {{SIGTERM}, true, printing}}) {
    const std::string context =
        strsignal(c.signals.back()) + std::string(c.printing ? " printing" : "");
    Running running = start({{big}});
    if (c.printing)
      ASSERT_TRUE(wait_for_printing(running)) << context;
    else
      ASSERT_TRUE(wait_for_staged("big.bxf2", big_content.size(), 50ms)) << context;
    for (const int number : c.signals) {
      ::kill(running.pid, number);
      std::this_thread::sleep_for(5ms);
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, 128 + c.signals.back()) << context << "\n" << outcome.err;
    expect_has(outcome.err,
               std::string("bxf2-import: ended by SIG") + sigabbrev_np(c.signals.back()), context);
    expect_has(outcome.err, c.told, context);
  }
}

TEST_F(ToolSignals, AStopRequestIsAcknowledgedAtOnceAndAnsweredAtTheNextStopPoint) {
  const std::string small = file("small.bxf2", document());
  const std::string acknowledged =
      "bxf2-import: stopping at the next point where the import can stop; Ctrl-C again ends it "
      "now\n";

  // Asked while the first document is read: the second one is not.
  Running running = start({{big, small}});
  ASSERT_TRUE(wait_for_staged("big.bxf2", big_content.size(), 50ms));
  ::kill(running.pid, SIGINT);
  EXPECT_TRUE(told_while_running(running, acknowledged));
  Outcome outcome = finish(running);
  EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
  expect_has(outcome.err, "bxf2-import: stopped at \"Importing BXF2 file (", "stop");
  expect_has(outcome.err, "small.bxf2: not read: the import was stopped before it", "stop");
  EXPECT_TRUE(outcome.out.starts_with("project ")) << outcome.out.substr(0, 100);

  // Asked while the last document is read: too late to stop, the import runs to its end.
  running = start({{big}});
  ASSERT_TRUE(wait_for_staged("big.bxf2", big_content.size(), 50ms));
  ::kill(running.pid, SIGINT);
  EXPECT_TRUE(told_while_running(running, acknowledged));
  outcome = finish(running);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  expect_has(outcome.err,
             "bxf2-import: the stop request came after the last point where the import can stop: "
             "the import ran to its end\n",
             "late stop");
}

// What a caller leaves to the tool: an ignored SIGCHLD must not hide the import's end, an
// ignored SIGHUP (nohup) keeps the import going.
TEST_F(ToolSignals, InheritedDispositionsKeepTheOutcomeTrue) {
  struct Case {
    std::string name;
    int ignored;
    std::vector<std::string> files;
    int sent;  // once the first file is staged; 0 for none
    int status;
    std::string told;
  };
  const std::string truncated = file("truncated.bxf2", document().substr(0, 100));
  const std::vector<Case> cases = {
      {"SIGCHLD ignored, a document that does not load",
       SIGCHLD,
       {truncated},
       0,
       1,
       "/in/truncated.bxf2: "},
      {"SIGCHLD ignored, a good document", SIGCHLD, {file("good.bxf2", document())}, 0, 0, ""},
      {"SIGHUP ignored, then sent", SIGHUP, {big}, SIGHUP, 0, ""},
  };
  for (const Case& c : cases) {
    Running running = start({c.files, {c.ignored}});
    if (c.sent != 0) {
      ASSERT_TRUE(wait_for_staged("big.bxf2", big_content.size(), 50ms)) << c.name;
      ::kill(running.pid, c.sent);
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    if (c.told.empty())
      EXPECT_EQ(outcome.err, "") << c.name;
    else
      expect_has(outcome.err, c.told, c.name);
    EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name;
  }
}

// The tool killed outright: its import writes nothing more and removes what it staged. The test
// takes the orphaned import as its own child, to know when it has ended.
TEST_F(ToolSignals, AKilledToolLeavesNoImportRunning) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    std::string name;
    bool printing;  // killed once the dump has begun, else while the document is read
  };
  for (const Case& c : std::vector<Case>{{"reading", false}, {"printing", true}}) {
    Running running = start({{big}});
    if (c.printing)
      ASSERT_TRUE(wait_for_printing(running)) << c.name;
    else
      ASSERT_TRUE(wait_for_staged("big.bxf2", big_content.size(), 50ms)) << c.name;
    const int pipe_size = ::fcntl(running.out, F_GETPIPE_SZ);
    ::kill(running.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name;

    // What the pipe held, and at most the write under way: the import prints nothing more.
    const std::size_t after = drain(running);
    ::close(running.out);
    EXPECT_LE(after, c.printing ? static_cast<std::size_t>(pipe_size) + dump_buffer : 0u) << c.name;
    EXPECT_EQ(running.printed.find(" entities: "), std::string::npos) << c.name;

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    pid_t orphan = 0;
    while (orphan == 0 && std::chrono::steady_clock::now() < deadline) {
      orphan = ::waitpid(-1, &status, WNOHANG);
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_GT(orphan, 0) << c.name << ": the import did not end";
    expect_nothing_left(c.name);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
