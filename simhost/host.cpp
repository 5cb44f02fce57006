/*
 * Builds the simulated application around one shared call log and runs a plug-in module through
 * its life. load opens the library and takes the object that create_object hands out; start, stop
 * and the command calls query that object for the interface they need and raise EHost when it is
 * missing. unload gives the references back first and closes the library last, because the
 * object's code lives in it.
 */
#include "simhost/host.h"

#include <dlfcn.h>

#include "host/hapi.nplugins.h"
#include "host/hapi.plugins.h"

namespace simhost {

namespace {

constexpr const char* module_entry_name = "module";

using CreateObject = void (*)(platform::IInterface** result);

}  // namespace

// Members are initialized in declaration order, so the log exists before the objects that share
// it, and the window and list before the application.
Host::Host(HostOptions options)
    : _calls(std::make_shared<CallLog>()),
      _main_window(platform::make_com<CMainWindow>(_calls)),
      _plugins(platform::make_com<CPluginList>(_calls)),
      _application(platform::make_com<CApplication>(_calls, _main_window, _plugins)) {
  if (options.mesh_import) {
    _meshload = platform::make_com<CMeshload>(_calls);
    _plugins->insert("Meshload", _meshload.query<platform::IInterface>());
  }
  if (options.listener_probe) {
    _probe = platform::make_com<CImportListenerProbe>();
    _plugins->insert("listener probe", _probe.query<platform::IInterface>());
  }
  _previous_driver = platform::set_dialog_driver(&_dialogs);
}

Host::~Host() {
  unload();
  platform::set_dialog_driver(_previous_driver);
}

void Host::load(const std::string& module_path) {
  if (_module) throw EHost("A module is loaded already");
  void* module = ::dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw EHost(std::string("Cannot load the module: ") + ::dlerror());
  const auto create_object = reinterpret_cast<CreateObject>(::dlsym(module, "create_object"));
  if (!create_object) {
    ::dlclose(module);
    throw EHost("The module has no create_object");
  }
  // Stored before the factory runs, so that unload still closes the library if create_object
  // throws.
  _module = module;
  platform::IInterface* object = nullptr;
  create_object(&object);
  // attach takes over the reference create_object handed out without adding one; release_plugin
  // gives it back.
  _plugin = platform::com_ptr<platform::IInterface>::attach(object);
  _plugins->insert(module_entry_name, _plugin, 0);
}

template <class I>
platform::com_ptr<I> Host::require() const {
  auto p = plugin_as<I>();
  if (!p) throw EHost("The plug-in object does not answer " + I::iid.to_string());
  return p;
}

void Host::start() { require<host::INPlugin_init>()->plugin_init(_application.get()); }

void Host::stop() { require<host::INPlugin_done>()->done(); }

platform::HRESULT Host::get_id(platform::WideString& id) const {
  return require<host::IPlugin>()->get_id(&id);
}

platform::HRESULT Host::get_command_caption(platform::WideString& caption) const {
  return require<host::IImportPlugin>()->get_command_caption(&caption);
}

platform::HRESULT Host::execute() const { return require<host::IImportPlugin>()->execute(); }

std::int32_t Host::release_plugin() {
  // The list entry goes first, so the count returned below comes from the host's own reference;
  // without an object the answer is 0.
  _plugins->remove(module_entry_name);
  platform::IInterface* object = _plugin.detach();
  return object ? object->Release() : 0;
}

void Host::unload() {
  release_plugin();
  // A handler the module left in the message loop would outlive its code.
  if (_module) _main_window->message_pump().clear();
  // Every object of the module is gone by now: its code goes with it.
  if (void* module = std::exchange(_module, nullptr)) ::dlclose(module);
}

}  // namespace simhost
