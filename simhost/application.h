// The simulated host application and its main window, as the plug-in reaches them through the
// host's type library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "simhost/calls.h"
#include "simhost/message_pump.h"
#include "simhost/plugin_list.h"
#include "simhost/progress.h"
#include "simhost/project.h"
#include "simhost/services.h"

namespace simhost {

// A window of the process's window table, which goes with the object.
class CMainWindow : public platform::TInterfacedObject<host::IMainWindow> {
 public:
  explicit CMainWindow(CallLogPtr calls);
  ~CMainWindow() override;

  // Also answers IProgress with its progress display, while offers_progress, and
  // IMessagePump with its message loop, while offers_message_pump.
  platform::HRESULT QueryInterface(const platform::GUID& iid, void** obj) override;

  platform::HRESULT get_handle(std::int32_t* result) override;
  platform::HRESULT get_icon(std::int32_t* result) override;
  platform::HRESULT get_font_name(platform::WideString* result) override;

  std::int32_t handle;  // the window's own unless a test says otherwise
  std::int32_t icon = 0x00020001;
  std::string font_name = "Host Sans";
  bool offers_progress = true;
  bool offers_message_pump = true;
  CProgress& progress() const { return *_progress; }
  CMessagePump& message_pump() const { return *_pump; }

 private:
  CallLogPtr _calls;
  platform::HWND _window;
  platform::com_ptr<CProgress> _progress;
  platform::com_ptr<CMessagePump> _pump;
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

  // Also answers INHostServices and INFormatProvider with its services while it offers them.
  platform::HRESULT QueryInterface(const platform::GUID& iid, void** obj) override;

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
  bool offers_host_services = true;
  bool offers_format_provider = true;
  CHostServices& services() const { return *_services; }

 private:
  CallLogPtr _calls;
  platform::com_ptr<CMainWindow> _main_window;
  platform::com_ptr<CPluginList> _plugins;
  platform::com_ptr<CProject> _project;
  platform::com_ptr<CHostServices> _services;
  std::vector<MessageBoxRecord> _message_boxes;
};

}  // namespace simhost
