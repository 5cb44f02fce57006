// Plug-ins and what they are given: the command of a plug-in (safecall), and the plain
// interfaces of the plug-ins an import talks to and of the host's progress display.
#pragma once

#include <cstdint>

#include "host/T7_TLB.h"

namespace host {

// A plug-in with a command.
struct IPlugin : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{E987C0B2-5651-4B1B-9837-B695AF8E1D22}"};
  // The command's identifier
  static constexpr int get_id_slot = 3;
  virtual HRESULT get_id(WideString* result) = 0;
};

// A plug-in with an import command.
struct IImportPlugin : IPlugin {
  using parent = IPlugin;
  static constexpr GUID iid{"{73326794-2F24-4E1A-81DA-35F96DA146E5}"};
  // The command's caption in the host's menu
  static constexpr int get_command_caption_slot = 4;
  virtual HRESULT get_command_caption(WideString* result) = 0;
  // Runs the import command
  static constexpr int execute_slot = 5;
  virtual HRESULT execute() = 0;
};

// A plug-in that wants to hear of completed imports.
struct IImportListener : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{C857C4CB-F7EE-4F1C-B83E-8A88A07D4E83}"};
  // Told after every completed import
  static constexpr int import_completed_slot = 3;
  virtual void import_completed() = 0;
};

// The sibling plug-in that converts 3D files into host model files.
struct IMeshImport : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{D618BF05-D894-4D63-93B8-FC5D7FB618C1}"};
  virtual void placeholder_3() {}
  // Converts the 3D file source into the host model file target; the importer passes 1000.0 and
  // 2, and does not read the result
  static constexpr int convert_slot = 4;
  virtual bool convert(const WideString& source, const WideString& target, double scale,
                       std::uint8_t mode) = 0;
};

// The progress display of the host's main window.
struct IProgress : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{7C829ACC-9A3A-47E5-8D6E-77B7215378CE}"};
  virtual void placeholder_3() {}
  static constexpr int get_position_slot = 4;
  virtual std::int32_t get_position() = 0;
  virtual void placeholder_5() {}
  static constexpr int set_max_slot = 6;
  virtual void set_max(std::int32_t value) = 0;
  static constexpr int set_position_slot = 7;
  virtual void set_position(std::int32_t value) = 0;
  static constexpr int set_text_slot = 8;
  virtual void set_text(const WideString& text) = 0;
  // True to go on, false when the user asked to stop
  static constexpr int can_continue_slot = 9;
  virtual bool can_continue() = 0;
};

}  // namespace host
