/*
 * Checks the list class, its iterator and the bare-array insert against fixed inputs. Most tests
 * build a small list with list_of, apply operations and compare the contents, read back through
 * the list interface, with an expected vector. Elements that are counted interfaces make storage
 * visible: a reference count tells whether a slot still holds its element after a shift, a
 * truncate or a clear. The failure tests check two things together, that the error is raised and
 * that the elements survive it.
 */
#include "lib/uList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using lib::CList;
using lib::com_ptr;
using lib::EListError;
using lib::IList;

com_ptr<CList<int>> list_of(std::initializer_list<int> values) {
  auto list = lib::make<CList<int>>();
  for (int v : values) list->add(v);
  return list;
}

template <class T>
std::vector<T> contents(const IList<T>& list) {
  std::vector<T> out;
  for (int i = 0; i < list.get_count(); ++i) out.push_back(list.get_item(i));
  return out;
}

// Compares instead of subtracting, because a - b can overflow for ints far apart and then give the
// wrong sign.
std::int32_t numeric(const int& a, const int& b) { return a < b ? -1 : a > b ? 1 : 0; }

// An element that holds a counted reference, so that holding and releasing can be seen.
struct ITag : lib::IInterface {
  using parent = lib::IInterface;
  static constexpr lib::GUID iid{"{9A1C3E5F-0B2D-4F60-8A71-C2D3E4F50617}"};
};
struct CTag : lib::CInterfacedObject<ITag> {};

// The cast down to CTag is valid only for references made from a CTag. The tag comes in by
// reference, so the call adds nothing to the count; the caller's own com_ptr is part of the
// result, and 1 therefore means that no list holds the object.
std::int32_t refs(const com_ptr<ITag>& tag) { return static_cast<CTag*>(tag.get())->ref_count(); }

// Pins the growth steps: by 4 up to 12, by 16 up to 76, then by a quarter rounded down, as in 76 +
// 19 = 95 and 95 + 23 = 118. The last step, 285 + 71 = 356, is reached because 300 elements no
// longer fit in 285.
TEST(List, GrowthStepsFromEmpty) {
  auto list = lib::make<CList<int>>();
  std::vector<int> capacities;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(list->add(i), i);
    // Records a capacity only when it differs from the last one, so the vector holds one entry per
    // reallocation size.
    if (capacities.empty() || capacities.back() != list->capacity())
      capacities.push_back(list->capacity());
  }
  EXPECT_EQ(capacities,
            (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183, 228, 285, 356}));
}

// From 1 2 3, index 100 is cut to the count and 9 lands at 3. Inserting 0 in front gives 0 1 2 3
// 9, and 7 at index 2 pushes 2, 3 and 9 one place on. The returned index is the place really used,
// not the one asked for.
TEST(List, InsertClampsPastTheEndAndShiftsTheRest) {
  auto list = list_of({1, 2, 3});
  EXPECT_EQ(list->insert(100, 9), 3);
  EXPECT_EQ(list->insert(0, 0), 0);
  EXPECT_EQ(list->insert(2, 7), 2);
  EXPECT_EQ(contents<int>(*list), (std::vector<int>{0, 1, 7, 2, 3, 9}));
}

// The target of a move is the element's final index, counted after it has been taken out: move(0,
// 2) on 1 2 3 4 leaves 2 3 4, then puts 1 at index 2, giving 2 3 1 4. Equal indexes are valid and
// change nothing.
TEST(List, MoveAndSwap) {
  struct Case {
    const char* op;
    int a, b;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"move", 0, 2, {2, 3, 1, 4}}, {"move", 3, 1, {1, 4, 2, 3}}, {"move", 2, 2, {1, 2, 3, 4}},
      {"move", 0, 3, {2, 3, 4, 1}}, {"swap", 0, 3, {4, 2, 3, 1}}, {"swap", 1, 1, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    auto list = list_of({1, 2, 3, 4});
    if (std::string(c.op) == "move")
      list->move(c.a, c.b);
    else
      list->swap(c.a, c.b);
    EXPECT_EQ(contents<int>(*list), c.expected) << c.op << "(" << c.a << ", " << c.b << ")";
  }
}

