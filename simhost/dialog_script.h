// The simulated user in front of the dialogs: answers each dialog from a script and keeps
// what every dialog showed.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/os_dialogs.h"

namespace simhost {

class CDialogScript : public platform::TDialogDriver {
 public:
  struct MessageAnswer {
    int modal_result = platform::mrOk;
    bool tick_check_boxes = false;
  };

  // Queues the answer of the next message dialog.
  void answer_message(MessageAnswer answer) { _message_answers.push_back(answer); }
  // Queues the next file-open dialog's answer: confirmed with these files, or cancelled.
  void answer_open(std::vector<std::string> files) { _open_answers.push_back(std::move(files)); }
  void cancel_open() { _open_answers.emplace_back(); }

  int show_message_dialog(platform::MessageDialogView& dialog) override;
  bool show_open_dialog(const platform::OpenDialogView& dialog,
                        std::vector<std::string>& files) override;

  const std::vector<platform::MessageDialogView>& messages_shown() const { return _messages; }
  const std::vector<platform::OpenDialogView>& open_dialogs_shown() const { return _opens; }
  // Dialogs shown with no answer queued: a message dialog is then closed with its close box,
  // a file-open dialog cancelled.
  int unscripted() const { return _unscripted; }

 private:
  std::deque<MessageAnswer> _message_answers;
  std::deque<std::vector<std::string>> _open_answers;
  std::vector<platform::MessageDialogView> _messages;
  std::vector<platform::OpenDialogView> _opens;
  int _unscripted = 0;
};

}  // namespace simhost
