// The dump of the simulated host's tree: its exact text and JSON, numbers and escapes, long
// values cut to their start, the closing count, the same bytes for the same calls, and trees
// deeper than any call stack.
#include "simhost/dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "tests/simhost/model_fixture.h"

namespace model_test {
namespace {

using simhost::TWriteTarget;

// Adds short forms for locks and properties to the project fixture, and one cabinet that two tests
// share. The helpers pass each result through check and work on the fixture's current project,
// which some tests replace midway.
class Dump : public ProjectFixture {
 protected:
  // Writes all three axes, false ones included. to_word_bool makes true the usual -1, which the
  // dump shows as a bare axis letter; other non-zero values are shown with their number.
  void lock(const com_ptr<host::IEntity>& e, bool x, bool y, bool z) {
    com_ptr<host::IDimensionLocks> locks;
    check(e->get_locks(locks.put()));
    check(locks->set_lock_x(platform::to_word_bool(x)));
    check(locks->set_lock_y(platform::to_word_bool(y)));
    check(locks->set_lock_z(platform::to_word_bool(z)));
  }
  void property(const com_ptr<host::IEntity>& e, const std::u16string& key,
                const std::u16string& value) {
    com_ptr<host::IPropertyList> props;
    check(e->get_properties(props.put()));
    check(props->set_value(key, value));
  }
  // A cabinet as the builder makes one: a flagged, locked group with a textured block and an
  // article, and a block with an awkward name beside it.
  void build_cabinet() {
    // With the origin at x = 1, a block that is never moved reads position -1,0,0 in the dump, so
    // the expected text shows that positions count from the origin.
    project->origin = lib::make_float3(1, 0, 0);
    auto base = group("Base (K1)");
    check(base->set_group_flag(yes));
    auto side = block();
    name(side, "Side");
    adopt(base, side);
    write_size(side, lib::make_float3(0.6, 0.018, 0.72));
    property(side, u".material.default.id", u"CABINET");
    // The line break makes this value go through the shortening although it is short: 5 + 2 + 6 =
    // 13 bytes, of which only "<cnc>" is shown.
    property(side, u"CNC.cnc_import_xml", u"<cnc>\r\n</cnc>");
    property(side, u"note \"1\"", u"a\tb\\c");
    lib::float4x4 texture;
    // The quarter turn goes through float on purpose, the way the part tests expect it from the
    // plug-in. The difference lies beyond the six decimals of the text, which shows 1.570796.
    lib::rotate_z(texture, static_cast<double>(static_cast<float>(M_PI / 2)));
    side.query<host::INSolid>()->set_texture_matrix(texture);
    lock(side, false, true, false);
    auto art = article();
    adopt(base, art);
    name(art, "A-100");
    check(art->set_article_flag(yes));
    lock(base, true, true, true);
    property(base, u"id", u"K1");
    auto odd = block();
    // Holds a quote, a backslash, a line break, a tab, a control byte and a two-byte UTF-8 letter.
    // The dump must escape the first five, so that the entity stays on one line, and pass the
    // letter through unchanged.
    name(odd, "q\"b\\n\nt\tc\x01\xC3\xBC");
    check(selection()->add(base.get()));
  }
};

// An entity is indented by two spaces a level and its properties by four more than the entity
// itself. Details at their default, such as unset locks or an unturned texture, are left out. The
// group's box is that of "Side" alone, x from -1 to -0.4: had the empty article at 0,0,0 counted,
// the x size would be 1 instead of 0.6.
TEST_F(Dump, TextShowsOneEntityALineWithItsPropertiesBelow) {
  build_cabinet();
  EXPECT_EQ(simhost::dump_text(*project),
            "project origin=1,0,0 centre=0,0,0 entities=4 selected=1 "
            "(lengths in metres, angles in radians)\n"
            "group \"Base (K1)\" flags=group locks=xyz position=-1,0,0 size=0.6,0.018,0.72 "
            "selected\n"
            "    \"id\" = \"K1\"\n"
            "  block \"Side\" kind=2 locks=-y- position=-1,0,0 size=0.6,0.018,0.72 "
            "texture-angle=1.570796\n"
            "      \".material.default.id\" = \"CABINET\"\n"
            "      \"CNC.cnc_import_xml\" = \"<cnc>\"... (13 bytes)\n"
            "      \"note \\\"1\\\"\" = \"a\\tb\\\\c\"\n"
            "  article \"A-100\" flags=article position=0,0,0 size=0,0,0\n"
            "block \"q\\\"b\\\\n\\nt\\tc\\x01\xC3\xBC\" kind=2 position=-1,0,0 size=0,0,0\n"
            "4 entities: 1 group, 2 blocks, 1 article; 1 selected\n");
}

// Ids number the entities in the order they are printed, parents before children, and the
// selection refers to them: [1] is block "b". A group has a "children" array even when it is
// empty, as "e" shows, while blocks and articles have none.
TEST_F(Dump, JsonHoldsTheSameTreeWithExactNumbers) {
  auto g = group("g");
  auto b = block();
  name(b, "b");
  adopt(g, b);
  write_size(b, lib::make_float3(0.1, 0.2, 0.3));
  auto e = group("e");
  adopt(g, e);
  auto a = article();
  check(selection()->add(b.get()));
  property(b, u"k", u"\"v\"\n");
  const std::string identity = "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]";
  const std::string no_flags =
      "\"group_flag\": false, \"article_flag\": false, "
      "\"locks\": [false, false, false], ";
  EXPECT_EQ(simhost::dump_json(*project),
            "{\n"
            "  \"origin\": [0, 0, 0],\n"
            "  \"center_point\": [0, 0, 0],\n"
            "  \"update_depth\": 0,\n"
            "  \"selection\": [1],\n"
            "  \"entities\": [\n"
            "    {\"id\": 0, \"kind\": \"group\", \"name\": \"g\", " +
                no_flags +
                "\"position\": [0, 0, 0], \"size\": [0.1, 0.2, 0.3], \"selected\": false, "
                "\"properties\": {}, \"children\": [\n"
                "      {\"id\": 1, \"kind\": \"block\", \"name\": \"b\", \"block_kind\": 2, " +
                no_flags +
                "\"position\": [0, 0, 0], \"size\": [0.1, 0.2, 0.3], \"selected\": true, "
                "\"properties\": {\"k\": \"\\\"v\\\"\\n\"}, \"box\": [0.1, 0.2, 0.3], "
                "\"transformation\": " +
                identity + ", \"texture_matrix\": " + identity +
                ", \"texture_angle\": 0, \"changes_pending\": false},\n"
                "      {\"id\": 2, \"kind\": \"group\", \"name\": \"e\", " +
                no_flags +
                "\"position\": [0, 0, 0], \"size\": [0, 0, 0], \"selected\": false, "
                "\"properties\": {}, \"children\": []}\n"
                "    ]},\n"
                "    {\"id\": 3, \"kind\": \"article\", \"name\": \"\", " +
                no_flags +
                "\"position\": [0, 0, 0], \"size\": [0, 0, 0], \"selected\": false, "
                "\"properties\": {}}\n"
                "  ]\n"
                "}\n");
}

// A loaded solid: its world box in the text, its geometry where its model put it in the JSON.
TEST_F(Dump, ALoadedSolidShowsItsGeometryInTheJson) {
  // Solid "p" has a corner at z = 3 and an edge of -4 along z, so its box starts at z = -1 and is
  // 4 high. The matrix of "s" maps x to 1 - y and y to x: a depth of 0.25 puts the box at x 0.75
  // to 1, and the width of 0.5 now lies along y.
  load(
      "meb 3\n"
      "solid \"p\" corner 1 2 3 edges 0 0 -4 0 5 0 6 0 0\n"
      "solid \"s\" size 0.5 0.25 1 matrix 0 -1 0 1 1 0 0 0 0 0 1 0\n");
  EXPECT_EQ(simhost::dump_text(*project),
            "project origin=0,0,0 centre=0,0,0 entities=2 selected=0 "
            "(lengths in metres, angles in radians)\n"
            "solid \"p\" position=1,2,-1 size=6,5,4\n"
            "solid \"s\" position=0.75,0,0 size=0.25,0.5,1\n"
            "2 entities: 2 solids; 0 selected\n");
  const std::string identity = "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]";
  const std::string rest = ", \"transformation\": " + identity +
                           ", \"texture_matrix\": " + identity +
                           ", \"texture_angle\": 0, \"changes_pending\": false}";
  const std::string p =
      "\"position\": [1, 2, -1], \"size\": [6, 5, 4], \"selected\": false, \"properties\": {}, "
      "\"corner\": [1, 2, 3], \"edges\": [[0, 0, -4], [0, 5, 0], [6, 0, 0]]" +
      rest;
  // The model's matrix is already worked into the corner and edges: the corner is (1, 0, 0), the
  // first edge runs along y and the second along negative x. The entity's own transformation
  // therefore stays the identity, and applying the matrix again would turn the solid twice.
  const std::string s =
      "\"position\": [0.75, 0, 0], \"size\": [0.25, 0.5, 1], \"selected\": false, "
      "\"properties\": {}, \"corner\": [1, 0, 0], "
      "\"edges\": [[0, 0.5, 0], [-0.25, 0, 0], [0, 0, 1]]" +
      rest;
  const std::string json = simhost::dump_json(*project);
  EXPECT_THAT(json, ::testing::HasSubstr(p));
  EXPECT_THAT(json, ::testing::HasSubstr(s));
  EXPECT_THAT(json, ::testing::Not(::testing::HasSubstr("\"box\"")));
}

// Both formats escape the same characters but DEL, each in its own notation.
TEST_F(Dump, ControlCharactersInEachFormatsNotation) {
  // JSON demands escapes only for characters below 0x20, the quote and the backslash, so DEL
  // stands raw there, while the text writes it as \x7F.
  auto b = block();
  name(b, "a\x01\x1F\x7F\\\"\n\r\tb");
  EXPECT_EQ(simhost::dump_text(*project),
            "project origin=0,0,0 centre=0,0,0 entities=1 selected=0 "
            "(lengths in metres, angles in radians)\n"
            "block \"a\\x01\\x1F\\x7F\\\\\\\"\\n\\r\\tb\" kind=2 position=0,0,0 size=0,0,0\n"
            "1 entity: 1 block; 0 selected\n");
  EXPECT_THAT(simhost::dump_json(*project),
              ::testing::HasSubstr("\"name\": \"a\\u0001\\u001F\x7F\\\\\\\"\\n\\r\\tb\""));
}

// With no entities the closing line drops the list of kinds together with its colon, and the empty
// JSON arrays close on the same line.
TEST_F(Dump, AnEmptyProjectDumps) {
  EXPECT_EQ(simhost::dump_text(*project),
            "project origin=0,0,0 centre=0,0,0 entities=0 selected=0 "
            "(lengths in metres, angles in radians)\n"
            "0 entities; 0 selected\n");
  EXPECT_EQ(simhost::dump_json(*project),
            "{\n  \"origin\": [0, 0, 0],\n  \"center_point\": [0, 0, 0],\n  \"update_depth\": 0,\n"
            "  \"selection\": [],\n  \"entities\": []\n}\n");
}

// One x coordinate with the form it takes in each output.
struct NumberCase {
  double x;
  const char* text;  // the x of the text dump's position
  const char* json;  // the x of the JSON position
};

TEST_F(Dump, NumbersAreRoundedForReadingAndExactForMachines) {
  const NumberCase cases[] = {
      {0.1 + 0.2, "0.3", "0.30000000000000004"},
      {-0.0, "0", "0"},
      {-1e-9, "0", "-1e-09"},
      {-0.0000006, "-0.000001", "-6e-07"},
      {1234.5, "1234.5", "1234.5"},
      {std::numeric_limits<double>::quiet_NaN(), "nan", "null"},
      {-std::numeric_limits<double>::infinity(), "-inf", "null"},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A new project for each case, so that the single block in it is the one the search finds.
    project = platform::make_com<simhost::CProject>(calls);
    auto b = block();
    lib::float4x4 m;
    // Row 0, column 3 is the x translation. It is applied below, since a transformation that is
    // only set leaves the block marked as pending.
    m(0, 3) = c.x;
    b.query<host::INSolid>()->set_transformation(m);
    b.query<host::INSolid>()->apply_changes();
    const std::string text = simhost::dump_text(*project);
    EXPECT_NE(text.find(std::string(" position=") + c.text + ",0,0 "), std::string::npos) << text;
    const std::string json = simhost::dump_json(*project);
    EXPECT_NE(json.find(std::string("\"position\": [") + c.json + ", 0, 0]"), std::string::npos)
        << json;
  }
}

// A CNC works value as the plug-in writes one, with that many drills.
std::string cnc_works(int drills) {
  // The frame alone is 130 bytes and a drill with a three-digit z adds 234, which gives the
  // lengths expected below: 364 for one drill and 1,300 for five. Any change to this text, even to
  // its spaces, changes those numbers.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cnc>\n"
      "  <cnc_file_version>1</cnc_file_version>\n  <works>\n";
  // z grows by 32 a drill, so its digits grow too. Of 2,500 drills, 281 have four digits and 2,195
  // have five: 130 + 2,500 * 234 + 281 + 2 * 2,195 = 589,801 bytes, the length that the long
  // cabinet test looks for.
  for (int i = 0; i < drills; ++i) {
    xml +=
        "    <drill>\n      <corner>1</corner>\n      <side>3</side>\n      <position>\n"
        "        <x>0</x>\n        <y>37</y>\n        <z>" +
        std::to_string(261 + 32 * i) +
        "</z>\n      </position>\n      <diameter>5</diameter>\n      <depth>13</depth>\n"
        "      <name></name>\n     </drill>\n";
  }
  return xml + "  </works>\n</cnc>";
}

// A property value and the rest of its line in the text dump, quotes and length note included.
struct ValueCase {
  const char* what;
  std::string value;
  std::string shown;  // after `"k" = ` on the property's line
};

// A value is shown whole if it has no line break and takes at most 80 characters with its quotes
// and escapes. Otherwise it is cut at the first line break or after about 62 characters, and its
// full length in unescaped bytes follows.
TEST_F(Dump, LongOrMultiLineValuesShowTheirStartAndLength) {
  // The XML declaration takes 55 characters and six more for its escaped quotes. At 61 it just
  // fits, so it is the line break that ends it and not the limit.
  const std::string xml_start =
      "\"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\" standalone=\\\"yes\\\"?>\"... (";
  const std::string u_umlaut = "\xC3\xBC";
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += u_umlaut;
  std::string shown_umlauts;
  // A two-byte character that starts within the limit is finished: "x" and 31 umlauts make 63
  // bytes, one more than the 62 of plain letters.
  for (int i = 0; i < 31; ++i) shown_umlauts += u_umlaut;
  std::string shown_controls;
  // A control byte counts as the four characters it is written with: 15 of them take 60, and a
  // sixteenth would reach 64.
  for (int i = 0; i < 15; ++i) shown_controls += "\\x01";
  // The last cases fix how works are counted. Only direct children of <works> count, so the
  // <position> inside a drill, the comment and the <drill/> after </works> do not: 2 drills and 1
  // saw_cut. With five different kinds, or a name holding a control character, only the total is
  // given.
  const ValueCase cases[] = {
      {"short", "CABINET", "\"CABINET\""},
      {"escaped, whole", "a\tb\"c\x7F", "\"a\\tb\\\"c\\x7F\""},
      {"80 quoted, whole", std::string(78, 'a'), '"' + std::string(78, 'a') + '"'},
      {"81 quoted, cut", std::string(79, 'a'), '"' + std::string(62, 'a') + "\"... (79 bytes)"},
      {"escapes count as written", std::string(40, '\x01'),
       '"' + shown_controls + "\"... (40 bytes)"},
      {"a UTF-8 sequence is not split", 'x' + umlauts, "\"x" + shown_umlauts + "\"... (81 bytes)"},
      {"short with a line break", "line one\nline two", "\"line one\"... (17 bytes)"},
      {"starts with a line break", "\r\nafter", "\"\"... (7 bytes)"},
      {"thousands", std::string(1234567, 'z'),
       '"' + std::string(62, 'z') + "\"... (1,234,567 bytes)"},
      {"one byte", "\n", "\"\"... (1 byte)"},
      {"works of the plug-in", cnc_works(5), xml_start + "1,300 bytes, 5 drills)"},
      {"one drill", cnc_works(1), xml_start + "364 bytes, 1 drill)"},
      {"no works", cnc_works(0), xml_start + "130 bytes, no works)"},
      {"works of several kinds",
       "<cnc>\n<works><drill/><saw_cut depth=\"3\"><x>1</x></saw_cut><!-- a note -->"
       "<drill><position><x>1</x></position></drill></works><drill/></cnc>",
       "\"<cnc>\"... (139 bytes, 2 drills, 1 saw_cut)"},
      {"works of many kinds", "<works>\n<a/><b/><c/><d/><e/><a/></works>",
       "\"<works>\"... (40 bytes, 6 works)"},
      {"works with a name not shown", "<works>\n<drill/><f\x01/></works>",
       "\"<works>\"... (29 bytes, 2 works)"},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    project = platform::make_com<simhost::CProject>(calls);
    auto b = block();
    property(b, u"k", platform::to_wide(c.value));
    const std::string text = simhost::dump_text(*project);
    const std::string prefix = "\n    \"k\" = ";
    // The prefix begins with a line break and the four spaces of a top-level entity's property.
    // What follows up to the next line break must equal the expected text, so a value that spilled
    // onto a second line would fail here.
    const std::size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t start = at + prefix.size();
    EXPECT_EQ(text.substr(start, text.find('\n', start) - start), c.shown);
  }
}

// Nested entities count like top-level ones: the sphere sits two levels down, and the selected
// hinge is a child of the selected unit. Each count takes its own singular or plural.
TEST_F(Dump, TheClosingLineCountsEntitiesByKindAndTheSelected) {
  auto unit = group("unit");
  auto side = block();
  adopt(unit, side);
  auto handle = group("handle");
  adopt(unit, handle);
  simhost::CEntity* sphere = project->create(simhost::TEntityKind::solid);
  check(sphere->as_entity()->set_parent(handle.get()));
  auto hinge = article();
  adopt(unit, hinge);
  check(selection()->add(unit.get()));
  check(selection()->add(hinge.get()));
  const std::string text = simhost::dump_text(*project);
  EXPECT_TRUE(text.ends_with("\n5 entities: 2 groups, 1 block, 1 solid, 1 article; 2 selected\n"))
      << text;
}

// The bundled example's kind of cabinet nested deeper than its own, with its names and
// numbers and a long CNC works value: no line outgrows a reader's window.
TEST_F(Dump, NoLineOfAnImportedCabinetIsLong) {
  // The parts lie five levels deep, so their properties are indented by 14. The line of the works
  // value then takes 14 + 23 for the key and " = ", 63 for the quoted start and 33 for the length
  // note: 133 characters. Each further level would add two.
  constexpr std::size_t longest_line = 160;
  auto top = group("Base unit 60 with two drawers (US60-S)");
  check(top->set_group_flag(yes));
  lock(top, true, true, true);
  // Always the innermost group so far, so each new group goes one level deeper and both parts end
  // up in the last one.
  com_ptr<host::IEntity> inner = top;
  for (const char* level : {"Drawer space", "Drawer 1 of 2", "Fittings", "KNB-24_0003"}) {
    auto g = group(level);
    check(g->set_group_flag(yes));
    adopt(inner, g);
    inner = g;
  }
  for (const char* part : {"Drawer side right (H-ZARG-re)", "Drawer front (H-FRON)"}) {
    auto b = block_at(lib::make_float3(0.016, 0.5, 0.15), lib::make_float3(-0.5415, -0.23, -0.321));
    name(b, part);
    adopt(inner, b);
    lock(b, true, false, true);
    lib::float4x4 texture;
    lib::rotate_z(texture, static_cast<double>(static_cast<float>(M_PI / 2)));
    b.query<host::INSolid>()->set_texture_matrix(texture);
    property(b, u".material.default.id", u"DRAWER");
    property(b, u".material.default.diffuse.green", u"0.400000005960464");
    property(b, u"CNC.cnc_import_xml", platform::to_wide(cnc_works(2500)));
    property(b, u".block.cnc", u"1");
    property(b, u"CNC.show_part_works", u"1");
    // Selected as well as locked and turned, so that the entity's own line carries many of its
    // optional details at once.
    check(selection()->add(b.get()));
  }
  const std::string text = simhost::dump_text(*project);
  // Makes sure that the huge value really was dumped; without this, the length check below would
  // also pass on a text that had lost it.
  EXPECT_NE(text.find("(589,801 bytes, 2,500 drills)\n"), std::string::npos) << text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), longest_line) << line;
}

