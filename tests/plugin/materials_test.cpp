/*
 * Checks the material table: the built-in rows, the rows that a tab-separated file lays over them,
 * and the encodings, line ends and number formats such a file may use. The file tests write raw
 * bytes through MaterialFile, load them with load_materials, and compare one looked-up Row and
 * usually the row count. The count tells an overriding row, which leaves it unchanged, from an
 * added one. The last two tests call the field splitter and the number conversions directly, so a
 * failing file case can be traced to them.
 */
#include "plugin/import.bxf2.materials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/decimal_mark.h"
#include "tests/support/scratch.h"

namespace {

using plugin::TMaterialData;
using test_support::DecimalMark;

// A material file with the given bytes, removed again at the end of the test.
class MaterialFile {
 public:
  explicit MaterialFile(const std::string& bytes) { scratch::write_file(_path, bytes); }
  const std::string& path() const { return _path; }

 private:
  // Declared before _path, whose initializer uses it: members are initialized in declaration
  // order. Both are ready when the constructor body writes the file.
  scratch::Folder _folder;
  std::string _path = _folder / "import_bxf2.materials.csv";
};

// A plain aggregate of what a material holds, so that a test can write the expected row as a brace
// list and compare it whole.
struct Row {
  std::string id;
  float red, green, blue;
  bool rotate, lock_x, lock_y, lock_z;
};

Row row_of(const TMaterialData& d) {
  return {d.id, d.color.r, d.color.g, d.color.b, d.rotate, d.lock_x, d.lock_y, d.lock_z};
}

// Colours are compared exactly, without a tolerance. That works because the expected values are
// float literals: a field "0.1" has to end up as the same float as 0.1f.
bool operator==(const Row& a, const Row& b) {
  return a.id == b.id && a.red == b.red && a.green == b.green && a.blue == b.blue &&
         a.rotate == b.rotate && a.lock_x == b.lock_x && a.lock_y == b.lock_y &&
         a.lock_z == b.lock_z;
}

// The flags are printed without separators in the order rotate, x, y, z, so the KOB row ends in
// 1010.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << '{' << r.id << ", " << r.red << ", " << r.green << ", " << r.blue << ", " << r.rotate
            << r.lock_x << r.lock_y << r.lock_z << '}';
}

// The row of a key, or an id "<absent>" when the dictionary has none.
Row lookup(plugin::IMaterialDict& materials, const std::string& key) {
  TMaterialData data;
  // The marker keeps a missing key apart from a row whose id is empty, which a file can produce.
  if (!materials.try_get_value(key, data)) return {"<absent>", 0, 0, 0, false, false, false, false};
  return row_of(data);
}

// Also the expected row in the file cases whose key only resembles KOB and so must leave it alone.
const Row built_in_kob{"CABINET", 1.0f, 0.96f, 0.93f, true, false, true, false};

TEST(Materials, BuiltInTable) {
  const auto materials = plugin::load_materials("");
  // The base for the counts in the tests below: 73 means that a file added one new key, 74 that it
  // added two.
  EXPECT_EQ(materials->get_count(), 72);
  EXPECT_EQ(lookup(*materials, "H-RUEW"),
            (Row{"BACK", 0.2f, 0.2f, 0.2f, false, false, false, true}));
  EXPECT_EQ(lookup(*materials, "KOB"), built_in_kob);
  EXPECT_EQ(lookup(*materials, "F-BOD"),
            (Row{"ELEMENT", 0.1f, 0.1f, 0.1f, true, false, true, false}));
  EXPECT_EQ(lookup(*materials, "H-FRON_HF-un"),
            (Row{"FRONT", 0.63f, 0.52f, 0.54f, false, false, false, true}));
  EXPECT_EQ(lookup(*materials, "H-SK8"),
            (Row{"DRAWER", 0.4f, 0.4f, 0.4f, false, true, true, true}));
  EXPECT_EQ(lookup(*materials, "TRAV-KUB-vo-st"),
            (Row{"CABINET", 1.0f, 0.96f, 0.93f, true, false, false, true}));
  EXPECT_EQ(lookup(*materials, "ZUSCHN-TAB-SPAST"),
            (Row{"DRAWER2", 0.6f, 0.6f, 0.6f, false, false, true, false}));
  // Keys are exact: case matters.
  EXPECT_EQ(lookup(*materials, "kob").id, "<absent>");
  // A path with no file behind it, or a folder, gives the same table.
  const scratch::Folder folder;
  EXPECT_EQ(plugin::load_materials(folder / "no such file.csv")->get_count(), 72);
  EXPECT_EQ(plugin::load_materials(folder.path())->get_count(), 72);
}

