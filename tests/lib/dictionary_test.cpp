/*
 * Checks a dictionary that keeps its entries in a list, either sorted by a key comparison or in
 * the order of insertion. The tests fill it, mostly through a helper that numbers the values, then
 * look keys up by position or walk the iterators to see the order. They also pin down what a
 * failed call leaves behind, how upper and lower case affect keys, and how iterators behave when
 * the dictionary changes or goes away.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "lib/uList.h"

namespace {

using lib::com_ptr;
using lib::CStringDictionary;
using lib::EDictionary;

// A value with a counted string, like the material table's records.
struct TValue {
  std::string text;
  // The initial 0 matters: the test of a failed lookup expects a default-made value to have it.
  int number = 0;
};

using Dict = CStringDictionary<TValue>;

// Values are numbered from 1 in the order of adding, so a number shows which key it came in with
// wherever sorting has put it. Keys "d", "b", "c" get 1, 2 and 3.
com_ptr<Dict> dict(bool sorted, bool ignore_case, std::initializer_list<const char*> keys) {
  auto d = lib::make<Dict>(sorted, ignore_case);
  int n = 0;
  for (const char* k : keys) d->add(k, TValue{k, ++n});
  return d;
}

// An iterator starts before the first element, so moveNext has to succeed before get_current is
// read. The walk uses the iterator up.
template <class T>
std::vector<T> walk(com_ptr<lib::IIterator<T>> it) {
  std::vector<T> out;
  while (it->moveNext()) out.push_back(it->get_current());
  return out;
}

TEST(Dictionary, FindGivesThePositionOrTheInsertionPoint) {
  struct Case {
    bool sorted;
    std::vector<const char*> keys;
    const char* key;
    bool found;
    int index;
  };
  // For an absent key the index is where it would be inserted. In a sorted list of "b" and "d",
  // "c" belongs at 1; an unsorted list gives its count, the place at the end.
  const Case cases[] = {
      {true, {}, "a", false, 0},          {false, {}, "a", false, 0},
      {true, {"b", "d"}, "a", false, 0},  {true, {"b", "d"}, "c", false, 1},
      {true, {"b", "d"}, "e", false, 2},  {true, {"b", "d"}, "d", true, 1},
      {false, {"d", "b"}, "x", false, 2}, {false, {"d", "b"}, "b", true, 1},
  };
  for (const Case& c : cases) {
    auto d = lib::make<Dict>(c.sorted, false);
    for (const char* k : c.keys) d->add(k, {});
    // Starting at -1, which no case expects, shows that find sets the index even when it returns
    // false.
    int index = -1;
    EXPECT_EQ(d->find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
    EXPECT_EQ(d->contains(c.key), c.found) << c.key;
  }
}

TEST(Dictionary, KeysAndValuesIterateInListOrder) {
  auto unsorted = dict(false, false, {"d", "b", "c"});
  EXPECT_EQ(walk(unsorted->keys()), (std::vector<std::string>{"d", "b", "c"}));
  auto sorted = dict(true, false, {"d", "b", "c"});
  EXPECT_EQ(walk(sorted->keys()), (std::vector<std::string>{"b", "c", "d"}));
  std::vector<int> numbers;
  for (const TValue& v : walk(sorted->values())) numbers.push_back(v.number);
  // In key order the values are those of "b", "c" and "d", which were added second, third and
  // first.
  EXPECT_EQ(numbers, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(sorted->get_key(2), "d");
  EXPECT_THROW(sorted->get_key(3), lib::EListError);
}

// Ignoring case orders the keys as upper case would, with 'A' (0x41) before '_' (0x5F). With exact
// case, '_' comes before 'a' (0x61). A list sorted under one rule is therefore not sorted under
// the other.
TEST(Dictionary, KeyOrderFollowsTheComparison) {
  EXPECT_EQ(walk(dict(true, true, {"ax", "_x"})->keys()), (std::vector<std::string>{"ax", "_x"}));
  EXPECT_EQ(walk(dict(true, false, {"ax", "_x"})->keys()), (std::vector<std::string>{"_x", "ax"}));
}

TEST(Dictionary, FailuresRaiseAndChangeNothing) {
  auto d = dict(true, false, {"a", "b"});
  // The exceptions are caught by hand because the message is checked as well as the type. FAIL
  // leaves the test if nothing is raised.
  try {
    d->add("a", TValue{"other", 9});
    FAIL() << "add of a present key";
  } catch (const EDictionary& e) {
    EXPECT_EQ(e.message(), "key already in dict");
  }
  try {
    d->get_value("z");
    FAIL() << "get_value of an absent key";
  } catch (const EDictionary& e) {
    EXPECT_EQ(e.message(), "key not in dict");
  }
  try {
    d->remove("z");
    FAIL() << "remove of an absent key";
  } catch (const EDictionary& e) {
    EXPECT_EQ(e.message(), "key not in dict");
  }
  EXPECT_EQ(d->get_count(), 2);
  EXPECT_EQ(d->get_value("a").number, 1);
  EXPECT_EQ(d->get_value("a").text, "a");
}

TEST(Dictionary, SetValueReplacesInPlaceOrInsertsInOrder) {
  auto d = dict(true, false, {"b", "d"});
  d->set_value("d", TValue{"new", 7});
  EXPECT_EQ(d->get_count(), 2);
  EXPECT_EQ(d->get_value("d").number, 7);
  d->set_value("c", TValue{"c", 3});
  EXPECT_EQ(walk(d->keys()), (std::vector<std::string>{"b", "c", "d"}));
  // add returns the position the key was given, here 0 because "a" sorts before all the others.
  EXPECT_EQ(d->add("a", {}), 0);
  d->remove("b");
  EXPECT_EQ(walk(d->keys()), (std::vector<std::string>{"a", "c", "d"}));
}

// Replacing a value also replaces the stored key: "abc" finds the entry "ABC", and its own
// spelling is what remains. With exact case the two are separate entries.
TEST(Dictionary, IgnoringCaseTheLatestSpellingOfAKeyStays) {
  auto blind = lib::make<Dict>(true, true);
  blind->set_value("ABC", TValue{"first", 1});
  blind->set_value("abc", TValue{"second", 2});
  ASSERT_EQ(blind->get_count(), 1);
  EXPECT_EQ(blind->get_key(0), "abc");
  EXPECT_EQ(blind->get_value("Abc").number, 2);

  auto exact = lib::make<Dict>(true, false);
  exact->set_value("ABC", TValue{"first", 1});
  exact->set_value("abc", TValue{"second", 2});
  EXPECT_EQ(exact->get_count(), 2);
}

TEST(Dictionary, TryGetValueGivesACopyOrTheDefault) {
  auto d = dict(false, false, {"a"});
  // The stale contents show that a failed lookup resets the output and does not leave it alone.
  // After a successful one, changing the output to 5 leaves the stored 1 as it was.
  TValue value{"stale", 99};
  EXPECT_FALSE(d->try_get_value("z", value));
  EXPECT_EQ(value.text, "");
  EXPECT_EQ(value.number, 0);
  ASSERT_TRUE(d->try_get_value("a", value));
  EXPECT_EQ(value.number, 1);
  value.number = 5;
  EXPECT_EQ(d->get_value("a").number, 1);
}

TEST(Dictionary, IteratorSeesKeysInsertedAheadOfIt) {
  auto d = dict(true, false, {"a", "c"});
  auto it = d->keys();
  ASSERT_TRUE(it->moveNext());
  EXPECT_EQ(it->get_current(), "a");
  // The iterator reads the live list, not a snapshot. It stands on "a" at position 0, "b" goes in
  // at position 1, and the next step finds it there.
  d->set_value("b", {});
  std::vector<std::string> rest;
  while (it->moveNext()) rest.push_back(it->get_current());
  EXPECT_EQ(rest, (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(it->moveNext());
}

TEST(Dictionary, IteratorOutlivesItsDictionary) {
  // Declared outside the block, so it is still in use after d has given up its reference. The
  // iterator itself must keep the entries alive.
  com_ptr<lib::IIterator<TValue>> values;
  {
    auto d = dict(false, false, {"x", "y"});
    values = d->values();
  }
  ASSERT_TRUE(values->moveNext());
  EXPECT_EQ(values->get_current().text, "x");
}

// Emptying keeps the dictionary usable: the next key goes in at position 0 and counts as the
// first.
TEST(Dictionary, ClearEmptiesIt) {
  auto d = dict(true, false, {"a", "b"});
  d->clear();
  EXPECT_EQ(d->get_count(), 0);
  EXPECT_FALSE(d->keys()->moveNext());
  EXPECT_EQ(d->add("b", {}), 0);
  EXPECT_EQ(d->get_count(), 1);
}

TEST(Dictionary, GenericKeysWithTheCallersComparison) {
  // The comparison must return a negative number, zero or a positive number. Comparing instead of
  // subtracting avoids overflow for keys far apart.
  auto d = lib::make<lib::CDictionary<int, std::string>>(
      [](const int& a, const int& b) { return a < b   ? -1
                                              : a > b ? 1
                                                      : 0; }, true);
  for (int k : {30, 10, 20}) d->add(k, std::to_string(k));
  EXPECT_EQ(walk(d->keys()), (std::vector<int>{10, 20, 30}));
  com_ptr<lib::IDictionary<int, std::string>> held = d;
  EXPECT_EQ(held->get_value(20), "20");
}

}  // namespace
