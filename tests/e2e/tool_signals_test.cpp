// bxf2-import under the signals that shells, terminals and service managers send.
#include <sys/syscall.h>

#include "tests/e2e/tool_fixture.h"

namespace tool_e2e {
namespace {

constexpr const char* ctrl_c = "\x03";
constexpr const char* acknowledged =
    "\r\033[Kbxf2-import: stopping at the next point where the import can stop; Ctrl-C again "
    "ends it now\n";

// "ended by SIGTERM at "Importing BXF2 file (small.bxf2)"; read and built before: ...".
std::string ended_by(int number, const std::string& where, const std::string& details) {
  return std::string("bxf2-import: ended by SIG") + sigabbrev_np(number) + " " + where +
         "; read and built before: " + details + "; nothing of the import was kept\n";
}

std::string at_importing(const std::string& name) {
  return "at \"Importing BXF2 file (" + name + ")\"";
}

TEST_F(ToolSignals, EndingSignalsEndTheImportAtOnceAndLeaveNothing) {
  const std::string small = file("small.bxf2", document());
  enum class Send { tool, job, typed_twice, hang_up };
  struct Case {
    std::string name;
    Send send;
    int number;
    bool printing = false;    // sent once the dump has begun, else while the document is read
    std::string tmpdir = {};  // TMPDIR relative to the working folder; absolute if empty
  };
  const std::vector<Case> cases = {
      {"SIGTERM to the tool, as kill sends it", Send::tool, SIGTERM},
      {"SIGTERM to the job, as a service manager sends it", Send::job, SIGTERM},
      {"SIGHUP to the job", Send::job, SIGHUP},
      {"Ctrl-C twice on the terminal", Send::typed_twice, SIGINT},
      {"the terminal hung up", Send::hang_up, SIGHUP},
      {"SIGTERM to the job while printing", Send::job, SIGTERM, true},
      {"SIGTERM to the job, TMPDIR relative", Send::job, SIGTERM, false, "tmp"},
  };
  for (const Case& c : cases) {
    const bool terminal = c.send == Send::typed_twice || c.send == Send::hang_up;
    Running running = start({.files = {c.printing ? big : small},
                             .terminal = terminal,
                             .tmpdir = c.tmpdir,
                             .hold = c.printing ? "" : "_small.bxf2"});
    if (c.printing)
      ASSERT_TRUE(wait_for_printing(running)) << c.name;
    else
      ASSERT_TRUE(wait_until_held()) << c.name;
    switch (c.send) {
      case Send::tool:
        ::kill(running.pid, c.number);
        break;
      case Send::job:
        signal_job(running, c.number);
        break;
      case Send::typed_twice:
        type(running, ctrl_c);
        ASSERT_TRUE(wait_on_terminal(running, acknowledged)) << c.name;
        type(running, ctrl_c);
        break;
      case Send::hang_up:
        ::close(running.terminal);
        running.terminal = -1;
        break;
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, 128 + c.number) << c.name << "\n" << outcome.err;
    if (c.send == Send::hang_up) continue;  // nothing more can be told
    const std::string told = c.printing
                                 ? ended_by(c.number, at_importing("big.bxf2"),
                                            "1 document; the entities printed are incomplete")
                                 : ended_by(c.number, at_importing("small.bxf2"), "0 documents");
    if (terminal)
      expect_has(outcome.err, "\r\033[K" + told, c.name);  // a line of its own
    else
      EXPECT_EQ(outcome.err, told) << c.name;
  }
}

// Ctrl-C asks the import to stop at its next stop point; the request is acknowledged at once.
TEST_F(ToolSignals, AStopRequestIsAcknowledgedAtOnceAndAnsweredAtTheNextStopPoint) {
  const std::string first = file("first.bxf2", document());
  const std::string second = file("second.bxf2", document());
  struct Case {
    std::string name;
    std::vector<std::string> files;
    int status;
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"a document follows",
       {first, second},
       128 + SIGINT,
       {"bxf2-import: stopped at \"Importing BXF2 file (second.bxf2)\"; read and built before: 1 "
        "document\n",
        "/in/second.bxf2: not read: the import was stopped before it\n"}},
      {"the last document",
       {first},
       0,
       {"bxf2-import: the stop request came after the last point where the import can stop: the "
        "import ran to its end\n"}},
  };
  for (const Case& c : cases) {
    Running running = start({.files = c.files, .terminal = true, .hold = "_first.bxf2"});
    ASSERT_TRUE(wait_until_held()) << c.name;
    type(running, ctrl_c);
    EXPECT_TRUE(wait_on_terminal(running, acknowledged)) << c.name;
    EXPECT_TRUE(release_hold()) << c.name;
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    for (const std::string& line : c.told) expect_has(outcome.err, line, c.name);
    EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name << outcome.out.substr(0, 100);
  }
}

// Ctrl-C while a step of the progress is drawn, as on a terminal paused by Ctrl-S, is answered at
// that step's stop point, not at a later one.
TEST_F(ToolSignals, AStopRequestWhileAStepIsDrawnIsAnsweredAtThatStep) {
  Running running =
      start({.files = {file("small.bxf2", document())}, .terminal = true, .paused = true});
  const pid_t import = import_process(running);
  ASSERT_GT(import, 0);
  ASSERT_TRUE(wait_until_calling(import, SYS_write, STDERR_FILENO));
  type(running, ctrl_c);
  // The tool has the request once it waits to acknowledge it on the paused terminal.
  ASSERT_TRUE(wait_until_calling(running.pid, SYS_write, STDERR_FILENO));
  set_paused(running, false);
  const Outcome outcome = finish(running);
  EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
  expect_has(outcome.err,
             "bxf2-import: stopped at \"Extracting file (small.bxf2)\"; read and built before: 0 "
             "documents\n",
             "paused");
}

// What a caller leaves to the tool: an ignored SIGCHLD must not hide the import's end, an ignored
// SIGHUP (nohup) keeps the import going, a blocked SIGTERM still ends it.
TEST_F(ToolSignals, InheritedDispositionsAndMasksKeepTheOutcomeTrue) {
  struct Case {
    std::string name;
    std::vector<int> ignored, blocked;
    std::vector<std::string> files;
    int sent;  // to the job while the document is read; 0 for none
    int status;
    std::string told;
  };
  const std::string truncated = file("truncated.bxf2", document().substr(0, 100));
  const std::string small = file("small.bxf2", document());
  const std::vector<Case> cases = {
      {"SIGCHLD ignored, a document that does not load",
       {SIGCHLD},
       {},
       {truncated},
       0,
       1,
       "/in/truncated.bxf2: "},
      {"SIGCHLD ignored, a good document",
       {SIGCHLD},
       {},
       {file("good.bxf2", document())},
       0,
       0,
       ""},
      {"SIGHUP ignored, then sent", {SIGHUP}, {}, {small}, SIGHUP, 0, ""},
      {"SIGTERM blocked, then sent",
       {},
       {SIGTERM},
       {small},
       SIGTERM,
       128 + SIGTERM,
       ended_by(SIGTERM, at_importing("small.bxf2"), "0 documents")},
  };
  for (const Case& c : cases) {
    Running running = start({.files = c.files,
                             .ignored = c.ignored,
                             .blocked = c.blocked,
                             .hold = c.sent != 0 ? "_small.bxf2" : ""});
    if (c.sent != 0) {
      ASSERT_TRUE(wait_until_held()) << c.name;
      signal_job(running, c.sent);
      // An ignored signal is gone once sent; one that ends the import needs no release.
      if (c.status == 0) {
        EXPECT_TRUE(release_hold()) << c.name;
      }
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    if (c.told.empty())
      EXPECT_EQ(outcome.err, "") << c.name;
    else
      expect_has(outcome.err, c.told, c.name);
    if (c.status < 128) {
      EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name;
    }
  }
}

// The tool killed outright: its import ends at once, by its parent's death, whatever it was doing,
// removes what it staged and writes nothing more. The test takes the orphaned import as its own
// child, to know how it ended.
TEST_F(ToolSignals, AKilledToolsImportEndsAtOnceAndWritesNothingMore) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Case {
    std::string name;
    bool printing;                // killed once the dump has begun, else while the document is read
    std::vector<int> blocked;     // signals the tool is started with blocked
    bool import_stopped = false;  // the import is stopped when the tool is killed, continued after
  };
  const std::string small = file("small.bxf2", document());
  for (const Case& c : std::vector<Case>{{"reading", false, {}},
                                         {"printing", true, {}},
                                         {"printing, SIGUSR1 blocked", true, {SIGUSR1}},
                                         {"reading, the import stopped", false, {}, true}}) {
    Running running = start({.files = {c.printing ? big : small},
                             .blocked = c.blocked,
                             .hold = c.printing ? "" : "_small.bxf2"});
    if (c.printing)
      ASSERT_TRUE(wait_for_printing(running)) << c.name;
    else
      ASSERT_TRUE(wait_until_held()) << c.name;
    const int pipe_size = ::fcntl(running.out, F_GETPIPE_SZ);
    const pid_t import = import_process(running);
    ASSERT_GT(import, 0) << c.name;
    if (c.import_stopped) ::kill(import, SIGSTOP);
    ::kill(running.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name;
    if (c.import_stopped) ::kill(import, SIGCONT);

    // What the pipe held when the tool died, and nothing after.
    const std::size_t after = drain(running);
    ::close(running.out);
    EXPECT_LE(after, c.printing ? static_cast<std::size_t>(pipe_size) : 0u) << c.name;
    EXPECT_EQ(running.printed.find(" entities: "), std::string::npos) << c.name;

    // Held or not, it does not go on to its next stop point.
    EXPECT_EQ(::waitpid(import, &status, 0), import) << c.name;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1)
        << c.name << ": the import did not end at once by its parent's death: " << status;
    expect_nothing_left(c.name);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// An import that dies by a signal of its own is told with that signal, whatever came after,
// also when it dies after its close.
TEST_F(ToolSignals, WhoEndedTheImportIsToldTruly) {
  const std::string small = file("small.bxf2", document());
  struct Case {
    std::string name;
    int killed_by;     // sent to the import process alone while it reads; 0: none
    int then_to_tool;  // sent to the tool after it; 0: none
    std::string preload;
    int status;
    std::string told;
  };
  const std::string details =
      "; read and built before: 0 documents; nothing of the import was kept";
  const std::vector<Case> cases = {
      {"SIGKILL, then SIGTERM to the tool", SIGKILL, SIGTERM, "", 128 + SIGKILL,
       "bxf2-import: the import ended by SIGKILL " + at_importing("small.bxf2") + details + "\n"},
      {"SIGABRT", SIGABRT, 0, "", 128 + SIGABRT,
       "bxf2-import: the import ended by SIGABRT " + at_importing("small.bxf2") + details + "\n"},
      {"a crash after the close", 0, 0, BXF2_CRASH_AT_END_PATH, 128 + SIGABRT,
       "bxf2-import: the import ended by SIGABRT after its end; nothing of the import was kept\n"},
  };
  for (const Case& c : cases) {
    Running running = start(
        {.files = {small}, .hold = c.killed_by != 0 ? "_small.bxf2" : "", .preload = c.preload});
    if (c.killed_by != 0) {
      ASSERT_TRUE(wait_until_held()) << c.name;
      ::kill(import_process(running), c.killed_by);
      if (c.then_to_tool != 0) ::kill(running.pid, c.then_to_tool);
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    EXPECT_EQ(outcome.err, c.told) << c.name;
  }
}

// Once the tree has come whole, the import is over: nothing that comes after changes how the
// tool ends, and a stop request is no longer acknowledged.
TEST_F(ToolSignals, ASignalAfterTheLastByteChangesNothing) {
  const std::string tree = file("tree.bxf2", document(3000));
  struct Case {
    std::string name;
    int number;
    int times;  // typed on the terminal when SIGINT
    bool to_job;
  };
  for (const Case& c : std::vector<Case>{{"SIGTERM to the tool", SIGTERM, 1, false},
                                         {"SIGTERM to the job", SIGTERM, 1, true},
                                         {"SIGHUP to the job", SIGHUP, 1, true},
                                         {"Ctrl-C", SIGINT, 1, true},
                                         {"Ctrl-C twice", SIGINT, 2, true}}) {
    const bool terminal = c.number == SIGINT;
    Running running = start({.files = {tree}, .terminal = terminal});
    ASSERT_TRUE(wait_for_last_line(running)) << c.name << ": the dump did not end";
    for (int i = 0; i < c.times; ++i) {
      if (terminal)
        type(running, ctrl_c);
      else if (c.to_job)
        signal_job(running, c.number);
      else
        ::kill(running.pid, c.number);
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, 0) << c.name << "\n" << outcome.err;
    EXPECT_EQ(outcome.err.find("bxf2-import:"), std::string::npos) << c.name << "\n" << outcome.err;
  }
}

// Once the import is closed, an end request ends the tool at once with the import's own status,
// also while the reader of its output has stalled.
TEST_F(ToolSignals, AnEndRequestAfterTheCloseEndsTheToolAtOnce) {
  // A tree that the import writes whole into its pipe, and that the tool cannot pass on whole
  // into one that the test does not read.
  const std::string tree = file("tree.bxf2", document(300));
  for (const int number : {SIGTERM, SIGHUP}) {
    const std::string name = strsignal(number);
    Running running = start({.files = {tree}, .pipe_size = 4096});
    const pid_t import = import_process(running);
    ASSERT_GT(import, 0) << name;
    ASSERT_TRUE(wait_until_ended(import)) << name;
    signal_job(running, number);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid) << name;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
    EXPECT_EQ(scratch::read_file(_root / "err"), "") << name;
    EXPECT_LE(drain(running), 4096u) << name;
    ::close(running.out);
    expect_nothing_left(name);
  }
}

// The reader of the output goes away while the tree is printed: every problem of the import is
// still told, the broken pipe itself is not.
TEST_F(ToolSignals, AReaderThatGoesAwayStillHearsOfEveryProblem) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    int status;
    std::string told;  // all of standard error, or a part of it
  };
  const std::string truncated = file("truncated.bxf2", document().substr(0, 100));
  for (const Case& c : std::vector<Case>{
           {"a document that does not load", {truncated, big}, 1, "/in/truncated.bxf2: "},
           {"every document read", {big}, 128 + SIGPIPE, ""}}) {
    Running running = start({c.files});
    ASSERT_TRUE(wait_for_printing(running)) << c.name;
    ::close(running.out);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    const std::string err = scratch::read_file(_root / "err");
    if (c.told.empty())
      EXPECT_EQ(err, "") << c.name;
    else
      expect_has(err, c.told, c.name);
    EXPECT_EQ(err.find("Broken pipe"), std::string::npos) << c.name << ": " << err;
    expect_nothing_left(c.name);
  }
}

// The resize warning's prompt on the terminal: the tool knows it is there from its first byte
// and takes Ctrl-C over for it, unless Ctrl-C was ignored; a signal from elsewhere leaves it
// waiting for its answer; an ending line starts a line of its own.
TEST_F(ToolSignals, ThePromptIsTheToolsFromItsFirstByteToItsAnswer) {
  const std::string small = file("small.bxf2", document());
  enum class Act { term_at_first_byte, term_at_question, ctrl_c, ignored_ctrl_c, usr1 };
  struct Case {
    std::string name;
    Act act;
    int status;
    std::vector<std::string> told;  // parts of what the terminal showed
  };
  const std::string question = "Continue? [Y]es, [n]o, or [d] for ";
  const std::string ended = ended_by(SIGTERM, "at the resize warning's prompt", "0 documents");
  const std::vector<Case> cases = {
      {"SIGTERM at the prompt's first byte", Act::term_at_first_byte, 128 + SIGTERM, {ended}},
      {"SIGTERM once the question shows", Act::term_at_question, 128 + SIGTERM, {"\": \n" + ended}},
      {"Ctrl-C",
       Act::ctrl_c,
       128 + SIGINT,
       {"bxf2-import: interrupted at the resize warning's prompt; nothing was imported\n"}},
      {"Ctrl-C ignored, then yes", Act::ignored_ctrl_c, 0, {}},
      {"SIGUSR1 from elsewhere, then yes", Act::usr1, 0, {}},
  };
  for (const Case& c : cases) {
    Running running = start(
        {.files = {small},
         .ignored = c.act == Act::ignored_ctrl_c ? std::vector<int>{SIGINT} : std::vector<int>{},
         .yes = false,
         .terminal = true,
         .paused = c.act == Act::term_at_first_byte});
    const pid_t import = import_process(running);
    ASSERT_GT(import, 0) << c.name;
    if (c.act == Act::term_at_first_byte) {
      ASSERT_TRUE(wait_until_calling(import, SYS_write, STDERR_FILENO)) << c.name;
      ::kill(running.pid, SIGTERM);
      ASSERT_TRUE(wait_until_ended(import)) << c.name;
      set_paused(running, false);
    } else {
      ASSERT_TRUE(wait_on_terminal(running, question)) << c.name;
      ASSERT_TRUE(wait_until_calling(import, SYS_ppoll)) << c.name << ": not waiting for an answer";
      switch (c.act) {
        case Act::term_at_question:
          ::kill(running.pid, SIGTERM);
          break;
        case Act::ctrl_c:
          type(running, ctrl_c);
          break;
        case Act::ignored_ctrl_c:
          type(running, ctrl_c);
          ASSERT_TRUE(wait_on_terminal(running, "^C")) << c.name;
          type(running, "y\n");
          break;
        case Act::usr1:
          ::kill(import, SIGUSR1);
          type(running, "y\n");
          break;
        case Act::term_at_first_byte:
          break;
      }
    }
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, c.status) << c.name << "\n" << outcome.err;
    for (const std::string& part : c.told) expect_has(outcome.err, part, c.name);
    EXPECT_EQ(outcome.err.find("before the import began"), std::string::npos) << c.name;
    EXPECT_EQ(outcome.err.find("stopping at the next point"), std::string::npos) << c.name;
    if (c.status == 0) {
      EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name;
    }
  }
}

