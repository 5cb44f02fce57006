/*
 * Checks message and open dialogs without putting a window on the screen. A dialog hands a view of
 * its settings to the installed driver, and the driver's answer flows back into the form or dialog
 * object. The recording driver plays the user: each test sets its answers first, runs the dialog,
 * then compares what the driver was shown with what the dialog kept. Tests that show nothing only
 * measure the form.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sysutils.h"

namespace {

using namespace platform;

// Answers by script and keeps what it was shown.
struct RecordingDriver : TDialogDriver {
  // Installing the driver returns the one before it, which the destructor puts back. A driver
  // therefore has to be a local that outlives the dialogs shown through it.
  RecordingDriver() : _previous(set_dialog_driver(this)) {}
  ~RecordingDriver() { set_dialog_driver(_previous); }

  int show_message_dialog(MessageDialogView& dialog) override {
    // The boxes are ticked through the reference before the copy is taken, so both the caller's
    // view and the recorded one hold the answer.
    for (auto& box : dialog.check_boxes) box.checked = tick;
    shown_message = dialog;
    return modal_result;
  }
  bool show_open_dialog(const OpenDialogView& dialog, std::vector<std::string>& files) override {
    shown_open = dialog;
    files = chosen;
    return confirm;
  }

  int modal_result = mrOk;
  bool tick = false;
  bool confirm = true;
  std::vector<std::string> chosen;
  MessageDialogView shown_message;
  OpenDialogView shown_open;
  TDialogDriver* _previous;
};

TEST(MessageDialog, IsSizedToItsTextAndButtons) {
  const auto one = create_message_dialog("e", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
  const auto wide =
      create_message_dialog(std::string(200, 'x'), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
  const auto tall =
      create_message_dialog("a\r\nb\r\nc\r\nd\r\ne", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
  // The text is 199 characters longer, and the form must grow by more than 700, about 3.5 for each
  // extra character.
  EXPECT_GT(wide->width(), one->width() + 100 * 7);
  // Each of the five lines is one character long, like the text of the first form, so only the
  // height may differ.
  EXPECT_EQ(tall->width(), one->width());
  EXPECT_GT(tall->height(), one->height());
  EXPECT_EQ(one->height() - one->client_height(), TMessageForm::frame_height);
  EXPECT_EQ(one->caption(), "");
}

TEST(MessageDialog, ShowsParentedCheckBoxesAndReturnsTheirState) {
  RecordingDriver driver;
  driver.modal_result = mrCancel;
  driver.tick = true;
  auto form = create_message_dialog("Line 1\r\nLine 2", TMsgDlgType::mtWarning,
                                    {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
  form->set_caption("Caption");
  TCheckBox& shown = form->create_check_box();
  // The parent is what makes a check box part of the dialog. The second box gets none, so it must
  // stay out of the view and keep its unticked state.
  shown.set_parent(form.get());
  shown.set_caption("Do it");
  shown.set_top(40);
  TCheckBox& hidden = form->create_check_box();

  EXPECT_EQ(form->show_modal(), mrCancel);
  const MessageDialogView& view = driver.shown_message;
  EXPECT_EQ(view.caption, "Caption");
  EXPECT_EQ(view.text, "Line 1\r\nLine 2");
  EXPECT_EQ(view.type, TMsgDlgType::mtWarning);
  EXPECT_EQ(view.buttons, (std::vector{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}));
  EXPECT_EQ(view.height, form->height());
  EXPECT_EQ(view.client_height, form->client_height());
  // An assertion that stops the test, because the next lines index the first element.
  ASSERT_EQ(view.check_boxes.size(), 1u);
  EXPECT_EQ(view.check_boxes[0].caption, "Do it");
  EXPECT_EQ(view.check_boxes[0].top, 40);
  EXPECT_EQ(view.check_boxes[0].height, TCheckBox::default_height);
  EXPECT_TRUE(shown.checked());
  EXPECT_FALSE(hidden.checked());
}

TEST(MessageDialog, RaisesWithoutADriver) {
  // Holds only if every driver of an earlier test was taken out again; with one left installed,
  // the calls below would not raise.
  ASSERT_EQ(dialog_driver(), nullptr);
  auto form = create_message_dialog("x", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
  EXPECT_THROW(form->show_modal(), Exception);
  EXPECT_THROW(TOpenDialog().execute(), Exception);
}

TEST(OpenDialog, PassesItsSettingsAndKeepsTheChosenFilesInOrder) {
  RecordingDriver driver;
  TOpenDialog dialog;
  EXPECT_EQ(dialog.options(),
            (TOpenOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing}));
  dialog.set_title("Open");
  dialog.set_filter("Texts|*.txt|Any file|*.*");
  dialog.set_default_ext("txt");
  dialog.set_options({TOpenOption::ofAllowMultiSelect, TOpenOption::ofFileMustExist});
  driver.chosen = {"/b/2.txt", "/a/1.txt"};

  ASSERT_TRUE(dialog.execute());
  EXPECT_EQ(driver.shown_open.title, "Open");
  EXPECT_EQ(driver.shown_open.filter, "Texts|*.txt|Any file|*.*");
  EXPECT_EQ(driver.shown_open.default_ext, "txt");
  EXPECT_EQ(driver.shown_open.options,
            (TOpenOptions{TOpenOption::ofAllowMultiSelect, TOpenOption::ofFileMustExist}));
  EXPECT_EQ(dialog.files(), (std::vector<std::string>{"/b/2.txt", "/a/1.txt"}));
  EXPECT_EQ(dialog.file_name(), "/b/2.txt");

  // The driver still fills in both files while it reports a cancel, so the empty list shows that
  // the dialog drops them and the earlier choice as well.
  driver.confirm = false;
  EXPECT_FALSE(dialog.execute());
  EXPECT_TRUE(dialog.files().empty());
  EXPECT_EQ(dialog.file_name(), "");
}

TEST(OpenDialog, WithoutMultipleSelectionKeepsOneFile) {
  RecordingDriver driver;
  TOpenDialog dialog;
  driver.chosen = {"/b/2.txt", "/a/1.txt"};
  ASSERT_TRUE(dialog.execute());
  // The default options do not include ofAllowMultiSelect, so the first of the two files offered
  // is kept and the second dropped.
  EXPECT_EQ(dialog.files(), std::vector<std::string>{"/b/2.txt"});

  // A confirmation without a file is no choice.
  driver.chosen.clear();
  // The driver still confirms here; the empty list alone turns the result to false.
  EXPECT_FALSE(dialog.execute());
}

}  // namespace
