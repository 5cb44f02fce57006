// The generic list, its iterator, the string, pointer and interface lists and the dictionary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/uEnumerators.h"
#include "lib/uInterfacedObjects.h"
#include "platform/sysutils.h"

namespace lib {

// An index outside the list, or a sort comparison that is not a consistent order.
class EListError : public platform::Exception {
 public:
  using Exception::Exception;
};

// A lookup, insertion or removal by key that the dictionary's content refuses.
class EDictionary : public platform::Exception {
 public:
  using Exception::Exception;
};

// A bare dynamic array: its length is its element count.
template <class T>
using _array = std::vector<element_t<T>>;

// True when a and b count as equal.
template <class T>
using _equal = std::function<bool(const element_t<T>& a, const element_t<T>& b)>;

// Negative when a orders before b, 0 when alike, positive when after.
template <class T>
using _compare = std::function<std::int32_t(const element_t<T>& a, const element_t<T>& b)>;

// Ordinal comparison in UTF-16 code units of two UTF-8 texts: the first differing unit
// decides; a prefix orders first. Only the sign is meaningful.
std::int32_t compare_str(std::string_view a, std::string_view b);
// The same with the ASCII letters a-z folded to A-Z first; nothing else is folded.
std::int32_t compare_text(std::string_view a, std::string_view b);

namespace detail {
[[noreturn]] void raise_index_error(std::int64_t index);
[[noreturn]] void raise_sort_error();
}  // namespace detail

// Inserts item into a bare array at index (an index past the end appends); returns the
// index used. A negative index raises EListError.
template <class E>
std::int32_t array_insert(std::vector<E>& items, std::int32_t index,
                          const std::type_identity_t<E>& item) {
  if (index < 0) detail::raise_index_error(index);
  E value = item;  // item may live in items, which grows below
  items.emplace_back();
  auto last = static_cast<std::int32_t>(items.size() - 1);
  std::int32_t j = std::min(index, last);
  if (j < last) std::move_backward(items.begin() + j, items.begin() + last, items.end());
  items[j] = std::move(value);
  return j;
}

template <class T>
struct IIterable : IInterface {
  using parent = IInterface;
  virtual com_ptr<IIterator<T>> getEnumerator() const = 0;
  virtual std::int32_t get_count() const = 0;
  virtual element_t<T> get_item(std::int32_t i) const = 0;
};

// Every list operation. Indexes run from 0 to count - 1; an index outside raises EListError.
template <class T>
struct IList : IIterable<T> {
  using parent = IIterable<T>;
  using E = element_t<T>;

  virtual void set_item(std::int32_t i, const E& item) = 0;
  virtual E get_first() const = 0;
  virtual E get_last() const = 0;
  virtual void set_first(const E& item) = 0;
  virtual void set_last(const E& item) = 0;
  // Appends; returns the new element's index.
  virtual std::int32_t add(const E& item) = 0;
  // An index at or past the end appends; returns where the item was put.
  virtual std::int32_t insert(std::int32_t i, const E& item) = 0;
  virtual void remove_at(std::int32_t i) = 0;
  virtual void move(std::int32_t from, std::int32_t to) = 0;
  virtual void swap(std::int32_t i, std::int32_t j) = 0;
  // equal(item, element), item first; -1 when none matches.
  virtual std::int32_t index_of(const E& item, const _equal<T>& equal) const = 0;
  // Binary search of a list sorted by compare(element, item): index is the lower bound.
  virtual bool search(const E& item, const _compare<T>& compare, std::int32_t& index) const = 0;
  // First match from index 0; index unchanged when there is none.
  virtual bool find(const E& item, const _equal<T>& equal, std::int32_t& index) const = 0;
  // Removes every match; true when one was removed.
  virtual bool remove(const E& item, const _equal<T>& equal) = 0;
  // No elements and no storage.
  virtual void clear() = 0;
  // No elements; the storage stays for refilling.
  virtual void truncate() = 0;
  // Capacity max(count, number of elements), growing or shrinking the storage.
  virtual void reserve(std::int32_t count) = 0;
  // Quicksort, not stable.
  virtual void sort(const _compare<T>& compare) = 0;
};

// The list operations with the implementing class's own comparison.
template <class T>
struct ITypedList : IList<T> {
  using parent = IList<T>;
  using E = element_t<T>;
  using IList<T>::index_of;
  using IList<T>::search;
  using IList<T>::find;
  using IList<T>::remove;

