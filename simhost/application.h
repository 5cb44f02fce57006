// The simulated host application and its main window, as the plug-in reaches them through the
// host's type library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "simhost/calls.h"
#include "simhost/plugin_list.h"
#include "simhost/progress.h"
#include "simhost/project.h"

namespace simhost {

class CMainWindow : public platform::TInterfacedObject<host::IMainWindow> {
 public:
  explicit CMainWindow(CallLogPtr calls)
      : _calls(std::move(calls)), _progress(platform::make_com<CProgress>(_calls)) {}

  // Also answers IProgress with its progress display, while offers_progress.
  platform::HRESULT QueryInterface(const platform::GUID& iid, void** obj) override;

  platform::HRESULT get_handle(std::int32_t* result) override;
  platform::HRESULT get_icon(std::int32_t* result) override;
  platform::HRESULT get_font_name(platform::WideString* result) override;

  std::int32_t handle = 0x00010001;
  std::int32_t icon = 0x00020001;
  std::string font_name = "Host Sans";
  bool offers_progress = true;
  CProgress& progress() const { return *_progress; }

 private:
  CallLogPtr _calls;
  platform::com_ptr<CProgress> _progress;
};

// A message box the plug-in asked the host to show.
struct MessageBoxRecord {
  std::string text;
  std::int32_t flags;
  friend bool operator==(const MessageBoxRecord&, const MessageBoxRecord&) = default;
};

class CApplication : public platform::TInterfacedObject<host::IApplication> {
 public:
  CApplication(CallLogPtr calls, platform::com_ptr<CMainWindow> main_window,
               platform::com_ptr<CPluginList> plugins);

  platform::HRESULT message_box(const platform::WideString& text, std::int32_t flags,
                                std::int32_t* result) override;
  platform::HRESULT get_project(host::IProject** result) override;
  platform::HRESULT get_main_window(host::IMainWindow** result) override;
  platform::HRESULT get_plugin_list(host::IPluginList** result) override;
  platform::HRESULT get_current_project(platform::IInterface** result) override;

  const std::vector<MessageBoxRecord>& message_boxes() const { return _message_boxes; }
  // The one project, answered by both project operations.
  CProject& project() const { return *_project; }
  // The button every message box answers with; 1 is OK.
  std::int32_t message_box_answer = 1;

 private:
  CallLogPtr _calls;
  platform::com_ptr<CMainWindow> _main_window;
  platform::com_ptr<CPluginList> _plugins;
  platform::com_ptr<CProject> _project;
  std::vector<MessageBoxRecord> _message_boxes;
};

}  // namespace simhost
