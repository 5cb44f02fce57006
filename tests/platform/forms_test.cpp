/*
 * Checks the application object: its initial state, its replaceable message tests, its queue of
 * calls for the main thread and its reporting of exceptions. Apart from the identity check, each
 * test makes its own object, so nothing installed or queued carries over. Queued calls wait until
 * check_synchronize runs them, and exceptions go to an installed handler or else to standard
 * error.
 */
#include "platform/forms.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sysutils.h"

using namespace platform;

namespace {

TEST(Application, IsOneObjectPerModuleStartingWithoutAWindow) {
  EXPECT_EQ(&application(), &application());
  TApplication fresh;
  EXPECT_EQ(fresh.handle(), HWND{});
  EXPECT_EQ(fresh.icon_handle(), HICON{});
  EXPECT_FALSE(fresh.on_message());
}

TEST(Application, EachMessageTestAnswersFalseUntilOneIsInstalled) {
  using Is = bool (TApplication::*)(MSG&) const;
  using Set = void (TApplication::*)(TApplication::MessageTest);
  struct Row {
    const char* name;
    Is is;
    Set set;
  };
  // Pairing each question with its setter lets one loop put all five message tests through the
  // same steps.
  const Row rows[] = {
      {"pre-process", &TApplication::is_pre_process_message, &TApplication::set_pre_process_test},
      {"hint", &TApplication::is_hint_msg, &TApplication::set_hint_test},
      {"mdi", &TApplication::is_mdi_msg, &TApplication::set_mdi_test},
      {"key", &TApplication::is_key_msg, &TApplication::set_key_test},
      {"dialog", &TApplication::is_dlg_msg, &TApplication::set_dlg_test},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TApplication app;
    MSG msg{HWND{5}, WM_USER, 1, 2, 0};
    EXPECT_FALSE((app.*row.is)(msg));
    UINT seen = 0;
    (app.*row.set)([&](MSG& m) {
      seen = m.msg;
      // The test receives the message itself and not a copy, so a result written here must reach
      // the caller.
      m.result = 9;
      return m.wParam == 1;
    });
    EXPECT_TRUE((app.*row.is)(msg));
    EXPECT_EQ(seen, WM_USER);
    EXPECT_EQ(msg.result, 9);
    // The installed test now answers false, which shows that its answer counts and not its mere
    // presence.
    msg.wParam = 0;
    EXPECT_FALSE((app.*row.is)(msg));
    // The other tests are untouched.
    int installed = 0;
    // All five are asked with a message the installed test accepts. One yes in total means that no
    // setter reached another slot.
    for (const Row& other : rows) {
      MSG probe{HWND{}, 0, 1, 0, 0};
      installed += (app.*other.is)(probe);
    }
    EXPECT_EQ(installed, 1);
  }
}

TEST(Application, QueuedCallsRunInOrderOnceWithoutWaitingForNewOnes) {
  TApplication app;
  std::vector<std::string> ran;
  EXPECT_FALSE(app.check_synchronize());
  app.queue_main_thread_call([&] { ran.push_back("first"); });
  app.queue_main_thread_call([&] {
    ran.push_back("second");
    app.queue_main_thread_call([&] { ran.push_back("queued meanwhile"); });
  });
  // A pass runs the calls that were waiting when it began. The one added by the second call stays
  // for the next pass, so a call that queues itself again cannot hold up the caller for ever.
  EXPECT_TRUE(app.check_synchronize());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(app.check_synchronize());
  EXPECT_EQ(ran.back(), "queued meanwhile");
  // With nothing left to run the answer is false.
  EXPECT_FALSE(app.check_synchronize());
  EXPECT_EQ(ran.size(), 3u);
}

TEST(Application, ACallThatRaisesLeavesTheLaterCallsQueued) {
  TApplication app;
  std::vector<int> ran;
  app.queue_main_thread_call([&] { ran.push_back(1); });
  app.queue_main_thread_call([] { throw Exception("queued call failed"); });
  app.queue_main_thread_call([&] { ran.push_back(3); });
  EXPECT_THROW(app.check_synchronize(), Exception);
  EXPECT_EQ(ran, std::vector<int>{1});
  // The failing call was already taken off the queue, so this pass goes on with the third and does
  // not raise again.
  EXPECT_TRUE(app.check_synchronize());
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(Application, ExceptionsGoToTheInstalledHandler) {
  TApplication app;
  std::vector<std::string> reported;
  app.set_on_exception([&](const std::exception_ptr& e) {
    try {
      // Rethrowing is how a handler gets at the type and message behind an exception pointer.
      std::rethrow_exception(e);
    } catch (const Exception& x) {
      reported.push_back(x.message());
    }
  });
  app.handle_exception(std::make_exception_ptr(Exception("window failed")));
  // A null pointer is no exception and must not reach the handler, where rethrowing it would be
  // undefined behaviour.
  app.handle_exception(nullptr);
  EXPECT_EQ(reported, std::vector<std::string>{"window failed"});
}

TEST(Application, ExceptionsWithoutAHandlerOrFromTheHandlerAreWrittenToStandardError) {
  TApplication app;
  ::testing::internal::CaptureStderr();
  app.handle_exception(std::make_exception_ptr(Exception("no handler")));
  app.set_on_exception(
      [](const std::exception_ptr&) { throw std::runtime_error("handler failed"); });
  app.handle_exception(std::make_exception_ptr(Exception("first")));
  // An empty handler brings back the output to standard error.
  app.set_on_exception(nullptr);
  app.handle_exception(std::make_exception_ptr(42));
  // The second line carries the handler's own failure; the "first" it was given is not printed.
  // The thrown 42 has no message to show, hence the third line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Exception: no handler\nException: handler failed\nException of an unknown kind\n");
}

}  // namespace
