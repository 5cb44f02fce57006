// The common dialogs as the desktop shows them: a dialog driver that the host environment
// installs answers every modal message dialog and file-open dialog of the process. It lives in
// the shared OS library so that a host and the module it loads reach the same driver.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/os_api.h"

namespace platform {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbClose };

// Modal results; a window closed with its close box answers mrCancel.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrClose = 8;

enum class TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,  // no read-only check box
  ofNoChangeDir,
  ofAllowMultiSelect,  // several files may be chosen
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofEnableSizing,  // the dialog can be resized
  ofForceShowHidden,
};

class TOpenOptions {
 public:
  constexpr TOpenOptions() = default;
  constexpr TOpenOptions(std::initializer_list<TOpenOption> options) {
    for (TOpenOption o : options) _bits |= bit(o);
  }
  constexpr bool contains(TOpenOption o) const { return (_bits & bit(o)) != 0; }
  constexpr std::uint32_t bits() const { return _bits; }
  friend constexpr bool operator==(TOpenOptions, TOpenOptions) = default;

 private:
  static constexpr std::uint32_t bit(TOpenOption o) { return 1u << static_cast<unsigned>(o); }
  std::uint32_t _bits = 0;
};

// What a message dialog shows. Strings are UTF-8; sizes in pixels.
struct MessageDialogView {
  struct CheckBox {
    std::string caption;
    bool checked = false;
    int left = 0, top = 0, width = 0, height = 0;
  };
  std::string caption;
  std::string text;
  TMsgDlgType type = TMsgDlgType::mtCustom;
  std::vector<TMsgDlgBtn> buttons;
  int width = 0, height = 0, client_height = 0;
  std::vector<CheckBox> check_boxes;  // those whose parent is the window, in creation order
};

// What a file-open dialog shows.
struct OpenDialogView {
  std::string title;
  std::string filter;  // "name|patterns|name|patterns"
  std::string default_ext;
  TOpenOptions options;
};

// The user in front of the dialogs.
class TDialogDriver {
 public:
  // Shows the dialog modally and returns its modal result; the user may tick its check boxes.
  virtual int show_message_dialog(MessageDialogView& dialog) = 0;
  // Shows the dialog; true with the chosen files' full paths in order when the user confirms.
  virtual bool show_open_dialog(const OpenDialogView& dialog, std::vector<std::string>& files) = 0;

 protected:
  ~TDialogDriver() = default;
};

// Installs the driver (nullptr: none) and returns the one installed before.
BXF2_OS_API TDialogDriver* set_dialog_driver(TDialogDriver* driver);
BXF2_OS_API TDialogDriver* dialog_driver();

}  // namespace platform
