/*
 * Checks how names from a document become enum values, and how the enumerators step over
 * attributes and child nodes. Lookup functions turn an element name, attribute name or type value
 * into a kind, and give unknown for whatever has no row. The same ASCII-only case folding must
 * hold for comparison, hashing and lookup, or a name could match in one and be missed in another.
 * An enumerator starts before its first item, so moveNext has to succeed before get_current is
 * read.
 */
#include <gtest/gtest.h>

#include <string>

#include "bxf/import.bxf2.parser.consts.h"
#include "bxf/import.bxf2.parser.tools.h"
#include "platform/xmldom.h"

namespace {

using namespace bxf;

// Swaps the case of ASCII letters, which lie 32 apart: 'a' (97) becomes 'A' (65) and back. Other
// bytes, such as digits, ':' and parts of UTF-8 sequences, stay as they are. Flipping reaches
// mixed forms that plain upper or lower case would miss: "depthOrientation" becomes
// "DEPTHoRIENTATION".
std::string flip_case(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return r;
}

TEST(Names, EveryRowIsFoundByItsNameInAnyAsciiCase) {
  for (std::size_t row = 0; row < bxf_element_names.size(); ++row) {
    std::string_view name = bxf_element_names[row];
    // The row number serves as the enum value, so the name tables and the enums must keep the same
    // order. A duplicate name would fail here too, because one lookup cannot return two rows.
    EXPECT_EQ(static_cast<std::size_t>(find_element_kind(name)), row) << name;
    EXPECT_EQ(static_cast<std::size_t>(find_element_kind(flip_case(name))), row) << name;
  }
  for (std::size_t row = 0; row < bxf_attribute_names.size(); ++row) {
    std::string_view name = bxf_attribute_names[row];
    EXPECT_EQ(static_cast<std::size_t>(find_attribute_kind(name)), row) << name;
    EXPECT_EQ(static_cast<std::size_t>(find_attribute_kind(flip_case(name))), row) << name;
  }
  // The loops compare numbers with numbers and would still pass if an enumerator stood at the
  // wrong row. These two checks tie named enumerators to their text.
  EXPECT_EQ(bxf_element_names[static_cast<int>(TBXF_element_kind::machining_group_link_reference)],
            "machiningGroupLinkReference");
  EXPECT_EQ(bxf_attribute_names[static_cast<int>(TBXF_attribute_kind::depth_orientation)],
            "depthOrientation");
}

TEST(Names, MatchingFoldsAsciiLettersOnly) {
  struct Row {
    std::string_view name;
    TBXF_element_kind kind;
  };
  const Row elements[] = {
      {"Part", TBXF_element_kind::part},
      {"PART", TBXF_element_kind::part},
      {"x:part", TBXF_element_kind::unknown},
      {"part ", TBXF_element_kind::unknown},
      {"par", TBXF_element_kind::unknown},
      {"parts", TBXF_element_kind::parts},
      {"Cabinet", TBXF_element_kind::cabinet},
      {"unknown", TBXF_element_kind::unknown},
      {"", TBXF_element_kind::unknown},
      {"p\xC3\xA4rt", TBXF_element_kind::unknown},
      // '@' and '`' differ by the bit that folds letters, but they are no letters
      {"p@rt", TBXF_element_kind::unknown},
      {"z`Value", TBXF_element_kind::unknown},
  };
  // A match needs the whole name: a prefix, a trailing blank or a missing letter gives unknown,
  // and "parts" is a different kind from "part".
  for (const Row& r : elements) EXPECT_EQ(find_element_kind(r.name), r.kind) << r.name;

  struct AttributeRow {
    std::string_view name;
    TBXF_attribute_kind kind;
  };
  const AttributeRow attrs[] = {
      {"XSI:TYPE", TBXF_attribute_kind::xsi_type},
      {"type", TBXF_attribute_kind::unknown},
      {"xs:type", TBXF_attribute_kind::unknown},
      {"xmlns:xsi", TBXF_attribute_kind::unknown},
      {"REFERENCEID", TBXF_attribute_kind::reference_id},
      {"referenceid ", TBXF_attribute_kind::unknown},
  };
  // The prefix is part of the name, so "xsi:type" matches in any case, while "type" and "xs:type"
  // do not.
  for (const AttributeRow& r : attrs) EXPECT_EQ(find_attribute_kind(r.name), r.kind) << r.name;

  EXPECT_TRUE(same_text("Abc-1", "aBC-1"));
  EXPECT_FALSE(same_text("\xC3\x84", "\xC3\xA4"));  // Ä and ä
  // '[' is 0x5B and '{' is 0x7B. They differ by just the 0x20 bit, so folding without a letter
  // check would make them equal.
  EXPECT_FALSE(same_text("[", "{"));
  EXPECT_FALSE(same_text("a", "a "));
  // Texts that compare equal must hash equal, or a hashed lookup would miss ids written in another
  // case.
  EXPECT_EQ(text_hash("Drill-1"), text_hash("dRILL-1"));
}

TEST(Names, TypeValues) {
  EXPECT_EQ(geometry_kind("Box"), TBXF_geometry_kind::box);
  EXPECT_EQ(geometry_kind("prism"), TBXF_geometry_kind::prism);
  EXPECT_EQ(geometry_kind("unknown"), TBXF_geometry_kind::unknown);
  EXPECT_EQ(geometry_kind("Cylinder"), TBXF_geometry_kind::unknown);
  EXPECT_EQ(machining_kind("roundedgroove"), TBXF_machining_kind::rounded_groove);
  // Case is folded but blanks are not dropped, so the spaced form is another text.
  EXPECT_EQ(machining_kind("Rounded Groove"), TBXF_machining_kind::unknown);
  EXPECT_EQ(machining_kind("DRILLING"), TBXF_machining_kind::drilling);
  EXPECT_EQ(machining_kind("Cut"), TBXF_machining_kind::cut);
  EXPECT_EQ(value_kind("XS:INT"), TBXF_value_kind::xs_int);
  EXPECT_EQ(value_kind("xs:string"), TBXF_value_kind::xs_string);
  // Here too the prefix counts: "xs:string" is known and "string" is not.
  EXPECT_EQ(value_kind("string"), TBXF_value_kind::unknown);
}

TEST(DomEnumerators, WalkAttributesAndChildrenInOrder) {
  auto doc = platform::XmlDocument::load_xml(
      "<r a='1' XSI:TYPE='t' xmlns:xsi='u' e=''><Cabinet/><other/><!--c--></r>");
  ASSERT_TRUE(doc);
  const platform::XmlNode* r = doc->document_element();

  platform::com_ptr<IDOMEnumerator> attrs = attributes(r);
  // The enumerator hands out itself, so asking for it again does not restart the walk.
  EXPECT_EQ(attrs->getEnumerator().get(), attrs.get());
  std::vector<TBXF_attribute_kind> kinds;
  std::vector<std::string> texts;
  while (attrs->moveNext()) {
    kinds.push_back(attribute_kind(attrs->get_current()));
    texts.push_back(node_text(attrs->get_current()));
  }
  // The plain attribute, the namespace declaration and the empty one are unknown but still
  // visited, so kinds and texts keep the same positions.
  EXPECT_EQ(kinds, (std::vector<TBXF_attribute_kind>{
                       TBXF_attribute_kind::unknown, TBXF_attribute_kind::xsi_type,
                       TBXF_attribute_kind::unknown, TBXF_attribute_kind::unknown}));
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "t", "u", ""}));
  // Past the end, moveNext keeps answering false.
  EXPECT_FALSE(attrs->moveNext());

  platform::com_ptr<IDOMEnumerator> kids = children(r);
  ASSERT_TRUE(kids->moveNext());
  EXPECT_EQ(element_kind(kids->get_current()), TBXF_element_kind::cabinet);
  // An element is no attribute.
  EXPECT_EQ(attribute_kind(kids->get_current()), TBXF_attribute_kind::unknown);
  ASSERT_TRUE(kids->moveNext());
  EXPECT_EQ(element_kind(kids->get_current()), TBXF_element_kind::unknown);
  ASSERT_TRUE(kids->moveNext());
  // The third child is a comment. Asking for its element kind is an error, unlike an element with
  // a strange name, which is just unknown.
  EXPECT_THROW(element_kind(kids->get_current()), EParse);
  EXPECT_FALSE(kids->moveNext());
  EXPECT_FALSE(kids->moveNext());

  // Nothing to walk: false at once.
  const platform::XmlNode* empty = r->children()[0];
  EXPECT_FALSE(attributes(empty)->moveNext());
  EXPECT_FALSE(children(empty)->moveNext());
}

}  // namespace
