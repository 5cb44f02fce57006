// The ".meb" model files: the text form, reading back what was written, refusing bad files.
#include "simhost/meb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/exceptions.h"
#include "tests/support/scratch.h"

namespace simhost {
namespace {

namespace fs = std::filesystem;
using scratch::names_in;

// Leaves the form at its default, which has to be the sized one: the writer then prints "size" and
// "matrix", and the round trip compares equal to what the reader sets.
TMebNode solid(std::string name, std::array<double, 3> size, TMebMatrix m = meb_identity) {
  TMebNode n;
  n.kind = TMebKind::solid;
  n.name = std::move(name);
  n.size = size;
  n.transformation = m;
  return n;
}

// The form has to be set here, as it makes the writer print "corner" and "edges" in place of size
// and matrix. Edges are vectors from the corner and may be negative or zero, unlike sizes.
TMebNode placed_solid(std::string name, TMebVector corner, std::array<TMebVector, 3> edges) {
  TMebNode n;
  n.kind = TMebKind::solid;
  n.form = TMebSolidForm::placed;
  n.name = std::move(name);
  n.corner = corner;
  n.edges = edges;
  return n;
}

TMebNode group(std::string name, std::vector<TMebNode> children) {
  TMebNode n;
  n.kind = TMebKind::group;
  n.name = std::move(name);
  n.children = std::move(children);
  return n;
}

// If the text is read without an exception, the fallback text comes back, so a case that should
// have been refused fails its comparison and says why.
std::string message_of_read(const std::string& text) {
  return test_support::message_of<EMebFormat>([&] { read_meb(text); }, "(read without error)");
}

TEST(MebText, WriterGivesTheDocumentedLines) {
  TMebModel m;
  TMebMatrix placed = meb_identity;
  // The matrix is stored row by row, so indices 3, 7 and 11 are the ends of the first three rows,
  // the translation. They come out as the 4th, 8th and 12th numbers after "matrix"; the fourth row
  // is not written.
  placed[3] = 0.1;
  placed[7] = -0.0;  // written as 0: the same model always gives the same bytes
  placed[11] = 1e-05;
  m.entities.push_back(
      group("Cabinet \"A\"", {solid("door\\1", {0.6, 0.018, 0.72}, placed), group("", {})}));
  m.entities.push_back(solid("tab\there", {1, 2, 3}));
  EXPECT_EQ(write_meb(m),
            "meb 2\n"
            "group \"Cabinet \\\"A\\\"\"\n"
            "  solid \"door\\\\1\" size 0.6 0.018 0.72 matrix 1 0 0 0.1 0 1 0 0 0 0 1 1e-05\n"
            "  group \"\"\n"
            "  end\n"
            "end\n"
            "solid \"tab\\x09here\" size 1 2 3 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n");
  // One placed solid anywhere makes it a version 3 file.
  m.entities[0].children[1].children.push_back(placed_solid(
      "turned", {-4.823, 0, 1.236}, {{{0, 0, -3.554}, {0, 1.741, 0}, {2.211, -0.0, 0}}}));
  // The placed solid sits two groups deep, so the version line depends on the whole tree and must
  // be settled before the first record is written. Sized solids keep their form in version 3, and
  // the -0.0 in an edge is written as 0 as well.
  EXPECT_EQ(write_meb(m),
            "meb 3\n"
            "group \"Cabinet \\\"A\\\"\"\n"
            "  solid \"door\\\\1\" size 0.6 0.018 0.72 matrix 1 0 0 0.1 0 1 0 0 0 0 1 1e-05\n"
            "  group \"\"\n"
            "    solid \"turned\" corner -4.823 0 1.236 edges 0 0 -3.554 0 1.741 0 2.211 0 0\n"
            "  end\n"
            "end\n"
            "solid \"tab\\x09here\" size 1 2 3 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n");
}

TEST(MebText, ReadsBackExactlyWhatWasWritten) {
  // Values that suffer from careless formatting: 0.30000000000000004 needs all 17 digits to differ
  // from 0.3, and the exponents of 300 lie close to the limits of a double. The last row must stay
  // 0 0 0 1, or the writer refuses the model.
  TMebMatrix m{0.1, 0.2, 0.30000000000000004,  1e-300, -2.5e300, 1, 0, 0, 0,
               0,   1,   -123456.789012345678, 0,      0,        0, 1};
  TMebModel model;
  // Quote, backslash and control characters have to be escaped on writing, because the reader ends
  // a name at a bare quote and refuses raw control characters. The Japanese text covers names of
  // several bytes per character.
  model.entities.push_back(group("日本語 \x01\x7F\"\\",
                                 {solid("a", {0, 1e-9, 12345.678}, m),
                                  group("inner", {solid("b", {1, 1, 1})}), solid("c", {2, 2, 2})}));
  model.entities.push_back(solid("top", {0.5, 0.25, 0.125}));
  model.entities.push_back(placed_solid("sheared", {1e-300, -0.1, 0.30000000000000004},
                                        {{{0.1, 0.2, 0}, {-2.5e300, 1, 0}, {0, 0, 0}}}));
  TMebModel back = read_meb(write_meb(model));
  EXPECT_EQ(back, model);
  ASSERT_EQ(back.entities.size(), 3u);
  EXPECT_EQ(back.entities[0].children[0].transformation[11], -123456.789012345678);
  EXPECT_EQ(back.entities[2].edges[1][0], -2.5e300);
}

TEST(MebText, ReaderTakesCommentsBlanksIndentationAndCrLf) {
  // Mixes CRLF and LF line ends, tabs and repeated spaces, and the last "end" has no line end at
  // all. Indentation carries no meaning; nesting comes from "group" and "end" alone.
  TMebModel m = read_meb(
      "meb 2\r\n"
      "# made by hand\r\n"
      "\r\n"
      "group \"g\"\r\n"
      "\t  solid \"s\"   size 1 2 3 matrix 1 0 0 4 0 1 0 5 0 0 1 6\r\n"
      "   # inside\r\n"
      "end\r\n"
      "group \"empty\"\n"
      "end");
  ASSERT_EQ(m.entities.size(), 2u);
  const TMebNode& g = m.entities[0];
  EXPECT_EQ(g.kind, TMebKind::group);
  EXPECT_EQ(g.name, "g");
  ASSERT_EQ(g.children.size(), 1u);
  EXPECT_EQ(g.children[0].name, "s");
  EXPECT_EQ(g.children[0].size, (std::array<double, 3>{1, 2, 3}));
  // Twelve numbers were read; the reader adds the fourth row 0 0 0 1 itself.
  EXPECT_EQ(g.children[0].transformation,
            (TMebMatrix{1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1}));
  EXPECT_TRUE(m.entities[1].children.empty());
  // A version line alone is a valid empty model, whereas an empty text is refused.
  EXPECT_TRUE(read_meb("meb 2\n").entities.empty());
  EXPECT_TRUE(read_meb("meb 3\n").entities.empty());
}

TEST(MebText, Version3ReadsBothSolidForms) {
  TMebModel m = read_meb(
      "meb 3\n"
      "solid \"p\" corner 1 2 3  edges 0 0 -4 0 5 0 6 0 0\n"
      "\tsolid \"s\" size 1 2 3 matrix 1 0 0 4 0 1 0 5 0 0 1 6\n");
  ASSERT_EQ(m.entities.size(), 2u);
  EXPECT_EQ(m.entities[0].form, TMebSolidForm::placed);
  EXPECT_EQ(m.entities[0].corner, (TMebVector{1, 2, 3}));
  // The nine numbers are taken in threes, one vector per edge: 0 0 -4, then 0 5 0, then 6 0 0.
  EXPECT_EQ(m.entities[0].edges, (std::array<TMebVector, 3>{{{0, 0, -4}, {0, 5, 0}, {6, 0, 0}}}));
  EXPECT_EQ(m.entities[1].form, TMebSolidForm::sized);
  EXPECT_EQ(m.entities[1].size, (TMebVector{1, 2, 3}));
}

TEST(MebText, ReaderRefusesBadFilesNamingTheLine) {
  // These tails follow the closing quote of a name and complete a valid record, so in the cases
  // that use them the fault lies in what stands before, or in the version.
  const std::string ok = " size 1 1 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n";
  const std::string corner = " corner 0 0 0 edges 1 0 0 0 1 0 0 0 1\n";
  std::string deep = "meb 2\n";
  for (std::size_t i = 0; i <= max_meb_depth; ++i) deep += "group \"g\"\n";
  std::string many = "meb 2\n";
  for (std::size_t i = 0; i <= max_meb_entities; ++i) many += "group \"\"\nend\n";
  // Faults of a whole text, such as being empty or too large, have no line prefix; an unclosed
  // group shows only at the end, so its message names the opening line instead. With one corner
  // number missing, the word "edges" is taken for the third, hence "is not a number". 1e999
  // overflows a double and gets that message too, while "inf" and "nan" are called not finite.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "empty file (expected \"meb 3\" or \"meb 2\")"},
      {"MEB 2\n", "line 1: not a model file (expected \"meb 3\" or \"meb 2\")"},
      {"meb 1\n", "line 1: not a model file (expected \"meb 3\" or \"meb 2\")"},
      {"meb 4\n", "line 1: not a model file (expected \"meb 3\" or \"meb 2\")"},
      {"\xEF\xBB\xBFmeb 2\n", "line 1: not a model file (expected \"meb 3\" or \"meb 2\")"},
      {"meb 2\ngroup \"a\"\nsolid \"s\"" + ok, "group \"a\" opened on line 2 is not closed"},
      {"meb 2\nend\n", "line 2: \"end\" without an open group"},
      {"meb 2\nbox \"s\"" + ok, "line 2: unknown record \"box\""},
      {"meb 2\nsolid s" + ok, "line 2: expected a quoted name"},
      {"meb 2\nsolid \"s" + ok, "line 2: name without closing quote"},
      {"meb 2\nsolid \"s\\q\"" + ok, "line 2: unknown escape in a name"},
      {"meb 2\nsolid \"s\\x4\"" + ok, "line 2: \\x in a name needs two hexadecimal digits"},
      {"meb 2\nsolid \"\\xFF\"" + ok, "line 2: name is not valid UTF-8"},
      {"meb 2\nsolid \"\xC0\xAF\"" + ok, "line 2: name is not valid UTF-8"},
      {"meb 2\nsolid \"a\tb\"" + ok, "line 2: unescaped control character in a name"},
      {"meb 2\nsolid \"" + std::string(max_meb_name_bytes + 1, 'n') + "\"" + ok,
       "line 2: name longer than 4096 bytes"},
      {"meb 2\nsolid \"s\" 1 1 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n", "line 2: expected \"size\""},
      {"meb 3\nsolid \"s\" 1 1 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n",
       "line 2: expected \"corner\" or \"size\""},
      {"meb 2\nsolid \"s\"" + corner,
       "line 2: a placed solid (\"corner\") needs version 3 (\"meb 3\")"},
      {"meb 3\nsolid \"s\" corner 0 0 0 edge 1 0 0 0 1 0 0 0 1\n", "line 2: expected \"edges\""},
      {"meb 3\nsolid \"s\" corner 0 0 edges 1 0 0 0 1 0 0 0 1\n",
       "line 2: \"edges\" is not a number"},
      {"meb 3\nsolid \"s\" corner 0 0 0 edges 1 0 0 0 1 0 0 0\n", "line 2: expected a number"},
      {"meb 3\nsolid \"s\" corner 0 0 0 edges 1 0 0 0 1 0 0 0 1 0\n",
       "line 2: unexpected text after the record"},
      {"meb 3\nsolid \"s\" corner 0 0 0 edges 1 0 0 0 inf 0 0 0 1\n",
       "line 2: \"inf\" is not a finite number"},
      {"meb 2\nsolid \"s\" size 1 -1 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n", "line 2: negative size"},
      {"meb 2\nsolid \"s\" size 1 1 nan matrix 1 0 0 0 0 1 0 0 0 0 1 0\n",
       "line 2: \"nan\" is not a finite number"},
      {"meb 2\nsolid \"s\" size 1 1 1e999 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n",
       "line 2: \"1e999\" is not a number"},
      {"meb 2\nsolid \"s\" size 1 1,5 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n",
       "line 2: \"1,5\" is not a number"},
      {"meb 2\nsolid \"s\" size 1 1 1 matrix 1 0 0 0 0 1 0 0 0 0 1\n", "line 2: expected a number"},
      {"meb 2\nsolid \"s\" size 1 1 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0 1\n",
       "line 2: unexpected text after the record"},
      {"meb 2\ngroup \"g\" x\nend\n", "line 2: unexpected text after the record"},
      {"meb 2\n" + std::string(max_meb_line_bytes + 1, ' ') + "\n",
       "line 2: longer than 65536 bytes"},
      {deep, "line 66: groups nested deeper than 64"},
      {many, "line 200002: more than 100000 entities"},
      {"meb 2\n" + std::string(max_meb_file_bytes, '\n'), "larger than 67108864 bytes"},
  };
  // Some texts run to many megabytes, so a failure prints just the first 80 bytes.
  for (const Case& c : cases) EXPECT_EQ(message_of_read(c.text), c.message) << c.text.substr(0, 80);
}

TEST(MebText, WriterRefusesWhatTheReaderWouldNot) {
  auto message_of_write = [](const TMebModel& m) {
    return test_support::message_of<EMebFormat>([&] { write_meb(m); }, "(written)");
  };
  TMebMatrix projective = meb_identity;
  // Index 14 lies in the fourth row, which the text form has no place for; writing such a matrix
  // would silently lose it.
  projective[14] = 1;
  TMebMatrix infinite = meb_identity;
  infinite[3] = std::numeric_limits<double>::infinity();
  // The node type allows children on a solid, but a solid record has no "end" to close them.
  TMebNode solid_with_child = solid("s", {1, 1, 1});
  solid_with_child.children.push_back(solid("t", {1, 1, 1}));
  TMebNode deep = solid("leaf", {1, 1, 1});
  // Wraps the leaf 65 times, one more than allowed. The solid itself does not count as a level, as
  // the deepest valid model below shows.
  for (std::size_t i = 0; i <= max_meb_depth; ++i) deep = group("g", {deep});
  TMebModel many;
  many.entities.assign(max_meb_entities + 1, solid("s", {1, 1, 1}));
  struct Case {
    TMebModel model;
    std::string message;
  } cases[] = {
      {{{solid("\xFF", {1, 1, 1})}}, "name is not valid UTF-8"},
      {{{solid(std::string(max_meb_name_bytes + 1, 'n'), {1, 1, 1})}},
       "name longer than 4096 bytes"},
      {{{solid("s", {1, -0.5, 1})}}, "solid \"s\" has a negative or non-finite size"},
      {{{solid("s", {1, std::numeric_limits<double>::quiet_NaN(), 1})}},
       "solid \"s\" has a negative or non-finite size"},
      {{{solid("s", {1, 1, 1}, infinite)}}, "solid \"s\" has a non-finite transformation"},
      {{{placed_solid("p", {0, 0, std::numeric_limits<double>::infinity()}, {})}},
       "solid \"p\" has a non-finite corner or edge"},
      {{{placed_solid("p", {},
                      {{{1, 0, 0}, {0, 1, 0}, {0, 0, std::numeric_limits<double>::quiet_NaN()}}})}},
       "solid \"p\" has a non-finite corner or edge"},
      {{{solid("s", {1, 1, 1}, projective)}},
       "solid \"s\" has a fourth matrix row other than 0 0 0 1"},
      {{{solid_with_child}}, "solid \"s\" has children"},
      {{{deep}}, "groups nested deeper than 64"},
      {many, "more than 100000 entities"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of_write(c.model), c.message);
  // The deepest and largest model within the bounds is written and reads back.
  TMebNode deepest = solid("leaf", {1, 1, 1});
  for (std::size_t i = 0; i < max_meb_depth; ++i) deepest = group("g", {deepest});
  // The nested part holds 64 groups and one leaf, 65 entities. Keeping 100000 - 64 - 1 = 99935
  // solids at the top brings the total to exactly 100000, so nested entities are counted as well
  // as top-level ones.
  many.entities.resize(max_meb_entities - max_meb_depth - 1);
  many.entities.push_back(deepest);
  EXPECT_EQ(read_meb(write_meb(many)), many);
}

TEST(MebFile, SaveReplacesCompletelyAndLeavesNothingBeside) {
  scratch::Folder dir;
  const std::string path = dir / "model.meb";
  TMebModel first{{solid("first", {1, 2, 3})}};
  TMebModel second{{group("second", {solid("a", {1, 1, 1}), solid("b", {2, 2, 2})})}};
  save_meb_file(path, first);
  save_meb_file(path, second);
  EXPECT_EQ(load_meb_file(path), second);
  // A single name in the folder shows that saving over an existing file leaves no temporary or
  // backup copy behind.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"model.meb"});
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);

  // A model that cannot be written leaves the file as it was.
  EXPECT_THROW(save_meb_file(path, {{solid("bad", {-1, 1, 1})}}), EMebFormat);
  // The negative size must be found before the old file is touched; otherwise the second model
  // would be lost or cut short.
  EXPECT_EQ(load_meb_file(path), second);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"model.meb"});
}

