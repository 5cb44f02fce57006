/*
 * Checks the string comparisons and the list types that bring their own notion of equality and
 * order. String lists are told at creation whether case matters; interface and pointer lists
 * compare references. The tests put the same data through find, index_of, remove and search, since
 * these have to agree on what counts as equal, and search needs a list already sorted in its own
 * order.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "lib/uList.h"

namespace {

using lib::com_ptr;
using lib::CStringList;

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(StringCompare, OrdinalAndAsciiCaseBlindOrders) {
  struct Case {
    std::string a, b;
    // The expected signs of compare_str and of compare_text, in that order.
    int str, text;
  };
  // Folding goes to upper case: '_' is 95, above 'A' at 65 but below 'a' at 97, so the other
  // direction would reverse that row. The string literals are split after the hex escapes because
  // an escape takes in all hex digits that follow, and the b and c of "bc" would become part of
  // it.
  const Case cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 1, 0},
      {"ab", "abc", -1, -1},
      {"", "", 0, 0},
      {"b", "", 1, 1},
      {"_x", "ax", -1, 1},  // '_' lies between 'Z' and 'a': after every letter once folded
      {"Zeta", "alpha", -1, 1},
      {"\xC3\xA4"
       "bc",
       "\xC3\x84"
       "bc",
       1, 1},  // ä and Ä: only ASCII letters fold
      // U+FF21 against U+1F600: UTF-16 puts the surrogate pair first, code points would not.
      {"\xEF\xBC\xA1", "\xF0\x9F\x98\x80", 1, 1},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1, -1},
      {"a\xFF", "a\xFE", 1, 1},  // malformed bytes order as themselves
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(lib::compare_str(c.a, c.b)), c.str) << c.a << " / " << c.b;
    // Swapping the arguments must reverse the sign, a property that sorting and searching rely on.
    EXPECT_EQ(sign(lib::compare_str(c.b, c.a)), -c.str) << c.b << " / " << c.a;
    EXPECT_EQ(sign(lib::compare_text(c.a, c.b)), c.text) << c.a << " / " << c.b;
  }
}

com_ptr<CStringList> strings(bool case_sensitive, std::initializer_list<const char*> items) {
  auto list = lib::make<CStringList>(case_sensitive);
  for (const char* s : items) list->add(s);
  return list;
}

std::vector<std::string> contents(const CStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.get_count(); ++i) out.push_back(list.get_item(i));
  return out;
}

TEST(StringList, FindByTheListsOwnEquality) {
  struct Case {
    bool case_sensitive;
    std::vector<const char*> items;
    const char* item;
    int index;  // -1: not found
  };
  // The first two rows differ only in the flag: with case respected "a-12" is found at 1, without
  // it "A-12" already matches at 0. Folding covers ASCII only, so the umlaut pair stays unequal
  // even in a list that ignores case.
  const Case cases[] = {
      {true, {"A-12", "a-12"}, "a-12", 1},
      {false, {"A-12", "a-12"}, "a-12", 0},
      {false, {"Abc"}, "aBC", 0},
      {true, {"Abc"}, "aBC", -1},
      {false,
       {"\xC3\xA4"
        "bc"},
       "\xC3\x84"
       "bc",
       -1},
      {true, {"x"}, "y", -1},
  };
  for (const Case& c : cases) {
    auto list = lib::make<CStringList>(c.case_sensitive);
    for (const char* s : c.items) list->add(s);
    // The 77 has to survive a failed find, so a caller may rely on its old index value when the
    // result is false.
    int index = 77;
    EXPECT_EQ(list->find(c.item, index), c.index >= 0) << c.item;
    EXPECT_EQ(index, c.index >= 0 ? c.index : 77) << c.item;
    EXPECT_EQ(list->index_of(c.item), c.index) << c.item;
  }
}

TEST(StringList, RemoveTakesEveryEqualString) {
  auto exact = strings(true, {"A-12", "a-12", "A-12"});
  EXPECT_TRUE(exact->remove("A-12"));
  EXPECT_EQ(contents(*exact), (std::vector<std::string>{"a-12"}));

  // Both spellings go in one call, because remove uses the list's own equality and not an exact
  // match.
  auto blind = strings(false, {"A-12", "a-12", "b"});
  EXPECT_TRUE(blind->remove("a-12"));
  EXPECT_EQ(contents(*blind), (std::vector<std::string>{"b"}));

  auto empties = strings(true, {"", "x", ""});
  EXPECT_TRUE(empties->remove(""));
  EXPECT_EQ(contents(*empties), (std::vector<std::string>{"x"}));

  auto absent = strings(true, {"x"});
  EXPECT_FALSE(absent->remove("y"));
  EXPECT_EQ(contents(*absent), (std::vector<std::string>{"x"}));
}

TEST(StringList, SearchOnAListSortedWithTheSameOrder) {
  auto list = strings(false, {"cherry", "apple", "Banana"});
  // The typed search takes no comparison and uses the list's own order, so the list has to be
  // sorted with the matching function first; compare_text is the one for a list that ignores case.
  list->sort([](const std::string& a, const std::string& b) { return lib::compare_text(a, b); });
  EXPECT_EQ(contents(*list), (std::vector<std::string>{"apple", "Banana", "cherry"}));
  int index = -1;
  EXPECT_TRUE(list->search("BANANA", index));
  EXPECT_EQ(index, 1);
  // "b" sorts after "apple" and, as a prefix, before "Banana", so the insertion place is 1, the
  // same number as the successful search before it.
  EXPECT_FALSE(list->search("b", index));
  EXPECT_EQ(index, 1);
  // The generic operations stay reachable beside the typed ones.
  EXPECT_EQ(
      list->index_of("apple", [](const std::string& a, const std::string& b) { return a == b; }),
      0);
}

struct IEntity : lib::IInterface {
  using parent = lib::IInterface;
  static constexpr lib::GUID iid{"{3E0F9B42-6A1D-4C2E-8F3B-5D4C3B2A1908}"};
};
struct IOther : lib::IInterface {
  using parent = lib::IInterface;
  static constexpr lib::GUID iid{"{3E0F9B42-6A1D-4C2E-8F3B-5D4C3B2A1909}"};
};
// Implements two interfaces, so that one object can be reached through two different interface
// pointers.
struct CEntity : lib::CInterfacedObject<IEntity, IOther> {};

TEST(InterfaceList, ElementsAreTheSameOnlyAsTheSameReference) {
  com_ptr<IEntity> a = lib::make<CEntity>();
  com_ptr<IEntity> b = lib::make<CEntity>();
  com_ptr<IEntity> absent = lib::make<CEntity>();
  auto list = lib::make<lib::CInterfaceList<IEntity>>();
  // Null references are ordinary elements here. The slots are a, null, b, a, null, which puts b at
  // index 2.
  for (const auto& e : {a, com_ptr<IEntity>(), b, a, com_ptr<IEntity>()}) list->add(e);

  EXPECT_EQ(list->index_of(a), 0);
  EXPECT_EQ(list->index_of(absent), -1);
  int index = 55;
  EXPECT_FALSE(list->find(absent, index));
  EXPECT_EQ(index, 55);
  EXPECT_TRUE(list->find(b, index));
  EXPECT_EQ(index, 2);

  EXPECT_FALSE(list->remove(absent));
  EXPECT_EQ(list->get_count(), 5);
  // Takes both nulls and leaves a b a; removing a then takes two more and leaves b alone.
  EXPECT_TRUE(list->remove(nullptr));
  EXPECT_EQ(list->get_count(), 3);
  EXPECT_TRUE(list->remove(a));
  ASSERT_EQ(list->get_count(), 1);
  EXPECT_EQ(list->get_item(0), b);
  // Down to the local reference: removal has released both slots that held a.
  EXPECT_EQ(static_cast<CEntity*>(a.get())->ref_count(), 1);

  // Held through its list interface, as the importers hold it.
  com_ptr<lib::IList<IEntity>> held = list;
  EXPECT_EQ(held->get_count(), 1);
}

TEST(PointerList, TwoInterfacesOfOneObjectAreDifferentElements) {
  auto object = lib::make<CEntity>();
  // The inner cast picks the interface through which IInterface is reached. Both results belong to
  // the same object, yet they are different pointers, and the list compares pointers without
  // asking for the object's identity.
  auto* as_entity = static_cast<lib::IInterface*>(static_cast<IEntity*>(object.get()));
  auto* as_other = static_cast<lib::IInterface*>(static_cast<IOther*>(object.get()));
  auto list = lib::make<lib::CPointerList<lib::IInterface>>();
  list->add(com_ptr<lib::IInterface>(as_entity));
  EXPECT_EQ(list->index_of(com_ptr<lib::IInterface>(as_other)), -1);
  EXPECT_EQ(list->index_of(com_ptr<lib::IInterface>(as_entity)), 0);
}

TEST(PointerList, SearchInDescendingAddressOrder) {
  // The pointers come from one array, which gives them a defined order; unrelated objects would
  // not guarantee one.
  int cells[4] = {};
  int* p1 = &cells[0];
  int* between = &cells[1];
  int* p2 = &cells[2];
  int* p3 = &cells[3];
  auto list = lib::make<lib::CPointerList<int*>>();
  int index = -1;
  EXPECT_FALSE(list->search(p2, index));
  EXPECT_EQ(index, 0);
  // Added from the highest address down, since this list's search expects descending order.
  for (int* p : {p3, p2, p1}) list->add(p);
  EXPECT_TRUE(list->search(p2, index));
  EXPECT_EQ(index, 1);
  // The address lies below p2 and above p1, so in descending order its place is index 2, just
  // before p1.
  EXPECT_FALSE(list->search(between, index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(list->search(p3, index));
  EXPECT_EQ(index, 0);
}

}  // namespace