// The list must already be sorted by the comparison passed in. Among equal items the first index
// is reported, so 3 in 1 3 3 5 gives 1; an absent item gives the place where it would be inserted,
// so 4 gives 3 and 9 gives the count, 4.
TEST(List, SearchGivesTheLowerBound) {
  struct Case {
    std::vector<int> items;
    int item;
    bool found;
    int index;
  };
  const Case cases[] = {
      {{1, 3, 3, 5}, 3, true, 1},  {{1, 3, 3, 5}, 4, false, 3}, {{1, 3, 3, 5}, 0, false, 0},
      {{1, 3, 3, 5}, 9, false, 4}, {{}, 7, false, 0},           {{1, 3, 3, 5}, 5, true, 3},
  };
  for (const Case& c : cases) {
    auto list = lib::make<CList<int>>();
    for (int v : c.items) list->add(v);
    // A start value that is no possible result proves that search writes the index even when it
    // returns false, unlike find, which leaves it alone.
    int index = -99;
    EXPECT_EQ(list->search(c.item, numeric, index), c.found) << c.item;
    EXPECT_EQ(index, c.index) << c.item;
  }
}

TEST(List, FindTakesTheFirstMatchAndLeavesTheIndexWhenNone) {
  auto list = lib::make<CList<std::string>>();
  for (const char* s : {"a", "b", "a"}) list->add(s);
  // Records the argument pairs of the equality callback, since a caller may pass a function that
  // treats its two arguments differently.
  std::vector<std::pair<std::string, std::string>> calls;
  auto equal = [&](const std::string& item, const std::string& element) {
    calls.emplace_back(item, element);
    return item == element;
  };
  int index = -5;
  EXPECT_TRUE(list->find("a", equal, index));
  EXPECT_EQ(index, 0);
  // The searched item is always the first argument.
  EXPECT_EQ(calls.front(), (std::pair<std::string, std::string>{"a", "a"}));
  index = 42;
  EXPECT_FALSE(list->find("z", equal, index));
  EXPECT_EQ(index, 42);
  EXPECT_EQ(list->index_of("z", equal), -1);
  EXPECT_EQ(list->index_of("b", equal), 1);
}

// One call removes all matches and closes the gaps, keeping the order of the rest; the result
// tells whether at least one was removed.
TEST(List, RemoveTakesEveryMatch) {
  auto eq = [](const std::string& a, const std::string& b) { return a == b; };
  struct Case {
    std::vector<std::string> items;
    std::string item;
    bool removed;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"a", "b", "a"}, "a", true, {"b"}},
      {{"a", "b"}, "z", false, {"a", "b"}},
      {{"", "x", "", ""}, "", true, {"x"}},
      {{"a", "a"}, "a", true, {}},
  };
  for (const Case& c : cases) {
    auto list = lib::make<CList<std::string>>();
    for (const auto& s : c.items) list->add(s);
    EXPECT_EQ(list->remove(c.item, eq), c.removed) << c.item;
    EXPECT_EQ(contents<std::string>(*list), c.left) << c.item;
  }
}

// Five adds grow the storage from 4 to 8. A reserve below the count is raised to the count, so
// reserve(2) gives 5 and loses no element. After truncate the next add starts again at index 0 in
// the old storage, while clear gives the storage up.
TEST(List, TruncateKeepsStorageAndReserveResizesIt) {
  auto list = list_of({1, 2, 3, 4, 5});
  EXPECT_EQ(list->capacity(), 8);
  list->reserve(2);
  EXPECT_EQ(list->capacity(), 5);
  list->reserve(20);
  EXPECT_EQ(list->capacity(), 20);
  EXPECT_EQ(contents<int>(*list), (std::vector<int>{1, 2, 3, 4, 5}));

  auto other = list_of({1, 2, 3, 4, 5});
  other->truncate();
  EXPECT_EQ(other->capacity(), 8);
  EXPECT_EQ(other->get_count(), 0);
  EXPECT_EQ(other->add(9), 0);
  other->clear();
  EXPECT_EQ(other->capacity(), 0);
  EXPECT_EQ(other->get_count(), 0);
}

