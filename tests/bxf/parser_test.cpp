/*
 * Feeds BXF documents to parse_bxf_file and checks the model, error or trace that comes out. One
 * test reads a fixture that uses the elements broadly and compares many facts as text; the others
 * write small documents to a scratch folder and read them back. Together they pin down three
 * outcomes: a file that cannot be loaded gives nullptr, bad content inside a walked element
 * throws, and unknown names are skipped. They also fix which repeated elements replace earlier
 * ones and which add to them.
 */
#include "bxf/import.bxf2.parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "bxf/import.bxf2.parser.tools.h"
#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace bxf;

// BXF2_FIXTURES_DIR has to be defined as a string literal by the build.
std::string fixture(const std::string& name) {
  return std::string(BXF2_FIXTURES_DIR) + "/bxf/" + name;
}

// The str overloads turn values into text so that a fact can join several of them into one
// expected string. Streams drop trailing zeros, so 100.0 gives "100" and 580.5 gives "580.5".
std::string str(const lib::float2& v) {
  std::ostringstream s;
  s << '(' << v.x << ", " << v.y << ')';
  return s.str();
}
std::string str(const lib::float3& v) {
  std::ostringstream s;
  s << '(' << v.x << ", " << v.y << ", " << v.z << ')';
  return s.str();
}
std::string str(const lib::float4& v) {
  std::ostringstream s;
  s << '(' << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ')';
  return s.str();
}
// A stream is used because std::to_string would give "2.500000" for 2.5, and the expected texts
// are written in the short form.
std::string str(double d) {
  std::ostringstream s;
  s << d;
  return s.str();
}
// Without its own overload a bool argument would be promoted to int and print as 1 or 0.
std::string str(bool b) { return b ? "true" : "false"; }
std::string str(std::int32_t i) { return std::to_string(i); }

// Gives a mutable reference even from a const list, since the list stores pointers. It does no
// range check of its own. Classes derived from a list, such as a cabinet group, can be passed
// directly.
template <class T>
T& at(const CBXF_list<T>& list, int i) {
  return *list.items().get_item(i);
}

// A document written to a scratch file for the reader.
class ReaderFiles : public ::testing::Test {
 protected:
  // With the default name a later write in the same test replaces the earlier document, so a file
  // must be read before the next one is written.
  std::string write(std::string_view content, const std::string& name = "doc.bxf2") {
    const std::string path = _dir / name;
    scratch::write_file(path, std::string(content));
    return path;
  }
  // Returns nullptr for a document that does not load and lets the reader's exceptions through to
  // the test.
  std::unique_ptr<CBXF> read(std::string_view content) { return parse_bxf_file(write(content)); }
  scratch::Folder _dir;
};

