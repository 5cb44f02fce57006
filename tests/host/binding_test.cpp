// The application binding with the simulated host in the same process: what the widget
// library, the host's message loop and the conversion units hold while bound and after, nested
// and unbalanced calls, hosts that lack a part, bindings that fail part-way, and the order in
// which a message meets the library's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/uConversion_IMPL.h"
#include "conversion/uEvents.h"
#include "conversion/uFormatSettings.h"
#include "conversion/uNCSync.h"
#include "host/hapi.tools.hook_application.h"
#include "platform/forms.h"
#include "simhost/host.h"

namespace {

using platform::com_ptr;
using platform::HICON;
using platform::HWND;
using Names = std::vector<std::string>;

// The 32-bit handle is widened, with its sign, to pointer width before it becomes an HWND, so it
// can be compared with what the library reports as its window.
HWND hwnd(std::int32_t handle) { return static_cast<HWND>(static_cast<std::intptr_t>(handle)); }

// The module as loaded: conversion units set up, nothing bound. The library's application
// object belongs to the test process and keeps its window, icon and font between tests.
class Binding : public testing::Test {
 protected:
  void SetUp() override { conversion::initialize_units(); }
  // The library's application object outlives the test, so each closure set on it here must be
  // taken off again: they capture the fixture or a test's locals, which are gone when the next
  // test runs. The hook is finalized ahead of the conversion units because a binding places the
  // host's services in those units' globals.
  void TearDown() override {
    host::finalize_hook_application();
    conversion::finalize_nc_sync();
    conversion::finalize_units();
    auto& library = platform::application();
    library.set_on_message(nullptr);
    // The five setters share one signature, so a loop over member pointers clears them all.
    for (auto set : {&platform::TApplication::set_pre_process_test,
                     &platform::TApplication::set_hint_test, &platform::TApplication::set_mdi_test,
                     &platform::TApplication::set_key_test, &platform::TApplication::set_dlg_test})
      (library.*set)(nullptr);
    library.set_on_exception(nullptr);
    // A message that one of the tests takes leaves the queued call waiting. Such calls write to
    // the fixture's _asked, so the queue is emptied while the fixture still exists.
    while (library.check_synchronize()) {
    }
  }

  static com_ptr<conversion::IFormatSettings> system_settings() {
    return conversion::get_conversion_manager()->get_system_settings();
  }

  // The calls the host saw during f.
  static Names calls_during(simhost::Host& h, const std::function<void()>& f) {
    // The log is emptied first and records while f runs, so calls made by a test's preparation or
    // by an earlier step do not show up in the names. f must return normally, because recording is
    // switched off after it.
    h.calls().clear();
    h.calls().set_recording(true);
    f();
    h.calls().set_recording(false);
    return h.calls().call_names();
  }

  // What the module holds of the host, as one comparable record.
  struct Bound {
    std::size_t handlers;
    bool event_service, window_sync_service, host_settings, system_settings;
    friend bool operator==(const Bound&, const Bound&) = default;
  };
  // Two null pointers compare equal, so each comparison also demands that the pointer is set.
  // Without that, a host that answers nil for its event service would count as having bound it.
  static Bound bound(simhost::Host& h) {
    auto& services = h.services();
    const auto* settings = conversion::current_format_settings.get();
    return {h.message_pump().handlers().size(),
            conversion::host_event_service.get() == services.event_service.get() &&
                conversion::host_event_service,
            conversion::host_window_sync_service.get() == services.window_sync_service.get() &&
                conversion::host_window_sync_service,
            settings && settings == services.format_settings.get(),
            settings && settings == system_settings().get()};
  }
  // With no host settings in place the current format settings are the module's own system
  // settings, hence the true in the last field.
  static constexpr Bound unbound{0, false, false, false, true};
  // The last field turns false here because the host's settings have replaced the system's as the
  // current ones.
  static constexpr Bound all_bound{1, true, true, true, false};