// The base count is 1 for each local com_ptr, and each occupied slot adds 1. The slots go from a b
// c to c a b c after the insert, a b c c after the move and b a c c after the swap, which is why
// slot 0 holds b when it is removed and c stands at 3.
TEST(List, HoldsOneReferencePerElementWhileItIsIn) {
  com_ptr<ITag> a = lib::make<CTag>();
  com_ptr<ITag> b = lib::make<CTag>();
  com_ptr<ITag> c = lib::make<CTag>();
  auto list = lib::make<CList<ITag>>();
  for (const auto& t : {a, b, c}) list->add(t);
  EXPECT_EQ(refs(a), 2);
  // Shifting moves elements without reference traffic.
  list->insert(0, c);
  list->move(0, 3);
  list->swap(0, 1);
  EXPECT_EQ(refs(a), 2);
  EXPECT_EQ(refs(b), 2);
  EXPECT_EQ(refs(c), 3);
  list->remove_at(0);  // b
  EXPECT_EQ(refs(b), 1);
  list->set_item(0, b);  // replaces a
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(refs(b), 2);
  // truncate leaves the former elements referenced until clear releases them.
  list->truncate();
  EXPECT_EQ(refs(b), 2);
  EXPECT_EQ(refs(c), 3);
  list->add(a);  // overwrites slot 0, releasing b
  EXPECT_EQ(refs(b), 1);
  list->clear();
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(refs(c), 1);
}

// With a count of 0, reserve(0) may drop the slot that truncate left behind, and dropping the slot
// is what releases its reference.
TEST(List, ReserveBelowTruncatedElementsReleasesThem) {
  com_ptr<ITag> a = lib::make<CTag>();
  auto list = lib::make<CList<ITag>>();
  list->add(a);
  list->truncate();
  EXPECT_EQ(refs(a), 2);
  list->reserve(0);
  EXPECT_EQ(refs(a), 1);
}

TEST(List, Sort) {
  int calls = 0;
  auto counting = [&](const int& a, const int& b) {
    ++calls;
    return numeric(a, b);
  };
  // A single element needs no ordering, so the comparison must not be called at all.
  auto one = list_of({7});
  one->sort(counting);
  EXPECT_EQ(calls, 0);

  auto three = list_of({3, 1, 2});
  three->sort(numeric);
  EXPECT_EQ(contents<int>(*three), (std::vector<int>{1, 2, 3}));

  // The fixed seed makes the values the same on each run. Taking 500 values from a range of 50
  // guarantees many duplicates, which the sort has to keep.
  std::mt19937 random(7);
  std::vector<int> values(500);
  for (int& v : values) v = static_cast<int>(random() % 50);
  auto many = lib::make<CList<int>>();
  for (int v : values) many->add(v);
  many->sort(numeric);
  std::sort(values.begin(), values.end());
  EXPECT_EQ(contents<int>(*many), values);
}

