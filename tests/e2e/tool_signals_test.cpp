// bxf2-import under the signals that shells, terminals and service managers send.
#include "tests/e2e/tool_fixture.h"

namespace tool_e2e {
namespace {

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
}  // namespace tool_e2e
