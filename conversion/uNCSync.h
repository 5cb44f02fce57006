// A window paired with one handler of its procedure chain, and the host's window-sync service
// while the plug-in is bound to a host that offers one.
#pragma once

#include "conversion/uSubclassWnd.h"
#include "host/hapi.hooks.h"
#include "platform/com.h"

namespace conversion {

struct TNCSyncRec {
  HWND ncWnd{};
  platform::com_ptr<IWndProcHandler> ncHandler;

  // Registers handler for wnd.
  void start(HWND wnd, IWndProcHandler* handler);
  // Removes the handler again; ncWnd keeps its value.
  void stop();
};

// Set and cleared by the host binding; nothing here calls it.
extern platform::com_ptr<host::INWindowSyncService>& host_window_sync_service;

// Unit finalisation: drops the host's service.
void finalize_nc_sync();

}  // namespace conversion
