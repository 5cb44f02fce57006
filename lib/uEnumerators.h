// The iterator that every list and dictionary hands out, and how elements are held.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/com.h"

namespace lib {

using platform::com_ptr;
using platform::GUID;
using platform::IInterface;

namespace detail {
template <class T>
struct is_com_ptr : std::false_type {};
template <class T>
struct is_com_ptr<com_ptr<T>> : std::true_type {};

template <class T>
struct element {
  static_assert(!is_com_ptr<T>::value,
                "name the interface itself: IList<IFoo>, not IList<com_ptr<IFoo>>");
  static_assert(!std::is_polymorphic_v<T>, "hold objects by pointer: IList<CFoo*>");
  using type = T;
};
template <class T>
requires std::is_base_of_v<IInterface, T>
struct element<T> {
  using type = com_ptr<T>;
};
}  // namespace detail

// How a collection of T holds and hands out its elements: an interface as a counted
// reference (com_ptr), everything else (strings, records, object pointers) by value.
template <class T>
using element_t = typename detail::element<T>::type;

// Walk: obtain the iterator, then read get_current while moveNext returns true. A new
// iterator stands before the first element.
template <class T>
struct IIterator : IInterface {
  using parent = IInterface;
  // One identifier for every element type.
  static constexpr GUID iid{"{54FBC625-5EA8-4F88-8D88-69F4E62867EB}"};

  // The iterator itself, at its current position.
  static constexpr int getEnumerator_slot = 3;
  virtual com_ptr<IIterator<T>> getEnumerator() = 0;
  static constexpr int get_current_slot = 4;
  virtual element_t<T> get_current() = 0;
  // Advances by one; true when the new position holds an element.
  static constexpr int moveNext_slot = 5;
  virtual bool moveNext() = 0;
};

}  // namespace lib