TEST(List, SortWithAnInconsistentOrderRaisesInsteadOfRunningOff) {
  auto list = list_of({5, 4, 3, 2, 1});
  // The callback claims that any element comes before any other, itself included, so a scan that
  // trusts it to stop would leave the array. The list has to notice this and raise.
  EXPECT_THROW(list->sort([](const int&, const int&) { return -1; }), EListError);
  // The order after a failed sort is unspecified, so both sides are compared sorted: only the set
  // of elements has to be intact.
  std::vector<int> left = contents<int>(*list);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(List, ComparisonExceptionPassesAndNothingIsLost) {
  auto list = list_of({5, 4, 3, 2, 1, 0});
  int calls = 0;
  auto failing = [&](const int& a, const int& b) {
    // Throws in the middle of the sort, at the fourth comparison, when elements may already have
    // been exchanged.
    if (++calls == 4) throw std::runtime_error("comparison failed");
    return numeric(a, b);
  };
  EXPECT_THROW(list->sort(failing), std::runtime_error);
  std::vector<int> left = contents<int>(*list);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// With three elements, 3 is the first index past the end. Insert differs from the others in that
// it accepts any index above the count and refuses only negative ones.
TEST(List, BadIndexesRaiseAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(IList<int>&)> op;
  };
  const Case cases[] = {
      {"get_item(-1)", [](IList<int>& l) { l.get_item(-1); }},
      {"get_item(count)", [](IList<int>& l) { l.get_item(3); }},
      {"set_item(count)", [](IList<int>& l) { l.set_item(3, 0); }},
      {"remove_at(-1)", [](IList<int>& l) { l.remove_at(-1); }},
      {"remove_at(count)", [](IList<int>& l) { l.remove_at(3); }},
      {"move(0, count)", [](IList<int>& l) { l.move(0, 3); }},
      {"move(-1, 0)", [](IList<int>& l) { l.move(-1, 0); }},
      {"swap(0, count)", [](IList<int>& l) { l.swap(0, 3); }},
      {"insert(-1)", [](IList<int>& l) { l.insert(-1, 0); }},
  };
  for (const Case& c : cases) {
    // A new list for each case keeps the damage of one failing operation out of the next.
    auto list = list_of({1, 2, 3});
    EXPECT_THROW(c.op(*list), EListError) << c.what;
    EXPECT_EQ(contents<int>(*list), (std::vector<int>{1, 2, 3})) << c.what;
  }
  auto empty = lib::make<CList<int>>();
  EXPECT_THROW(empty->get_first(), EListError);
  EXPECT_THROW(empty->get_last(), EListError);
  EXPECT_THROW(empty->set_first(1), EListError);
  EXPECT_THROW(empty->set_last(1), EListError);
  try {
    empty->get_item(5);
  } catch (const EListError& e) {
    EXPECT_EQ(e.message(), "List index out of bounds (5)");
  }
}

TEST(List, FirstAndLast) {
  auto list = list_of({1, 2, 3});
  EXPECT_EQ(list->get_first(), 1);
  EXPECT_EQ(list->get_last(), 3);
  list->set_first(10);
  list->set_last(30);
  EXPECT_EQ(contents<int>(*list), (std::vector<int>{10, 2, 30}));
}

// A new iterator has no current element until moveNext has returned true. Once the end is reached,
// further calls keep returning false.
TEST(ListIterator, WalksFromBeforeTheFirstElement) {
  auto empty = lib::make<CList<int>>();
  auto none = empty->getEnumerator();
  EXPECT_FALSE(none->moveNext());
  EXPECT_THROW(none->get_current(), EListError);

  auto list = list_of({1, 2});
  auto it = list->getEnumerator();
  EXPECT_THROW(it->get_current(), EListError);  // before the first moveNext
  ASSERT_TRUE(it->moveNext());
  EXPECT_EQ(it->get_current(), 1);
  // The iterator stands for itself, at its position.
  auto same = it->getEnumerator();
  EXPECT_EQ(same.get(), it.get());
  // Advancing through the second pointer moves the first one too, as both are one object with one
  // position.
  ASSERT_TRUE(same->moveNext());
  EXPECT_EQ(it->get_current(), 2);
  EXPECT_FALSE(it->moveNext());
  EXPECT_FALSE(it->moveNext());
}

TEST(ListIterator, SeesElementsAppendedDuringTheWalkAndHoldsItsList) {
  // Declared outside the block so that it outlasts the list's own com_ptr, leaving the iterator as
  // the holder of the list.
  com_ptr<lib::IIterator<int>> it;
  {
    auto list = list_of({1});
    it = list->getEnumerator();
    std::vector<int> seen;
    while (it->moveNext()) {
      seen.push_back(it->get_current());
      // Appends 2 and then 3 during the walk and stops at three elements seen, or the loop would
      // never end. The walk can reach them only if moveNext compares with the current count, not
      // with one taken at the start.
      if (seen.size() < 3) list->add(seen.back() + 1);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  }
  // The list lives on while its iterator does.
  EXPECT_FALSE(it->moveNext());
}

// Follows the same index rules as the list: 5 on an empty array is cut to 0, and a negative index
// raises before the array is changed. For interface elements each of the two slots adds a
// reference to the local one, hence 3.
TEST(ArrayInsert, InsertsIntoABareArray) {
  std::vector<int> items;
  EXPECT_EQ(lib::array_insert(items, 5, 1), 0);
  EXPECT_EQ(items, (std::vector<int>{1}));
  EXPECT_EQ(lib::array_insert(items, 0, 0), 0);
  EXPECT_EQ(lib::array_insert(items, 1, 7), 1);
  EXPECT_EQ(items, (std::vector<int>{0, 7, 1}));
  EXPECT_THROW(lib::array_insert(items, -1, 3), EListError);
  EXPECT_EQ(items.size(), 3u);

  lib::_array<ITag> tags;
  com_ptr<ITag> a = lib::make<CTag>();
  lib::array_insert(tags, 0, a);
  lib::array_insert(tags, 0, a);
  EXPECT_EQ(refs(a), 3);
}

}  // namespace
