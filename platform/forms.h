// The widget library's application object: the one per module that its windows belong to.
// It holds the application window, icon and default font, pre-processes the messages of a
// message loop, runs the calls queued for the main thread and reports exceptions that reach
// a window procedure.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

#include "platform/os_windows.h"

namespace platform {

class TApplication {
 public:
  // Given the message and `handled`, which it may set; called before the tests below.
  using MessageHook = std::function<void(MSG& msg, bool& handled)>;
  // True when it took the message.
  using MessageTest = std::function<bool(MSG& msg)>;
  using ExceptionHandler = std::function<void(const std::exception_ptr& e)>;

  TApplication() = default;
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The application window; none until a host hands its own over.
  HWND handle() const { return _handle; }
  void set_handle(HWND wnd) { _handle = wnd; }

  HICON icon_handle() const { return _icon; }
  void set_icon_handle(HICON icon) { _icon = icon; }

  // The font name (UTF-8) that forms and controls use unless told otherwise.
  const std::string& default_font_name() const { return _font_name; }
  void set_default_font_name(std::string name) { _font_name = std::move(name); }

  // The application's own message hook; empty when none is set.
  const MessageHook& on_message() const { return _on_message; }
  void set_on_message(MessageHook hook) { _on_message = std::move(hook); }

  // The message tests of the pre-processing, each true when it took the message. The library
  // has no forms of the kinds they serve, so each answers false unless a test is installed.
  bool is_pre_process_message(MSG& msg) const { return ask(_pre_process_test, msg); }
  bool is_hint_msg(MSG& msg) const { return ask(_hint_test, msg); }
  bool is_mdi_msg(MSG& msg) const { return ask(_mdi_test, msg); }
  bool is_key_msg(MSG& msg) const { return ask(_key_test, msg); }
  bool is_dlg_msg(MSG& msg) const { return ask(_dlg_test, msg); }

  void set_pre_process_test(MessageTest test) { _pre_process_test = std::move(test); }
  void set_hint_test(MessageTest test) { _hint_test = std::move(test); }
  void set_mdi_test(MessageTest test) { _mdi_test = std::move(test); }
  void set_key_test(MessageTest test) { _key_test = std::move(test); }
  void set_dlg_test(MessageTest test) { _dlg_test = std::move(test); }

  // Queues a call for the main thread; any thread may queue.
  void queue_main_thread_call(std::function<void()> call);
  // Runs the calls queued so far, without waiting for more; true when it ran any. Calls queued
  // meanwhile wait for the next run. A call that raises passes the exception on, and the calls
  // after it stay queued.
  bool check_synchronize();

  // Reports an exception that nothing else caught: to the installed handler, else as a line on
  // standard error. Raises nothing, whatever the handler does.
  void handle_exception(const std::exception_ptr& e) noexcept;
  void set_on_exception(ExceptionHandler handler) { _on_exception = std::move(handler); }

 private:
  static bool ask(const MessageTest& test, MSG& msg) { return test && test(msg); }

  HWND _handle{};
  HICON _icon{};
  std::string _font_name = "Sans";
  MessageHook _on_message;
  MessageTest _pre_process_test, _hint_test, _mdi_test, _key_test, _dlg_test;
  ExceptionHandler _on_exception;
  std::mutex _queue_lock;
  std::deque<std::function<void()>> _queue;
};

// The module's application object.
TApplication& application();

}  // namespace platform
