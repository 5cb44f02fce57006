/*
 * Turns the names and "xsi:type" texts of a document into enum members by finding the matching
 * table row and casting its number. Element and attribute names go through a small hash index,
 * built at the first lookup in its table and only read afterwards; type values go through a plain
 * scan of a few rows. Both ways decide by same_text, so the case of the letters a to z does not
 * matter. The cast is right only while each table keeps the member order of its enum in the
 * header, and no check here compares the two.
 */
#include "bxf/import.bxf2.parser.consts.h"

namespace bxf {

// The row number is the enum value, so a new name goes in at the same place here and in
// TBXF_element_kind, and the count in both declarations grows with it. More names than the count
// fail to compile, but fewer leave empty rows at the end. "unknown" is the last row, 74, which
// find_element_kind also passes as its fallback.
const std::array<std::string_view, 75> bxf_element_names = {"bxf",
                                                            "head",
                                                            "version",
                                                            "date",
                                                            "author",
                                                            "copyright",
                                                            "unit",
                                                            "angularunit",
                                                            "country",
                                                            "language",
                                                            "scene",
                                                            "nodes",
                                                            "node",
                                                            "cabinetLinks",
                                                            "cabinetLink",
                                                            "containerLinks",
                                                            "containerLink",
                                                            "library",
                                                            "cabinetGroups",
                                                            "cabinetGroup",
                                                            "cabinets",
                                                            "cabinet",
                                                            "partLinks",
                                                            "partLink",
                                                            "containers",
                                                            "container",
                                                            "functionUnitLinks",
                                                            "functionUnitLink",
                                                            "transformations",
                                                            "transformation",
                                                            "parts",
                                                            "part",
                                                            "geometry",
                                                            "basePoints",
                                                            "point",
                                                            "zValue",
                                                            "machiningGroupLinks",
                                                            "machiningGroupLink",
                                                            "preferredStop",
                                                            "type",
                                                            "start",
                                                            "end",
                                                            "inheritedMachinings",
                                                            "inheritedMachining",
                                                            "machiningGroupLinkReferences",
                                                            "machiningGroupLinkReference",
                                                            "drawingDetail",
                                                            "functionUnits",
                                                            "functionUnit",
                                                            "articleLinks",
                                                            "articleLink",
                                                            "componentLinks",
                                                            "componentLink",
                                                            "articles",
                                                            "article",
                                                            "material",
                                                            "componentNumbers",
                                                            "componentNumber",
                                                            "components",
                                                            "component",
                                                            "relatedMachiningGroupLinks",
                                                            "relatedMachiningLinks",
                                                            "machiningLinks",
                                                            "machiningLink",
                                                            "machiningGroups",
                                                            "machiningGroup",
                                                            "parameters",
                                                            "parameter",
                                                            "value",
                                                            "machinings",
                                                            "machining",
                                                            "boundary",
                                                            "extent",
                                                            "description",
                                                            "unknown"};

// Paired in the same way with TBXF_attribute_kind, "unknown" being row 30. The prefix is part of
// the name: "xsi:type" is found, while "type" alone, or another prefix for the same namespace,
// gives unknown.
const std::array<std::string_view, 31> bxf_attribute_names = {"id",
                                                              "uid",
                                                              "referenceId",
                                                              "modelKey",
                                                              "name",
                                                              "xsi:type",
                                                              "index",
                                                              "addZValue",
                                                              "columnCount",
                                                              "columnDistance",
                                                              "columnOrientation",
                                                              "rowCount",
                                                              "rowDistance",
                                                              "rowOrientation",
                                                              "frontOrientation",
                                                              "floorOrientation",
                                                              "center",
                                                              "rotation",
                                                              "translation",
                                                              "quantity",
                                                              "itemNumber",
                                                              "articleNumber",
                                                              "totalQuantity",
                                                              "componentNumber",
                                                              "orientation",
                                                              "originalSize",
                                                              "finalSize",
                                                              "radius",
                                                              "depth",
                                                              "depthOrientation",
                                                              "unknown"};

// In the three type tables "unknown" comes first, not last, to agree with enums that give it the
// value 0. "Prism" is row 2 and so becomes TBXF_geometry_kind::prism.
const std::array<std::string_view, 3> bxf_geometry_kinds = {"unknown", "Box", "Prism"};
const std::array<std::string_view, 7> bxf_machining_kinds = {
    "unknown", "Groove", "Rabbet", "Drilling", "Rounding", "Cut", "RoundedGroove"};
const std::array<std::string_view, 3> bxf_value_kinds = {"unknown", "xs:string", "xs:int"};

namespace {

// Every element is looked up by name, so the name tables are hashed: no two rows are the same
// text, which makes the one row a name can match also the first.
template <std::size_t N>
class NameIndex {
 public:
  // Only a reference to the table is kept, so the table must outlive the index; both uses below
  // pass a namespace-scope constant. Rows are added in ascending order and never removed, so a
  // probe chain has no gaps and find may stop at the first empty slot.
  explicit NameIndex(const std::array<std::string_view, N>& names) : _names(names) {
    // Row 0 is a real row, so free slots need a marker of their own instead of zero.
    _slots.fill(empty);
    for (std::size_t row = 0; row < N; ++row) {
      // A taken slot sends the row on to the next one, wrapping from 255 to 0.
      std::size_t i = name_hash(names[row]) & mask;
      while (_slots[i] != empty) i = (i + 1) & mask;
      _slots[i] = static_cast<std::uint8_t>(row);
    }
  }

