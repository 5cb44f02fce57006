/*
 * Builds message windows and shows them, and file-open dialogs, through the installed driver. A
 * message form gets its size from its text and buttons when it is created, and the caller may then
 * resize it or add check boxes. Showing it copies its state into a view for the driver, then takes
 * the check marks back. The file dialog keeps one view between calls and replaces only its list of
 * files.
 */
#include "platform/dialogs.h"

#include <algorithm>

#include "platform/sysutils.h"

namespace platform {

namespace {

// The layout of a message window, in pixels.
constexpr int margin = 16;
constexpr int icon_size = 32;
constexpr int char_width = 7;
constexpr int line_height = 15;
constexpr int button_width = 75;
constexpr int button_height = 25;
constexpr int button_gap = 8;

TDialogDriver& driver() {
  TDialogDriver* d = dialog_driver();
  if (!d) throw Exception("No dialog driver is installed");
  return *d;
}

}  // namespace

TCheckBox& TMessageForm::create_check_box() {
  _check_boxes.push_back(std::unique_ptr<TCheckBox>(new TCheckBox));
  return *_check_boxes.back();
}

int TMessageForm::show_modal() {
  MessageDialogView view;
  view.caption = _caption;
  view.text = _text;
  view.type = _type;
  view.buttons = _buttons;
  view.width = _width;
  view.height = _height;
  view.client_height = client_height();
  // Filled in step with view.check_boxes, so index i means the same box in both after the call.
  std::vector<TCheckBox*> shown;
  for (const auto& box : _check_boxes) {
    if (box->parent() != this) continue;
    shown.push_back(box.get());
    view.check_boxes.push_back(
        {box->caption(), box->checked(), box->left(), box->top(), box->width(), box->height()});
  }
  const int result = driver().show_message_dialog(view);
  // Done whatever the result, so ticks changed before a cancel are kept too.
  for (std::size_t i = 0; i < shown.size(); ++i) shown[i]->set_checked(view.check_boxes[i].checked);
  return result;
}

std::unique_ptr<TMessageForm> create_message_dialog(std::string text, TMsgDlgType type,
                                                    std::vector<TMsgDlgBtn> buttons) {
  std::unique_ptr<TMessageForm> form(new TMessageForm);
  int lines = 0;
  std::size_t longest = 0;
  // With <=, an empty text or a trailing CR LF still counts a last empty line; after the final
  // line start is size + 2, which ends the loop.
  for (std::size_t start = 0; start <= text.size(); ++lines) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    longest = std::max(longest, end - start);
    start = end + 2;
  }
  const int count = static_cast<int>(buttons.size());
  const int text_width = icon_size + margin + static_cast<int>(longest) * char_width;
  const int buttons_width = count * button_width + std::max(0, count - 1) * button_gap;
  // "Save?" with two buttons: the text needs 32 + 16 + 35 = 83, the buttons 158, so the client
  // area is 190 wide.
  const int client_width = 2 * margin + std::max(text_width, buttons_width);
  const int client_height =
      3 * margin + std::max(icon_size, lines * line_height) + (count > 0 ? button_height : 0);
  form->_text = std::move(text);
  form->_type = type;
  form->_buttons = std::move(buttons);
  form->_width = client_width + TMessageForm::frame_width;
  form->_height = client_height + TMessageForm::frame_height;
  return form;
}

bool TOpenDialog::execute() {
  // Cleared first, so a cancel does not leave the previous choice behind.
  _files.clear();
  std::vector<std::string> chosen;
  if (!driver().show_open_dialog(_view, chosen) || chosen.empty()) return false;
  if (!_view.options.contains(TOpenOption::ofAllowMultiSelect)) chosen.resize(1);
  _files = std::move(chosen);
  return true;
}

}  // namespace platform