// The references below point into the model, so bxf must outlive them and the facts that capture
// them. Each index relies on the order of elements in the fixture file.
TEST(Reader, EveryElementReadsIntoTheModel) {
  std::unique_ptr<CBXF> bxf = parse_bxf_file(fixture("every_element.bxf2"));
  ASSERT_TRUE(bxf);
  const CBXF& d = *bxf;
  const CBXF_library& lib = d.lib();
  const CBXF_part& part1 = at(lib.parts(), 0);
  const CBXF_part& part2 = at(lib.parts(), 1);
  const CBXF_machining_group_link& mgl = at(part1.machining_group_links(), 0);
  const CBXF_inherited_machining& inherited = at(part1.inherited_machinings(), 0);
  const CBXF_article& article = at(lib.articles(), 0);
  const CBXF_component& component = at(lib.components(), 0);
  const CBXF_machining_group& group = at(lib.machining_groups(), 0);
  const CBXF_cabinet& cabinet = at(lib.cabinets(), 0);
  const CBXF_node& node = at(d.scene().nodes(), 0);
  const CBXF_cabinet_link& cabinet_link = at(node.cabinet_links(), 0);
  auto param = [&](int i) -> const CBXF_parameter& { return at(mgl.parameters(), i); };
  auto string_value = [](const CBXF_parameter& p) {
    // The cast is unchecked: it may be used only on a parameter known to hold a string, here the
    // first. The same goes for the integer version below, used on the second parameter and on the
    // group's.
    return static_cast<const CBXF_value_string*>(p.value())->value();
  };
  auto int_value = [](const CBXF_parameter& p) {
    return static_cast<const CBXF_value_int*>(p.value())->value();
  };
  auto machining = [&](int i) -> const CBXF_machining& { return at(lib.machinings(), i); };

  // The value is a callable so that it is computed in the loop at the end, next to the name that a
  // failed comparison prints.
  struct Fact {
    const char* what;
    std::function<std::string()> actual;
    std::string expected;
  };
  // Expected texts show the stored spelling: a link keeps "cab-1" as written even though the
  // cabinet's own id is "CAB-1".
  const Fact facts[] = {
      {"head version", [&] { return d.head().version(); }, "2.1"},
      {"head author (trimmed text)", [&] { return d.head().author(); }, "Ann Author"},
      {"head copyright", [&] { return d.head().copyright(); }, "(c) Maker & Sons"},
      {"head country, language", [&] { return d.head().country() + "/" + d.head().language(); },
       "DE/de"},
      {"date, unit and angular unit are never read",
       [&] {
         return str(d.head().date()) + " " + str(d.head().units().meter()) + " '" +
                d.head().units().name() + "' " + str(static_cast<int>(d.head().angular_unit()));
       },
       "0 0 '' 0"},
      {"node id, uid, description",
       [&] { return node.id() + " " + node.uid() + " " + node.description(); },
       "N-1 node-uid Kitchen row"},
      {"cabinet link",
       [&] {
         return cabinet_link.id() + " " + cabinet_link.uid() + " " + cabinet_link.reference_id();
       },
       "CL-1 cl-uid cab-1"},
      {"transformation 1",
       [&] {
         const CBXF_transformation& t = at(cabinet_link.transformations(), 0);
         return str(t.translation()) + str(t.center()) + str(t.rotation());
       },
       "(100, 0, 0)(10, 0, 0)(0, 0, 1, 90)"},
      {"transformation 2: fourth number ignored, both decimal marks",
       [&] {
         // Its translation must read (1.5, 2.5, 3), so point and comma both count as the decimal
         // mark. Center and rotation come out as zeros here.
         const CBXF_transformation& t = at(cabinet_link.transformations(), 1);
         return str(t.translation()) + str(t.center()) + str(t.rotation());
       },
       "(1.5, 2.5, 3)(0, 0, 0)(0, 0, 0, 0)"},
      {"node container link", [&] { return at(node.container_links(), 0).reference_id(); },
       "CONT-1"},
      {"cabinet group links",
       [&] {
         // The cabinet group is itself the list of its links, so it is indexed directly.
         const CBXF_cabinet_group& g = at(lib.cabinet_groups(), 0);
         return at(g, 0).reference_id() + "," + at(g, 1).reference_id();
       },
       "CAB-1,cab-2"},
      {"cabinet",
       [&] {
         return cabinet.id() + " " + cabinet.uid() + " " + cabinet.model_key() + " " +
                cabinet.description();
       },
       "CAB-1 cab-uid US60 Base unit 60"},
      {"cabinet's own container links; its node's stay empty",
       [&] {
         // Viewed as a node, the same object answers with different members: the cabinet keeps
         // container links and a description of its own, and the reader fills those. Code that
         // handles a cabinet through its node type sees an empty list and an empty text.
         const CBXF_node& as_node = cabinet;
         return str(cabinet.container_links().items().get_count()) + " " +
                str(as_node.container_links().items().get_count()) + " '" + as_node.description() +
                "'";
       },
       "1 0 ''"},
      {"part links",
       [&] {
         // The link and its base each have a uid. The reader fills the one of the base, so asking
         // the link itself gives an empty text.
         const CBXF_part_link& pl = at(cabinet.part_links(), 0);
         const CBXF_referenced_object& base = pl;
         return pl.id() + " " + base.uid() + " '" + pl.uid() + "' " + pl.reference_id() + " " +
                str(at(pl.transformations(), 0).translation()) + " " +
                at(cabinet.part_links(), 1).reference_id();
       },
       "PL-1 pl-uid '' part-1 (0, 0, 18) PART-2"},
      {"second cabinet", [&] { return at(lib.cabinets(), 1).id(); }, "CAB-2"},
      {"container",
       [&] {
         const CBXF_container& c = at(lib.containers(), 0);
         return c.id() + " " + c.uid() + " " + c.model_key() + " " +
                at(c.function_unit_links(), 0).reference_id() + " " + c.boundary().kind() + " " +
                str(c.boundary().extent());
       },
       "CONT-1 cont-uid FACH fu-1 Box (564, 560.5, 720)"},
      {"part 1",
       [&] {
         return part1.id() + " " + part1.uid() + " " + part1.model_key() + " " +
                part1.description();
       },
       "PART-1 part-uid SEITE Left side"},
      {"box geometry",
       [&] { return str(dynamic_cast<const CBXF_box_geometry&>(*part1.geometry()).extent()); },
       "(720, 560, 19)"},
      {"machining group link",
       [&] {
         return mgl.id() + " " + mgl.uid() + " " + mgl.reference_id() + " " +
                str(at(mgl.transformations(), 0).translation());
       },
       "MGL-1 mgl-uid mg-1 (37, 0, 0)"},
      {"preferred stop",
       [&] {
         const CBXF_preferred_stop& s = mgl.preferred_stop();
         return s.kind() + " " + str(s.startt().indexx()) + " " + str(s.startt().addZValue()) +
                " " + str(s.endd().indexx()) + " " + str(s.endd().addZValue());
       },
       "FrontStop 2 true 10 false"},
      {"parameters",
       [&] {
         // The third parameter is in the list although it has no value, so has_value must be asked
         // before its value is used.
         return param(0).name() + "='" + string_value(param(0)) + "' " + param(1).name() + "=" +
                str(int_value(param(1))) + " " + param(2).name() + " " + str(param(2).has_value()) +
                " " + str(mgl.parameters().items().get_count());
       },
       "diameter='5 mm' count=-4 none false 3"},
      {"part machining link",
       [&] {
         const CBXF_machining_link& l = at(part1.machining_links(), 0);
         return l.reference_id() + " " + str(at(l.transformations(), 0).translation());
       },
       "drill-1 (10, 20, 0)"},
      {"inherited machining: its id and uid are not read",
       [&] {
         // The quotes make the two empty texts visible in the result.
         return "'" + inherited.id() + "' '" + inherited.uid() + "' " +
                inherited.component_link().reference_id() + " " +
                at(inherited.machining_group_link_references(), 0).reference_id();
       },
       "'' '' comp-1 rmgl-1"},
      {"drawing detail",
       [&] {
         return str(part1.drawing_detail().front_orientation()) +
                str(part1.drawing_detail().floor_orientation());
       },
       "(0, -1, 0)(0, 0, -1)"},
      {"prism geometry",
       [&] {
         // A cast to a reference throws std::bad_cast if the geometry is of another kind, so a
         // wrong class fails the test instead of yielding a null pointer.
         const auto& prism = dynamic_cast<const CBXF_prism_geometry&>(*part2.geometry());
         std::string s = part2.id() + " " + part2.model_key();
         for (int i = 0; i < prism.base_points().get_count(); ++i)
           s.append(" ").append(str(prism.base_points().get_item(i)));
         return s + " z=" + str(prism.z_value());
       },
       "PART-2 BODEN (0, 0) (100, 0) (100.5, 50) z=18"},
      {"function unit",
       [&] {
         const CBXF_function_unit& f = at(lib.function_units(), 0);
         const CBXF_article_link& al = at(f.article_links(), 0);
         return f.id() + " " + f.uid() + " " + at(f.part_links(), 0).reference_id() + " " +
                al.reference_id() + "x" + str(al.quantity()) + " " +
                at(f.component_links(), 0).reference_id() + " " + f.description();
       },
       "FU-1 fu-uid part-2 art-1x3 COMP-1 Drawer"},
      {"article",
       [&] {
         // The numbers keep their order and their duplicates: C-1 is listed twice and both entries
         // remain.
         std::string s = article.id() + " " + article.uid() + " " + article.item_number() + " " +
                         article.article_number() + " " + str(article.total_quantity()) + " " +
                         article.material() + " " + article.description() + " [";
         for (int i = 0; i < article.component_numbers().get_count(); ++i)
           s += article.component_numbers().get_item(i) + ";";
         return s + "]";
       },
       "ART-1 art-uid 10 A-4711 3 Oak Handle [C-1;C-2;C-1;]"},
      {"component",
       [&] {
         return component.id() + " " + component.uid() + " " + component.model_key() + " " +
                component.component_number() + " " +
                at(component.related_machining_group_links(), 0).id() + ">" +
                at(component.related_machining_group_links(), 0).reference_id() + " " +
                at(component.related_machining_links(), 0).reference_id() + " " +
                at(component.machining_links(), 0).reference_id();
       },
       "COMP-1 comp-uid H-SK-1 C-2 RMGL-1>MG-1 DRILL-1 cut-1"},
      {"machining group and grid",
       [&] {
         // Columns and rows print as count/distance/orientation, so 5/32/0.5 means five columns,
         // 32 apart, with orientation 0.5.
         const CBXF_grid& g = group.grid();
         return group.id() + " " + group.uid() + " " + group.kind() + " " +
                str(g.columns().count()) + "/" + str(g.columns().distance()) + "/" +
                str(g.columns().orientation()) + " " + str(g.rows().count()) + "/" +
                str(g.rows().distance()) + "/" + str(g.rows().orientation()) + " " +
                at(group.machining_links(), 0).reference_id() + " " +
                at(group.parameters(), 0).name() + "=" + str(int_value(at(group.parameters(), 0)));
       },
       "MG-1 mg-uid Line 5/32/0.5 2/64.5/90 drill-2 depth=16"},
      {"machinings: unknown and missing kinds are left out",
       [&] {
         // Seven ids come out, and the other facts about machinings index into this same order. A
         // machining of unknown kind takes no place in the list, so it does not shift the ones
         // after it.
         std::string s;
         for (int i = 0; i < lib.machinings().items().get_count(); ++i)
           s += machining(i).id() + " ";
         return s;
       },
       "DRILL-1 DRILL-2 CUT-1 G-1 R-1 RO-1 RG-1 "},
      {"drilling",
       [&] {
         const auto& m = dynamic_cast<const CBXF_drilling_machining&>(machining(0));
         return m.uid() + " " + str(m.radius()) + " " + str(m.depth()) + " " +
                str(m.depth_orientation());
       },
       "d-uid 2.5 12 (0, 0, 1)"},
      {"drilling with defaults",
       [&] {
         // Radius stays 0, while the depth orientation has a default that is not zero: (0, 0, -1).
         const auto& m = dynamic_cast<const CBXF_drilling_machining&>(machining(1));
         return str(m.radius()) + " " + str(m.depth_orientation());
       },
       "0 (0, 0, -1)"},
      {"cut",
       [&] {
         const auto& m = dynamic_cast<const CBXF_cut_machining&>(machining(2));
         return str(m.orientation()) + " " + str(m.original_size()) + " " + str(m.final_size());
       },
       "(1, 0, 0) 600 580.5"},
      {"machining classes",
       [&] {
         // The cast of a pointer gives nullptr on a mismatch, so each "true" in the joined text
         // stands for one machining of the expected class.
         return str(dynamic_cast<const CBXF_groove_machining*>(&machining(3)) != nullptr) +
                str(dynamic_cast<const CBXF_rabbet_machining*>(&machining(4)) != nullptr) +
                str(dynamic_cast<const CBXF_rounding_machining*>(&machining(5)) != nullptr) +
                str(dynamic_cast<const CBXF_rounded_groove_machining*>(&machining(6)) != nullptr);
       },
       "truetruetruetrue"},
      {"links resolve across the document, ids folded",
       [&] {
         // The texts are the ids of the targets, so the case of the target shows and not that of
         // the reference. The article is reached through the component number C-2, which ART-1
         // lists.
         return cabinet_link.reference()->id() + " " +
                at(cabinet.part_links(), 0).reference()->id() + " " + mgl.reference()->id() + " " +
                at(inherited.machining_group_link_references(), 0).reference()->id() + " " +
                at(part1.machining_links(), 0).reference()->id() + " " + component.article()->id();
       },
       "CAB-1 PART-1 MG-1 RMGL-1 DRILL-1 ART-1"},
  };
  // Uses a non-fatal check, so one wrong fact does not hide the others.
  for (const Fact& f : facts) EXPECT_EQ(f.actual(), f.expected) << f.what;
}