// The other signals that the help says leave nothing, sent to the whole job while the import
// reads: an ignored one changes nothing; one that ends the tool ends its import with it, and
// nothing of the import stays.
TEST_F(ToolSignals, OtherSignalsToTheJobLeaveNothingBehind) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string small = file("small.bxf2", document());
  for (const int number : {SIGUSR1, SIGUSR2, SIGPIPE, SIGCHLD}) {
    const std::string name = sigabbrev_np(number);
    Running running = start({.files = {small}, .hold = "_small.bxf2"});
    ASSERT_TRUE(wait_until_held()) << name;
    const pid_t import = import_process(running);
    signal_job(running, number);
    release_hold();  // should the import still live
    drain(running);
    ::close(running.out);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid) << name;
    if (WIFSIGNALED(status)) {
      // Orphaned, the import is the test's child.
      EXPECT_EQ(WTERMSIG(status), number) << name;
      EXPECT_EQ(::waitpid(import, &status, 0), import) << name;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << name << "\n" << scratch::read_file(_root / "err");
    }
    expect_nothing_left(name);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Killed at its fork, the last moment before its import process exists, the tool has made
// nothing yet.
TEST_F(ToolSignals, AToolKilledBeforeItsImportProcessExistsLeavesNothing) {
  Running running = start({.files = {big}, .preload = BXF2_KILL_AT_FORK_PATH});
  EXPECT_EQ(drain(running), 0u);
  ::close(running.out);
  int status = 0;
  ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  expect_nothing_left("killed at the fork");
}

