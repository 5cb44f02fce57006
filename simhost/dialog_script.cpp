/*
 * Plays the user: each dialog shown is recorded, then takes the oldest queued answer of its kind,
 * or is cancelled and counted when none is left.
 */
#include "simhost/dialog_script.h"

namespace simhost {

int CDialogScript::show_message_dialog(platform::MessageDialogView& dialog) {
  // Recorded before the answer sets the check boxes below.
  _messages.push_back(dialog);
  if (_message_answers.empty()) {
    ++_unscripted;
    return platform::mrCancel;
  }
  const MessageAnswer answer = _message_answers.front();
  _message_answers.pop_front();
  for (auto& box : dialog.check_boxes) box.checked = answer.tick_check_boxes;
  return answer.modal_result;
}

bool CDialogScript::show_open_dialog(const platform::OpenDialogView& dialog,
                                     std::vector<std::string>& files) {
  _opens.push_back(dialog);
  if (_open_answers.empty()) {
    ++_unscripted;
    return false;
  }
  files = std::move(_open_answers.front());
  _open_answers.pop_front();
  // An empty list stands for cancelling, which is what cancel_open queues.
  return !files.empty();
}

}  // namespace simhost
