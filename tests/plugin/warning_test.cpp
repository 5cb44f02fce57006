/*
 * Tests the warning shown before an import, with a scripted user answering in place of a person
 * and a settings file in a scratch folder. A test queues an answer, calls execute, and then looks
 * at the messages shown and at the dialog's warning flag. The dialog reads the file when it is
 * made, keeps the setting in memory, and writes it back only in destroy, so the file is checked
 * after that call.
 */
#include "plugin/import.bxf2.warning.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/sysutils.h"
#include "simhost/dialog_script.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using plugin::CImportBxfDialog;
using simhost::CDialogScript;

// The scripted answers: the result the window closes with, then whether the check box is ticked at
// that moment.
constexpr CDialogScript::MessageAnswer ok{platform::mrOk, false};
constexpr CDialogScript::MessageAnswer ok_ticked{platform::mrOk, true};
constexpr CDialogScript::MessageAnswer closed_ticked{platform::mrCancel, true};

class WarningDialog : public testing::Test {
 protected:
  // The driver is shared by the whole program. The earlier one is kept for TearDown, since leaving
  // this one installed would leave a pointer into a destroyed fixture.
  void SetUp() override { _previous = platform::set_dialog_driver(&_user); }
  void TearDown() override { platform::set_dialog_driver(_previous); }

  void write_settings(const std::string& text) { scratch::write_file(_settings, text); }
  // The file's text; nullopt when there is none.
  std::optional<std::string> settings() const { return scratch::read_file_if_any(_settings); }
  // The settings are read here, so a test has to write the file before calling this.
  std::unique_ptr<CImportBxfDialog> make() {
    return std::make_unique<CImportBxfDialog>("Import BXF2", _settings);
  }

  scratch::Folder _folder;
  std::string _settings = _folder / "import_bxf2.ini";
  CDialogScript _user;
  platform::TDialogDriver* _previous = nullptr;
};

TEST_F(WarningDialog, SettingsFileDecidesWhetherTheWarningShows) {
  struct Case {
    std::optional<std::string> before;
    bool shown;
    std::optional<std::string> after;  // after an import answered with OK, unticked
  };
  // While the warning stays on, the file is left as it was, and none is made if there was none.
  // "yes" counts as on, and a warning key in another section has no effect. Section and key are
  // found whatever their case, as [General] and Warning show.
  const Case cases[] = {
      {std::nullopt, true, std::nullopt},
      {"[general]\nwarning=1\n", true, "[general]\nwarning=1\n"},
      {"[general]\nwarning=yes\n", true, "[general]\nwarning=yes\n"},
      {"[other]\nwarning=0\n", true, "[other]\nwarning=0\n"},
      // Written back at the end, though already off: the line is rewritten, the rest kept.
      {"[view]\r\nzoom = 2\r\n[General]\r\nWarning = 0\r\nx = y\r\n", false,
       "[view]\r\nzoom = 2\r\n[General]\r\nwarning=0\r\nx = y\r\n"},
  };
  for (const Case& c : cases) {
    fs::remove(_settings);
    if (c.before) write_settings(*c.before);
    // The script collects messages over all cases, so each case counts only what it adds.
    const std::size_t shown_before = _user.messages_shown().size();
    auto dialog = make();
    _user.answer_message(ok);
    EXPECT_TRUE(dialog->execute(false));
    EXPECT_EQ(_user.messages_shown().size() - shown_before, c.shown ? 1u : 0u)
        << c.before.value_or("(none)");
    CImportBxfDialog::destroy(std::move(dialog));
    EXPECT_EQ(settings(), c.after) << c.before.value_or("(none)");
  }
}

