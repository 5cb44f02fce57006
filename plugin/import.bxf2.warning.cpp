/*
 * Shows a warning before an import and remembers whether the user still wants it. The constructor
 * reads the choice from an ini file, execute consults it, and show_warning changes it in memory
 * only. It reaches the file through destroy, so an owner that merely deletes the object loses it.
 */
#include "plugin/import.bxf2.warning.h"

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/inifiles.h"
#include "platform/module.h"

namespace plugin {

namespace {

constexpr const char* warning_text =
    "Warning!\r\n"
    "The imported cabinets are not intended to be resized.\r\n"
    "This can result in incorrect reporting.";
constexpr const char* do_not_show_again = "Do not show again";

constexpr const char* settings_section = "general";
constexpr const char* settings_key = "warning";

}  // namespace

std::string settings_file_name() {
  return platform::change_extension(platform::module_file_name(), ".ini");
}

CImportBxfDialog::CImportBxfDialog(std::string caption, std::string settings_path)
    : _caption(std::move(caption)), _settings_path(std::move(settings_path)) {
  read_settings();
}

void CImportBxfDialog::destroy(std::unique_ptr<CImportBxfDialog> dialog) {
  // Only a switched-off warning is written; a missing entry already reads as on.
  if (dialog && !dialog->_warning) dialog->write_settings();
}

bool CImportBxfDialog::execute(bool force) {
  if (!force && !_warning) return true;
  return show_warning();
}

bool CImportBxfDialog::show_warning() {
  using namespace platform;
  const std::unique_ptr<TMessageForm> form =
      create_message_dialog(warning_text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
  TCheckBox& check_box = form->create_check_box();
  form->set_caption(_caption);
  // The form has to grow before the box is placed, since its top is measured from the new client
  // height.
  form->set_height(form->height() + check_box.height());
  check_box.set_parent(form.get());
  check_box.set_caption(do_not_show_again);
  check_box.set_top(form->client_height() - check_box.height() - 8);
  check_box.set_width(form->width() - 16);
  check_box.set_left(8);
  const bool result = form->show_modal() == mrOk;
  // Closing the form without OK leaves the choice as it was, even with the box ticked.
  if (result) _warning = !check_box.checked();
  return result;
}

void CImportBxfDialog::read_settings() {
  const platform::TMemIniFile ini(_settings_path);
  _warning = ini.read_bool(settings_section, settings_key, true);
}

void CImportBxfDialog::write_settings() {
  platform::TMemIniFile ini(_settings_path);
  ini.write_bool(settings_section, settings_key, _warning);
  ini.update_file();
}

}  // namespace plugin
