/*
 * Answers the plug-in's calls on the main window and the application from public fields and owned
 * parts. Each interface operation first reports to the shared call log and returns the log's
 * failure at once, before it touches the result. Interfaces that a class does not implement itself
 * come from a part: QueryInterface forwards to it while the matching offers flag is set, and
 * otherwise leaves the answer to the base class.
 */
#include "simhost/application.h"

#include "platform/widestring.h"

namespace simhost {

using platform::HRESULT;
using platform::S_OK;

// The parameter is moved from as soon as _calls is set, so the parts are built from the member;
// _calls must stay declared before them.
CMainWindow::CMainWindow(CallLogPtr calls)
    : handle(0),
      _calls(std::move(calls)),
      _window(platform::create_window(nullptr)),
      _progress(platform::make_com<CProgress>(_calls)),
      _pump(platform::make_com<CMessagePump>(_calls)) {
  handle = static_cast<std::int32_t>(_window);
}

// Destroys _window, not handle, because handle is public and may have been overwritten.
CMainWindow::~CMainWindow() { platform::destroy_window(_window); }

HRESULT CMainWindow::QueryInterface(const platform::GUID& iid, void** obj) {
  if (iid == host::IProgress::iid && offers_progress) return _progress->QueryInterface(iid, obj);
  if (iid == host::IMessagePump::iid && offers_message_pump) return _pump->QueryInterface(iid, obj);
  return TInterfacedObject::QueryInterface(iid, obj);
}

HRESULT CMainWindow::get_handle(std::int32_t* result) {
  if (const auto hr = _calls->enter("IMainWindow", get_handle_slot, "get_handle"); hr != S_OK)
    return hr;
  *result = handle;
  return S_OK;
}

HRESULT CMainWindow::get_icon(std::int32_t* result) {
  if (const auto hr = _calls->enter("IMainWindow", get_icon_slot, "get_icon"); hr != S_OK)
    return hr;
  *result = icon;
  return S_OK;
}

HRESULT CMainWindow::get_font_name(platform::WideString* result) {
  if (const auto hr = _calls->enter("IMainWindow", get_font_name_slot, "get_font_name"); hr != S_OK)
    return hr;
  *result = platform::to_wide(font_name);
  return S_OK;
}

// The window and the plug-in list come from the caller; the project and the services are made here
// and report to the same log.
CApplication::CApplication(CallLogPtr calls, platform::com_ptr<CMainWindow> main_window,
                           platform::com_ptr<CPluginList> plugins)
    : _calls(std::move(calls)),
      _main_window(std::move(main_window)),
      _plugins(std::move(plugins)),
      _project(platform::make_com<CProject>(_calls)),
      _services(platform::make_com<CHostServices>(_calls)) {}

HRESULT CApplication::QueryInterface(const platform::GUID& iid, void** obj) {
  if ((iid == host::INHostServices::iid && offers_host_services) ||
      (iid == host::INFormatProvider::iid && offers_format_provider))
    return _services->QueryInterface(iid, obj);
  return TInterfacedObject::QueryInterface(iid, obj);
}

HRESULT CApplication::message_box(const platform::WideString& text, std::int32_t flags,
                                  std::int32_t* result) {
  if (const auto hr = _calls->enter("IApplication", message_box_slot, "message_box"); hr != S_OK)
    return hr;
  // Recorded only once the log lets the call through, so a call made to fail leaves no message box
  // behind.
  _message_boxes.push_back({platform::from_wide(text), flags});
  *result = message_box_answer;
  return S_OK;
}

// The temporary com_ptr takes a reference of its own and detach hands it to the caller, who must
// release it; the application's own reference stays. The other object getters work the same way.
HRESULT CApplication::get_project(host::IProject** result) {
  if (const auto hr = _calls->enter("IApplication", get_project_slot, "get_project"); hr != S_OK)
    return hr;
  *result = platform::com_ptr<host::IProject>(_project).detach();
  return S_OK;
}

HRESULT CApplication::get_main_window(host::IMainWindow** result) {
  if (const auto hr = _calls->enter("IApplication", get_main_window_slot, "get_main_window");
      hr != S_OK)
    return hr;
  *result = platform::com_ptr<host::IMainWindow>(_main_window).detach();
  return S_OK;
}

HRESULT CApplication::get_plugin_list(host::IPluginList** result) {
  if (const auto hr = _calls->enter("IApplication", get_plugin_list_slot, "get_plugin_list");
      hr != S_OK)
    return hr;
  *result = platform::com_ptr<host::IPluginList>(_plugins).detach();
  return S_OK;
}

// Gives the same object as get_project, only typed as the base interface.
HRESULT CApplication::get_current_project(platform::IInterface** result) {
  if (const auto hr =
          _calls->enter("IApplication", get_current_project_slot, "get_current_project");
      hr != S_OK)
    return hr;
  *result = platform::com_ptr<host::IProject>(_project).detach();
  return S_OK;
}

}  // namespace simhost
