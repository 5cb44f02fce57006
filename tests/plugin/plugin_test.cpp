/*
 * Drives the plug-in object by hand against a simulated host: what it answers about itself, which
 * interfaces it gives out, and how it tells the host's import listeners. A test makes a CPlugin,
 * hands it the application with plugin_init, calls notify_plugins, which walks the host's plug-in
 * list, and gives the application back with done. Listener probes record their names in a shared
 * vector, and the host's call log can fail a chosen call. The global allocation operators are
 * replaced for the whole test program, but they fail only while a test holds fail_allocations set.
 */
#include "plugin/import.bxf2.plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "platform/com.h"
#include "simhost/host.h"

// Global allocation that a test can make fail, to drive an exception through a guarded
// operation. Every form that pairs with these is replaced, so the sanitizers see matching calls.
namespace {
// Per thread, so an allocation on another thread still succeeds while a test has this set. The
// unnamed namespace closes before the operators below because replacements of global new and
// delete must be declared at global scope.
thread_local bool fail_allocations = false;
}
// The compiler sees malloc behind these news and free behind these deletes, which pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (fail_allocations) throw std::bad_alloc();
  // malloc(0) may return null, which would read as out of memory here, while operator new has to
  // return a usable pointer for size 0. So an empty request takes one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow form must report failure as null: an exception leaving a noexcept function would end
// the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (fail_allocations) return nullptr;
  return std::malloc(size ? size : 1);
}
// The standard array forms forward to these single-object forms, so new[] and delete[] also end in
// malloc and free and obey the flag.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using platform::com_ptr;
using platform::WideString;
using plugin::CPlugin;

// Both strings start with text in them, so the test also shows that the old content is replaced,
// not appended to.
TEST(PluginObject, AnswersItsIdentifierAndCaption) {
  auto plugin = platform::make_com<CPlugin>();
  WideString id = u"junk", caption = u"junk";
  EXPECT_EQ(plugin->get_id(&id), platform::S_OK);
  EXPECT_EQ(id, u"import.bxf2");
  EXPECT_EQ(plugin->get_command_caption(&caption), platform::S_OK);
  EXPECT_EQ(caption, u"BXF2...");
}

// The strings are filled before the flag is set, since building them allocates too. The flag is
// cleared before the first EXPECT, because the test framework allocates as well and would throw
// outside the guarded calls. 0x8000FFFF is E_UNEXPECTED, and the old text must not survive the
// failed call.
TEST(PluginObject, AnExceptionReachesTheHostAsUnexpectedWithAnEmptyResult) {
  auto plugin = platform::make_com<CPlugin>();
  WideString id = u"a text long enough to own its buffer", caption = id;
  fail_allocations = true;
  const platform::HRESULT id_result = plugin->get_id(&id);
  const platform::HRESULT caption_result = plugin->get_command_caption(&caption);
  fail_allocations = false;
  EXPECT_EQ(id_result, static_cast<platform::HRESULT>(0x8000FFFFu));
  EXPECT_EQ(caption_result, static_cast<platform::HRESULT>(0x8000FFFFu));
  EXPECT_EQ(id, u"");
  EXPECT_EQ(caption, u"");
}

TEST(PluginObject, AnswersThePluginInterfacesInItsTableOrder) {
  auto plugin = platform::make_com<CPlugin>();
  // IPlugin shares the table of IImportPlugin: the same interface pointer.
  EXPECT_EQ(static_cast<void*>(plugin.query<host::IPlugin>().get()),
            static_cast<void*>(plugin.query<host::IImportPlugin>().get()));
  // The query for the listener interface below must fail: the plug-in notifies listeners but does
  // not offer itself as one.
  EXPECT_TRUE(plugin.query<host::INPlugin>());
  EXPECT_TRUE(plugin.query<host::INPlugin_init>());
  EXPECT_TRUE(plugin.query<host::INPlugin_done>());
  EXPECT_FALSE(plugin.query<host::IImportListener>());
  EXPECT_EQ(static_cast<void*>(plugin.query<platform::IInterface>().get()),
            static_cast<void*>(plugin.query<host::IImportPlugin>().get()));
}

TEST(PluginObject, OpenDialogIsMadeOnceWithItsSettings) {
  auto plugin = platform::make_com<CPlugin>();
  platform::TOpenDialog& first = plugin->get_open_dialog();
  EXPECT_EQ(&plugin->get_open_dialog(), &first);
  EXPECT_EQ(first.title(), "Import BXF2");
  EXPECT_EQ(first.filter(), "BXF2 files|*.bxf2;*.zip|Any file|*.*");
  EXPECT_EQ(first.default_ext(), "zip");
  using platform::TOpenOption;
  EXPECT_EQ(first.options(),
            (platform::TOpenOptions{TOpenOption::ofHideReadOnly, TOpenOption::ofAllowMultiSelect,
                                    TOpenOption::ofFileMustExist, TOpenOption::ofEnableSizing}));
}

