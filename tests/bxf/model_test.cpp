/*
 * Checks the object model on its own, without a parser: what a fresh document and fresh objects
 * contain, which members a derived class hides from its base, and who frees what. The objects are
 * built with a pointer to their document, and items enter a list through new_item or make_unique
 * followed by add, which takes over the unique_ptr. The ownership test counts destructor calls in
 * two file-level counters, so it resets them first and then compares them after each step that may
 * free something.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bxf/import.bxf2.types.h"

namespace {

using namespace bxf;

TEST(Model, NewDocumentIsEmptyAndOwnsItsParts) {
  CBXF bxf;
  EXPECT_EQ(bxf.bxf(), &bxf);
  EXPECT_EQ(bxf.head().bxf(), &bxf);
  EXPECT_EQ(bxf.lib().parts().bxf(), &bxf);
  const CBXF_head& h = bxf.head();
  // The strings are joined so that one comparison covers five fields: the result is empty only if
  // none of them holds text.
  EXPECT_EQ(h.version() + h.author() + h.copyright() + h.country() + h.language(), "");
  EXPECT_EQ(h.date(), 0);
  EXPECT_EQ(h.angular_unit(), TBXF_angular_units::au_degree);
  EXPECT_EQ(h.units().meter(), 0);
  EXPECT_EQ(h.units().name(), "");
  const CBXF_library& lib = bxf.lib();
  // Counts are not negative, so a sum of zero proves that no single list starts with an item.
  EXPECT_EQ(bxf.scene().nodes().items().get_count() + lib.cabinet_groups().items().get_count() +
                lib.cabinets().items().get_count() + lib.containers().items().get_count() +
                lib.parts().items().get_count() + lib.function_units().items().get_count() +
                lib.articles().items().get_count() + lib.components().items().get_count() +
                lib.machining_groups().items().get_count() + lib.machinings().items().get_count(),
            0);
}

TEST(Model, NewObjectsHaveTheirDefaults) {
  CBXF bxf;
  CBXF_machining_group group(&bxf);
  // A grid starts as one column and one row with distance 0, which stands for a single position,
  // not for none.
  EXPECT_EQ(group.grid().columns().count(), 1);
  EXPECT_EQ(group.grid().rows().count(), 1);
  EXPECT_EQ(group.grid().columns().distance(), 0);
  CBXF_cut_machining cut(&bxf);
  EXPECT_EQ(cut.orientation(), lib::make_float3(0, -1, 0));
  CBXF_drilling_machining drilling(&bxf);
  EXPECT_EQ(drilling.depth_orientation(), lib::make_float3(0, 0, -1));
  EXPECT_EQ(drilling.radius() + drilling.depth(), 0);
  CBXF_parameter parameter(&bxf);
  // A parameter without a value is a normal state, so has_value() and a null value() must agree.
  EXPECT_FALSE(parameter.has_value());
  EXPECT_EQ(parameter.value(), nullptr);
  CBXF_part part(&bxf);
  EXPECT_EQ(part.geometry(), nullptr);
  CBXF_transformation t(&bxf);
  EXPECT_EQ(t.rotation(), lib::make_float4(0));
  CBXF_article_link article_link(&bxf);
  EXPECT_EQ(article_link.quantity(), 0);
  CBXF_machining_group_link mgl(&bxf);
  EXPECT_EQ(mgl.preferred_stop().startt().indexx(), 0);
  EXPECT_FALSE(mgl.preferred_stop().endd().addZValue());
  CBXF_article article(&bxf);
  EXPECT_EQ(article.component_numbers().get_count(), 0);
}

TEST(Model, HiddenMembersAreSeparateFromTheBaseOnes) {
  CBXF bxf;
  CBXF_cabinet cabinet(&bxf);
  cabinet.set_description("own");
  cabinet.container_links().add(cabinet.container_links().new_item());
  // The base reference picks the members of CBXF_node at compile time. The description "own" and
  // the added link went into the cabinet's members of the same name, so the base view still shows
  // "" and 0 links.
  const CBXF_node& node = cabinet;
  EXPECT_EQ(node.description(), "");
  EXPECT_EQ(node.container_links().items().get_count(), 0);
  EXPECT_EQ(cabinet.container_links().items().get_count(), 1);

  CBXF_part_link link(&bxf);
  // The cast reaches the base setter, since the link's own uid hides it. A value stored this way
  // is visible only through the base type.
  static_cast<CBXF_referenced_object&>(link).set_uid("from-document");
  EXPECT_EQ(static_cast<const CBXF_referenced_object&>(link).uid(), "from-document");
  EXPECT_EQ(link.uid(), "");
}

int parts_freed = 0;
struct CountedPart : CBXF_part {
  using CBXF_part::CBXF_part;
  ~CountedPart() override { ++parts_freed; }
};

int geometries_freed = 0;
struct CountedBox : CBXF_box_geometry {
  using CBXF_box_geometry::CBXF_box_geometry;
  ~CountedBox() override { ++geometries_freed; }
};

TEST(Model, ListsFreeTheirItemsOnceAndLinksNeverTheirTargets) {
  parts_freed = 0;
  geometries_freed = 0;
  {
    auto bxf = std::make_unique<CBXF>();
    CBXF_parts& parts = bxf->lib().parts();
    // add returns a plain pointer to the item the list now owns; it stays usable until the
    // document goes.
    CBXF_part* part = parts.add(std::make_unique<CountedPart>(bxf.get()));
    part->set_id("P");
    part->set_geometry(std::make_unique<CountedBox>(bxf.get()));
    // Many links name the part; the cabinet's list owns only its links.
    auto cabinet = bxf->lib().cabinets().new_item();
    for (int i = 0; i < 5; ++i) {
      // The id is "P" but the links say "p", so the lookup below also shows that references ignore
      // case.
      auto link = cabinet->part_links().new_item();
      link->set_reference_id("p");
      cabinet->part_links().add(std::move(link));
    }
    bxf->lib().cabinets().add(std::move(cabinet));
    EXPECT_EQ(
        bxf->lib().cabinets().items().get_first()->part_links().items().get_last()->reference(),
        part);

    // Writing a geometry hands the old one back instead of freeing it.
    std::unique_ptr<CBXF_geometry> old = part->set_geometry(nullptr);
    EXPECT_EQ(geometries_freed, 0);
    old.reset();
    EXPECT_EQ(geometries_freed, 1);
    part->set_geometry(std::make_unique<CountedBox>(bxf.get()));

    // Made but never added: the list does not free it.
    std::unique_ptr<CBXF_part> loose(new CountedPart(bxf.get()));
    EXPECT_EQ(parts_freed, 0);
    loose.reset();
    EXPECT_EQ(parts_freed, 1);
  }
  // One part was freed by loose and one by the list. Five links named the listed part, so a link
  // that freed its target would push the count above 2. The second box went with its part.
  EXPECT_EQ(parts_freed, 2);
  EXPECT_EQ(geometries_freed, 2);
}

}  // namespace
