#include "conversion/uNCSync.h"

namespace conversion {

platform::com_ptr<host::INWindowSyncService> host_window_sync_service;

void TNCSyncRec::start(HWND wnd, IWndProcHandler* handler) {
  *this = TNCSyncRec{};
  ncWnd = wnd;
  ncHandler = platform::com_ptr<IWndProcHandler>(handler);
  subclass_window(ncWnd, ncHandler.get());
}

void TNCSyncRec::stop() {
  unsubclass_window(ncWnd, ncHandler.get());
  ncHandler = nullptr;
}

void finalize_nc_sync() { host_window_sync_service = nullptr; }

}  // namespace conversion
