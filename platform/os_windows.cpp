/*
 * Keeps the table from window handles to procedures and delivers messages as direct calls on the
 * sender's thread. Callers copy the procedure out under the lock and run it after releasing it.
 * Destruction marks the entry, sends WM_DESTROY while the handle is still valid, then erases it.
 */
#include "platform/os_windows.h"

#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct Window {
  WNDPROC proc = nullptr;
  bool destroying = false;
};

// The lock guards the table only: it is never held while a window procedure runs, so a
// procedure may create, change, message and destroy windows.
std::mutex table_lock;
std::unordered_map<HWND, Window> windows;
// Handles start above 0 (no window) and stay within 32 bits.
std::intptr_t last_handle = 0x10000;

// The caller must hold table_lock, also while it uses the returned pointer.
Window* find(HWND wnd) {
  auto it = windows.find(wnd);
  return it == windows.end() ? nullptr : &it->second;
}

WNDPROC proc_of(HWND wnd) {
  std::lock_guard lock(table_lock);
  Window* w = find(wnd);
  return w ? w->proc : nullptr;
}

}  // namespace

HWND create_window(WNDPROC proc) {
  std::lock_guard lock(table_lock);
  // The counter only goes up, so an old handle does not come to name a newer window.
  HWND wnd = static_cast<HWND>(++last_handle);
  windows.emplace(wnd, Window{proc});
  return wnd;
}

bool destroy_window(HWND wnd) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(table_lock);
    Window* w = find(wnd);
    if (!w || w->destroying) return false;
    // Set under the lock, so a second call, even from within the WM_DESTROY handler, returns
    // false.
    w->destroying = true;
    proc = w->proc;
  }
  // Erasing in a destructor removes the entry even when the procedure throws.
  struct Remove {
    HWND wnd;
    ~Remove() {
      std::lock_guard lock(table_lock);
      windows.erase(wnd);
    }
  } remove{wnd};
  if (proc) proc(wnd, WM_DESTROY, 0, 0);
  return true;
}

bool is_window(HWND wnd) {
  std::lock_guard lock(table_lock);
  return find(wnd) != nullptr;
}

LRESULT send_message(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = proc_of(wnd);
  return proc ? proc(wnd, msg, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtrW(HWND wnd, int index) {
  if (index != GWLP_WNDPROC) return 0;
  return to_long_ptr(proc_of(wnd));
}

LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value) {
  if (index != GWLP_WNDPROC) return 0;
  std::lock_guard lock(table_lock);
  Window* w = find(wnd);
  if (!w) return 0;
  WNDPROC previous = w->proc;
  w->proc = to_wndproc(value);
  return to_long_ptr(previous);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(wnd, msg, wParam, lParam) : 0;
}

}  // namespace platform