TEST(Materials, FileRowsOverTheBuiltInTable) {
  struct Case {
    const char* name;
    std::string file;
    std::string key;
    Row expected;
    // Rows after loading: the 72 built-in ones plus one for each new key. The last case gives 72 +
    // N + M = 74, which also shows that a final row without a line end is read.
    int count;
  };
  const Row absent{"<absent>", 0, 0, 0, false, false, false, false};
  // A row needs nine fields: key, id, red, green, blue, rotate and the locks x, y and z. A tab at
  // the very end adds no field, so a row whose ninth field is empty counts as eight and is
  // skipped, while a tenth field is ignored. A flag is set by exactly "1", and a colour that does
  // not parse becomes 1.0.
  const Case cases[] = {
      {"override",
       "KOB\tMY-ID\t0,5\t0.5\tx\t0\t1\t1\t1\n",
       "KOB",
       {"MY-ID", 0.5f, 0.5f, 1.0f, false, true, true, true},
       72},
      {"other case is another key", "kob\tMY-ID\t0\t0\t0\t0\t0\t0\t0\n", "KOB", built_in_kob, 73},
      {"new key",
       "kob\tMY-ID\t0\t0.25\t1\t1\t0\t0\t0\n",
       "kob",
       {"MY-ID", 0.0f, 0.25f, 1.0f, true, false, false, false},
       73},
      {"later line wins",
       "N\tA\t0\t0\t0\t0\t0\t0\t0\nN\tB\t0\t0\t0\t1\t1\t1\t1\n",
       "N",
       {"B", 0, 0, 0, true, true, true, true},
       73},
      {"ninth field empty and last", "N\tA\t0\t0\t0\t0\t0\t0\t\n", "N", absent, 72},
      {"eight fields", "N\tA\t0\t0\t0\t0\t0\t0\n", "N", absent, 72},
      {"ten fields",
       "N\tA\t0.1\t0.2\t0.3\t1\t0\t0\t1\textra\n",
       "N",
       {"A", 0.1f, 0.2f, 0.3f, true, false, false, true},
       73},
      {"empty fields between tabs count",
       "N\t\t\t\t\t\t\t\t1\n",
       "N",
       {"", 1.0f, 1.0f, 1.0f, false, false, false, true},
       73},
      {"empty key", "\tA\t0\t0\t0\t1\t1\t1\t1\n", "", absent, 72},
      {"only tabs", "\t\t\t\t\t\t\t\t\t\t\n", "", absent, 72},
      {"empty lines", "\n\n\r\n", "", absent, 72},
      {"flags other than 1",
       "N\tA\t0\t0\t0\ttrue\t1 \t 1\t01\n",
       "N",
       {"A", 0, 0, 0, false, false, false, false},
       73},
      {"fields are not trimmed", " KOB\tA\t0\t0\t0\t0\t0\t0\t0\n", "KOB", built_in_kob, 73},
      {"colours that do not parse",
       "N\tA\t\tx\t1.000,5\t0\t0\t0\t0\n",
       "N",
       {"A", 1.0f, 1.0f, 1.0f, false, false, false, false},
       73},
      {"bad lines between good ones",
       "N\tA\t0\t0\t0\t0\t0\t0\t0\nshort\tline\n\nM\tB\t1\t1\t1\t0\t0\t0\t0",
       "M",
       {"B", 1, 1, 1, false, false, false, false},
       74},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialFile file(c.file);
    const auto materials = plugin::load_materials(file.path());
    EXPECT_EQ(lookup(*materials, c.key), c.expected);
    EXPECT_EQ(materials->get_count(), c.count);
  }
}

