#include "conversion/uNCSync.h"

#include "platform/never_destroyed.h"

namespace conversion {

namespace {
// Released by the unit's finalisation only, never by the exit handlers (see NeverDestroyed).
constinit platform::NeverDestroyed<platform::com_ptr<host::INWindowSyncService>> sync_storage;
}  // namespace

constinit platform::com_ptr<host::INWindowSyncService>& host_window_sync_service =
    sync_storage.value;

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