TEST_F(WarningDialog, ShowsTheWarningWithItsCheckBox) {
  auto dialog = make();
  _user.answer_message(ok);
  ASSERT_TRUE(dialog->execute(false));
  ASSERT_EQ(_user.messages_shown().size(), 1u);
  const platform::MessageDialogView& shown = _user.messages_shown()[0];
  const std::string text =
      "Warning!\r\nThe imported cabinets are not intended to be resized.\r\n"
      "This can result in incorrect reporting.";
  EXPECT_EQ(shown.caption, "Import BXF2");
  EXPECT_EQ(shown.text, text);
  EXPECT_EQ(shown.type, platform::TMsgDlgType::mtWarning);
  EXPECT_EQ(shown.buttons, std::vector{platform::TMsgDlgBtn::mbOK});

  // The window grows by the check box, which sits 8 pixels above its bottom and sides.
  const auto plain = platform::create_message_dialog(text, platform::TMsgDlgType::mtWarning,
                                                     {platform::TMsgDlgBtn::mbOK});
  ASSERT_EQ(shown.check_boxes.size(), 1u);
  const auto& box = shown.check_boxes[0];
  EXPECT_EQ(box.caption, "Do not show again");
  EXPECT_FALSE(box.checked);
  // The plain dialog with the same text, type and button supplies the height to compare with, so
  // no pixel height is fixed here. The 16 pixels taken off the width below are the margins of 8 on
  // both sides.
  EXPECT_EQ(shown.height, plain->height() + box.height);
  EXPECT_EQ(box.top, shown.client_height - box.height - 8);
  EXPECT_EQ(box.left, 8);
  EXPECT_EQ(box.width, shown.width - 16);
}

TEST_F(WarningDialog, TickingTheBoxSwitchesTheWarningOffForGood) {
  write_settings("[view]\nzoom=2\n\n[general]\nwarning=1\n");
  auto dialog = make();
  _user.answer_message(ok_ticked);
  EXPECT_TRUE(dialog->execute(false));
  EXPECT_FALSE(dialog->warning());
  // No second answer is queued: with the warning off, execute returns true without showing
  // anything, and the count stays at 1.
  EXPECT_TRUE(dialog->execute(false));
  EXPECT_EQ(_user.messages_shown().size(), 1u);
  EXPECT_EQ(settings(), "[view]\nzoom=2\n\n[general]\nwarning=1\n");  // only written at the end

  CImportBxfDialog::destroy(std::move(dialog));
  EXPECT_EQ(settings(), "[view]\nzoom=2\n\n[general]\nwarning=0\n");
  // A new dialog reads warning=0 back from the file, so the choice outlasts the object that made
  // it.
  EXPECT_TRUE(make()->execute(false));
  EXPECT_EQ(_user.messages_shown().size(), 1u);
}

TEST_F(WarningDialog, ClosingTheWindowStopsTheImportAndIgnoresTheBox) {
  auto dialog = make();
  _user.answer_message(closed_ticked);
  // A cancelled window returns false and its tick is dropped. The warning stays on, so the next
  // execute shows it again, which makes two messages in all.
  EXPECT_FALSE(dialog->execute(false));
  EXPECT_TRUE(dialog->warning());
  _user.answer_message(ok);
  EXPECT_TRUE(dialog->execute(false));
  EXPECT_TRUE(dialog->warning());
  EXPECT_EQ(_user.messages_shown().size(), 2u);
  CImportBxfDialog::destroy(std::move(dialog));
  EXPECT_EQ(settings(), std::nullopt);
}

TEST_F(WarningDialog, ForcedShowsWhileSwitchedOff) {
  write_settings("[general]\nwarning=0\n");
  auto dialog = make();
  _user.answer_message(ok);
  // Passing true shows the message although the file says 0; with false, execute would return
  // without using the queued answer.
  EXPECT_TRUE(dialog->execute(true));
  EXPECT_EQ(_user.messages_shown().size(), 1u);
  EXPECT_TRUE(dialog->warning());  // the unticked box switched it on again
}

TEST_F(WarningDialog, UnreadableAndUnwritableSettingsRaise) {
  // A folder under the file's name makes both reading and writing fail. It is removed so that the
  // second dialog can be made, and put back before that dialog saves.
  fs::create_directory(_settings);
  EXPECT_THROW(make(), platform::EInOutError);
  fs::remove(_settings);

  auto dialog = make();
  // The tick matters: with the warning still on, destroy would have nothing to write and would not
  // run into the folder.
  _user.answer_message(ok_ticked);
  ASSERT_TRUE(dialog->execute(false));
  fs::create_directory(_settings);
  EXPECT_THROW(CImportBxfDialog::destroy(std::move(dialog)), platform::EInOutError);
}

}  // namespace
