/*
 * Serves the plug-in list through calls that first enter the call log and hand back any failure it
 * answers, before the result is written. Interfaces go out with a reference of their own, taken by
 * a temporary com_ptr and detached, which the caller must release. The host's own insert and
 * remove change the list without logging.
 */
#include "simhost/plugin_list.h"

#include <algorithm>

namespace simhost {

platform::HRESULT CPluginEntry::get_object(platform::IInterface** result) {
  if (const auto hr = _calls->enter("IPluginEntry", get_object_slot, "get_object");
      hr != platform::S_OK)
    return hr;
  *result = platform::com_ptr<platform::IInterface>(_object).detach();
  return platform::S_OK;
}

platform::HRESULT CPluginList::get_item(std::int32_t index, host::IPluginEntry** result) {
  if (const auto hr = _calls->enter("IPluginList", get_item_slot, "get_item"); hr != platform::S_OK)
    return hr;
  // With two entries, 0 and 1 pass, while -1 and 2 get the bad-index code and leave *result
  // unwritten.
  if (index < 0 || static_cast<std::size_t>(index) >= _entries.size())
    return static_cast<platform::HRESULT>(0x8002000Bu);  // DISP_E_BADINDEX
  *result =
      platform::com_ptr<host::IPluginEntry>(_entries[static_cast<std::size_t>(index)]).detach();
  return platform::S_OK;
}

platform::HRESULT CPluginList::get_count(std::int32_t* result) {
  if (const auto hr = _calls->enter("IPluginList", get_count_slot, "get_count");
      hr != platform::S_OK)
    return hr;
  *result = static_cast<std::int32_t>(_entries.size());
  return platform::S_OK;
}

void CPluginList::insert(std::string name, platform::com_ptr<platform::IInterface> object,
                         std::size_t position) {
  auto entry = platform::make_com<CPluginEntry>(_calls, std::move(name), std::move(object));
  // The default position is the largest size_t, so it is cut to the size and appends; with 3
  // entries, 7 becomes 3.
  position = std::min(position, _entries.size());
  _entries.insert(_entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
}

void CPluginList::remove(const std::string& name) {
  std::erase_if(_entries, [&](const auto& e) { return e->name() == name; });
}

void CImportListenerProbe::import_completed() {
  ++_notified;
  if (_order_log) _order_log->push_back(_name);
}

}  // namespace simhost