// Each broken fragment fails the read with exactly this error, early in the document and as
// its very last element.
TEST_F(ReaderFiles, BrokenDocumentsFailWithTheExactError) {
  // Two kinds of error are told apart: content that is not allowed at that place throws EParse
  // without a text, and a value that cannot be converted throws EConvertError with the text quoted
  // in its message.
  struct Case {
    const char* what;
    std::string fragment;  // library content whose last element is the broken one
    std::string message;   // empty: EParse
  };
  // The quoted text is what reached the conversion, not always what stands in the file. A comma
  // becomes a point first, so "1.000,5" is reported as '1.000.5'. Vectors are split at single
  // blanks, so "1  2 3" has an empty second piece, and "1 2" has nothing left for the third
  // number; both report ''. The integer 2147483648 is one more than the largest 32-bit value,
  // 2147483647.
  const Case cases[] = {
      {"comment in a list", "<parts><!-- x --></parts>", ""},
      {"text in a container", "<parts><part>text</part></parts>", ""},
      {"CDATA in a list", "<machinings><![CDATA[x]]></machinings>", ""},
      {"processing instruction in a container",
       "<components><component><?pi x?></component></components>", ""},
      {"text in component numbers",
       "<articles><article><componentNumbers>A</componentNumbers></article></articles>", ""},
      {"integer attribute",
       "<machiningGroups><machiningGroup columnCount=\"x\"/></machiningGroups>",
       "'x' is not a valid integer value"},
      {"integer beyond 32 bits",
       "<functionUnits><functionUnit><articleLinks><articleLink quantity=\"2147483648\"/>"
       "</articleLinks></functionUnit></functionUnits>",
       "'2147483648' is not a valid integer value"},
      {"integer value",
       "<machiningGroups><machiningGroup><parameters><parameter><value xsi:type=\"xs:int\">"
       "1.5</value></parameter></parameters></machiningGroup></machiningGroups>",
       "'1.5' is not a valid integer value"},
      {"two decimal marks",
       "<machinings><machining xsi:type=\"Drilling\" radius=\"1.000,5\"/></machinings>",
       "'1.000.5' is not a valid floating point value"},
      {"two blanks in a vector",
       "<parts><part><machiningLinks><machiningLink><transformations>"
       "<transformation translation=\"1  2 3\"/></transformations></machiningLink>"
       "</machiningLinks></part></parts>",
       "'' is not a valid floating point value"},
      {"too few numbers",
       "<containers><container><boundary><extent>1 2</extent></boundary></container>"
       "</containers>",
       "'' is not a valid floating point value"},
      {"not a number",
       "<parts><part><geometry xsi:type=\"Prism\"><zValue>inf</zValue>"
       "</geometry></part></parts>",
       "'inf' is not a valid floating point value"},
      {"start index",
       "<parts><part><machiningGroupLinks><machiningGroupLink><preferredStop>"
       "<start index=\"one\"/></preferredStop></machiningGroupLink>"
       "</machiningGroupLinks></part></parts>",
       "'one' is not a valid integer value"},
  };
  // Valid content that is joined to each fragment, so the only reason for a failure is the
  // fragment itself.
  const std::string good =
      "<cabinets><cabinet id=\"C\"><partLinks><partLink referenceId=\"P\"/></partLinks></cabinet>"
      "</cabinets><parts><part id=\"P\"><geometry xsi:type=\"Box\"><extent>1 2 3</extent>"
      "</geometry></part></parts>";
  for (const Case& c : cases) {
    // Once the error comes before any valid content has been read, and once after a cabinet and a
    // part are already in the model; the outcome must be the same.
    for (bool last : {false, true}) {
      std::string doc = "<bxf xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><library>" +
                        (last ? good + c.fragment : c.fragment + good) + "</library></bxf>";
      try {
        std::unique_ptr<CBXF> model = read(doc);
        // Reached only if the read returned, with or without a model; either way the expected
        // exception is missing.
        ADD_FAILURE() << c.what << (last ? " (last)" : " (early)") << ": no error";
      } catch (const EParse& e) {
        // A case that expects a message fails here if the reader throws EParse instead.
        EXPECT_EQ(c.message, "") << c.what << ": EParse";
        EXPECT_STREQ(e.what(), "");
      } catch (const platform::EConvertError& e) {
        // Works the other way round as well: a case meant to end in EParse has an empty message,
        // which a conversion error's text does not equal.
        EXPECT_EQ(e.message(), c.message) << c.what << (last ? " (last)" : " (early)");
      }
    }
  }
}