  simhost::Host _host{{.listener_probe = false, .mesh_import = false}};
  // Points into _host, so it must stay declared after it: members are initialized in the order of
  // their declaration.
  host::IApplication* const _app = &_host.application();
};

TEST_F(Binding, BindsTheLibraryAndTheServicesAndUnbindsThem) {
  auto& library = platform::application();
  auto& window = _host.main_window();
  auto& services = _host.services();
  // The handle is read twice on a first binding: once to see whether the library's window is
  // already the host's, and once to give it to the library. Window, icon and font come before the
  // message handler and the services, an order the tests of failed bindings build on.
  EXPECT_EQ(
      calls_during(_host, [&] { host::hook_application(_app); }),
      (Names{"IApplication.get_main_window", "IMainWindow.get_handle", "IMainWindow.get_handle",
             "IMainWindow.get_icon", "IMainWindow.get_font_name", "IMessagePump.add_handler",
             "INHostServices.get_event_service", "INHostServices.get_window_sync_service",
             "INFormatProvider.get_format_settings"}));
  EXPECT_EQ(library.handle(), hwnd(window.handle));
  EXPECT_EQ(library.icon_handle(), static_cast<HICON>(0x00020001));
  EXPECT_EQ(library.default_font_name(), "Host Sans");
  EXPECT_EQ(bound(_host), all_bound);
  // One reference is the host's own and the second is the module's. After the unhook the counts
  // below must be back at 1, or the module would keep host objects alive.
  EXPECT_EQ(services.event_service->ref_count(), 2);
  EXPECT_EQ(services.window_sync_service->ref_count(), 2);
  EXPECT_EQ(services.format_settings->ref_count(), 2);

  // Settings announce their changes through the host's event service while bound.
  const auto settings = system_settings();
  // The object changed is the system settings, although the host's are the current ones at this
  // point. The change still reaches the host's event service, with the listener's identifier and
  // the changed object as the source.
  settings->set_precision(4);
  ASSERT_EQ(services.event_service->requests().size(), 1u);
  EXPECT_EQ(services.event_service->requests()[0].event_id,
            conversion::IFormatSettingsListener::iid);
  EXPECT_EQ(services.event_service->requests()[0].source, settings.get());

  // This reference keeps the handler alive after the pump has dropped it, so its count can be
  // examined once the module is unbound.
  const com_ptr<host::IMessageHandler> handler = _host.message_pump().handlers().at(0);
  EXPECT_EQ(calls_during(_host, [&] { host::unhook_application(_app); }),
            (Names{"IApplication.get_main_window", "IMessagePump.remove_handler"}));
  EXPECT_EQ(bound(_host), unbound);
  EXPECT_EQ(services.event_service->ref_count(), 1);
  EXPECT_EQ(services.window_sync_service->ref_count(), 1);
  EXPECT_EQ(services.format_settings->ref_count(), 1);
  // AddRef returns the new count: 1 for the local pointer plus 1 for this call. A 3 would mean
  // that somebody else still holds the handler. The Release that follows gives the extra reference
  // back.
  EXPECT_EQ(handler->AddRef(), 2) << "the module still holds its message handler";
  handler->Release();
  // The same kind of change that made a request while bound adds none now, so the count of
  // requests stays at 1.
  settings->set_precision(2);
  EXPECT_EQ(services.event_service->requests().size(), 1u);
  // The library keeps the host's window, icon and font.
  EXPECT_EQ(library.handle(), hwnd(window.handle));
  EXPECT_EQ(library.icon_handle(), static_cast<HICON>(0x00020001));
  EXPECT_EQ(library.default_font_name(), "Host Sans");
}

// Three hooks bring the count to 3. The first two unhooks lower it to 2 and 1 without a single
// call to the host, and the third reaches 0 and undoes the binding.
TEST_F(Binding, OnlyTheOuterHookAndUnhookAct) {
  host::hook_application(_app);
  EXPECT_EQ(calls_during(_host, [&] { host::hook_application(_app); }), Names{});
  EXPECT_EQ(calls_during(_host, [&] { host::hook_application(_app); }), Names{});
  EXPECT_EQ(bound(_host), all_bound);
  EXPECT_EQ(calls_during(_host, [&] { host::unhook_application(_app); }), Names{});
  EXPECT_EQ(calls_during(_host, [&] { host::unhook_application(_app); }), Names{});
  EXPECT_EQ(bound(_host), all_bound);
  host::unhook_application(_app);
  EXPECT_EQ(bound(_host), unbound);
}

// An unhook at a count of 0 is ignored, and a nil application changes the count in neither
// direction. The first half puts three surplus unhooks around a nil hook; if they counted, the
// real hook after them would not be the outermost one and would bind nothing.
TEST_F(Binding, UnbalancedAndNilCallsCountNothing) {
  EXPECT_EQ(calls_during(_host, [&] { host::unhook_application(_app); }), Names{});
  host::hook_application(nullptr);
  host::unhook_application(nullptr);
  host::unhook_application(nullptr);
  host::hook_application(_app);
  EXPECT_EQ(bound(_host), all_bound) << "an unhook ahead of the hook took the count below 0";
  // The same nil pair inside a binding: if the nil hook alone counted, the last unhook would bring
  // the count to 1 instead of 0 and the host would stay bound.
  host::hook_application(nullptr);
  host::unhook_application(nullptr);
  host::unhook_application(_app);
  EXPECT_EQ(bound(_host), unbound);
}

// Equal window handles mean that the library already belongs to the host application, so the hook
// stops after the comparison. The icon 7 and the font name differ from what the host would give,
// so an overwrite would show. The unhook still asks for the main window but finds no handler to
// remove.
TEST_F(Binding, NothingIsBoundWhenTheLibraryWindowIsAlreadyTheHosts) {
  auto& library = platform::application();
  library.set_handle(hwnd(_host.main_window().handle));
  library.set_icon_handle(static_cast<HICON>(7));
  library.set_default_font_name("Own Sans");
  EXPECT_EQ(calls_during(_host, [&] { host::hook_application(_app); }),
            (Names{"IApplication.get_main_window", "IMainWindow.get_handle"}));
  EXPECT_EQ(bound(_host), unbound);
  EXPECT_EQ(library.icon_handle(), static_cast<HICON>(7));
  EXPECT_EQ(library.default_font_name(), "Own Sans");
  EXPECT_EQ(calls_during(_host, [&] { host::unhook_application(_app); }),
            Names{"IApplication.get_main_window"});
  EXPECT_EQ(bound(_host), unbound);
}

// The first answer holds for the module's life: after one binding the library's window is the
// host's, yet the next binding binds again without asking the window first.
TEST_F(Binding, TheHostApplicationAnswerIsAskedOnce) {
  // Counts the handle reads made by a single hook or unhook. The first hook gives 2, the
  // comparison and the taking; the second gives 1, the taking alone. If the comparison were
  // repeated it would now find equal handles, and nothing would be bound.
  const auto asked = [&](void (*f)(host::IApplication*)) {
    const Names names = calls_during(_host, [&] { f(_app); });
    return std::count(names.begin(), names.end(), "IMainWindow.get_handle");
  };
  EXPECT_EQ(asked(host::hook_application), 2);
  EXPECT_EQ(asked(host::unhook_application), 0);
  EXPECT_EQ(platform::application().handle(), hwnd(_host.main_window().handle));
  EXPECT_EQ(asked(host::hook_application), 1);
  EXPECT_EQ(bound(_host), all_bound);
  EXPECT_EQ(asked(host::unhook_application), 0);
  EXPECT_EQ(bound(_host), unbound);
}

TEST_F(Binding, AHostThatLacksAPartLeavesOnlyThatPartUnbound) {
  // The numbers in while_bound follow the fields of Bound: handlers, event service, window sync
  // service, host settings, system settings. Where the host gives no format settings, the last two
  // read false and true, because the system settings stay current.
  const struct {
    const char* host;
    std::function<void(simhost::Host&)> configure;
    Bound while_bound;
    Names unhook_calls;
  } cases[] = {
      {"no message pump",
       [](auto& h) { h.main_window().offers_message_pump = false; },
       {0, true, true, true, false},
       {"IApplication.get_main_window"}},
      {"no host services",
       [](auto& h) { h.application().offers_host_services = false; },
       {1, false, false, true, false},
       {"IApplication.get_main_window", "IMessagePump.remove_handler"}},
      {"no format provider",
       [](auto& h) { h.application().offers_format_provider = false; },
       {1, true, true, false, true},
       {"IApplication.get_main_window", "IMessagePump.remove_handler"}},
      {"nil services and settings",
       [](auto& h) {
         // Here the host does offer its service and format interfaces, but their getters answer
         // nil. That is a different path from an interface that is not offered, and it must end in
         // the same unbound state.
         h.services().event_service = nullptr;
         h.services().window_sync_service = nullptr;
         h.services().format_settings = nullptr;
       },
       {1, false, false, false, true},
       {"IApplication.get_main_window", "IMessagePump.remove_handler"}},
      {"none of them",
       [](auto& h) {
         h.main_window().offers_message_pump = false;
         h.application().offers_host_services = false;
         h.application().offers_format_provider = false;
       },
       {0, false, false, false, true},
       {"IApplication.get_main_window"}},
  };
  for (const auto& c : cases) {
    // Each row gets a host of its own, so the parts taken away in one row are present again in the
    // next.
    simhost::Host h({.listener_probe = false, .mesh_import = false});
    c.configure(h);
    host::hook_application(&h.application());
    EXPECT_EQ(bound(h), c.while_bound) << c.host;
    EXPECT_EQ(platform::application().handle(), hwnd(h.main_window().handle)) << c.host;
    // Without a message pump no handler was added, so the expected calls lack remove_handler. The
    // main window is asked for in either case, since the pump is reached through it.
    EXPECT_EQ(calls_during(h, [&] { host::unhook_application(&h.application()); }), c.unhook_calls)
        << c.host;
    EXPECT_EQ(bound(h), unbound) << c.host;
  }
}

// A host application that answers no main window.
class CWindowlessApplication : public simhost::CApplication {
 public:
  using CApplication::CApplication;
  // Success is reported together with a null result, so checking the HRESULT alone does not reveal
  // the missing window.
  platform::HRESULT get_main_window(host::IMainWindow** result) override {
    *result = nullptr;
    return platform::S_OK;
  }
};

TEST_F(Binding, AHostWithoutAMainWindowIsRefused) {
  const auto calls = std::make_shared<simhost::CallLog>();
  const auto windowless = platform::make_com<CWindowlessApplication>(
      calls, platform::make_com<simhost::CMainWindow>(calls),
      platform::make_com<simhost::CPluginList>(calls));
  EXPECT_THROW(host::hook_application(windowless.get()), platform::Exception);
  EXPECT_EQ(bound(_host), unbound);
  // An unhook at a count of 0 would return quietly, so this exception shows that the refused hook
  // had counted itself. The unhook has to lower the count even though it raises; otherwise the
  // hook below would be a nested one and bind nothing.
  EXPECT_THROW(host::unhook_application(windowless.get()), platform::Exception);
  host::hook_application(_app);
  EXPECT_EQ(bound(_host), all_bound);
  host::unhook_application(_app);
}

// A binding that raises part-way has counted itself: the unhook that follows undoes what was
// bound and leaves the module ready to bind completely.
TEST_F(Binding, ABindingThatFailedPartWayUnbindsAndBindsAgain) {
  const struct {
    // The call to make fail is named by interface, slot and occurrence. For get_handle, occurrence
    // 1 is the comparison with the library's window and occurrence 2 is the read whose result the
    // library takes.
    const char* interface;
    int operation;
    int occurrence;
    // Whether the library has the host's window by the time of the failure. The icon and the font
    // are read after the window was set, so those rows expect true.
    bool window_taken;
  } cases[] = {
      {"IApplication", host::IApplication::get_main_window_slot, 1, false},
      {"IMainWindow", host::IMainWindow::get_handle_slot, 1, false},
      {"IMainWindow", host::IMainWindow::get_handle_slot, 2, false},
      {"IMainWindow", host::IMainWindow::get_icon_slot, 1, true},
      {"IMainWindow", host::IMainWindow::get_font_name_slot, 1, true},
  };
  for (const auto& c : cases) {
    const std::string row = std::string(c.interface) + " " + std::to_string(c.operation) + " #" +
                            std::to_string(c.occurrence);
    // This also forgets the answer about the host application, so the hook reads the handle twice
    // again. With the answer kept from the previous row, occurrence 2 of get_handle would not come
    // up in the first hook.
    host::finalize_hook_application();  // the module loaded afresh
    simhost::Host h({.listener_probe = false, .mesh_import = false});
    h.calls().fail(c.interface, c.operation, c.occurrence);
    EXPECT_THROW(host::hook_application(&h.application()), platform::EOleSysError) << row;
    // The rows that expect false rely on every simulated host having a window handle of its own,
    // because the library still holds the window of the row before.
    EXPECT_EQ(platform::application().handle() == hwnd(h.main_window().handle), c.window_taken)
        << row;
    // Pump and services come after the font, so in no row has any of them been bound yet, even
    // where the window was taken.
    EXPECT_EQ(bound(h), unbound) << row;
    const Names unhook = calls_during(h, [&] { host::unhook_application(&h.application()); });
    EXPECT_EQ(std::count(unhook.begin(), unhook.end(), "IMessagePump.remove_handler"), 0) << row;
    EXPECT_EQ(bound(h), unbound) << row;

    // The failure was set for one occurrence and is used up, so the same host now binds
    // completely. That also needs the count to be back at 0.
    host::hook_application(&h.application());
    EXPECT_EQ(bound(h), all_bound) << row;
    host::unhook_application(&h.application());
    EXPECT_EQ(bound(h), unbound) << row;
  }
}

// The library's tests, each logging its name and answering as the row says.
class HandleMessage : public Binding {
 protected:
  void SetUp() override {
    Binding::SetUp();
    host::hook_application(_app);
  }
  // The unhook comes before the base class finalizes the hook and the conversion units, so the
  // binding is undone while everything it refers to is still set up.
  void TearDown() override {
    host::unhook_application(_app);
    Binding::TearDown();
  }

