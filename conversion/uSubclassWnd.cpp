#include "conversion/uSubclassWnd.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/forms.h"
#include "platform/never_destroyed.h"

namespace conversion {

using platform::com_ptr;

namespace {

// Emptied by the unit's finalisation only, never by the exit handlers (see NeverDestroyed).
constinit platform::NeverDestroyed<lib::_array<TSubclassRec>> windows_storage;
constinit lib::_array<TSubclassRec>& windows = windows_storage.value;

TSubclassRec* find_rec(HWND wnd) {
  auto it = std::find_if(windows.begin(), windows.end(),
                         [wnd](const TSubclassRec& r) { return r.srWnd == wnd; });
  return it == windows.end() ? nullptr : &*it;
}

// Takes the window's record out of the table and puts its previous procedure back. The
// record is handed back so that its handlers are released only once the table is whole
// again: a handler's destructor may itself subclass or unsubclass windows.
TSubclassRec take_rec(TSubclassRec* rec) {
  TSubclassRec taken = std::move(*rec);
  windows.erase(windows.begin() + (rec - windows.data()));
  platform::SetWindowLongPtrW(taken.srWnd, platform::GWLP_WNDPROC,
                              platform::to_long_ptr(taken.srWndProc));
  return taken;
}

// By identity, without taking a reference: a caller may pass a handler nobody holds yet.
auto find_handler(lib::_array<IWndProcHandler>& handlers, IWndProcHandler* handler) {
  return std::find_if(handlers.begin(), handlers.end(),
                      [handler](const com_ptr<IWndProcHandler>& h) { return h.get() == handler; });
}

LRESULT run_chain(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const TSubclassRec* rec = find_rec(wnd);
  if (!rec) return 0;
  com_ptr<CSubclassChain> chain = lib::make<CSubclassChain>(wnd, rec->srWndProc);
  com_ptr<IWndProcHandler> h = chain->next();
  return h->wnd_proc(wnd, msg, wParam, lParam, chain.get());
}

}  // namespace

void TSubclassRec::init(HWND wnd, WNDPROC wndProc) {
  *this = TSubclassRec{};
  srWnd = wnd;
  srWndProc = wndProc;
}

com_ptr<IWndProcHandler> CSubclassChain::next() {
  const TSubclassRec* rec = find_rec(_wnd);
  if (rec && _current < static_cast<std::int32_t>(rec->srHandlers.size()))
    return rec->srHandlers[static_cast<std::size_t>(_current++)];
  return com_ptr<IWndProcHandler>(this);
}

LRESULT CSubclassChain::wnd_proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                 ISubclassChain*) {
  return platform::CallWindowProcW(_wndProc, wnd, msg, wParam, lParam);
}

const lib::_array<TSubclassRec>& subclassed_windows() { return windows; }

void subclass_window(HWND wnd, IWndProcHandler* handler) {
  if (!handler) return;
  TSubclassRec* rec = find_rec(wnd);
  if (!rec) {
    TSubclassRec fresh;
    fresh.init(wnd, platform::to_wndproc(platform::GetWindowLongPtrW(wnd, platform::GWLP_WNDPROC)));
    auto at =
        lib::array_insert(windows, static_cast<std::int32_t>(windows.size()), std::move(fresh));
    rec = &windows[static_cast<std::size_t>(at)];
    // The record is in the table before the new procedure can run.
    platform::SetWindowLongPtrW(wnd, platform::GWLP_WNDPROC,
                                platform::to_long_ptr(subclass_wnd_proc));
  }
  auto& handlers = rec->srHandlers;
  if (find_handler(handlers, handler) != handlers.end()) return;
  lib::array_insert(handlers, static_cast<std::int32_t>(handlers.size()),
                    com_ptr<IWndProcHandler>(handler));
}

void unsubclass_window(HWND wnd, IWndProcHandler* handler) {
  TSubclassRec* rec = find_rec(wnd);
  if (!rec) return;
  com_ptr<IWndProcHandler> removed;
  auto& handlers = rec->srHandlers;
  auto it = find_handler(handlers, handler);
  if (it != handlers.end()) {
    removed = std::move(*it);
    handlers.erase(it);
  }
  if (handlers.empty()) take_rec(rec);
  // `removed` goes last, with the table whole again.
}

LRESULT subclass_wnd_proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  std::exception_ptr failure;
  try {
    result = run_chain(wnd, msg, wParam, lParam);
  } catch (...) {
    failure = std::current_exception();
  }
  if (msg == platform::WM_DESTROY) {
    try {
      // Looked up again: a handler may have changed the table.
      if (TSubclassRec* rec = find_rec(wnd)) take_rec(rec);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) platform::application().handle_exception(failure);
  return result;
}

void finalize_subclass_wnd() {
  lib::_array<TSubclassRec> left = std::move(windows);
  windows.clear();
  for (const TSubclassRec& rec : left) {
    // Only where our procedure is still the window's: one installed over it stays.
    if (platform::GetWindowLongPtrW(rec.srWnd, platform::GWLP_WNDPROC) ==
        platform::to_long_ptr(subclass_wnd_proc))
      platform::SetWindowLongPtrW(rec.srWnd, platform::GWLP_WNDPROC,
                                  platform::to_long_ptr(rec.srWndProc));
  }
}

}  // namespace conversion
