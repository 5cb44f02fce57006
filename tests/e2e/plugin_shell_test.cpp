// The plug-in module as a host uses it: loaded with dlopen from a folder of its own (its
// settings file lies beside it), created, started, asked for its command, stopped and released.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/com.h"
#include "simhost/host.h"

namespace {

namespace fs = std::filesystem;
using platform::WideString;

// Works on a private copy of the module, so that a test can create, replace or delete the settings
// file beside it without touching the built one. host() loads the module but leaves start() to the
// test.
class PluginShell : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string, and it
    // holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "plugin_shell_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    _folder = pattern;
    _module = (_folder / "libimport_bxf2.so").string();
    _settings = (_folder / "libimport_bxf2.ini").string();
    fs::copy_file(BXF2_MODULE_PATH, _module);
  }
  void TearDown() override {
    // The host goes first, while the module file it loaded still exists.
    _host.reset();
    fs::remove_all(_folder);
  }

  // Not started here, so that tests can read the application's reference count before the plug-in
  // takes hold of it.
  simhost::Host& host() {
    if (!_host) {
      _host = std::make_unique<simhost::Host>();
      _host->load(_module);
    }
    return *_host;
  }
  void write_settings(const std::string& text) {
    std::ofstream(_settings, std::ios::binary) << text;
  }
  // nullopt means that the file could not be opened, as distinct from an empty file, which gives
  // an empty string. Binary mode keeps line ends as they are for exact comparison.
  std::optional<std::string> settings() const {
    std::ifstream in(_settings, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path _folder;
  std::string _module;
  std::string _settings;
  std::unique_ptr<simhost::Host> _host;
};

TEST_F(PluginShell, StartsAnswersItsCommandAndStops) {
  auto& h = host();
  // The baseline once the module is loaded: start() may add one reference to it, and stop() has to
  // give that one back.
  const auto unheld = h.application().ref_count();
  h.start();
  EXPECT_EQ(h.application().ref_count(), unheld + 1);

  // Filled beforehand, so that a call that returned S_OK without writing its result would show.
  WideString id = u"junk", caption = u"junk";
  EXPECT_EQ(h.get_id(id), platform::S_OK);
  EXPECT_EQ(id, u"import.bxf2");
  EXPECT_EQ(h.get_command_caption(caption), platform::S_OK);
  EXPECT_EQ(caption, u"BXF2...");

  h.stop();
  EXPECT_EQ(h.application().ref_count(), unheld);
  // The count left after the release: 0 means that nobody else still holds the plug-in.
  EXPECT_EQ(h.release_plugin(), 0);
  EXPECT_EQ(h.application().ref_count(), unheld);
  EXPECT_TRUE(h.dialogs().messages_shown().empty());
  EXPECT_TRUE(h.message_boxes().empty());
  EXPECT_EQ(settings(), std::nullopt);
}

TEST_F(PluginShell, ReleasedWithoutStopItDropsTheApplicationOnce) {
  auto& h = host();
  const auto unheld = h.application().ref_count();
  h.start();
  // With no stop() before it, the release itself has to give back the application, and once: a
  // second drop would take the count below the baseline.
  EXPECT_EQ(h.release_plugin(), 0);
  EXPECT_EQ(h.application().ref_count(), unheld);
  EXPECT_EQ(settings(), std::nullopt);
}

TEST_F(PluginShell, SettingsFileBesideTheModuleIsWrittenOnlyWhileTheWarningIsOff) {
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> after;
  };
  // A rewrite shows in the spacing: "warning = 0" comes back as "warning=0", with the other
  // section kept. The rows with 1 and with the word off come back byte for byte, and a missing
  // file is not created.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"[general]\nwarning = 1\n", "[general]\nwarning = 1\n"},
      {"[general]\nwarning = off\n", "[general]\nwarning = off\n"},
      {"[general]\nwarning = 0\n[more]\nkey = value\n",
       "[general]\nwarning=0\n[more]\nkey = value\n"},
  };
  for (const Case& c : cases) {
    fs::remove(_settings);
    if (c.before) write_settings(*c.before);
    // A new host for each row, so that the settings are read afresh from that row's file.
    simhost::Host h;
    h.load(_module);
    h.start();
    h.stop();
    EXPECT_EQ(settings(), c.after) << c.before.value_or("(none)");
  }
}

TEST_F(PluginShell, SettingsFileFailuresReachTheHost) {
  // A directory in the file's place cannot be read or written as a file, whatever rights the test
  // runs with.
  fs::create_directory(_settings);
  {
    simhost::Host h;
    h.load(_module);
    try {
      h.start();
      ADD_FAILURE() << "an unreadable settings file did not raise";
    } catch (const std::exception& e) {
      // The message has to carry the full path of the settings file, so EXPECT_THROW would not be
      // enough here.
      EXPECT_NE(std::string(e.what()).find(_settings), std::string::npos) << e.what();
    }
  }
  fs::remove(_settings);
  // The value has to be 0, since with another one stop() would have nothing to write and so
  // nothing to fail on.
  write_settings("[general]\nwarning=0\n");
  simhost::Host h;
  h.load(_module);
  h.start();
  fs::remove(_settings);
  fs::create_directory(_settings);
  EXPECT_THROW(h.stop(), std::exception);
}

TEST_F(PluginShell, CreateObjectReleasesWhatTheVariableHeld) {
  void* module = ::dlopen(_module.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  const auto create_object =
      reinterpret_cast<void (*)(platform::IInterface**)>(::dlsym(module, "create_object"));
  ASSERT_NE(create_object, nullptr);

  auto held = platform::make_com<simhost::CImportListenerProbe>();
  // detach() hands the reference over without releasing it, so the raw variable owns one and held
  // the other: 2 in all.
  platform::IInterface* variable = held.query<platform::IInterface>().detach();
  EXPECT_EQ(held->ref_count(), 2);
  create_object(&variable);
  // Back to 1: create_object released the old content before the new plug-in took its place in the
  // variable.
  EXPECT_EQ(held->ref_count(), 1);
  ASSERT_NE(variable, nullptr);
  EXPECT_TRUE(platform::query_interface<host::IImportPlugin>(variable));
  // The last reference must go before dlclose, as the object's code lies in the module.
  EXPECT_EQ(variable->Release(), 0);
  ::dlclose(module);
}

TEST_F(PluginShell, ModuleExportsOnlyCreateObject) {
  const std::string command = "nm -D --defined-only '" + _module + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::set<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::string s(line);
    // Cuts the line end, then keeps what follows the last space: "0000000000001139 T
    // create_object" gives "create_object".
    s.erase(s.find_last_not_of("\r\n") + 1);
    symbols.insert(s.substr(s.rfind(' ') + 1));
  }
  // An nm that is missing or fails prints nothing here, as its errors are discarded, so an empty
  // set skips the test.
  if (symbols.empty()) GTEST_SKIP() << "nm gave no symbols";
  EXPECT_EQ(symbols, std::set<std::string>{"create_object"});
}

}  // namespace