  // taker names the one test that answers true; an empty name matches none of them, so the message
  // runs through the whole chain.
  void install(const std::string& taker, bool hook, bool hook_handles) {
    auto& library = platform::application();
    const auto test = [&](const char* name) {
      // The closure outlives this call, so it copies name and taker. Comparing a std::string with
      // the literal compares the text, not the address.
      return [this, name, taker](platform::MSG& msg) {
        _asked.push_back(name);
        EXPECT_EQ(msg.msg, platform::WM_USER + 1);
        return taker == name;
      };
    };
    library.set_pre_process_test(test("pre-process"));
    library.set_hint_test(test("hint"));
    library.set_mdi_test(test("mdi"));
    library.set_key_test(test("key"));
    library.set_dlg_test(test("dlg"));
    // Removes the hook of the row before, since a row without a hook installs nothing in its
    // place.
    library.set_on_message(nullptr);
    if (hook)
      library.set_on_message([this, hook_handles](platform::MSG&, bool& handled) {
        _asked.push_back("hook");
        if (hook_handles) handled = true;
      });
    // Shows when the main thread's queue is served: after the last test has declined, and not at
    // all for a message that was taken.
    library.queue_main_thread_call([this] { _asked.push_back("queued"); });
  }

  // Returns the pump's answer, which is true when the message was taken and must go no further.
  bool deliver() {
    platform::MSG msg{hwnd(_host.main_window().handle), platform::WM_USER + 1, 2, 3};
    return _host.message_pump().deliver(msg);
  }

