/*
 * Exercises the simulated host from the outside: a CallLog that makes chosen calls fail, the
 * plugin entries a Host starts with, how it refuses bad modules, and its scripted dialogs.
 * Failures and dialog answers are queued first and used up by later calls, so each test sets its
 * script before it acts. The dialog driver is state shared by the whole process: a living Host
 * answers dialogs created through the platform functions, and its end must clear the driver again.
 */
#include "simhost/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "platform/dialogs.h"

namespace {

using simhost::CallLog;

// Both counters run from the first call, recorded or not. The unrecorded get_item is call 1, so
// the recorded ones are its second and third, and the second fails. The first get_object is call 5
// overall and fails too. Failed calls are still logged, which leaves five names for six calls.
TEST(CallLog, FailsTheChosenCallsAndRecordsOnlyWhenAsked) {
  constexpr int get_item = host::IPluginList::get_item_slot;
  constexpr int get_count = host::IPluginList::get_count_slot;
  constexpr int get_object = host::IPluginEntry::get_object_slot;
  CallLog log;
  log.fail("IPluginList", get_item, 2, platform::E_UNEXPECTED);
  log.fail_nth_call(5, platform::E_POINTER);
  EXPECT_EQ(log.enter("IPluginList", get_item, "get_item"), platform::S_OK);
  log.set_recording(true);
  EXPECT_EQ(log.enter("IPluginList", get_count, "get_count"), platform::S_OK);
  EXPECT_EQ(log.enter("IPluginList", get_item, "get_item"), platform::E_UNEXPECTED);
  EXPECT_EQ(log.enter("IPluginList", get_item, "get_item"), platform::S_OK);
  EXPECT_EQ(log.enter("IPluginEntry", get_object, "get_object"), platform::E_POINTER);
  EXPECT_EQ(log.enter("IPluginEntry", get_object, "get_object"), platform::S_OK);
  EXPECT_EQ(log.call_names(),
            (std::vector<std::string>{"IPluginList.get_count", "IPluginList.get_item",
                                      "IPluginList.get_item", "IPluginEntry.get_object",
                                      "IPluginEntry.get_object"}));
}

TEST(Host, HoldsTheConverterAndTheListenerProbeUnlessLeftOut) {
  simhost::Host with;
  ASSERT_NE(with.meshload(), nullptr);
  ASSERT_NE(with.probe(), nullptr);
  ASSERT_EQ(with.plugins().entries().size(), 2u);
  // Both sides are compared as IInterface pointers, since pointers to different interfaces of one
  // object need not be equal.
  EXPECT_EQ(with.plugins().entries()[0]->object(),
            platform::query_interface<platform::IInterface>(with.meshload()).get());
  EXPECT_EQ(with.plugins().entries()[1]->object(),
            platform::query_interface<platform::IInterface>(with.probe()).get());
  simhost::Host without({.listener_probe = false, .mesh_import = false});
  EXPECT_EQ(without.probe(), nullptr);
  EXPECT_EQ(without.meshload(), nullptr);
  EXPECT_TRUE(without.plugins().entries().empty());
}

TEST(Host, RefusesWhatIsNoPluginModule) {
  simhost::Host h;
  EXPECT_THROW(h.load("/nonexistent/libimport_bxf2.so"), simhost::EHost);
  EXPECT_THROW(h.load("libz.so.1"), simhost::EHost);  // loads, but has no create_object
  EXPECT_FALSE(h.loaded());
  EXPECT_THROW(h.start(), simhost::EHost);
}

TEST(Host, ItsScriptAnswersTheDialogsWhileItLives) {
  {
    simhost::Host h;
    h.dialogs().answer_message({platform::mrOk, true});
    h.dialogs().answer_open({"/x/a.bxf2", "/x/b.zip"});
    auto form = platform::create_message_dialog("Text", platform::TMsgDlgType::mtWarning,
                                                {platform::TMsgDlgBtn::mbOK});
    platform::TCheckBox& box = form->create_check_box();
    box.set_parent(form.get());
    EXPECT_EQ(form->show_modal(), platform::mrOk);
    EXPECT_TRUE(box.checked());
    platform::TOpenDialog open;
    open.set_options({platform::TOpenOption::ofAllowMultiSelect});
    ASSERT_TRUE(open.execute());
    EXPECT_EQ(open.files(), (std::vector<std::string>{"/x/a.bxf2", "/x/b.zip"}));

    // With nothing scripted the window is closed and the file dialog cancelled.
    EXPECT_EQ(form->show_modal(), platform::mrCancel);
    EXPECT_FALSE(open.execute());
    // One message window and one file dialog ran out of answers; the shown lists count answered
    // and unanswered ones alike, hence two of each.
    EXPECT_EQ(h.dialogs().unscripted(), 2);
    EXPECT_EQ(h.dialogs().messages_shown().size(), 2u);
    EXPECT_EQ(h.dialogs().open_dialogs_shown().size(), 2u);
  }
  EXPECT_EQ(platform::dialog_driver(), nullptr);
}

}  // namespace
