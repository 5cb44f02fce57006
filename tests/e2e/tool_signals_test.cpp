// bxf2-import under the signals that shells, terminals and service managers send.
#include "tests/e2e/tool_fixture.h"

namespace tool_e2e {
namespace {

TEST_F(ToolSignals, EndingSignalsStopAtOnceAndLeaveNothing) {
  struct Case {
    std::vector<int> signals;
    bool printing;  // sent once the dump has begun, else while the document is read
    std::string told;
    std::string tmpdir = {};  // TMPDIR relative to the working folder; absolute if empty
  };
  const std::string reading = "; read and built before: 0 documents; nothing of the import";
  const std::string printing =
      "; read and built before: 1 document; the entities printed are incomplete; nothing of the "
      "import was kept\n";
  for (const Case& c : std::vector<Case>{{{SIGTERM}, false, reading},
                                         {{SIGHUP}, false, reading},
                                         {{SIGINT, SIGINT}, false, reading},
                                         {{SIGTERM}, true, printing},
                                         {{SIGTERM}, false, reading, "tmp"}}) {
    const std::string context = strsignal(c.signals.back()) +
                                std::string(c.printing ? " printing" : "") +
                                (c.tmpdir.empty() ? "" : ", TMPDIR=" + c.tmpdir);
    Running running = start({.files = {big}, .tmpdir = c.tmpdir});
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
    bool printing;             // killed once the dump has begun, else while the document is read
    std::vector<int> blocked;  // signals the tool is started with blocked
    int sent_to_orphan = 0;    // a signal for the import once the tool is gone
  };
  for (const Case& c : std::vector<Case>{{"reading", false, {}},
                                         {"printing", true, {}},
                                         {"printing, SIGUSR1 blocked", true, {SIGUSR1}},
                                         {"reading, then SIGTERM", false, {}, SIGTERM},
                                         {"reading, then SIGHUP", false, {}, SIGHUP},
                                         {"reading, then SIGINT", false, {}, SIGINT}}) {
    Running running = start({.files = {big}, .blocked = c.blocked});
    if (c.printing)
      ASSERT_TRUE(wait_for_printing(running)) << c.name;
    else
      ASSERT_TRUE(wait_for_staged("big.bxf2", big_content.size(), 50ms)) << c.name;
    const int pipe_size = ::fcntl(running.out, F_GETPIPE_SZ);
    const pid_t import = import_process(running);
    ::kill(running.pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(running.pid, &status, 0), running.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.name;

    // What the pipe held, and at most the write under way: the import prints nothing more.
    const std::size_t after = drain(running);
    ::close(running.out);
    EXPECT_LE(after, c.printing ? static_cast<std::size_t>(pipe_size) + dump_buffer : 0u) << c.name;
    EXPECT_EQ(running.printed.find(" entities: "), std::string::npos) << c.name;
    // Once orphaned, the import is its own supervisor: the signal ends it, not a stop point.
    if (c.sent_to_orphan != 0) ::kill(import, c.sent_to_orphan);

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    pid_t orphan = 0;
    while (orphan == 0 && std::chrono::steady_clock::now() < deadline) {
      orphan = ::waitpid(-1, &status, WNOHANG);
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(orphan, import) << c.name << ": the import did not end";
    if (c.sent_to_orphan != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sent_to_orphan)
          << c.name << ": " << status;
    }
    expect_nothing_left(c.name);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Once the tree has come whole, the import is over: nothing that comes after changes how the
// tool ends, and a stop request is no longer acknowledged.
TEST_F(ToolSignals, ASignalAfterTheLastByteChangesNothing) {
  for (const std::vector<int>& signals :
       std::vector<std::vector<int>>{{SIGTERM}, {SIGHUP}, {SIGINT}, {SIGINT, SIGINT}}) {
    const std::string context = std::to_string(signals.size()) + " x " + strsignal(signals[0]);
    Running running = start({{big}});
    const std::string closing = " selected\n";
    while (!running.printed.ends_with(closing))
      ASSERT_GT(read_some(running, 60000), 0u) << context << ": the dump did not end";
    for (const int number : signals) ::kill(running.pid, number);
    const Outcome outcome = finish(running);
    EXPECT_EQ(outcome.status, 0) << context << "\n" << outcome.err;
    EXPECT_EQ(outcome.err, "") << context;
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

// Ended at the resize warning's prompt, before any step of the import: the message says so.
TEST_F(ToolSignals, ASignalAtThePromptNamesWhereTheToolWas) {
  Running running =
      start({.files = {file("small.bxf2", document())}, .yes = false, .terminal = true});
  std::string shown;
  ASSERT_TRUE(wait_on_terminal(running, "Continue? ", shown)) << shown;
  ::kill(running.pid, SIGTERM);
  const Outcome outcome = finish(running);
  EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.err;
  expect_has(outcome.err,
             "bxf2-import: ended by SIGTERM at the resize warning's prompt; read and built "
             "before: 0 documents; nothing of the import was kept",
             "prompt");
  EXPECT_EQ(running.printed, "");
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

}  // namespace
}  // namespace tool_e2e
