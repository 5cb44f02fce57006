// The plug-in API's interfaces that mark a plug-in object and start and stop it; plain calls.
#pragma once

#include "host/T7_TLB.h"

namespace host {

// Marks a plug-in object.
struct INPlugin : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{25E8BF4D-0B59-4B68-AA4E-EB080BAF66B7}"};
};

// Starts a plug-in.
struct INPlugin_init : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{372AF292-2F5B-4243-BBD0-1BCF4D048003}"};
  // Starts the plug-in; called once before any command
  static constexpr int plugin_init_slot = 3;
  virtual void plugin_init(IApplication* application) = 0;
};

// Stops a plug-in.
struct INPlugin_done : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{71259F7B-755A-47A0-8555-D5D4EEF666C9}"};
  // Stops the plug-in; called once after the last command
  static constexpr int done_slot = 3;
  virtual void done() = 0;
};

}  // namespace host