  virtual std::int32_t index_of(const E& item) const = 0;
  virtual bool search(const E& item, std::int32_t& index) const = 0;
  virtual bool find(const E& item, std::int32_t& index) const = 0;
  virtual bool remove(const E& item) = 0;
};

// Walks an IIterable from before its first element; the count is asked anew at every step,
// so elements appended during the walk are visited.
template <class T>
class CListIterator : public CInterfacedObject<IIterator<T>> {
 public:
  explicit CListIterator(com_ptr<IIterable<T>> list) : _list(std::move(list)) {}

  com_ptr<IIterator<T>> getEnumerator() override { return com_ptr<IIterator<T>>(this); }
  element_t<T> get_current() override {
    if (!_list) detail::raise_index_error(_current);
    return _list->get_item(_current);
  }
  bool moveNext() override {
    if (_current < std::numeric_limits<std::int32_t>::max()) ++_current;
    if (!_list) return false;
    return _current < _list->get_count();
  }

 private:
  std::int32_t _current = -1;
  com_ptr<IIterable<T>> _list;
};

// The growable array list. Intf is the interface the class implements: IList<T>, or a
// descendant of it for the typed lists. A list is normally made with make() and held through
// its interface; one owned as a plain object stays alive while its owner holds it, whatever
// its iterators do.
template <class T, class Intf = IList<T>>
class CList : public CInterfacedObject<Intf> {
  static_assert(std::is_base_of_v<IList<T>, Intf>);

 public:
  using E = element_t<T>;
  // A typed list interface adds overloads of these names; keep them visible beside ours.
  using Intf::find;
  using Intf::index_of;
  using Intf::remove;
  using Intf::search;

  CList() = default;

  // The number of slots: elements plus the room reserved after them.
  std::int32_t capacity() const { return static_cast<std::int32_t>(_items.size()); }

  com_ptr<IIterator<T>> getEnumerator() const override {
    // The iterator only reads; it holds the list so that the list outlives it.
    auto* self = const_cast<CList*>(this);
    return make<CListIterator<T>>(com_ptr<IIterable<T>>(static_cast<IIterable<T>*>(self)));
  }
  std::int32_t get_count() const override { return _count; }
  E get_item(std::int32_t i) const override { return _items[checked(i)]; }
  void set_item(std::int32_t i, const E& item) override { _items[checked(i)] = item; }
  E get_first() const override { return _items[checked(0)]; }
  E get_last() const override { return _items[checked(_count - 1)]; }
  void set_first(const E& item) override { _items[checked(0)] = item; }
  void set_last(const E& item) override { _items[checked(_count - 1)] = item; }

  std::int32_t add(const E& item) override { return insert(_count, item); }

  std::int32_t insert(std::int32_t i, const E& item) override {
    if (i < 0) detail::raise_index_error(i);
    E value = item;  // item may be one of ours, and grow() may move the storage
    grow();
    ++_count;
    std::int32_t last = _count - 1;
    std::int32_t j = std::min(i, last);
    // Moving shifts the elements without taking or releasing references; the slot at last
    // holds a zero value or an element left by truncate, which is released here.
    if (j < last) std::move_backward(at(j), at(last), at(last + 1));
    _items[j] = std::move(value);
    return j;
  }

  void remove_at(std::int32_t i) override {
    checked(i);
    std::move(at(i + 1), at(_count), at(i));
    _items[_count - 1] = E{};
    --_count;
  }

  void move(std::int32_t from, std::int32_t to) override {
    checked(from);
    checked(to);
    if (from == to) return;
    E taken = std::move(_items[from]);
    if (from < to)
      std::move(at(from + 1), at(to + 1), at(from));
    else
      std::move_backward(at(to), at(from), at(from + 1));
    _items[to] = std::move(taken);
  }

  void swap(std::int32_t i, std::int32_t j) override {
    checked(i);
    checked(j);
    if (i != j) std::swap(_items[i], _items[j]);
  }

  std::int32_t index_of(const E& item, const _equal<T>& equal) const override {
    std::int32_t index = -1;
    return find(item, equal, index) ? index : -1;
  }