TEST(MebFile, FailuresNameTheFile) {
  scratch::Folder dir;
  const std::string missing = dir / "no/such/folder/model.meb";
  EXPECT_THROW(save_meb_file(missing, {}), platform::EInOutError);
  EXPECT_THROW(load_meb_file(dir / "absent.meb"), platform::EInOutError);
  // A NUL would cut the path short and name another file.
  EXPECT_THROW(save_meb_file(std::string(dir / "a.meb") + std::string(1, '\0') + "x", {}),
               platform::EInOutError);
  EXPECT_THROW(load_meb_file(std::string(dir / "a.meb") + std::string(1, '\0') + "x"),
               platform::EInOutError);
  // None of the failed saves may create anything, not even the "a.meb" that the path cut at the
  // NUL would name.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{});

  const std::string bad = dir / "bad.meb";
  scratch::write_file(bad, "meb 2\nsolid \"x\" size 1 1\n");
  try {
    load_meb_file(bad);
    FAIL() << "read without error";
  } catch (const EMebFormat& e) {
    // Loading puts the path in front of the reader's own message and keeps the exception type, so
    // format errors stay distinct from the EInOutError of a file that cannot be opened.
    EXPECT_EQ(e.message(), bad + ": line 2: expected a number");
  }
}

}  // namespace
}  // namespace simhost
