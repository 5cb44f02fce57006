// The main window's progress display: what the plug-in reaches by identifier, and how it
// answers and records.
#include "simhost/progress.h"

#include <gtest/gtest.h>

#include "host/hapi.plugins.h"
#include "simhost/host.h"

namespace {

using host::IProgress;
using simhost::TProgressCall;

TEST(Progress, TheMainWindowAnswersItUnlessTold) {
  simhost::Host h;
  auto progress = platform::query_interface<host::IProgress>(&h.main_window());
  ASSERT_TRUE(progress);
  // The object is cast to its IProgress base before the addresses are compared, because a base
  // inside an object need not start at the object's own address.
  EXPECT_EQ(static_cast<void*>(progress.get()), static_cast<host::IProgress*>(&h.progress()));
  EXPECT_TRUE(platform::query_interface<host::IMainWindow>(&h.main_window()));
  // The flag is looked at on each query: the same window answered a moment ago and now refuses.
  h.main_window().offers_progress = false;
  EXPECT_FALSE(platform::query_interface<host::IProgress>(&h.main_window()));
}

// Three setters and getters for maximum and position, three texts and five questions make the
// eleven calls that the counts below expect.
TEST(Progress, AnswersFromItsScriptAndRecordsEveryCall) {
  auto log = std::make_shared<simhost::CallLog>();
  // Switched on before the first call, since the log has to hold all eleven, set_max first.
  log->set_recording(true);
  simhost::CProgress p(log);
  // Questions are numbered from 1, so the first is answered true and the second false; the script
  // says nothing about the third.
  p.answer(2, false);
  p.stop_at_text("Reading 3D file (b.dae)");
  int changes = 0;
  p.on_change = [&](const simhost::CProgress&) { ++changes; };

  p.set_max(3);
  // Reading the position is a recorded call as well: it gives 0, and 1 is then set, which makes
  // entries 1 and 2 of the calls.
  p.set_position(p.get_position() + 1);
  p.set_text(u"Reading 3D file (a.dae)");
  EXPECT_TRUE(p.can_continue());
  EXPECT_FALSE(p.can_continue());  // the second question
  p.set_text(u"Reading 3D file (b.dae)");
  // The stop text holds for as long as it is shown, not for one question: both questions here get
  // false, and the next text ends it.
  EXPECT_FALSE(p.can_continue());
  EXPECT_FALSE(p.can_continue());
  p.set_text(u"Reading 3D file (c.dae)");
  EXPECT_TRUE(p.can_continue());

  EXPECT_EQ(p.max(), 3);
  EXPECT_EQ(p.position(), 1);
  EXPECT_EQ(p.text(), "Reading 3D file (c.dae)");
  EXPECT_EQ(p.questions(), 5);
  // on_change runs for getters and questions too, not just when a value changes, so it matches the
  // number of calls.
  EXPECT_EQ(changes, 11);
  ASSERT_EQ(p.calls().size(), 11u);
  EXPECT_EQ(p.calls()[0], (TProgressCall{IProgress::set_max_slot, "set_max", 3, "", false}));
  EXPECT_EQ(p.calls()[1],
            (TProgressCall{IProgress::get_position_slot, "get_position", 0, "", false}));
  EXPECT_EQ(p.calls()[2],
            (TProgressCall{IProgress::set_position_slot, "set_position", 1, "", false}));
  EXPECT_EQ(p.calls()[3], (TProgressCall{IProgress::set_text_slot, "set_text", 0,
                                         "Reading 3D file (a.dae)", false}));
  EXPECT_EQ(p.calls()[4],
            (TProgressCall{IProgress::can_continue_slot, "can_continue", 0, "", true}));
  ASSERT_EQ(log->calls().size(), 11u);
  EXPECT_EQ(log->calls()[0], (simhost::HostCall{"IProgress", IProgress::set_max_slot, "set_max"}));
  EXPECT_EQ(log->calls()[10],
            (simhost::HostCall{"IProgress", IProgress::can_continue_slot, "can_continue"}));
}

// What follows the question as it comes, such as a stop request, is asked at the question
// itself; a script or a stop text still answers first.
TEST(Progress, AnUnscriptedQuestionAsksWhoeverFollowsItThen) {
  // The progress also works with no call log behind it.
  simhost::CProgress p(nullptr);
  p.answer(2, true);
  p.stop_at_text("Reading 3D file (b.dae)");
  bool stop = false;
  int asked = 0;
  // stop is captured by reference, so a change made between two questions is seen at the next one.
  p.keep_going = [&] {
    ++asked;
    return !stop;
  };
  EXPECT_TRUE(p.can_continue());
  stop = true;
  EXPECT_TRUE(p.can_continue());  // scripted
  EXPECT_FALSE(p.can_continue());
  p.set_text(u"Reading 3D file (b.dae)");
  stop = false;
  EXPECT_FALSE(p.can_continue());  // the stop text
  // Questions 1 and 3 reached keep_going. Question 2 was scripted and question 4 met the stop
  // text, so neither ran it; question 2 got true although stop was already set.
  EXPECT_EQ(asked, 2);
}

}  // namespace