// A missing file, text that is not XML, a document cut off in the middle and an empty file share
// one outcome: nullptr, and no exception. Callers must therefore check the pointer as well as
// handle the errors thrown for bad content.
TEST_F(ReaderFiles, FilesThatDoNotLoadGiveNoModel) {
  EXPECT_EQ(parse_bxf_file(_dir / "missing.bxf2"), nullptr);
  EXPECT_EQ(read("not xml at all"), nullptr);
  EXPECT_EQ(read("<bxf><library>"), nullptr);
  EXPECT_EQ(read(""), nullptr);
}

TEST_F(ReaderFiles, RootNamesAndSkippedContent) {
  // Another root gives an empty model, not an error, whatever it holds.
  std::unique_ptr<CBXF> other = read(
      "<notbxf><library><parts><part id='P'/><!-- c --></parts>"
      "</library></notbxf>");
  // The comment inside the parts list would be an error under a bxf root; here the reader does not
  // walk the content at all, so nothing is thrown and nothing is filled.
  ASSERT_TRUE(other);
  EXPECT_EQ(other->lib().parts().items().get_count(), 0);
  EXPECT_EQ(other->head().version(), "");
  EXPECT_EQ(other->scene().nodes().items().get_count(), 0);

  // Names match ignoring ASCII case; prefixed names and unknown elements are skipped with
  // everything inside, comments included.
  std::unique_ptr<CBXF> bxf = read(
      "<BXF><Library><PARTS><Part ID='a'/><x:part id='b'/><part id='c'><weird><!-- ok -->"
      "text</weird></part></PARTS><part id='direct'/><date>x</date></Library>"
      "<library><parts><part id='d'/></parts></library></BXF>");
  ASSERT_TRUE(bxf);
  const CBXF_parts& parts = bxf->lib().parts();
  // The three are a, c and d. The prefixed part is skipped, and so is the one placed directly in
  // the library, because a part counts only inside a parts list. The comment within the unknown
  // element does no harm, as skipped content is not checked.
  ASSERT_EQ(parts.items().get_count(), 3);
  EXPECT_EQ(at(parts, 0).id(), "a");
  EXPECT_EQ(at(parts, 1).id(), "c");
  EXPECT_EQ(at(parts, 2).id(), "d");  // a repeated library appends to the same lists
}