// The host with a plug-in list of listeners, nil objects and objects of other kinds.
class NotifyPlugins : public testing::Test {
 protected:
  // Only the entries "a" and "b" can be told anything. The window gets a call log of its own, so
  // its calls cannot mix with the host's. Recording starts after plugin_init, which keeps the
  // calls made there out of the expected list.
  void SetUp() override {
    auto other = platform::make_com<simhost::CMainWindow>(std::make_shared<simhost::CallLog>());
    auto& list = _host.plugins();
    list.insert("a", listener("a"));
    list.insert("nil", nullptr);
    list.insert("other", other.query<platform::IInterface>());
    list.insert("b", listener("b"));
    _plugin->plugin_init(&_host.application());
    _host.calls().set_recording(true);
  }
  void TearDown() override { _plugin->done(); }

  com_ptr<platform::IInterface> listener(const char* name) {
    return platform::make_com<simhost::CImportListenerProbe>(name, &_told)
        .query<platform::IInterface>();
  }

  simhost::Host _host{{.listener_probe = false, .mesh_import = false}};
  com_ptr<CPlugin> _plugin = platform::make_com<CPlugin>();
  std::vector<std::string> _told;
};

// The count is read once, then each of the four entries costs one get_item and one get_object: 2 +
// 4 * 2 = 10 calls. The nil and foreign objects are fetched like the others and passed over
// without ending the walk.
TEST_F(NotifyPlugins, TellsEveryListenerOnceInListOrder) {
  _plugin->notify_plugins();
  EXPECT_EQ(_told, (std::vector<std::string>{"a", "b"}));
  const std::vector<std::string> calls = {
      "IApplication.get_plugin_list", "IPluginList.get_count",   "IPluginList.get_item",
      "IPluginEntry.get_object",      "IPluginList.get_item",    "IPluginEntry.get_object",
      "IPluginList.get_item",         "IPluginEntry.get_object", "IPluginList.get_item",
      "IPluginEntry.get_object"};
  EXPECT_EQ(_host.calls().call_names(), calls);
}

// Listeners are told during the walk, not after it: when the second get_item fails, "a" has
// already been told, and when the fourth get_object fails, "a", "b" and "c" have. The error
// reaches the caller as EOleSysError with the host's code.
TEST_F(NotifyPlugins, StopsAtAFailingHostCall) {
  const struct {
    const char* interface;
    int operation;
    int occurrence;
    std::vector<std::string> told;
  } cases[] = {
      {"IApplication", host::IApplication::get_plugin_list_slot, 1, {}},
      {"IPluginList", host::IPluginList::get_count_slot, 1, {}},
      {"IPluginEntry", host::IPluginEntry::get_object_slot, 1, {}},
      {"IPluginList", host::IPluginList::get_item_slot, 2, {"a"}},
      {"IPluginEntry", host::IPluginEntry::get_object_slot, 2, {"a"}},
      {"IPluginEntry", host::IPluginEntry::get_object_slot, 4, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    // Each case takes a new host, so no failure or call count carries over from the case before.
    // The probes still write to the fixture's _told, which therefore has to be cleared.
    simhost::Host host({.listener_probe = false, .mesh_import = false});
    _told.clear();
    host.plugins().insert("a", listener("a"));
    host.plugins().insert("b", listener("b"));
    host.plugins().insert("c", listener("c"));
    host.plugins().insert("d", listener("d"));
    auto plugin = platform::make_com<CPlugin>();
    plugin->plugin_init(&host.application());
    // Armed after plugin_init, so that the failure cannot strike there.
    host.calls().fail(c.interface, c.operation, c.occurrence, platform::E_FAIL);
    try {
      plugin->notify_plugins();
      ADD_FAILURE() << c.interface << " " << c.operation << " did not raise";
    } catch (const platform::EOleSysError& e) {
      EXPECT_EQ(e.error_code(), platform::E_FAIL);
    }
    EXPECT_EQ(_told, c.told) << c.interface << " " << c.operation << " #" << c.occurrence;
    plugin->done();
  }
}

// plugin_init takes exactly one reference to the application and done returns it, so the count
// ends where it began. The warning dialog lives only between the two calls, and notifying after
// done throws because there is no application left to ask.
TEST(PluginObject, DoneReleasesTheApplication) {
  simhost::Host host;
  auto plugin = platform::make_com<CPlugin>();
  const auto before = host.application().ref_count();
  plugin->plugin_init(&host.application());
  EXPECT_EQ(host.application().ref_count(), before + 1);
  ASSERT_NE(plugin->warning_dialog(), nullptr);
  EXPECT_EQ(plugin->warning_dialog()->caption(), "Import BXF2");
  plugin->done();
  EXPECT_EQ(host.application().ref_count(), before);
  EXPECT_EQ(plugin->warning_dialog(), nullptr);
  EXPECT_THROW(plugin->notify_plugins(), platform::Exception);
}

}  // namespace