  bool search(const E& item, const _compare<T>& compare, std::int32_t& index) const override {
    std::int32_t lo = 0;
    std::int32_t hi = _count - 1;
    bool found = false;
    while (lo <= hi) {
      std::int32_t mid = lo + (hi - lo) / 2;
      std::int32_t c = compare(_items[mid], item);
      if (c < 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
        if (c == 0) found = true;
      }
    }
    index = lo;
    return found;
  }

  bool find(const E& item, const _equal<T>& equal, std::int32_t& index) const override {
    std::int32_t n = _count;
    for (std::int32_t i = 0; i < n && i < capacity(); ++i) {
      if (equal(item, _items[i])) {
        index = i;
        return true;
      }
    }
    return false;
  }

  bool remove(const E& item, const _equal<T>& equal) override {
    bool removed = false;
    std::int32_t i = 0;
    while (i < _count) {
      if (equal(item, _items[i])) {
        remove_at(i);
        removed = true;
      } else {
        ++i;
      }
    }
    return removed;
  }

  void clear() override {
    _count = 0;
    _array<T>().swap(_items);
  }

  void truncate() override { _count = 0; }

  void reserve(std::int32_t count) override {
    std::int32_t wanted = std::max(count, _count);
    if (wanted == capacity()) return;
    resize(wanted);
  }

  void sort(const _compare<T>& compare) override {
    if (_count > 1) quick_sort(0, _count - 1, compare);
  }

 private:
  using iterator = typename _array<T>::iterator;

  iterator at(std::int32_t i) { return _items.begin() + i; }

  std::int32_t checked(std::int32_t i) const {
    if (i < 0 || i >= _count) detail::raise_index_error(i);
    return i;
  }

  void resize(std::int32_t capacity) {
    auto n = static_cast<std::size_t>(capacity);
    if (n > _items.size()) {
      _items.reserve(n);  // exactly: no over-allocation beyond the growth steps
      _items.resize(n);
    } else {
      _items.resize(n);
      _items.shrink_to_fit();
    }
  }

  void grow() {
    std::int32_t cap = capacity();
    if (_count < cap) return;
    std::int32_t delta = cap <= 8 ? 4 : cap <= 64 ? 16 : cap / 4;
    resize(cap + delta);
  }