// Reading a document with a foreign root succeeds, so the trace record is the only sign that tells
// it from an empty bxf document.
TEST_F(ReaderFiles, ARootOtherThanBxfIsWrittenToTheDebugChannel) {
  struct Case {
    const char* document;
    std::vector<std::string> records;  // each without the path, which follows the source
  };
  // The root name is reported as written, prefix included. For "<bxf>", which has five characters,
  // the XML error is at column 6, just past the end of the text.
  const Case cases[] = {
      {"<notbxf><library/></notbxf>",
       {"problem bxf |  |  | the root element is <notbxf>, not <bxf>"}},
      {"<x:bxf xmlns:x='urn:x'/>", {"problem bxf |  |  | the root element is <x:bxf>, not <bxf>"}},
      {"<BXF/>", {}},  // the name matches ignoring ASCII case
      {"<bxf><library/></bxf>", {}},
      // Not loaded at all: only the XML layer says why.
      {"<bxf>", {"problem xml |  |  | no element found at line 1, column 6"}},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.document);
    // Must exist before the read to catch its records. A new one for each case keeps the records
    // of earlier cases out.
    test_support::TraceRecorder recorder;
    parse_bxf_file(path);
    std::vector<std::string> expected = c.records;
    // The path is known only at run time, so it is put in after the first separator: "problem bxf
    // |  |  | ..." gets it at index 14, in the field that follows the source.
    for (std::string& line : expected) line.insert(line.find(" | ") + 3, path);
    EXPECT_EQ(recorder.lines(), expected) << c.document;
  }
}

