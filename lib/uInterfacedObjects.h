// The library's own reference-counted base, CInterfacedObject, and identity_of.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com.h"
#include "platform/sysutils.h"

namespace lib {

using platform::com_ptr;
using platform::GUID;
using platform::HRESULT;
using platform::IInterface;

// Asked for by identity_of; no class answers it, so identities are the objects' own IInterface.
struct IIdentity : IInterface {
  using parent = IInterface;
  static constexpr GUID iid{"{15D91E18-DCE0-439C-92AF-0EE71FC11535}"};
};

// Root of the library's objects; nothing of its own.
class CSafeBaseObject {
 public:
  virtual ~CSafeBaseObject() = default;
};

class CInterfacedBase;
template <class T, class... Args>
com_ptr<T> make(Args&&... args);

// Count and life cycle shared by every CInterfacedObject<...>.
//
// An object is counted from its first moment: the count is 1 while constructors run, so a
// reference a constructor takes to its own object and drops again cannot free it. make()
// lowers it once the outermost constructor has finished and then hands out the first
// reference. An object that is not made by make() (a member, a local, a plain `new`) keeps
// that 1 as its owner's share: references taken to it come and go without ever freeing it
// under its owner.
class CInterfacedBase : public CSafeBaseObject {
 public:
  CInterfacedBase(const CInterfacedBase&) = delete;
  CInterfacedBase& operator=(const CInterfacedBase&) = delete;

  std::int32_t ref_count() const { return _references.load(); }

  // Explicit destruction of a heap object. Raises EInvalidPointer, leaving the object as it
  // was, while interface references to it are held (beyond its plain owner's share).
  void destroy();

 protected:
  CInterfacedBase() = default;
  // Both destruction paths arrive here with the count at 1; anything else means a reference
  // would dangle, and the process is stopped rather than let it.
  ~CInterfacedBase() override;

  std::int32_t add_ref() noexcept { return _references.fetch_add(1) + 1; }
  std::int32_t release();

  // Runs when the count reaches 0 through release, with the count held at 1; a reference
  // taken here keeps the object alive.
  virtual void on_last_release() {}

 private:
  template <class T, class... Args>
  friend com_ptr<T> make(Args&&... args);

  void after_construction() noexcept;
  void before_destruction();

  std::atomic<std::int32_t> _references{1};
  bool _counted = false;  // made by make(): no owner's share in the count
};

namespace detail {
template <class I>
concept has_parent = requires {
  typename I::parent;
};

// An interface names its own identifier unless it only inherits its parent's.
template <class I>
constexpr bool declares_iid() {
  if constexpr (std::is_same_v<I, IInterface>)
    return false;
  else if constexpr (has_parent<I>)
    return !(I::iid == I::parent::iid);
  else
    return !(I::iid == IInterface::iid);
}

template <class I, class Self>
bool find_interface(Self* self, const GUID& iid, void** obj) {
  I* p = static_cast<I*>(self);
  if constexpr (declares_iid<I>()) {
    if (iid == I::iid) {
      *obj = p;
      return true;
    }
  }
  if constexpr (has_parent<I>) {
    if constexpr (!std::is_same_v<typename I::parent, IInterface>)
      return find_interface<typename I::parent>(p, iid, obj);
  }
  return false;
}
}  // namespace detail

// The base of the library's reference-counted classes, implementing the listed interfaces.
// QueryInterface answers each listed interface and the ancestors that name an identifier,
// and IInterface with the first listed one, the object's identity.
template <class... Intfs>
class CInterfacedObject : public CInterfacedBase, public Intfs... {
  static_assert(sizeof...(Intfs) > 0, "list the interfaces the class implements");

 public:
  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    if (!obj) return platform::E_POINTER;
    *obj = nullptr;
    if (iid == IInterface::iid) {
      *obj = static_cast<IInterface*>(static_cast<first_interface*>(this));
    } else if (!(detail::find_interface<Intfs>(this, iid, obj) || ...)) {
      return platform::E_NOINTERFACE;
    }
    add_ref();
    return platform::S_OK;
  }
  std::int32_t AddRef() override { return add_ref(); }
  std::int32_t Release() override { return release(); }

 protected:
  CInterfacedObject() = default;

 private:
  using first_interface = std::tuple_element_t<0, std::tuple<Intfs...>>;
};

// Creates a reference-counted object and hands out its first counted reference.
template <class T, class... Args>
com_ptr<T> make(Args&&... args) {
  static_assert(std::is_base_of_v<CInterfacedBase, T>, "make() creates CInterfacedObject classes");
  T* p = new T(std::forward<Args>(args)...);
  static_cast<CInterfacedBase*>(p)->after_construction();
  return com_ptr<T>(p);
}

// The IInterface reference of the object behind ref; nil for nil. Equal for every interface
// reference of one object, so it can be compared and ordered as the object's identity.
com_ptr<IInterface> identity_of(IInterface* ref);

template <class T>
com_ptr<IInterface> identity_of(const com_ptr<T>& ref) {
  return identity_of(static_cast<IInterface*>(ref.get()));
}

}  // namespace lib
