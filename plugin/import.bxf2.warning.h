// The warning shown before every import that imported cabinets are not meant to be resized,
// with a check box that switches it off for good; the switch lives in the settings file beside
// the module.
#pragma once

#include <memory>
#include <string>

namespace plugin {

// The module's path with the extension ".ini".
std::string settings_file_name();

class CImportBxfDialog {
 public:
  // Keeps the caption and reads the switch from the settings file; raises EInOutError when the
  // file exists but cannot be read.
  explicit CImportBxfDialog(std::string caption, std::string settings_path = settings_file_name());

  CImportBxfDialog(const CImportBxfDialog&) = delete;
  CImportBxfDialog& operator=(const CImportBxfDialog&) = delete;

  // Frees the dialog, first writing the settings file when the warning was switched off. A
  // write that fails raises EInOutError; the dialog is freed all the same.
  static void destroy(std::unique_ptr<CImportBxfDialog> dialog);

  // True when the import may go on: at once while the warning is off (unless forced), else
  // when the user closed the warning with OK.
  bool execute(bool force);

  bool warning() const { return _warning; }
  const std::string& caption() const { return _caption; }

 private:
  bool show_warning();
  void read_settings();
  void write_settings();

  bool _warning = true;
  std::string _caption;
  std::string _settings_path;
};

}  // namespace plugin