// Covers elements whose later occurrence replaces the earlier one, and how kinds are recognised.
// The attribute name is compared as written, prefix included and case ignored; the namespace
// behind the prefix plays no part.
TEST_F(ReaderFiles, RepeatedElementsAndTypes) {
  std::unique_ptr<CBXF> bxf = read(
      "<bxf xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
      " xmlns:other='http://www.w3.org/2001/XMLSchema-instance'><library><parts>"
      // a second geometry replaces the first; a later description wins
      "<part id='two'><geometry xsi:type='Box'><extent>1 1 1</extent></geometry>"
      "<geometry xsi:type='prism'><zValue>5</zValue></geometry>"
      "<description>a</description><description>b</description></part>"
      // unknown and missing kinds, and the namespace under another prefix: no geometry
      "<part id='unknown'><geometry xsi:type='unknown'><extent>1 1 1</extent></geometry></part>"
      "<part id='other'><geometry other:type='Box'/></part>"
      "<part id='gone'><geometry xsi:type='Box'/><geometry/></part>"
      // two attributes naming xsi:type: the last one counts
      "<part id='both'><geometry xsi:type='Prism' XSI:TYPE='Box'><extent>7 8 9</extent>"
      "</geometry></part>"
      "</parts><machinings>"
      "<machining xsi:type='Rounded Groove' id='blank'/><machining other:type='Cut' id='ns'/>"
      "</machinings><machiningGroups><machiningGroup><parameters>"
      "<parameter><value xsi:type='xs:int'>1</value><value xsi:type='xs:bool'>2</value>"
      "</parameter></parameters></machiningGroup></machiningGroups></library></bxf>");
  ASSERT_TRUE(bxf);
  const CBXF_parts& parts = bxf->lib().parts();
  // The kind was written 'prism' in lower case, so kinds match ignoring case too.
  auto* prism = dynamic_cast<const CBXF_prism_geometry*>(at(parts, 0).geometry());
  ASSERT_NE(prism, nullptr);
  EXPECT_EQ(prism->z_value(), 5);
  EXPECT_EQ(at(parts, 0).description(), "b");
  EXPECT_EQ(at(parts, 1).geometry(), nullptr);
  // The prefix other is bound to the same namespace as xsi, yet the kind is not recognised.
  EXPECT_EQ(at(parts, 2).geometry(), nullptr);
  // The second geometry has no kind, and it still removes the box read before it.
  EXPECT_EQ(at(parts, 3).geometry(), nullptr);
  // To XML, xsi:type and XSI:TYPE are two different attributes, so the document is well formed.
  // The reader folds case and sees the same name twice; the later one makes this a box.
  auto* box = dynamic_cast<const CBXF_box_geometry*>(at(parts, 4).geometry());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->extent(), lib::make_float3(7, 8, 9));
  // 'Rounded Groove' with a blank is not a known kind, and the other machining names its kind
  // under a foreign prefix, so both are left out.
  EXPECT_EQ(bxf->lib().machinings().items().get_count(), 0);
  const CBXF_parameter& p = at(at(bxf->lib().machining_groups(), 0).parameters(), 0);
  EXPECT_FALSE(p.has_value());  // the later value of unknown kind replaced the first
}

