/*
 * Exercises how a link turns its reference id into an object of the same document, and how a
 * component finds its article by number. The fixture holds one document and one part link bound to
 * it; tests fill the lists, change them and read that link again, so a lookup that kept an
 * outdated answer would show. Results are compared as pointers, because several items deliberately
 * carry the same id. The list owns what is added to it, while items taken out move to the fixture,
 * which frees them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bxf/import.bxf2.types.h"

namespace {

using namespace bxf;

// The temporary link dies on return, but the pointer stays usable because the target belongs to
// the document's list, not to the link.
template <class Link>
auto* resolve_in(CBXF& bxf, const std::string& reference_id) {
  Link link(&bxf);
  link.set_reference_id(reference_id);
  return link.reference();
}

// Lookups are scanned in short lists and indexed in long ones: every case runs with the
// target list padded by this many other parts, before and after the parts under test.
class Links : public ::testing::TestWithParam<int> {
 protected:
  CBXF_parts& parts() { return _bxf.lib().parts(); }

  // A second call adds the same filler ids again, so the 40 run has 80 fillers with each id twice;
  // no test looks a filler up.
  void pad() {
    for (int i = 0; i < GetParam(); ++i) add_part("filler-" + std::to_string(i));
  }
  CBXF_part* add_part(const std::string& id) {
    std::unique_ptr<CBXF_part> p = parts().new_item();
    p->set_id(id);
    return parts().add(std::move(p));
  }
  // Reuses the one link, so its reference id stays set afterwards and a test can read the link
  // again without naming the id.
  const CBXF_part* resolve(const std::string& reference_id) {
    _link.set_reference_id(reference_id);
    return _link.reference();
  }
  // An item taken out of the list is the test's to free.
  void take(CBXF_part* p) { _taken.emplace_back(p); }

  // The document must be declared before the link that takes its address; destruction then runs in
  // reverse and the link goes first.
  CBXF _bxf;
  CBXF_part_link _link{&_bxf};
  std::vector<std::unique_ptr<CBXF_part>> _taken;
};

INSTANTIATE_TEST_SUITE_P(ScannedAndIndexed, Links, ::testing::Values(0, 40),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Scanned" : "Indexed");
                         });

TEST_P(Links, IdsMatchFoldingAsciiLettersOnlyAndUntrimmed) {
  pad();
  CBXF_part* ascii = add_part("Part-Ab");
  CBXF_part* umlaut = add_part("\xC3\x84-x");  // Ä-x
  CBXF_part* empty = add_part("");
  pad();
  EXPECT_EQ(resolve("part-aB"), ascii);
  EXPECT_EQ(resolve("PART-AB"), ascii);
  EXPECT_EQ(resolve("\xC3\x84-X"), umlaut);
  // The second bytes 0x84 and 0xA4 differ by 0x20, the same distance as between "A" and "a", so
  // folding bytes without a check for ASCII letters would match here.
  EXPECT_EQ(resolve("\xC3\xA4-x"), nullptr);  // ä-x: only ASCII letters fold
  EXPECT_EQ(resolve(" Part-Ab"), nullptr);
  EXPECT_EQ(resolve("Part-Ab "), nullptr);
  EXPECT_EQ(resolve("Part-A"), nullptr);
  EXPECT_EQ(resolve(""), empty);  // a link without the attribute finds an item without an id
  // Only the item changes, not the list, so a lookup that tracked just additions and removals
  // would still answer with the old id.
  empty->set_id("now-named");
  EXPECT_EQ(resolve(""), nullptr);
  EXPECT_EQ(resolve("NOW-NAMED"), empty);
}

TEST_P(Links, FirstInDocumentOrderWinsAndEveryReadSeesTheListAsItIsNow) {
  pad();
  CBXF_part* first = add_part("dup");
  CBXF_part* second = add_part("DUP");
  pad();
  EXPECT_EQ(resolve("Dup"), first);
  EXPECT_EQ(_link.reference(), first);  // reading twice gives the same object

  // An item inserted before the match takes over.
  std::unique_ptr<CBXF_part> early = parts().new_item();
  early->set_id("dUp");
  CBXF_part* inserted = early.get();
  // The list takes over the released pointer; the raw copy in inserted is kept for comparing and
  // for freeing it later.
  parts().items().insert(0, early.release());
  EXPECT_EQ(_link.reference(), inserted);

  // Removed: the next one in order answers.
  parts().items().remove_at(0);
  take(inserted);
  EXPECT_EQ(_link.reference(), first);
  // Compares by identity, since the ids of first and second are equal once folded and could not
  // tell the two apart.
  std::int32_t index =
      parts().items().index_of(first, [](CBXF_part* a, CBXF_part* b) { return a == b; });
  parts().items().remove_at(index);
  take(first);
  EXPECT_EQ(_link.reference(), second);

  // Sorted so that a later duplicate comes first.
  CBXF_part* third = add_part("dup");
  // The comparison gives -1 when a is third, 1 when b is third and 0 otherwise, so third moves to
  // the front and no order is asked of the rest.
  parts().items().sort([third](CBXF_part* a, CBXF_part* b) {
    return static_cast<std::int32_t>(b == third) - static_cast<std::int32_t>(a == third);
  });
  ASSERT_EQ(parts().items().get_item(0), third);
  EXPECT_EQ(_link.reference(), third);

  // Replaced in place, renamed, and finally cleared.
  std::unique_ptr<CBXF_part> replacement = parts().new_item();
  replacement->set_id("DUP");
  CBXF_part* replaced = parts().items().get_item(0);
  // For a moment both the list and the unique_ptr hold this object. The release below leaves the
  // list as sole holder, and the check in between is non-fatal, so the release is still reached.
  parts().items().set_item(0, replacement.get());
  take(replaced);
  EXPECT_EQ(_link.reference(), replacement.get());
  replacement.release()->set_id("other");
  EXPECT_EQ(_link.reference(), second);
  // The pointers are collected before the clear, as the list can no longer hand them out
  // afterwards.
  for (std::int32_t i = 0; i < parts().items().get_count(); ++i) take(parts().items().get_item(i));
  parts().items().clear();
  EXPECT_EQ(_link.reference(), nullptr);
  add_part("dup");
  EXPECT_NE(_link.reference(), nullptr);
}

// The seven kinds share the id "X", so a link that searched the wrong list would return another
// object or nullptr. Only the machinings are padded here; the other lists hold one item in both
// runs.
TEST_P(Links, EveryLinkKindSearchesItsOwnLibraryList) {
  CBXF_library& lib = _bxf.lib();
  for (int i = 0; i < GetParam(); ++i) {
    auto m = lib.machinings().new_item();
    m->set_id("m" + std::to_string(i));
    lib.machinings().add(std::move(m));
  }
  auto add = [](auto& list, const std::string& id) {
    auto item = list.new_item();
    item->set_id(id);
    return list.add(std::move(item));
  };
  auto* cabinet = add(lib.cabinets(), "X");
  auto* container = add(lib.containers(), "X");
  auto* unit = add(lib.function_units(), "X");
  auto* article = add(lib.articles(), "X");
  auto* component = add(lib.components(), "X");
  auto* group = add(lib.machining_groups(), "X");
  // A concrete machining is built directly and gets its id only after it is in the list, so the
  // lookup must see an id set later.
  CBXF_machining* drilling = lib.machinings().add(std::make_unique<CBXF_drilling_machining>(&_bxf));
  drilling->set_id("X");
  add_part("X");

  EXPECT_EQ(resolve_in<CBXF_cabinet_link>(_bxf, "x"), cabinet);
  EXPECT_EQ(resolve_in<CBXF_container_link>(_bxf, "x"), container);
  EXPECT_EQ(resolve_in<CBXF_function_unit_link>(_bxf, "x"), unit);
  EXPECT_EQ(resolve_in<CBXF_article_link>(_bxf, "x"), article);
  EXPECT_EQ(resolve_in<CBXF_component_link>(_bxf, "x"), component);
  EXPECT_EQ(resolve_in<CBXF_machining_group_link>(_bxf, "x"), group);
  EXPECT_EQ(resolve_in<CBXF_machining_link>(_bxf, "x"), drilling);
  EXPECT_EQ(resolve_in<CBXF_part_link>(_bxf, "x"), parts().items().get_last());

  // A link resolves only within its own document.
  CBXF other;
  CBXF_cabinet_link foreign(&other);
  foreign.set_reference_id("X");
  EXPECT_EQ(foreign.reference(), nullptr);
}

// The path under test has two steps: the component link finds "Comp" in the library, then the
// reference searches that component's related links by their own ids.
TEST_P(Links, InheritedReferencesGoThroughTheComponentsRelatedLinks) {
  CBXF_library& lib = _bxf.lib();
  auto component = lib.components().new_item();
  component->set_id("Comp");
  for (int i = 0; i < GetParam(); ++i) {
    auto l = component->related_machining_group_links().new_item();
    l->set_id("other-" + std::to_string(i));
    component->related_machining_group_links().add(std::move(l));
  }
  auto related = component->related_machining_group_links().new_item();
  related->set_id("Rel");
  related->set_reference_id("not-its-own-id");
  CBXF_machining_group_link* target =
      component->related_machining_group_links().add(std::move(related));
  lib.components().add(std::move(component));

  CBXF_inherited_machining inherited(&_bxf);
  CBXF_machining_group_link_references& refs = inherited.machining_group_link_references();
  auto ref = refs.new_item();
  ref->set_reference_id("REL");
  CBXF_machining_group_link_reference* r = refs.add(std::move(ref));
  // The reference shares the component link of its owner rather than a copy, which is why setting
  // that link later changes what the reference finds.
  EXPECT_EQ(&r->component_link(), &inherited.component_link());

  EXPECT_EQ(r->reference(), nullptr);  // the component link names nothing yet
  inherited.component_link().set_reference_id("comp");
  EXPECT_EQ(r->reference(), target);  // found by its own id, not its reference id
  r->set_reference_id("not-its-own-id");
  EXPECT_EQ(r->reference(), nullptr);
  // "Rel" would match again, but without a component there is no list to search.
  inherited.component_link().set_reference_id("missing");
  r->set_reference_id("Rel");
  EXPECT_EQ(r->reference(), nullptr);
}

TEST_P(Links, ArticleOfAComponentIsTheFirstListingItsNumberExactly) {
  CBXF_articles& articles = _bxf.lib().articles();
  auto add_article = [&](std::vector<std::string> numbers) {
    auto a = articles.new_item();
    for (const std::string& n : numbers) a->component_numbers().add(n);
    return articles.add(std::move(a));
  };
  for (int i = 0; i < GetParam(); ++i) add_article({"pad-" + std::to_string(i)});
  CBXF_article* first = add_article({"A-1", "B-2"});
  CBXF_article* second = add_article({"b-2", "B-2", "C-3"});

  // This component is never added to the library; being bound to the document is enough to search
  // its articles.
  CBXF_component component(&_bxf);
  auto article_of = [&](const std::string& number) {
    component.set_component_number(number);
    return component.article();
  };
  EXPECT_EQ(article_of("B-2"), first);
  EXPECT_EQ(article_of("b-2"), second);  // case-sensitive
  EXPECT_EQ(article_of("C-3"), second);
  EXPECT_EQ(article_of("c-3"), nullptr);
  EXPECT_EQ(article_of(" A-1"), nullptr);

  // Changes to the numbers and to the list are seen at the next read.
  first->component_numbers().remove("B-2");
  EXPECT_EQ(article_of("B-2"), second);
  // The number lands last in first's own list, yet first wins: the order of the articles decides,
  // not the position of the number within one.
  first->component_numbers().add("C-3");
  EXPECT_EQ(article_of("C-3"), first);
  // Moves second, the last article, to the front: from index 41 in the padded run, from 1 in the
  // other.
  articles.items().move(articles.items().get_count() - 1, 0);
  EXPECT_EQ(article_of("C-3"), second);
  second->component_numbers().clear();
  EXPECT_EQ(article_of("C-3"), first);
}

}  // namespace
