// COM basics: identifiers, result codes, the root interface, interface references and the
// safecall conventions of the host boundary.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/sysutils.h"

namespace platform {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);

inline constexpr bool failed(HRESULT hr) { return hr < 0; }
inline constexpr bool succeeded(HRESULT hr) { return hr >= 0; }

// 16-bit Boolean of safecall operations: true has all bits set.
using WordBool = std::int16_t;
inline constexpr WordBool word_true = -1;
inline constexpr WordBool word_false = 0;
inline constexpr WordBool to_word_bool(bool b) { return b ? word_true : word_false; }
inline constexpr bool from_word_bool(WordBool b) { return b != 0; }

// COM wide strings at the host boundary.
using WideString = std::u16string;

struct GUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  constexpr GUID() = default;
  // Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; a malformed constant does not compile
  // when used in a constant expression.
  constexpr explicit GUID(const char* text) {
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-' ||
        text[37] != '}' || text[38] != '\0')
      throw "malformed GUID";
    data1 = static_cast<std::uint32_t>(hex(text + 1, 8));
    data2 = static_cast<std::uint16_t>(hex(text + 10, 4));
    data3 = static_cast<std::uint16_t>(hex(text + 15, 4));
    data4[0] = static_cast<std::uint8_t>(hex(text + 20, 2));
    data4[1] = static_cast<std::uint8_t>(hex(text + 22, 2));
    for (int i = 0; i < 6; ++i) data4[2 + i] = static_cast<std::uint8_t>(hex(text + 25 + 2 * i, 2));
  }

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.data4[i] != b.data4[i]) return false;
    return true;
  }

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
  std::string to_string() const;

 private:
  static constexpr std::uint64_t hex(const char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      char c = p[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : -1;
      if (d < 0) throw "malformed GUID";
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
  }
};

// The root interface: slots 0 to 2. Interfaces are abstract classes whose virtual functions
// are declared in slot order; they have no virtual destructor, so slot N stays operation N.
struct IInterface {
  static constexpr GUID iid{"{00000000-0000-0000-C000-000000000046}"};
  virtual HRESULT QueryInterface(const GUID& iid, void** obj) = 0;
  virtual std::int32_t AddRef() = 0;
  virtual std::int32_t Release() = 0;

 protected:
  ~IInterface() = default;
};