// Each file holds one new key and one override of KOB, so 73 rows mean that the line end separated
// the two. The ANSI case has no byte order mark; the others start with one.
TEST(Materials, EncodingsAndLineEnds) {
  // "Tür" with id "Ä-1", then "KOB" replaced, in every encoding and with every line end.
  const std::u16string rows =
      u"T\u00FCr\t\u00C4-1\t0\t0\t0\t0\t0\t0\t0\u2028KOB\tX\t0\t0\t0\t0\t0\t0\t0";
  // Encodes the rows behind a byte order mark. U+2028 never reaches the file: it marks the place
  // where line_end goes in. Any other unit is passed on as a view of length one.
  const auto utf16 = [&](bool big_endian, std::u16string_view line_end) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : rows) {
      for (char16_t unit : u == u'\u2028' ? line_end : std::u16string_view(&u, 1)) {
        // U+00FC becomes the bytes 00 FC in big endian and FC 00 in little endian. Appending
        // single chars keeps the zero bytes, which a C string would end at.
        const char lo = static_cast<char>(unit & 0xFF), hi = static_cast<char>(unit >> 8);
        bytes += big_endian ? hi : lo;
        bytes += big_endian ? lo : hi;
      }
    }
    return bytes;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"ANSI, CR LF", "T\xFCr\t\xC4-1\t0\t0\t0\t0\t0\t0\t0\r\nKOB\tX\t0\t0\t0\t0\t0\t0\t0\r\n"},
      {"UTF-8, LF",
       "\xEF\xBB\xBFT\xC3\xBCr\t\xC3\x84-1\t0\t0\t0\t0\t0\t0\t0\nKOB\tX\t0\t0\t0\t0\t0\t0\t0"},
      {"UTF-8, CR",
       "\xEF\xBB\xBFT\xC3\xBCr\t\xC3\x84-1\t0\t0\t0\t0\t0\t0\t0\rKOB\tX\t0\t0\t0\t0\t0\t0\t0\r"},
      {"UTF-16 LE, CR LF", utf16(false, u"\r\n")},
      {"UTF-16 BE, LF", utf16(true, u"\n")},
      {"UTF-16 BE, CR", utf16(true, u"\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaterialFile file(c.bytes);
    const auto materials = plugin::load_materials(file.path());
    EXPECT_EQ(lookup(*materials, "T\u00FCr").id, "\u00C4-1");
    EXPECT_EQ(lookup(*materials, "KOB").id, "X");
    EXPECT_EQ(materials->get_count(), 73);
  }
}

TEST(Materials, BothDecimalMarksWhateverTheSystemMark) {
  for (const char mark : {'.', ','}) {
    SCOPED_TRACE(mark);
    // A named object, so that it lives until the end of the pass; a temporary would be gone before
    // the file is loaded.
    DecimalMark system(mark);
    MaterialFile file("N\tA\t0,25\t0.25\t1.5e-1\t0\t0\t0\t0\n");
    const auto materials = plugin::load_materials(file.path());
    EXPECT_EQ(lookup(*materials, "N"), (Row{"A", 0.25f, 0.25f, 0.15f, false, false, false, false}));
  }
}

// Text after the last tab is a field only when it is not empty: "a\t\t" gives "a" and "", but
// "a\t" gives "a" alone. This is why a material row ending in a tab comes out one field short.
TEST(SplitFields, TabsSeparateAndATrailingTabAddsNothing) {
  using Fields = std::vector<std::string>;
  struct Case {
    const char* text;
    Fields fields;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\tb", {"a", "b"}},
      {"a\t", {"a"}},
      {"a\t\t", {"a", ""}},
      {"\ta", {"", "a"}},
      {"a\t\tb", {"a", "", "b"}},
      {"\t", {""}},
      {" a \t b ", {" a ", " b "}},
  };
  for (const Case& c : cases) EXPECT_EQ(plugin::split_fields(c.text), c.fields) << c.text;
}

TEST(ColourText, ReadAndWrittenWithTheSystemMark) {
  struct Case {
    char mark;
    const char* text;
    float value;
  };
  // Either mark is read under either setting, but two marks in one text do not parse. Such text,
  // empty text and 1e99, which is too large for a float, all give 1.0. A negative value is kept,
  // not clamped.
  const Case reads[] = {
      {'.', "0,25", 0.25f}, {'.', "0.25", 0.25f},   {',', "0,25", 0.25f}, {',', "0.25", 0.25f},
      {'.', "1", 1.0f},     {'.', "-0.5", -0.5f},   {'.', "", 1.0f},      {'.', "x", 1.0f},
      {'.', "0.5.0", 1.0f}, {',', "1.000,5", 1.0f}, {'.', "1e99", 1.0f},
  };
  for (const Case& c : reads) {
    DecimalMark system(c.mark);
    EXPECT_EQ(plugin::text_to_single(c.text), c.value) << c.mark << " \"" << c.text << '"';
  }

  struct Written {
    char mark;
    float value;
    const char* text;
  };
  // The text carries 15 significant digits of the float's exact value, so 0.1f shows its rounding
  // error instead of reading "0.1". Whole numbers get no mark and no trailing zeros.
  const Written writes[] = {
      {'.', 0.1f, "0.100000001490116"},
      {',', 0.96f, "0,959999978542328"},
      {'.', 1.0f, "1"},
      {',', 0.0f, "0"},
      {'.', 0.5f, "0.5"},
  };
  for (const Written& w : writes) {
    DecimalMark system(w.mark);
    EXPECT_EQ(plugin::single_to_text(w.value), w.text) << w.mark << ' ' << w.value;
  }
}

}  // namespace
