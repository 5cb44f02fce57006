// Chains of handlers on a window's procedure: every handler registered for a window sees its
// messages in registration order and may pass each on, the last step being the procedure the
// window had before.
#pragma once

#include <cstdint>

#include "lib/uInterfacedObjects.h"
#include "lib/uList.h"
#include "platform/com.h"
#include "platform/os_windows.h"

namespace conversion {

using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WNDPROC;
using platform::WPARAM;

struct ISubclassChain;

struct IWndProcHandler : platform::IInterface {
  static constexpr platform::GUID iid{"{736FA101-0007-43C0-B68C-9677738204A6}"};
  using parent = platform::IInterface;
  // Passes the message on with chain->next()->wnd_proc(..., chain); what it returns is what
  // the window procedure returns.
  virtual LRESULT wnd_proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                           ISubclassChain* chain) = 0;
};

struct ISubclassChain : platform::IInterface {
  static constexpr platform::GUID iid{"{2C7BBF82-7974-4C8B-B352-677D34B318E8}"};
  using parent = platform::IInterface;
  // The next handler of the window, then the end of the chain (the previous procedure) for
  // every later call.
  virtual platform::com_ptr<IWndProcHandler> next() = 0;
};

// One subclassed window.
struct TSubclassRec {
  HWND srWnd{};
  WNDPROC srWndProc = nullptr;
  lib::_array<IWndProcHandler> srHandlers;

  void init(HWND wnd, WNDPROC wndProc);
};
using PSubclassRec = TSubclassRec*;

// The chain of one message. It finds its window's record afresh at every step, since a
// handler may subclass or unsubclass windows while it runs and so move the records.
class CSubclassChain : public lib::CInterfacedObject<ISubclassChain, IWndProcHandler> {
 public:
  CSubclassChain(HWND wnd, WNDPROC wndProc) : _wnd(wnd), _wndProc(wndProc) {}

  platform::com_ptr<IWndProcHandler> next() override;
  // The end of the chain: the window's previous procedure.
  LRESULT wnd_proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                   ISubclassChain* chain) override;

 private:
  HWND _wnd;
  WNDPROC _wndProc;
  std::int32_t _current = 0;
};

// One record per subclassed window, in the order the windows were first subclassed.
const lib::_array<TSubclassRec>& subclassed_windows();

void subclass_window(HWND wnd, IWndProcHandler* handler);
void unsubclass_window(HWND wnd, IWndProcHandler* handler);

// The procedure installed on every subclassed window. No exception leaves it: they go to the
// application object's exception handler.
LRESULT subclass_wnd_proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Unit finalisation: every window still subclassed gets its previous procedure back and every
// handler is released.
void finalize_subclass_wnd();

}  // namespace conversion
