// The module binds itself to the host when started and unbinds when stopped: its message
// handler in the host's message loop, the host's services and format settings held while bound,
// and nothing left behind when the host unloads it, stopped or not.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "simhost/host.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A fresh copy of the module in a folder of its own, so that every test loads it afresh.
class ModuleBinding : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "binding_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    _folder = pattern;
    const std::string module = (_folder / "libimport_bxf2.so").string();
    fs::copy_file(BXF2_MODULE_PATH, module);
    _host = std::make_unique<simhost::Host>(
        simhost::HostOptions{.listener_probe = false, .mesh_import = false});
    _host->load(module);
    _host->calls().set_recording(true);
  }
  void TearDown() override {
    _host.reset();
    fs::remove_all(_folder);
  }

  Names calls() {
    const Names names = _host->calls().call_names();
    _host->calls().clear();
    return names;
  }
  // The references to the host's three services, the host's own included.
  std::vector<int> held() const {
    auto& services = _host->services();
    return {services.event_service->ref_count(), services.window_sync_service->ref_count(),
            services.format_settings->ref_count()};
  }

  fs::path _folder;
  std::unique_ptr<simhost::Host> _host;
};

TEST_F(ModuleBinding, StartBindsAndStopUnbinds) {
  auto& h = *_host;
  h.start();
  EXPECT_EQ(
      calls(),
      (Names{"IApplication.get_main_window", "IMainWindow.get_handle", "IMainWindow.get_handle",
             "IMainWindow.get_icon", "IMainWindow.get_font_name", "IMessagePump.add_handler",
             "INHostServices.get_event_service", "INHostServices.get_window_sync_service",
             "INFormatProvider.get_format_settings"}));
  EXPECT_EQ(h.message_pump().handlers().size(), 1u);
  EXPECT_EQ(held(), (std::vector<int>{2, 2, 2}));

  // The module has no windows of the kinds its library pre-processes: messages go on.
  platform::MSG msg{static_cast<platform::HWND>(h.main_window().handle), platform::WM_USER};
  EXPECT_FALSE(h.message_pump().deliver(msg));
  EXPECT_EQ(calls(), Names{});

  h.stop();
  EXPECT_EQ(calls(), (Names{"IApplication.get_main_window", "IMessagePump.remove_handler"}));
  EXPECT_TRUE(h.message_pump().handlers().empty());
  EXPECT_EQ(held(), (std::vector<int>{1, 1, 1}));
}

TEST_F(ModuleBinding, UnloadedWhileBoundItReleasesWhatItHeld) {
  auto& h = *_host;
  h.start();
  EXPECT_EQ(h.release_plugin(), 0);
  EXPECT_EQ(h.message_pump().handlers().size(), 1u);
  EXPECT_EQ(held(), (std::vector<int>{2, 2, 2}));
  h.unload();
  EXPECT_TRUE(h.message_pump().handlers().empty());
  EXPECT_EQ(held(), (std::vector<int>{1, 1, 1}));
}

TEST_F(ModuleBinding, AStartThatFailedPartWayStopsCleanly) {
  auto& h = *_host;
  h.calls().fail("IMainWindow", host::IMainWindow::get_font_name_slot);
  EXPECT_THROW(h.start(), std::exception);
  EXPECT_TRUE(h.message_pump().handlers().empty());
  calls();
  h.stop();
  EXPECT_EQ(calls(), Names{"IApplication.get_main_window"});
  EXPECT_EQ(held(), (std::vector<int>{1, 1, 1}));
}

}  // namespace
