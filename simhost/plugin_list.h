// The host's list of loaded plug-ins, and the plug-in it always holds besides the module under
// test: a probe that counts how often it is told of a completed import.
#pragma once

#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "host/hapi.plugins.h"
#include "simhost/calls.h"

namespace simhost {

class CPluginEntry : public platform::TInterfacedObject<host::IPluginEntry> {
 public:
  CPluginEntry(CallLogPtr calls, std::string name, platform::com_ptr<platform::IInterface> object)
      : _calls(std::move(calls)), _name(std::move(name)), _object(std::move(object)) {}

  platform::HRESULT get_object(platform::IInterface** result) override;

  const std::string& name() const { return _name; }
  platform::IInterface* object() const { return _object.get(); }

 private:
  CallLogPtr _calls;
  std::string _name;
  platform::com_ptr<platform::IInterface> _object;
};

class CPluginList : public platform::TInterfacedObject<host::IPluginList> {
 public:
  explicit CPluginList(CallLogPtr calls) : _calls(std::move(calls)) {}

  platform::HRESULT get_item(std::int32_t index, host::IPluginEntry** result) override;
  platform::HRESULT get_count(std::int32_t* result) override;

  // Adds an entry at the position (the end by default); the object may be nil.
  void insert(std::string name, platform::com_ptr<platform::IInterface> object,
              std::size_t position = static_cast<std::size_t>(-1));
  // Removes every entry of that name.
  void remove(const std::string& name);
  const std::vector<platform::com_ptr<CPluginEntry>>& entries() const { return _entries; }

 private:
  CallLogPtr _calls;
  std::vector<platform::com_ptr<CPluginEntry>> _entries;
};

// Counts the calls of its one operation; listeners that share an order log write their names
// into it as they are told, so a test sees the order.
class CImportListenerProbe : public platform::TInterfacedObject<host::IImportListener> {
 public:
  explicit CImportListenerProbe(std::string name = "probe",
                                std::vector<std::string>* order_log = nullptr)
      : _name(std::move(name)), _order_log(order_log) {}

  void import_completed() override;

  int notified() const { return _notified; }

 private:
  std::string _name;
  std::vector<std::string>* _order_log;
  int _notified = 0;
};

}  // namespace simhost
