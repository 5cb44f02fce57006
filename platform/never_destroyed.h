// Module-wide state that the C++ run time never destroys. At process exit the exit handlers
// run the destructors of a loaded module's globals before the module's own unload code, which
// would then work on destroyed objects; state held here is emptied by that unload code alone
// and stays usable until then. Constant-initialised, so it is ready before any initialiser.
#pragma once

namespace platform {

template <class T>
union NeverDestroyed {
  constexpr NeverDestroyed() : value() {}
  ~NeverDestroyed() {}
  T value;
};

}  // namespace platform
