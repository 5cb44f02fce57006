// The widget library's dialogs: the message dialog window, which a caller may extend with check
// boxes before showing it, and the file-open dialog. Both are shown through the dialog driver
// that the host environment installed; with none installed, showing one raises.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os_dialogs.h"

namespace platform {

class TMessageForm;

// A check box control; created owned by a form, shown once its parent is that form.
class TCheckBox {
 public:
  static constexpr int default_width = 100;
  static constexpr int default_height = 17;

  TCheckBox(const TCheckBox&) = delete;
  TCheckBox& operator=(const TCheckBox&) = delete;

  TMessageForm* parent() const { return _parent; }
  void set_parent(TMessageForm* parent) { _parent = parent; }
  const std::string& caption() const { return _caption; }
  void set_caption(std::string caption) { _caption = std::move(caption); }
  bool checked() const { return _checked; }
  void set_checked(bool checked) { _checked = checked; }

  int left() const { return _left; }
  int top() const { return _top; }
  int width() const { return _width; }
  int height() const { return _height; }
  void set_left(int v) { _left = v; }
  void set_top(int v) { _top = v; }
  void set_width(int v) { _width = v; }
  void set_height(int v) { _height = v; }

 private:
  friend class TMessageForm;
  TCheckBox() = default;

  TMessageForm* _parent = nullptr;
  std::string _caption;
  bool _checked = false;
  int _left = 0, _top = 0, _width = default_width, _height = default_height;
};

// A modal message window: an icon of its type, the text and a row of buttons.
class TMessageForm {
 public:
  // The frame around the client area: caption bar and borders.
  static constexpr int frame_width = 8;
  static constexpr int frame_height = 31;

  TMessageForm(const TMessageForm&) = delete;
  TMessageForm& operator=(const TMessageForm&) = delete;

  const std::string& caption() const { return _caption; }
  void set_caption(std::string caption) { _caption = std::move(caption); }
  const std::string& text() const { return _text; }
  TMsgDlgType type() const { return _type; }
  const std::vector<TMsgDlgBtn>& buttons() const { return _buttons; }

  int width() const { return _width; }
  int height() const { return _height; }
  void set_width(int v) { _width = v; }
  void set_height(int v) { _height = v; }
  int client_height() const { return _height - frame_height; }

  // A new check box owned by the form: freed with it, not shown until its parent is set.
  TCheckBox& create_check_box();

  // Shows the window modally and returns its modal result.
  int show_modal();

 private:
  friend std::unique_ptr<TMessageForm> create_message_dialog(std::string text, TMsgDlgType type,
                                                             std::vector<TMsgDlgBtn> buttons);
  TMessageForm() = default;

  std::string _caption;
  std::string _text;
  TMsgDlgType _type = TMsgDlgType::mtCustom;
  std::vector<TMsgDlgBtn> _buttons;
  int _width = 0, _height = 0;
  std::vector<std::unique_ptr<TCheckBox>> _check_boxes;
};

// The message window for a text (lines joined by CR LF), sized to hold the text and buttons;
// its caption is empty.
std::unique_ptr<TMessageForm> create_message_dialog(std::string text, TMsgDlgType type,
                                                    std::vector<TMsgDlgBtn> buttons);

// The file-open dialog.
class TOpenDialog {
 public:
  TOpenDialog() { _view.options = {TOpenOption::ofHideReadOnly, TOpenOption::ofEnableSizing}; }
  TOpenDialog(const TOpenDialog&) = delete;
  TOpenDialog& operator=(const TOpenDialog&) = delete;

  const std::string& title() const { return _view.title; }
  void set_title(std::string title) { _view.title = std::move(title); }
  const std::string& filter() const { return _view.filter; }
  void set_filter(std::string filter) { _view.filter = std::move(filter); }
  const std::string& default_ext() const { return _view.default_ext; }
  void set_default_ext(std::string ext) { _view.default_ext = std::move(ext); }
  TOpenOptions options() const { return _view.options; }
  void set_options(TOpenOptions options) { _view.options = options; }

  // Shows the dialog; true when the user chose at least one file. Without ofAllowMultiSelect
  // only the first chosen file is kept.
  bool execute();

  // The chosen files' full paths in the order the dialog gives them; empty after a cancel.
  const std::vector<std::string>& files() const { return _files; }
  // The first chosen file; empty when none.
  std::string file_name() const { return _files.empty() ? std::string() : _files.front(); }

 private:
  OpenDialogView _view;
  std::vector<std::string> _files;
};

}  // namespace platform