// The counterpart to replaced elements: the head, the scene, a boundary and a preferred stop are
// objects their owner already has, so a repeated element sets further fields on the same object,
// and repeated lists append.
TEST_F(ReaderFiles, OwnedObjectsReadInPlaceAccumulate) {
  std::unique_ptr<CBXF> bxf = read(
      "<bxf><head><version>1</version></head><head><author>b</author></head>"
      "<scene><nodes><node id='n1'/></nodes></scene><scene><nodes><node id='n2'/></nodes>"
      "</scene><library><containers><container><boundary><extent>1 2 3</extent></boundary>"
      "<boundary xsi:type='Box'/></container></containers><parts><part><machiningGroupLinks>"
      "<machiningGroupLink><preferredStop><start index='1'/></preferredStop><preferredStop>"
      "<start addZValue='true'/></preferredStop><transformations><transformation/>"
      "</transformations><transformations><transformation/></transformations>"
      "</machiningGroupLink></machiningGroupLinks></part></parts></library></bxf>");
  ASSERT_TRUE(bxf);
  // The second head has no version and leaves the one from the first head in place.
  EXPECT_EQ(bxf->head().version(), "1");
  EXPECT_EQ(bxf->head().author(), "b");
  EXPECT_EQ(bxf->scene().nodes().items().get_count(), 2);
  const CBXF_boundary& b = at(bxf->lib().containers(), 0).boundary();
  // The second boundary brings only a kind, so the extent from the first one remains.
  EXPECT_EQ(b.extent(), lib::make_float3(1, 2, 3));
  EXPECT_EQ(b.kind(), "Box");  // names are as written: no namespace needs declaring
  const CBXF_machining_group_link& l = at(at(bxf->lib().parts(), 0).machining_group_links(), 0);
  // The index comes from the first preferred stop and the flag from the second.
  EXPECT_EQ(l.preferred_stop().startt().indexx(), 1);
  EXPECT_TRUE(l.preferred_stop().startt().addZValue());
  EXPECT_EQ(l.transformations().items().get_count(), 2);
}