// Booleans other than 0 and -1 keep their number, as group(1) and z(2) in the text and as 1
// instead of true in the JSON, so that a caller who writes an unusual true can be told apart.
TEST_F(Dump, OddBooleansTextureDetailsAndPendingChangesShow) {
  auto g = group("g");
  check(g->set_group_flag(1));
  com_ptr<host::IDimensionLocks> locks;
  check(g->get_locks(locks.put()));
  check(locks->set_lock_z(2));
  auto b = block();
  // S(-1/2, 1/4) · Rz(π) · T(0.5, 0): mirrored, scaled (2, 4), offset, half a turn.
  lib::float4x4 t;
  // Each step multiplies from the left, so the offset acts first and the scale last. The result
  // has 0.5 and -0.25 on its diagonal, which could also be read as no turn with y mirrored. The
  // dump puts the mirroring on x, hence the angle of 3.141593, and it shows the scale as the
  // inverse of the factors: 2 and 4.
  lib::translate(t, 0.5, 0, 0);
  lib::rotate_z(t, M_PI);
  lib::scale(t, -0.5, 0.25, 1);
  b.query<host::INSolid>()->set_texture_matrix(t);
  // Set without apply_changes, which is what makes the line end in "pending", even though the
  // matrix is the identity.
  b.query<host::INSolid>()->set_transformation(lib::float4x4());
  const std::string text = simhost::dump_text(*project);
  EXPECT_NE(text.find("group \"g\" flags=group(1) locks=--z(2) "), std::string::npos) << text;
  EXPECT_NE(text.find(" texture-angle=3.141593 texture-offset=0.5,0 texture-scale=2,4 "
                      "texture-mirrored pending\n"),
            std::string::npos)
      << text;
  EXPECT_NE(simhost::dump_json(*project).find("\"group_flag\": 1, "), std::string::npos);
}

