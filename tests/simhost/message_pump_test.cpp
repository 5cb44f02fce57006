// The main window's message loop: handlers in the order added until one takes a message, the
// window's procedure for the rest, and handlers that change the list while a message is out.
#include "simhost/message_pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "simhost/host.h"

namespace {

using platform::com_ptr;

// Test handler that adds its name to a log shared with the other handlers, so the log's order is
// the order in which the pump called them. The log is held by reference and must outlive the
// handler.
class CHandler : public platform::TInterfacedObject<host::IMessageHandler> {
 public:
  CHandler(std::string name, std::vector<std::string>& log, bool takes)
      : _name(std::move(name)), _log(log), _takes(takes) {}
  void handle_message(platform::MSG&, bool& handled) override {
    _log.push_back(_name);
    // The callback runs inside deliver, so a handler list changed here changes in the middle of a
    // round.
    if (on_message) on_message();
    // The flag is only set, not cleared, so a handler that declines leaves its value as it came.
    if (_takes) handled = true;
  }
  std::function<void()> on_message;

 private:
  std::string _name;
  std::vector<std::string>& _log;
  bool _takes;
};

// The window procedure is a plain function without a context argument, so it records here. The
// list outlives a test and has to be cleared before use.
std::vector<platform::UINT> dispatched;
platform::LRESULT recording_proc(platform::HWND, platform::UINT msg, platform::WPARAM,
                                 platform::LPARAM) {
  dispatched.push_back(msg);
  return 42;
}

TEST(MessagePump, HandlersSeeMessagesInOrderUntilOneTakesThem) {
  simhost::Host h;
  EXPECT_TRUE(platform::query_interface<host::IMessagePump>(&h.main_window()));
  auto& pump = h.message_pump();
  std::vector<std::string> log;
  const auto a = platform::make_com<CHandler>("a", log, false);
  const auto b = platform::make_com<CHandler>("b", log, true);
  const auto c = platform::make_com<CHandler>("c", log, false);
  pump.add_handler(a.get());
  // The round below still logs a and b, so a null handler does not break it.
  pump.add_handler(nullptr);
  pump.add_handler(b.get());
  pump.add_handler(c.get());
  dispatched.clear();
  const platform::HWND wnd = platform::create_window(recording_proc);

  platform::MSG msg{wnd, platform::WM_USER};
  EXPECT_TRUE(pump.deliver(msg));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(dispatched.empty());

  pump.remove_handler(b.get());
  log.clear();
  // A new number tells this dispatch from the first.
  msg.msg = platform::WM_USER + 1;
  EXPECT_FALSE(pump.deliver(msg));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(dispatched, std::vector<platform::UINT>{platform::WM_USER + 1});
  EXPECT_EQ(msg.result, 42);

  // A handler that removes itself and the next one still ends this message's round.
  a->on_message = [&] {
    pump.remove_handler(a.get());
    // c is still logged below, so a round keeps the handlers it began with; the removal counts
    // from the next message.
    pump.remove_handler(c.get());
  };
  log.clear();
  EXPECT_FALSE(pump.deliver(msg));
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(pump.handlers().empty());
  // Only the local pointer is left, so the pump has released its own reference.
  EXPECT_EQ(a->ref_count(), 1);

  h.main_window().offers_message_pump = false;
  EXPECT_FALSE(platform::query_interface<host::IMessagePump>(&h.main_window()));
  platform::destroy_window(wnd);
}

}  // namespace