  void quick_sort(std::int32_t L, std::int32_t R, const _compare<T>& compare) {
    std::int32_t i;
    do {
      i = L;
      std::int32_t j = R;
      E pivot = _items[L + (R - L) / 2];
      do {
        // A consistent order stops both scans inside L..R; running out means it is not one.
        while (compare(_items[i], pivot) < 0) {
          if (i == R) detail::raise_sort_error();
          ++i;
        }
        while (compare(_items[j], pivot) > 0) {
          if (j == L) detail::raise_sort_error();
          --j;
        }
        if (i <= j) {
          if (i != j) std::swap(_items[i], _items[j]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (L < j) quick_sort(L, j, compare);
      L = i;
    } while (i < R);
  }

  _array<T> _items;  // capacity slots; those from _count on hold zero values or truncated ones
  std::int32_t _count = 0;
};

// Strings with a built-in comparison, exact or blind to the case of ASCII letters.
struct IStringList : ITypedList<std::string> {
  using parent = ITypedList<std::string>;
  static constexpr GUID iid{"{8B8BA39C-260C-4C65-9359-F670A2564831}"};
};

class CStringList : public CList<std::string, IStringList> {
 public:
  explicit CStringList(bool case_sensitive) : _case_sensitive(case_sensitive) {}

  using CList::find;
  using CList::index_of;
  using CList::remove;
  using CList::search;

  std::int32_t index_of(const std::string& item) const override;
  bool search(const std::string& item, std::int32_t& index) const override;
  bool find(const std::string& item, std::int32_t& index) const override;
  bool remove(const std::string& item) override;

 private:
  _compare<std::string> order() const;
  _equal<std::string> equality() const;

  bool _case_sensitive;
};

template <class T>
struct IPointerList : ITypedList<T> {
  using parent = ITypedList<T>;
};

template <class T>
struct IInterfaceList : ITypedList<T> {
  using parent = ITypedList<T>;
};

namespace detail {
template <class E>
std::uintptr_t address_of(const E& e) {
  if constexpr (is_com_ptr<E>::value)
    return reinterpret_cast<std::uintptr_t>(e.get());
  else
    return reinterpret_cast<std::uintptr_t>(e);
}
}  // namespace detail

// A list of references compared by identity: two elements are the same when they are the
// same reference (two interfaces of one object are different elements; nil is an element).
template <class T, class Intf = IPointerList<T>>
class CPointerList : public CList<T, Intf> {
  static_assert(std::is_pointer_v<element_t<T>> || detail::is_com_ptr<element_t<T>>::value,
                "a pointer list holds object pointers or interfaces");

 public:
  using E = element_t<T>;
  using CList<T, Intf>::find;
  using CList<T, Intf>::index_of;
  using CList<T, Intf>::remove;
  using CList<T, Intf>::search;

  std::int32_t index_of(const E& item) const override { return this->index_of(item, same()); }
  bool find(const E& item, std::int32_t& index) const override {
    return this->find(item, same(), index);
  }
  // Binary search in descending address order.
  bool search(const E& item, std::int32_t& index) const override {
    return this->search(item, descending(), index);
  }
  bool remove(const E& item) override { return this->remove(item, same()); }

 private:
  static _equal<T> same() {
    return [](const E& a, const E& b) { return detail::address_of(a) == detail::address_of(b); };
  }
  static _compare<T> descending() {
    return [](const E& a, const E& b) -> std::int32_t {
      auto pa = detail::address_of(a);
      auto pb = detail::address_of(b);
      return pb < pa ? -1 : pb > pa ? 1 : 0;
    };
  }
};

// The pointer list under its own interface; T is an interface type.
template <class T>
class CInterfaceList : public CPointerList<T, IInterfaceList<T>> {};

// One entry of a dictionary.
template <class K, class V>
struct TDictionaryEntry {
  element_t<K> entryKey{};
  element_t<V> entryValue{};

  void init(const element_t<K>& key, const element_t<V>& value) {
    entryKey = key;
    entryValue = value;
  }
};

// A map of unique keys to values kept as a list of entries, sorted by key (binary search) or
// in insertion order (linear search).
template <class K, class V>
struct IDictionary : IInterface {
  using parent = IInterface;
  using Key = element_t<K>;
  using Value = element_t<V>;

  // Iterators in list order: ascending keys when sorted, insertion order otherwise.
  virtual com_ptr<IIterator<K>> keys() const = 0;
  virtual com_ptr<IIterator<V>> values() const = 0;
  virtual std::int32_t get_count() const = 0;
  virtual Key get_key(std::int32_t i) const = 0;
  // index: the key's position, or where it would be inserted.
  virtual bool find(const Key& key, std::int32_t& index) const = 0;
  virtual bool contains(const Key& key) const = 0;
  // value: a copy of the key's value, or the empty default.
  virtual bool try_get_value(const Key& key, Value& value) const = 0;
  // Raises EDictionary "key not in dict" when the key is absent.
  virtual Value get_value(const Key& key) const = 0;
  // Replaces the entry (key spelling included) or inserts a new one.
  virtual void set_value(const Key& key, const Value& value) = 0;
  // Raises EDictionary "key already in dict" when the key is present.
  virtual std::int32_t add(const Key& key, const Value& value) = 0;
  // Raises EDictionary "key not in dict" when the key is absent.
  virtual void remove(const Key& key) = 0;
  virtual void clear() = 0;
};

// The dictionary with string keys.
template <class V>
struct IStringDictionary : IDictionary<std::string, V> {
  using parent = IDictionary<std::string, V>;
};

// Walks a dictionary's entry list (shared, not copied); the count is read at every step.
template <class K, class V, class Elem>
class CDictionaryIterator : public CInterfacedObject<IIterator<Elem>> {
 public:
  using Entry = TDictionaryEntry<K, V>;

  explicit CDictionaryIterator(com_ptr<IList<Entry>> list) : _list(std::move(list)) {}

  com_ptr<IIterator<Elem>> getEnumerator() override { return com_ptr<IIterator<Elem>>(this); }
  bool moveNext() override {
    if (_current < std::numeric_limits<std::int32_t>::max()) ++_current;
    if (!_list) return false;
    return _current < _list->get_count();
  }

 protected:
  Entry current_entry() const {
    if (!_list) detail::raise_index_error(_current);
    return _list->get_item(_current);
  }

 private:
  std::int32_t _current = -1;
  com_ptr<IList<Entry>> _list;
};

template <class K, class V>
class CDictionaryKeysIterator : public CDictionaryIterator<K, V, K> {
 public:
  using CDictionaryIterator<K, V, K>::CDictionaryIterator;
  element_t<K> get_current() override { return this->current_entry().entryKey; }
};

template <class K, class V>
class CDictionaryValuesIterator : public CDictionaryIterator<K, V, V> {
 public:
  using CDictionaryIterator<K, V, V>::CDictionaryIterator;
  element_t<V> get_current() override { return this->current_entry().entryValue; }
};

// The dictionary with a caller's key comparison. Intf is IDictionary<K,V> or a descendant.
template <class K, class V, class Intf = IDictionary<K, V>>
class CDictionary : public CInterfacedObject<Intf> {
  static_assert(std::is_base_of_v<IDictionary<K, V>, Intf>);

 public:
  using Key = element_t<K>;
  using Value = element_t<V>;
  using Entry = TDictionaryEntry<K, V>;

  CDictionary(lib::_compare<K> compare, bool sorted)
      : _entrys(make<CList<Entry>>()), _compare(std::move(compare)), _sorted(sorted) {}

  com_ptr<IIterator<K>> keys() const override {
    return make<CDictionaryKeysIterator<K, V>>(_entrys);
  }
  com_ptr<IIterator<V>> values() const override {
    return make<CDictionaryValuesIterator<K, V>>(_entrys);
  }
  std::int32_t get_count() const override { return _entrys->get_count(); }
  Key get_key(std::int32_t i) const override { return _entrys->get_item(i).entryKey; }

  bool find(const Key& key, std::int32_t& index) const override {
    if (_sorted) {
      Entry probe;
      probe.entryKey = key;
      auto by_key = [this](const Entry& e, const Entry& p) {
        return _compare(e.entryKey, p.entryKey);
      };
      return _entrys->search(probe, by_key, index);
    }
    index = 0;
    com_ptr<IIterator<Entry>> it = _entrys->getEnumerator();
    while (it->moveNext()) {
      if (_compare(it->get_current().entryKey, key) == 0) return true;
      ++index;
    }
    return false;
  }

  bool contains(const Key& key) const override {
    std::int32_t index;
    return find(key, index);
  }

  bool try_get_value(const Key& key, Value& value) const override {
    value = Value{};
    std::int32_t index;
    if (!find(key, index)) return false;
    value = _entrys->get_item(index).entryValue;
    return true;
  }

  Value get_value(const Key& key) const override {
    std::int32_t index;
    if (!find(key, index)) throw EDictionary("key not in dict");
    return _entrys->get_item(index).entryValue;
  }

  void set_value(const Key& key, const Value& value) override {
    std::int32_t index;
    bool found = find(key, index);
    Entry entry;
    entry.init(key, value);
    if (found)
      _entrys->set_item(index, entry);
    else
      _entrys->insert(index, entry);
  }

  std::int32_t add(const Key& key, const Value& value) override {
    std::int32_t index;
    if (find(key, index)) throw EDictionary("key already in dict");
    Entry entry;
    entry.init(key, value);
    _entrys->insert(index, entry);
    return index;
  }

  void remove(const Key& key) override {
    std::int32_t index;
    if (!find(key, index)) throw EDictionary("key not in dict");
    _entrys->remove_at(index);
  }

  void clear() override { _entrys->clear(); }

 private:
  com_ptr<IList<Entry>> _entrys;
  lib::_compare<K> _compare;
  bool _sorted;
};

// String keys compared exactly (compare_str) or ignoring the case of ASCII letters
// (compare_text).
template <class V>
class CStringDictionary : public CDictionary<std::string, V, IStringDictionary<V>> {
 public:
  CStringDictionary(bool sorted, bool ignore_case)
      : CDictionary<std::string, V, IStringDictionary<V>>(key_order(ignore_case), sorted) {}

 private:
  static lib::_compare<std::string> key_order(bool ignore_case) {
    if (ignore_case)
      return [](const std::string& a, const std::string& b) { return compare_text(a, b); };
    return [](const std::string& a, const std::string& b) { return compare_str(a, b); };
  }
};

}  // namespace lib
