// The window manager: a process-wide table of windows, each with its window procedure, and
// the calls that read, replace and call a procedure, send a message and destroy a window.
// It lives in the shared OS library so that a host and the module it loads see one table.
#pragma once

#include <cstdint>

#if defined(BXF2_OS_BUILD)
#define BXF2_OS_API __attribute__((visibility("default")))
#else
#define BXF2_OS_API
#endif

namespace platform {

// Window and icon handles fit in 32 bits, as the host hands them over as 32-bit integers.
enum class HWND : std::intptr_t {};
enum class HICON : std::intptr_t {};

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;

using WNDPROC = LRESULT (*)(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

inline constexpr int GWLP_WNDPROC = -4;

inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_USER = 0x0400;

// A message as a message loop hands it to its pre-processing.
struct MSG {
  HWND hwnd{};
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
};

// A new window whose messages go to proc (which may be null: the window then answers 0).
BXF2_OS_API HWND create_window(WNDPROC proc);

// Sends WM_DESTROY to the window's current procedure, then removes the window from the table.
// False for a handle that is no window, or one already being destroyed.
BXF2_OS_API bool destroy_window(HWND wnd);

BXF2_OS_API bool is_window(HWND wnd);

// Calls the window's current procedure and returns its result; 0 for a handle that is no window.
BXF2_OS_API LRESULT send_message(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// GWLP_WNDPROC gives the window's procedure as an integer; 0 for another index or no window.
BXF2_OS_API LONG_PTR GetWindowLongPtrW(HWND wnd, int index);

// Replaces the value at index and returns the previous one; 0 (nothing changed) for another
// index or no window.
BXF2_OS_API LONG_PTR SetWindowLongPtrW(HWND wnd, int index, LONG_PTR value);

// Calls proc (as read with GetWindowLongPtrW) with the message; 0 when proc is null.
BXF2_OS_API LRESULT CallWindowProcW(WNDPROC proc, HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The integer form of a procedure that GetWindowLongPtrW gives and SetWindowLongPtrW takes.
inline LONG_PTR to_long_ptr(WNDPROC proc) { return reinterpret_cast<LONG_PTR>(proc); }
inline WNDPROC to_wndproc(LONG_PTR value) { return reinterpret_cast<WNDPROC>(value); }

}  // namespace platform