  // The matching row, or `fallback`.
  std::size_t find(std::string_view name, std::size_t fallback) const {
    // Starts where the constructor started for an equal name and takes the same steps, so a stored
    // row is met before an empty slot. The exact comparison settles names in the table's own
    // spelling without folding; same_text then accepts "NODE" for "node". Different names can
    // share a slot chain, so the text is compared at every slot visited.
    for (std::size_t i = name_hash(name) & mask; _slots[i] != empty; i = (i + 1) & mask)
      if (_names[_slots[i]] == name || same_text(_names[_slots[i]], name)) return _slots[i];
    // Reached through an empty slot, which is sure to come up because fewer than half of them are
    // ever filled.
    return fallback;
  }

 private:
  // Length and the two outer letters tell the rows apart well enough, and cost no loop.
  static std::size_t name_hash(std::string_view s) {
    // front, back and the middle index need at least one byte. An empty name starts at slot 0 and,
    // no row being empty, ends at the fallback.
    if (s.empty()) return 0;
    // Clearing bit 0x20 maps a to z onto A to Z. Texts that same_text holds equal must start at
    // the same slot, or find would miss them. Some other bytes are merged too, such as [ and {,
    // which can cost extra probes but never gives a wrong match.
    auto fold = [](char c) {
      return static_cast<std::size_t>(static_cast<unsigned char>(c) & ~0x20u);
    };
    // The middle byte is mixed in besides the length and the outer two. For "id" the low eight
    // bits of the four products are 0x6E, 0x03, 0x8C and 0x50, which combine to 0xB1, so the
    // search starts at slot 177; "ID" folds to the same bytes and starts there too.
    return (s.size() * 0x9E37u) ^ (fold(s.front()) * 0x85EBu) ^ (fold(s.back()) * 0xC2B3u) ^
           (fold(s[s.size() / 2]) * 0x27D4u);
  }

  // Must stay a power of two: only then does masking with size - 1 equal a remainder and wrap the
  // probe.
  static constexpr std::size_t size = 256;
  static constexpr std::size_t mask = size - 1;
  static constexpr std::uint8_t empty = 0xFF;
  // With N below 128 every row number fits a byte and stays clear of the marker 0xFF, and more
  // than half of the slots remain empty, without which a search for an unmatched name might not
  // end. The element table fills 75 of the 256.
  static_assert(N < size / 2);
  const std::array<std::string_view, N>& _names;
  std::array<std::uint8_t, size> _slots;
};

// Row 0 is "unknown", so an unmatched text and the text unknown both give 0.
template <class Kind, std::size_t N>
Kind scan_kind(const std::array<std::string_view, N>& rows, std::string_view text) {
  // Compares the rows in turn. "drilling" passes unknown, Groove and Rabbet and matches row 3,
  // which is TBXF_machining_kind::drilling.
  for (std::size_t row = 0; row < N; ++row)
    if (same_text(rows[row], text)) return static_cast<Kind>(row);
  return Kind::unknown;
}

}  // namespace

TBXF_element_kind find_element_kind(std::string_view name) {
  // C++ initialises a local static once even if several threads arrive together, and find changes
  // nothing afterwards, so lookups need no lock.
  static const NameIndex index(bxf_element_names);
  return static_cast<TBXF_element_kind>(
      index.find(name, static_cast<std::size_t>(TBXF_element_kind::unknown)));
}

TBXF_attribute_kind find_attribute_kind(std::string_view name) {
  // A separate index, because a row number has a meaning only within its own table:
  // "componentNumber" is row 57 among the elements and row 23 among the attributes.
  static const NameIndex index(bxf_attribute_names);
  return static_cast<TBXF_attribute_kind>(
      index.find(name, static_cast<std::size_t>(TBXF_attribute_kind::unknown)));
}

// An unmatched type is no error here; the parser answers it by making no geometry object.
TBXF_geometry_kind geometry_kind(std::string_view text) {
  return scan_kind<TBXF_geometry_kind>(bxf_geometry_kinds, text);
}

// For unknown the parser creates no machining, and the library list gets no entry for that
// element.
TBXF_machining_kind machining_kind(std::string_view text) {
  return scan_kind<TBXF_machining_kind>(bxf_machining_kinds, text);
}

// The prefix is compared literally: "xs:int" matches, while "xsd:int" gives unknown and the parser
// then produces no value object.
TBXF_value_kind value_kind(std::string_view text) {
  return scan_kind<TBXF_value_kind>(bxf_value_kinds, text);
}

}  // namespace bxf
