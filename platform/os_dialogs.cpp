/*
 * Holds the process's current dialog driver in an atomic pointer, which callers swap or read
 * without a lock.
 */
#include "platform/os_dialogs.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<TDialogDriver*> installed_driver{nullptr};
}

TDialogDriver* set_dialog_driver(TDialogDriver* driver) {
  return installed_driver.exchange(driver);
}

TDialogDriver* dialog_driver() { return installed_driver.load(); }

}  // namespace platform
