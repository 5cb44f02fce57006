// The built-in material table and the reading of the material file.
#include "plugin/import.bxf2.materials.h"

#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/float_text.h"
#include "platform/numbers.h"
#include "platform/text_file.h"

namespace plugin {

namespace {

// One row of the built-in table. The rows below fill these fields by position, so a new or moved
// field shifts the values of all 72 rows, and the four adjacent bools would do so without a
// compile error. If the array is declared larger than its rows, the rest gets null keys, which
// add_default_materials cannot turn into strings.
struct DefaultMaterial {
  const char* key;
  const char* id;
  float color[3];  // red, green, blue
  // Same order as the last four columns of the material file: in the "F-BOD" row, true, false,
  // true, false means rotate and lock_y.
  bool rotate, lock_x, lock_y, lock_z;
};

// clang-format off
constexpr std::array<DefaultMaterial, 72> default_materials = {{
    {"F-BOD", "ELEMENT", {0.1f, 0.1f, 0.1f}, true, false, true, false},
    {"F-ESEL-li", "ELEMENT", {0.1f, 0.1f, 0.1f}, false, true, false, false},
    {"F-ESEL-re", "ELEMENT", {0.1f, 0.1f, 0.1f}, false, true, false, false},
    {"F-ESEL-vo", "ELEMENT", {0.1f, 0.1f, 0.1f}, false, false, false, true},
    {"H-FRON", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-Blende", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-BSys", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-BSys-SPAST", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-BSys-SPAST-mi", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-BSys-SPAST-ob", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-BSys-SPAST-un", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-FSys", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-HF-ob", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON_HF-ob", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-HF-un", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON_HF-un", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-HK", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-HL", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-HS", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-FRON-Tuer", "FRONT", {0.63f, 0.52f, 0.54f}, false, false, false, true},
    {"H-RUEW", "BACK", {0.2f, 0.2f, 0.2f}, false, false, false, true},
    {"H-RUEW-BSys", "BACK", {0.2f, 0.2f, 0.2f}, false, false, false, true},
    {"H-RUEW-FSys", "BACK", {0.2f, 0.2f, 0.2f}, false, false, false, true},
    {"H-RUEW-Sp-li", "BACK", {0.2f, 0.2f, 0.2f}, false, false, false, true},
    {"H-RUEW-Sp-mi", "BACK", {0.2f, 0.2f, 0.2f}, false, false, false, true},
    {"H-RUEW-Sp-re", "BACK", {0.2f, 0.2f, 0.2f}, false, false, false, true},
    {"H-SK1", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, true, true},
    {"H-SK2", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, true, true},
    {"H-SK3", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, true, true},
    {"H-SK4", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, true, true},
    {"H-SK6", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, true, true},
    {"H-SK8", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, true, true},
    {"H-VSTK-BSys", "DRAWER", {0.4f, 0.4f, 0.4f}, false, false, false, true},
    {"H-VSTK-FSys", "DRAWER", {0.4f, 0.4f, 0.4f}, false, false, false, true},
    {"H-VSTK-TAB", "DRAWER", {0.4f, 0.4f, 0.4f}, false, false, false, true},
    {"H-ZARG-li", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, false, false},
    {"H-ZARG-re", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, false, false},
    {"H-ZARG-TAB-li", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, false, false},
    {"H-ZARG-TAB-re", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, false, false},
    {"H-ZARG-TAB-SPAST-li", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, false, false},
    {"H-ZARG-TAB-SPAST-re", "DRAWER", {0.4f, 0.4f, 0.4f}, false, true, false, false},
    {"KOB", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"KRW", "CABINET", {1.0f, 0.96f, 0.93f}, false, false, false, true},
    {"KSL", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, false, false},
    {"KSR", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, false, false},
    {"KUB", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"K-ZWIB", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"K-ZWIS", "CABINET", {1.0f, 0.96f, 0.93f}, false, true, false, false},
    {"S-DIST-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, false, false},
    {"S-DIST-re", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, false, false},
    {"TRAV", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, true, true},
    {"TRAV-hi", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, true, true},
    {"TRAV-hi-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"TRAV-hi-st", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, false, true},
    {"TRAV-KOB-hi-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"TRAV-KOB-hi-st", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, false, true},
    {"TRAV-KOB-vo-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"TRAV-KOB-vo-st", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, false, true},
    {"TRAV-KUB-hi-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"TRAV-KUB-hi-st", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, false, true},
    {"TRAV-KUB-vo-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"TRAV-KUB-vo-st", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, false, true},
    {"TRAV-vo", "CABINET", {1.0f, 0.96f, 0.93f}, true, true, true, true},
    {"TRAV-vo-li", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, true, false},
    {"TRAV-vo-st", "CABINET", {1.0f, 0.96f, 0.93f}, true, false, false, true},
    {"ZUSCHN", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
    {"ZUSCHN-BSys", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
    {"ZUSCHN-FSys", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
    {"ZUSCHN-Sp-li", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
    {"ZUSCHN-Sp-re", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
    {"ZUSCHN-TAB", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
    {"ZUSCHN-TAB-SPAST", "DRAWER2", {0.6f, 0.6f, 0.6f}, false, false, true, false},
}};
// clang-format on

constexpr int material_columns = 9;

// Copies the rows into the dictionary as TMaterialData, whose id owns its text instead of pointing
// at a literal. The colours are numbers already, so the decimal mark of the system plays no part
// here.
void add_default_materials(IMaterialDict& materials) {
  for (const DefaultMaterial& row : default_materials) {
    TMaterialData data;
    data.id = row.id;
    data.color.init(row.color[0], row.color[1], row.color[2]);
    data.rotate = row.rotate;
    data.lock_x = row.lock_x;
    data.lock_y = row.lock_y;
    data.lock_z = row.lock_z;
    materials.set_value(row.key, data);
  }
}

// Only the exact text "1" sets a flag. An empty field, "true", "01" or " 1" with a blank all read
// as false.
bool flag(const std::string& field) { return field == "1"; }

// Despite its name it reads TAB-separated lines: key, id, red, green, blue, rotate, lock_x,
// lock_y, lock_z. Lines are stored one by one as they are read, so one that does not count is
// passed over without affecting its neighbours.
void read_materials_csv(IMaterialDict& materials, const std::string& file_name) {
  // Passing this selects the overload of is_regular_file that reports failure by returning false
  // instead of throwing. A path that cannot be examined is therefore treated like a missing file.
  std::error_code error;
  // Only a regular file: a device or pipe at that path could block or never end.
  if (file_name.empty() || !std::filesystem::is_regular_file(file_name, error)) return;
  try {
    for (const std::string& line : platform::read_text_lines(file_name)) {
      const std::vector<std::string> fields = split_fields(line);
      // Nine fields are needed and further ones are ignored. As split_fields adds nothing for a
      // TAB at the end, a line whose ninth column is empty has only eight fields and is skipped,
      // while an empty column further left still counts. An empty key is skipped, an empty id is
      // not.
      if (fields.size() < material_columns || fields[0].empty()) continue;
      TMaterialData data;
      data.id = fields[1];
      // A component that is no number becomes 1.0 and does not reject the line. The range from 0
      // to 1 is not checked here.
      data.color.init(text_to_single(fields[2]), text_to_single(fields[3]),
                      text_to_single(fields[4]));
      data.rotate = flag(fields[5]);
      data.lock_x = flag(fields[6]);
      data.lock_y = flag(fields[7]);
      data.lock_z = flag(fields[8]);
      // The whole record is stored under the key. A line for a built-in key has to repeat every
      // value it wants to keep, because nothing is merged from the row that was there.
      materials.set_value(fields[0], data);
    }
  } catch (const std::exception&) {
    // An unreadable material file leaves the rows stored so far; the import goes on.
  }
}

}  // namespace

CMaterialDict::CMaterialDict() : lib::CStringDictionary<TMaterialData>(true, false) {}

// The order matters: the built-in rows go in first so that the file's rows can take their place.
// Each call builds a new dictionary and reads the file again.
platform::com_ptr<IMaterialDict> load_materials(const std::string& file_name) {
  platform::com_ptr<IMaterialDict> materials = lib::make<CMaterialDict>();
  add_default_materials(*materials);
  read_materials_csv(*materials, file_name);
  return materials;
}

// Empty fields between TABs are kept: "a", TAB, TAB, "b" gives "a", "" and "b", while "a", TAB
// gives just "a" and a lone TAB gives one empty field.
std::vector<std::string> split_fields(std::string_view text) {
  std::vector<std::string> fields;
  while (!text.empty()) {
    const std::size_t tab = text.find('\t');
    // Without a further TAB the count is npos, which takes the whole rest. The field is copied
    // into its own string, so the result does not depend on the caller's text.
    fields.emplace_back(text.substr(0, tab));
    // Stepping past the TAB leaves an empty rest both after the last field and after a TAB at the
    // end, and that is what stops the loop.
    text = tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1);
  }
  return fields;
}

// Both marks are rewritten to the system's one before converting, so a file written with either
// reads the same everywhere: where the mark is a comma, "0.63" is converted as "0,63".
float text_to_single(std::string_view text) {
  const char mark = platform::decimal_separator();
  std::string number(text);
  for (char& c : number)
    if (c == '.' || c == ',') c = mark;
  // Left unset on purpose: it is returned only when the conversion reports success.
  float value;
  return platform::try_text_to_single(number, mark, value) ? value : 1.0f;
}

std::string single_to_text(float value) {
  return platform::format_general(value, 15, platform::decimal_separator());
}

}  // namespace plugin