// First the same project is dumped twice, so dumping must not change it. Then an equal cabinet is
// built in a new project, so nothing that differs between two objects, such as an address or a
// running number, may reach the output.
TEST_F(Dump, TheSameCallsGiveTheSameBytes) {
  build_cabinet();
  const std::string text = simhost::dump_text(*project);
  const std::string json = simhost::dump_json(*project);
  EXPECT_EQ(simhost::dump_text(*project), text);
  project = platform::make_com<simhost::CProject>(calls);
  build_cabinet();
  EXPECT_EQ(simhost::dump_text(*project), text);
  EXPECT_EQ(simhost::dump_json(*project), json);
}

TEST_F(Dump, DeepTreesIndentAndCloseEveryLevel) {
  // Indentation makes a dump grow with depth times size, so this stays moderate; the walk
  // itself does not recurse (the geometry tests go far deeper).
  constexpr int depth = 2000;
  auto root = group("root");
  com_ptr<host::IEntity> inner = root;
  // Starts at 1 because the root is already the first of the 2,000 groups. The block therefore
  // sits at level 2,000, behind 4,000 spaces in the text.
  for (int i = 1; i < depth; ++i) {
    auto g = group();
    adopt(inner, g);
    inner = g;
  }
  adopt(inner, block_at(lib::make_float3(1, 2, 3), lib::make_float3(4, 0, 0)));
  auto after = article();
  const std::string text = simhost::dump_text(*project);
  // "\n" as a string first: g++ 12 takes a literal + a temporary for an overlapping copy.
  EXPECT_NE(text.find(std::string("\n") + std::string(2 * depth, ' ') +
                      "block \"\" kind=2 position=4,0,0 size=1,2,3\narticle \"\" "),
            std::string::npos);
  // On a failure only the last 200 bytes are printed: the indentation of the groups alone comes to
  // about 4 million bytes.
  EXPECT_TRUE(text.ends_with("\n2,002 entities: 2,000 groups, 1 block, 1 article; 0 selected\n"))
      << text.substr(text.size() - 200);
  // The groups take the ids 0 to 1999, so the block is 2000 and the article after it 2001.
  // Top-level entities are indented by 4 in the JSON and each level adds 2, which puts the block
  // behind 4 + 2 * 2000 spaces.
  const std::string json = simhost::dump_json(*project);
  // The block opens no array; each group level closes its own, the root's just before the
  // article.
  EXPECT_NE(json.find("\"children\": [\n" + std::string(4 + 2 * depth, ' ') +
                      "{\"id\": " + std::to_string(depth) + ", \"kind\": \"block\""),
            std::string::npos);
  // The innermost group is at level depth - 1, and its array closes at that group's own
  // indentation, with no comma because it is an only child.
  EXPECT_NE(json.find(std::string("\n") + std::string(4 + 2 * (depth - 1), ' ') + "]}\n"),
            std::string::npos);
  EXPECT_NE(
      json.find("\n    ]},\n    {\"id\": " + std::to_string(depth + 1) + ", \"kind\": \"article\""),
      std::string::npos);
}

}  // namespace
}  // namespace model_test