// An interface reference: copying adds a reference, assignment releases the old one.
template <class T>
class com_ptr {
 public:
  com_ptr() = default;
  com_ptr(std::nullptr_t) {}
  // Takes a new counted reference to p.
  explicit com_ptr(T* p) : _p(p) {
    if (_p) _p->AddRef();
  }
  com_ptr(const com_ptr& other) : com_ptr(other._p) {}
  com_ptr(com_ptr&& other) noexcept : _p(std::exchange(other._p, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  com_ptr(const com_ptr<U>& other) : com_ptr(static_cast<T*>(other.get())) {}
  ~com_ptr() { reset(); }

  com_ptr& operator=(const com_ptr& other) {
    com_ptr(other).swap(*this);
    return *this;
  }
  com_ptr& operator=(com_ptr&& other) noexcept {
    com_ptr(std::move(other)).swap(*this);
    return *this;
  }
  com_ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Adopts a reference the caller already owns.
  static com_ptr attach(T* p) {
    com_ptr r;
    r._p = p;
    return r;
  }
  // Gives up the reference without releasing it.
  T* detach() { return std::exchange(_p, nullptr); }

  void reset() {
    if (T* p = std::exchange(_p, nullptr)) p->Release();
  }
  // For an out parameter: releases what is held and hands out the slot.
  T** put() {
    reset();
    return &_p;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  T* get() const { return _p; }
  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }
  void swap(com_ptr& other) noexcept { std::swap(_p, other._p); }

  // Asks the object for interface U by its identifier; nil when it does not answer.
  template <class U>
  com_ptr<U> query() const {
    com_ptr<U> r;
    if (_p && _p->QueryInterface(U::iid, r.put_void()) != S_OK) r.detach();
    return r;
  }

  friend bool operator==(const com_ptr& a, const com_ptr& b) { return a._p == b._p; }
  friend bool operator==(const com_ptr& a, std::nullptr_t) { return a._p == nullptr; }

 private:
  T* _p = nullptr;
};

// Asks any interface for U; nil when the object does not answer.
template <class U, class T>
com_ptr<U> query_interface(T* p) {
  com_ptr<U> r;
  if (p && p->QueryInterface(U::iid, r.put_void()) != S_OK) r.detach();
  return r;
}

// The interface that the object must answer; raises "Interface not supported" when it does not.
template <class U, class T>
com_ptr<U> require_interface(T* p) {
  com_ptr<U> result = query_interface<U>(p);
  if (!result) throw Exception("Interface not supported");
  return result;
}

// A failed HRESULT raised in the caller of a safecall operation.
class EOleSysError : public Exception {
 public:
  explicit EOleSysError(HRESULT code);
  HRESULT error_code() const { return _code; }

 protected:
  EOleSysError(std::string message, HRESULT code) : Exception(std::move(message)), _code(code) {}

 private:
  HRESULT _code;
};

// A failed call whose object left a description of why (platform/os_errorinfo.h): the
// description is the message.
class EOleException : public EOleSysError {
 public:
  EOleException(std::string description, HRESULT code)
      : EOleSysError(std::move(description), code) {}
};

// Raises a failed HRESULT: EOleException when the object left a description, else EOleSysError.
[[noreturn]] void raise_failed_call(HRESULT hr);

// Safecall caller side: a failed HRESULT becomes an exception.
inline void check(HRESULT hr) {
  if (failed(hr)) raise_failed_call(hr);
}

// Writes the exception being handled (its class and message) to the debug-output channel;
// called only from a catch block.
void trace_escaped_exception() noexcept;

// Safecall implementation side: any escaping exception becomes E_UNEXPECTED; the host never
// sees its text, only the debug-output channel does.
template <class F>
HRESULT safecall_guard(F&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    trace_escaped_exception();
    return E_UNEXPECTED;
  }
}

namespace detail {
template <class I>
concept has_parent = requires {
  typename I::parent;
};

// Looks for iid in I and its parents, giving I's pointer cast to the matching ancestor.
template <class I, class Self>
bool find_interface(Self* self, const GUID& iid, void** obj) {
  I* p = static_cast<I*>(self);
  if constexpr (has_parent<I>) {
    if (iid == I::iid) {
      *obj = p;
      return true;
    }
    return find_interface<typename I::parent>(p, iid, obj);
  } else {
    if (iid == I::iid) {
      *obj = p;
      return true;
    }
    return false;
  }
}
}  // namespace detail

// The platform's plain reference-counted object: an atomic count, destroyed when it reaches 0.
// Interfaces list their own parent as `using parent = ...;` (IInterface has none) and an
// `iid`; QueryInterface answers each listed interface and its ancestors, first listed first,
// and IInterface with the first listed interface, the object's identity.
template <class... Intfs>
class TInterfacedObject : public Intfs... {
  static_assert(sizeof...(Intfs) > 0);

 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  virtual ~TInterfacedObject() = default;

  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (iid == IInterface::iid) {
      *obj = static_cast<IInterface*>(static_cast<first_interface*>(this));
    } else if (!(detail::find_interface<Intfs>(this, iid, obj) || ...)) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  std::int32_t AddRef() override { return _ref_count.fetch_add(1) + 1; }
  std::int32_t Release() override {
    std::int32_t n = _ref_count.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

  std::int32_t ref_count() const { return _ref_count.load(); }

 private:
  using first_interface = std::tuple_element_t<0, std::tuple<Intfs...>>;
  std::atomic<std::int32_t> _ref_count{0};
};

// Creates a reference-counted object and hands out its first counted reference.
template <class T, class... Args>
com_ptr<T> make_com(Args&&... args) {
  return com_ptr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace platform
