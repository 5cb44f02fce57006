// What the model's lookups by id rest on: lists that count their changes, and the hash of a
// list's ids that stays valid while neither the list nor any id of the document changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/uList.h"

namespace bxf {

class CBXF_referenced_object;

// Counts changes, so that lookups can tell whether what they indexed is still as it was.
template <class T, class Base = lib::CList<T>>
class CBXF_versioned : public Base {
 public:
  using E = lib::element_t<T>;
  using Base::find;
  using Base::index_of;
  using Base::remove;
  using Base::search;

  // `shared`, when given, counts this list's changes as well.
  template <class... Args>
  explicit CBXF_versioned(std::shared_ptr<std::uint64_t> shared, Args&&... args)
      : Base(std::forward<Args>(args)...), _shared(std::move(shared)) {}

  std::uint64_t version() const { return _version; }

  void set_item(std::int32_t i, const E& item) override {
    touch();
    Base::set_item(i, item);
  }
  void set_first(const E& item) override {
    touch();
    Base::set_first(item);
  }
  void set_last(const E& item) override {
    touch();
    Base::set_last(item);
  }
  std::int32_t add(const E& item) override {
    touch();
    return Base::add(item);
  }
  std::int32_t insert(std::int32_t i, const E& item) override {
    touch();
    return Base::insert(i, item);
  }
  void remove_at(std::int32_t i) override {
    touch();
    Base::remove_at(i);
  }
  void move(std::int32_t from, std::int32_t to) override {
    touch();
    Base::move(from, to);
  }
  void swap(std::int32_t i, std::int32_t j) override {
    touch();
    Base::swap(i, j);
  }
  bool remove(const E& item, const lib::_equal<T>& equal) override {
    touch();
    return Base::remove(item, equal);
  }
  void clear() override {
    touch();
    Base::clear();
  }
  void truncate() override {
    touch();
    Base::truncate();
  }
  void sort(const lib::_compare<T>& compare) override {
    touch();
    Base::sort(compare);
  }

 private:
  // Before the change: an operation that fails half-way may have changed the list already.
  void touch() {
    ++_version;
    if (_shared) ++*_shared;
  }

  std::uint64_t _version = 0;
  std::shared_ptr<std::uint64_t> _shared;
};

// The first item of a list by id, as a hash of the ids that is valid for one version of the
// list and one generation of the document.
class CBXF_id_index {
 public:
  bool valid_for(std::uint64_t version, std::uint64_t generation) const {
    return _built && _version == version && _generation == generation;
  }
  void rebuild(const std::vector<CBXF_referenced_object*>& items, std::uint64_t version,
               std::uint64_t generation);
  CBXF_referenced_object* find(std::string_view id) const;

 private:
  // An id short enough is kept in the slot itself, so a lookup touches no item but the
  // one it returns.
  static constexpr std::uint8_t long_id = 0xFF;
  struct Slot {
    CBXF_referenced_object* item;  // nil: free
    std::uint32_t hash;
    std::uint8_t length;  // of `id`, or long_id
    char id[19];
  };
  static bool holds(const Slot& slot, std::uint32_t hash, std::string_view id);
  std::vector<Slot> _slots;
  bool _built = false;
  std::uint64_t _version = 0;
  std::uint64_t _generation = 0;
};

}  // namespace bxf