  Names _asked;
};

TEST_F(HandleMessage, TheTestsRunInOrderUntilOneTakesTheMessage) {
  // The third row is the special one: a hook that sets handled does not end the chain at once. The
  // pre-process and hint tests still see the message, while mdi, key, dlg and the queue do not.
  const struct {
    const char* taker;
    bool hook, hook_handles;
    Names asked;
  } cases[] = {
      {"", true, false, {"hook", "pre-process", "hint", "mdi", "key", "dlg", "queued"}},
      {"", false, false, {"pre-process", "hint", "mdi", "key", "dlg", "queued"}},
      {"", true, true, {"hook", "pre-process", "hint"}},
      {"pre-process", true, false, {"hook", "pre-process"}},
      {"hint", true, false, {"hook", "pre-process", "hint"}},
      {"mdi", true, false, {"hook", "pre-process", "hint", "mdi"}},
      {"key", true, false, {"hook", "pre-process", "hint", "mdi", "key"}},
      {"dlg", true, false, {"hook", "pre-process", "hint", "mdi", "key", "dlg"}},
  };
  for (const auto& c : cases) {
    // The previous row may have left its queued call behind. It is run before _asked is cleared,
    // so its entry cannot end up in this row's names.
    while (platform::application().check_synchronize()) {
    }
    _asked.clear();
    install(c.taker, c.hook, c.hook_handles);
    // The message goes unclaimed only if no test takes it and the hook does not set handled, as in
    // the first two rows.
    const bool none = std::string(c.taker).empty() && !c.hook_handles;
    EXPECT_EQ(deliver(), !none) << c.taker << " hook " << c.hook << c.hook_handles;
    EXPECT_EQ(_asked, c.asked) << c.taker << " hook " << c.hook << c.hook_handles;
  }
}

TEST_F(HandleMessage, WhatRaisesGoesToTheExceptionHandler) {
  std::vector<std::string> reported;
  auto& library = platform::application();
  library.set_on_exception([&](const std::exception_ptr& e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      reported.push_back(x.what());
    }
  });
  library.set_on_message([](platform::MSG&, bool&) { throw std::runtime_error("hook"); });
  // An exception from the hook is reported and the message then counts as not taken, so the host
  // goes on with it.
  EXPECT_FALSE(deliver());
  library.set_on_message(nullptr);
  library.queue_main_thread_call([] { throw std::runtime_error("queued"); });
  library.queue_main_thread_call([&] { reported.push_back("next"); });
  // The call that raises ends this round of the queue: "next" is not lost but waits for the
  // following delivery, which is why it is missing from the first list below and present in the
  // second.
  EXPECT_FALSE(deliver());
  EXPECT_EQ(reported, (Names{"hook", "queued"}));
  EXPECT_FALSE(deliver());
  EXPECT_EQ(reported, (Names{"hook", "queued", "next"}));
}

}  // namespace