// Comments, text and processing instructions are errors only where the reader goes through child
// elements. A groove's content is not looked at, and a description is taken as text.
TEST_F(ReaderFiles, ContentThatIsNeverWalkedIsHarmless) {
  std::unique_ptr<CBXF> bxf = read(
      "<bxf><library><machinings><machining xsi:type='Groove' id='g'><!-- c -->text"
      "<?pi?></machining></machinings><parts><part><drawingDetail><!-- c --></drawingDetail>"
      "<description>a<!-- c --><b>b</b></description></part></parts></library></bxf>");
  ASSERT_TRUE(bxf);
  EXPECT_EQ(at(bxf->lib().machinings(), 0).id(), "g");
  // The text joins what is inside child elements and drops the comment: "a" and the "b" of the
  // nested element give "ab".
  EXPECT_EQ(at(bxf->lib().parts(), 0).description(), "ab");
}

// The depth limit also covers content that would be skipped, since the deep part lies inside an
// unknown element. Exceeding it counts as a file that does not load: nullptr, not an exception.
TEST_F(ReaderFiles, DeepNestingGivesNoModelAndNoCrash) {
  std::string deep = "<bxf><library><x>";
  // Builds about 21 million characters: three for each opening tag and four for each closing one.
  for (int i = 0; i < 3'000'000; ++i) deep += "<a>";
  for (int i = 0; i < 3'000'000; ++i) deep += "</a>";
  deep += "</x></library></bxf>";
  EXPECT_EQ(read(deep), nullptr);
  // Nesting within the limit reads, skipped or not.
  std::string fine = "<bxf><library><x>";
  for (int i = 0; i < 200; ++i) fine += "<a>";
  for (int i = 0; i < 200; ++i) fine += "</a>";
  fine += "</x><parts><part id='p'><description>";
  // These 200 levels are inside a description, whose text is collected through all of them, while
  // the 200 above sit in a skipped element. With the five elements around them the depth here
  // reaches 205, which the limit has to allow.
  for (int i = 0; i < 200; ++i) fine += "<d>";
  fine += "deep text";
  for (int i = 0; i < 200; ++i) fine += "</d>";
  fine += "</description></part></parts></library></bxf>";
  std::unique_ptr<CBXF> bxf = read(fine);
  ASSERT_TRUE(bxf);
  EXPECT_EQ(at(bxf->lib().parts(), 0).description(), "deep text");
}

}  // namespace