// Nothing of the test's reaches the tool or its import but their standard descriptors.
TEST_F(ToolSignals, TheToolAndItsImportHoldNoDescriptorOfTheCallers) {
  Running running =
      start({.files = {file("small.bxf2", document())}, .terminal = true, .hold = "_small.bxf2"});
  ASSERT_TRUE(wait_until_held());
  struct stat pipe_status {};
  ASSERT_EQ(::fstat(running.out, &pipe_status), 0);
  const std::vector<std::string> callers = {::ptsname(running.terminal), "/dev/ptmx", "/dev/null",
                                            _root / "err",
                                            "pipe:[" + std::to_string(pipe_status.st_ino) + "]"};
  for (const pid_t pid : {running.pid, import_process(running)}) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : fs::directory_iterator(folder)) {
      const int fd = std::atoi(entry.path().filename().c_str());
      std::error_code ec;
      const std::string target = fs::read_symlink(entry.path(), ec).string();
      if (fd <= STDERR_FILENO || ec) continue;
      EXPECT_EQ(std::find(callers.begin(), callers.end(), target), callers.end())
          << "process " << pid << " holds " << target << " as " << fd;
    }
  }
  EXPECT_TRUE(release_hold());
  EXPECT_EQ(finish(running).status, 0);
}

}  // namespace
}  // namespace tool_e2e
