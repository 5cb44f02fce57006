/*
 * Builds a CBXF model from a BXF2 XML file by walking the DOM from the root element downwards. The
 * CParser constructor loads the document, and parse() makes the model and hands it to Walk, whose
 * methods mirror the nesting of the elements. A reader goes over attributes or children, tests
 * their kind, and either fills an object the model already holds or completes a new item before
 * adding it to its list. Kinds without a branch in the reader are passed over silently. Numbers go
 * through the converters at the top, and a malformed one raises EConvertError, which ends the
 * whole import.
 */
#include "bxf/import.bxf2.parser.h"

#include <array>
#include <charconv>
#include <system_error>

#include "bxf/import.bxf2.parser.tools.h"
#include "platform/float_text.h"
#include "platform/os_trace.h"
#include "platform/sysutils.h"

namespace bxf {

using platform::XmlNode;
using EK = TBXF_element_kind;
using AK = TBXF_attribute_kind;

// Turns every comma into a point, so "12,5" reads as 12.5. A comma is not taken as a separator of
// thousands: "1,234.5" becomes "1.234.5", which plain_decimal turns down.
std::string normalize_decimal(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == ',') c = '.';
  return s;
}

namespace {

// "-123.45" and the like, which the platform conversion reads as from_chars does: most
// numbers of a document take this way.
bool plain_decimal(std::string_view s) {
  // Minus is the only sign taken. "+5" has no digit in first place and is turned down, as
  // from_chars does not read a plus either.
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  // At least one digit must stand before the point: "", "-" and ".5" all end here.
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  // Marks the first place after the point. "5." fails the last test because nothing follows the
  // point, and "1.5e3" because the scan stops at the "e".
  std::size_t fraction = ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i == s.size() && i > fraction;
}

}  // namespace

// Plain decimals go to from_chars, all other texts, such as those with an exponent, to the
// platform conversion. When that fails too, the EConvertError quotes the text with its commas
// already replaced.
double to_float(std::string_view text) {
  std::string s = normalize_decimal(text);
  double value = 0;
  if (plain_decimal(s)) {
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Success needs the whole text to be consumed. A plain decimal that from_chars reports as out
    // of range falls through to the platform conversion, which then decides.
    if (error == std::errc() && end == s.data() + s.size()) return value;
  }
  if (!platform::try_text_to_double(s, '.', value))
    throw platform::EConvertError("'" + s + "' is not a valid floating point value");
  return value;
}

// Takes an optional sign, then decimal digits, or hexadecimal ones after "$", "0x" or "0X". Blanks
// are not trimmed: " 7" raises EConvertError like any other stray character.
std::int32_t str_to_int(std::string_view text) {
  auto fail = [text]() -> std::int32_t {
    throw platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with('$')) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // Nothing left after sign and prefix, as in "", "-", "$" or "0x", is an error and not zero.
  if (s.empty()) return fail();
  std::uint64_t value = 0;
  for (char c : s) {
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) return fail();
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value fits in 32 bits whenever the next multiplication starts,
    // and the 64-bit arithmetic cannot wrap however long the text is.
    if (value > 0xFFFFFFFFull) return fail();
  }
  if (base == 16) {
    // Hexadecimal text gives a bit pattern rather than a magnitude: "$FFFFFFFF" is -1, and "-$1"
    // is 0 - 1 in unsigned arithmetic, which is -1 again.
    auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  // For decimal text the limit depends on the sign: "-2147483648" passes, "2147483648" does not.
  // Negating in unsigned arithmetic lets the lowest value through without signed overflow.
  if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return fail();
  return negative ? static_cast<std::int32_t>(0 - value) : static_cast<std::int32_t>(value);
}

namespace {

// The numbers of a text split at every single blank; a missing piece reads as empty.
template <int N>
std::array<double, N> read_numbers(const XmlNode* node) {
  // An attribute's text is its value: no copy needed.
  std::string element_text;
  // rest is only a view, so an element's text is first stored in element_text, which lives until
  // the loop is done.
  std::string_view rest = node->node_type() == platform::XmlNodeType::attribute
                              ? node->node_value()
                              : std::string_view(element_text = node->text());
  std::array<double, N> out{};
  // Exactly N pieces are converted and the remainder is ignored: with N = 3, "1 2 3 4" gives 1, 2
  // and 3. Two blanks in a row enclose an empty piece, which goes to to_float as "".
  for (int i = 0; i < N; ++i) {
    std::size_t blank = rest.find(' ');
    out[i] = to_float(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return out;
}

}  // namespace

// Just the exact text "true" counts; other texts, "TRUE" and "1" included, give false and raise
// nothing.
bool read_bool(const XmlNode* node) { return node->text() == "true"; }
std::int32_t read_int(const XmlNode* node) { return str_to_int(node->text()); }
double read_float(const XmlNode* node) { return to_float(node->text()); }

// Serves elements such as extent as well as attributes such as center, because read_numbers looks
// at the node type itself.
lib::float3 read_float3(const XmlNode* node) {
  auto n = read_numbers<3>(node);
  return lib::make_float3(n[0], n[1], n[2]);
}

lib::float4 read_float4(const XmlNode* node) {
  auto n = read_numbers<4>(node);
  return lib::make_float4(n[0], n[1], n[2], n[3]);
}

lib::float2 read_point(const XmlNode* node) {
  auto n = read_numbers<2>(node);
  return lib::make_float2(n[0], n[1]);
}

namespace {

// The DOM text of an element or attribute.
std::string dom_text(const XmlNode* node) { return node->text(); }

// Calls f with the kind and the node of each attribute. moveNext has to come before the first
// get_current. Every call has an enumerator of its own, so a callback can walk the same element
// again, as machining does.
template <class F>
void each_attribute(const XmlNode* element, F&& f) {
  platform::com_ptr<IDOMEnumerator> it = attributes(element);
  while (it->moveNext()) {
    const XmlNode* a = it->get_current();
    f(attribute_kind(a), a);
  }
}

// Every child node must be an element: element_kind raises EParse for any other.
template <class F>
void each_child(const XmlNode* element, F&& f) {
  // Visits one level only; a reader that needs deeper elements calls each_child again on the child
  // it was given. The com_ptr releases the enumerator also when f throws.
  platform::com_ptr<IDOMEnumerator> it = children(element);
  while (it->moveNext()) {
    const XmlNode* c = it->get_current();
    f(element_kind(c), c);
  }
}

// The children of one kind, each read into the list.
template <class List, class F>
void each_item(const XmlNode* element, EK item_kind, List& list, F&& read_item) {
  // Children of other kinds are passed over, but they still go through element_kind, so a child
  // that is no element raises even here.
  each_child(element, [&](EK kind, const XmlNode* c) {
    if (kind == item_kind) read_item(c, list);
  });
}

}  // namespace

// The walk from the document element down: one reader per element of the format.
class CParser::Walk {
 public:
  // The model must outlive the walk. parse sees to that by holding it in a unique_ptr while it
  // uses a temporary Walk.
  explicit Walk(CBXF& bxf) : _bxf(bxf) {}

  // The sections may stand in any order. One that occurs twice is read twice into the same object:
  // its lists grow, and single values such as the author are set again.
  void bxf(const XmlNode* e) {
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::head) head(c, _bxf.head());
      if (kind == EK::scene) scene(c, _bxf.scene());
      if (kind == EK::library) library(c, _bxf.lib());
    });
  }

 private:
  void head(const XmlNode* e, CBXF_head& h) {
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::version) h.set_version(node_text(c));
      if (kind == EK::author) h.set_author(node_text(c));
      if (kind == EK::copyright) h.set_copyright(node_text(c));
      if (kind == EK::country) h.set_country(node_text(c));
      if (kind == EK::language) h.set_language(node_text(c));
    });
  }

  void scene(const XmlNode* e, CBXF_scene& s) {
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::nodes)
        each_item(c, EK::node, s.nodes(), [&](auto* n, auto& l) { node(n, l); });
    });
  }

  // A section is a wrapper around items of one kind, and both names must match: a part directly
  // under the library, or a cabinet inside parts, is passed over.
  void library(const XmlNode* e, CBXF_library& lib) {
    each_child(e, [&](EK kind, const XmlNode* c) {
      switch (kind) {
        case EK::cabinet_groups:
          return each_item(c, EK::cabinet_group, lib.cabinet_groups(),
                           [&](auto* n, auto& l) { cabinet_group(n, l); });
        case EK::cabinets:
          return each_item(c, EK::cabinet, lib.cabinets(),
                           [&](auto* n, auto& l) { cabinet(n, l); });
        case EK::containers:
          return each_item(c, EK::container, lib.containers(),
                           [&](auto* n, auto& l) { container(n, l); });
        case EK::parts:
          return each_item(c, EK::part, lib.parts(), [&](auto* n, auto& l) { part(n, l); });
        case EK::function_units:
          return each_item(c, EK::function_unit, lib.function_units(),
                           [&](auto* n, auto& l) { function_unit(n, l); });
        case EK::articles:
          return each_item(c, EK::article, lib.articles(),
                           [&](auto* n, auto& l) { article(n, l); });
        case EK::components:
          return each_item(c, EK::component, lib.components(),
                           [&](auto* n, auto& l) { component(n, l); });
        case EK::machining_groups:
          return each_item(c, EK::machining_group, lib.machining_groups(),
                           [&](auto* n, auto& l) { machining_group(n, l); });
        case EK::machinings:
          return each_item(c, EK::machining, lib.machinings(), [&](auto* n, auto& l) {
            // For an unknown or missing "xsi:type" machining returns nil, and the element leaves
            // no entry in the list.
            if (std::unique_ptr<CBXF_machining> m = machining(n)) l.add(std::move(m));
          });
        default:
          return;
      }
    });
  }

  // Item readers: the item belongs to nothing until it is added, so a failure frees it.

  void node(const XmlNode* e, CBXF_nodes& list) {
    std::unique_ptr<CBXF_node> item = list.new_item();
    referenced_object(e, *item);
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::cabinet_links) links(c, EK::cabinet_link, item->cabinet_links());
      if (kind == EK::container_links) links(c, EK::container_link, item->container_links());
      if (kind == EK::description) item->set_description(dom_text(c));
    });
    // Added last, so the id is already set and the links are complete when the list first holds
    // the item.
    list.add(std::move(item));
  }

  void cabinet_group(const XmlNode* e, CBXF_cabinet_groups& list) {
    std::unique_ptr<CBXF_cabinet_group> item = list.new_item();
    // The group is itself the list of its links: they are read straight from its children, with no
    // wrapper element between. No id or uid is read for a group.
    links(e, EK::cabinet_link, *item);
    list.add(std::move(item));
  }

  void cabinet(const XmlNode* e, CBXF_cabinets& list) {
    std::unique_ptr<CBXF_cabinet> item = list.new_item();
    referenced_object(e, *item);
    // A second pass over the same attributes, since referenced_object picks out id and uid alone.
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::model_key) item->set_model_key(node_text(a));
    });
    // The cabinet's own description and container links, not those of its node base.
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::container_links) links(c, EK::container_link, item->container_links());
      if (kind == EK::part_links) links(c, EK::part_link, item->part_links());
      if (kind == EK::description) item->set_description(dom_text(c));
    });
    list.add(std::move(item));
  }

  void container(const XmlNode* e, CBXF_containers& list) {
    std::unique_ptr<CBXF_container> item = list.new_item();
    referenced_object(e, *item);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::model_key) item->set_model_key(node_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::function_unit_links)
        links(c, EK::function_unit_link, item->function_unit_links());
      // Fills the object the container already has, so a second boundary element changes that one
      // instead of adding another.
      if (kind == EK::boundary) boundary(c, item->boundary());
    });
    list.add(std::move(item));
  }

  void boundary(const XmlNode* e, CBXF_boundary& b) {
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      // The type is kept as text and selects no class, unlike in geometry: the extent is read
      // whatever the type says.
      if (kind == AK::xsi_type) b.set_kind(node_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::extent) b.set_extent(read_float3(c));
    });
  }

  void part(const XmlNode* e, CBXF_parts& list) {
    std::unique_ptr<CBXF_part> item = list.new_item();
    referenced_object(e, *item);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::model_key) item->set_model_key(node_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      switch (kind) {
        case EK::geometry:
          // A later geometry replaces the earlier one, which is freed here.
          item->set_geometry(geometry(c));
          return;
        case EK::machining_group_links:
          // These links carry a preferred stop and parameters besides the link itself and need a
          // reader of their own; the machining links below go through links.
          return each_item(c, EK::machining_group_link, item->machining_group_links(),
                           [&](auto* n, auto& l) { machining_group_link(n, l); });
        case EK::machining_links:
          return links(c, EK::machining_link, item->machining_links());
        case EK::inherited_machinings:
          return each_item(c, EK::inherited_machining, item->inherited_machinings(),
                           [&](auto* n, auto& l) { inherited_machining(n, l); });
        case EK::drawing_detail:
          return drawing_detail(c, item->drawing_detail());
        case EK::description:
          return item->set_description(dom_text(c));
        default:
          return;
      }
    });
    list.add(std::move(item));
  }

  // One object per "xsi:type" attribute, the last kept; none for an unknown kind.
  std::unique_ptr<CBXF_geometry> geometry(const XmlNode* e) {
    // The class depends on "xsi:type", so the children are read only from inside the attribute
    // walk. Without that attribute the result stays nil, and for an unknown type the children are
    // not visited at all.
    std::unique_ptr<CBXF_geometry> result;
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind != AK::xsi_type) return;
      switch (geometry_kind(dom_text(a))) {
        case TBXF_geometry_kind::box: {
          auto box = std::make_unique<CBXF_box_geometry>(&_bxf);
          each_child(e, [&](EK k, const XmlNode* c) {
            if (k == EK::extent) box->set_extent(read_float3(c));
          });
          result = std::move(box);
          return;
        }
        case TBXF_geometry_kind::prism: {
          auto prism = std::make_unique<CBXF_prism_geometry>(&_bxf);
          each_child(e, [&](EK k, const XmlNode* c) {
            if (k == EK::base_points)
              each_item(c, EK::point, prism->base_points(), [](const XmlNode* p, auto& points) {
                // Inserting at get_count() appends, so the points keep the order in which they are
                // visited, and several base_points elements continue one list.
                points.insert(points.get_count(), read_point(p));
              });
            if (k == EK::z_value) prism->set_z_value(read_float(c));
          });
          result = std::move(prism);
          return;
        }
        case TBXF_geometry_kind::unknown:
          // Also drops an object made for an earlier type attribute, so the last one decides even
          // when it is unknown.
          result = nullptr;
          return;
      }
    });
    return result;
  }

  // Each direction is one attribute with three numbers in its text: "0 0 1" becomes (0, 0, 1). An
  // absent attribute leaves its field untouched.
  void drawing_detail(const XmlNode* e, CBXF_drawing_detail& d) {
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::front_orientation) d.set_front_orientation(read_float3(a));
      if (kind == AK::floor_orientation) d.set_floor_orientation(read_float3(a));
    });
  }

  void machining_group_link(const XmlNode* e, CBXF_machining_group_links& list) {
    std::unique_ptr<CBXF_machining_group_link> item = list.new_item();
    // Reads the ids, the reference and the transformations. The walk below goes over the same
    // children once more for what this kind of link has in addition; each pass ignores what the
    // other reads.
    link(e, *item);
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::preferred_stop) preferred_stop(c, item->preferred_stop());
      if (kind == EK::parameters)
        each_item(c, EK::parameter, item->parameters(), [&](auto* n, auto& l) { parameter(n, l); });
    });
    list.add(std::move(item));
  }

  // Both ends are filled in place. An end that is absent from the element keeps the values it had
  // when the link was made.
  void preferred_stop(const XmlNode* e, CBXF_preferred_stop& stop) {
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::xsi_type) stop.set_kind(node_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::start) index_add_z_value(c, stop.startt());
      if (kind == EK::end) index_add_z_value(c, stop.endd());
    });
  }

  void index_add_z_value(const XmlNode* e, CBXF_index_addZValue& v) {
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::index) v.set_indexx(read_int(a));
      if (kind == AK::add_z_value) v.set_addZValue(read_bool(a));
    });
  }

  // Its "id" and "uid" are not read: here it is no referenced object.
  void inherited_machining(const XmlNode* e, CBXF_inherited_machinings& list) {
    std::unique_ptr<CBXF_inherited_machining> item = list.new_item();
    each_child(e, [&](EK kind, const XmlNode* c) {
      // This is a single link and not a list: a repeated element sets the ids again, but adds its
      // transformations to those already there.
      if (kind == EK::component_link) link(c, item->component_link());
      if (kind == EK::machining_group_link_references) {
        CBXF_machining_group_link_references& refs = item->machining_group_link_references();
        each_item(c, EK::machining_group_link_reference, refs, [&](const XmlNode* n, auto& l) {
          std::unique_ptr<CBXF_machining_group_link_reference> ref = l.new_item();
          link(n, *ref);
          l.add(std::move(ref));
        });
      }
    });
    list.add(std::move(item));
  }

  void function_unit(const XmlNode* e, CBXF_function_units& list) {
    std::unique_ptr<CBXF_function_unit> item = list.new_item();
    referenced_object(e, *item);
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::part_links) links(c, EK::part_link, item->part_links());
      // An article link has a quantity as well, which links would not read, hence the separate
      // reader.
      if (kind == EK::article_links)
        each_item(c, EK::article_link, item->article_links(),
                  [&](auto* n, auto& l) { article_link(n, l); });
      if (kind == EK::component_links) links(c, EK::component_link, item->component_links());
      if (kind == EK::description) item->set_description(dom_text(c));
    });
    list.add(std::move(item));
  }

  // Does the two halves of link with the quantity in between, so that all attributes are converted
  // before any child is looked at: a malformed quantity raises before a malformed transformation
  // can.
  void article_link(const XmlNode* e, CBXF_article_links& list) {
    std::unique_ptr<CBXF_article_link> item = list.new_item();
    link_attributes(e, *item);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::quantity) item->set_quantity(read_int(a));
    });
    link_children(e, *item);
    list.add(std::move(item));
  }

  void article(const XmlNode* e, CBXF_articles& list) {
    std::unique_ptr<CBXF_article> item = list.new_item();
    referenced_object(e, *item);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::item_number) item->set_item_number(node_text(a));
      if (kind == AK::article_number) item->set_article_number(node_value(a));
      if (kind == AK::total_quantity) item->set_total_quantity(read_int(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::material) item->set_material(dom_text(c));
      // Each component_number element adds its text as one string; nothing is converted to a
      // number, so leading zeros survive.
      if (kind == EK::component_numbers)
        each_item(c, EK::component_number, item->component_numbers(),
                  [](const XmlNode* n, lib::IStringList& numbers) { numbers.add(dom_text(n)); });
      if (kind == EK::description) item->set_description(dom_text(c));
    });
    list.add(std::move(item));
  }

  void component(const XmlNode* e, CBXF_components& list) {
    std::unique_ptr<CBXF_component> item = list.new_item();
    referenced_object(e, *item);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::model_key) item->set_model_key(node_text(a));
      if (kind == AK::component_number) item->set_component_number(node_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      // Shares the reader that part uses for its own group links, so preferred stops and
      // parameters are read here too.
      if (kind == EK::related_machining_group_links)
        each_item(c, EK::machining_group_link, item->related_machining_group_links(),
                  [&](auto* n, auto& l) { machining_group_link(n, l); });
      if (kind == EK::related_machining_links)
        links(c, EK::machining_link, item->related_machining_links());
      if (kind == EK::machining_links) links(c, EK::machining_link, item->machining_links());
    });
    list.add(std::move(item));
  }

  void machining_group(const XmlNode* e, CBXF_machining_groups& list) {
    std::unique_ptr<CBXF_machining_group> item = list.new_item();
    referenced_object(e, *item);
    CBXF_grid& grid = item->grid();
    // Columns, rows and the type take three passes over the same attributes. The passes don't
    // depend on each other, but a malformed column value raises before any row value is looked at.
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::column_count) grid.columns().set_count(read_int(a));
      if (kind == AK::column_distance) grid.columns().set_distance(read_float(a));
      if (kind == AK::column_orientation) grid.columns().set_orientation(read_float(a));
    });
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::row_count) grid.rows().set_count(read_int(a));
      if (kind == AK::row_distance) grid.rows().set_distance(read_float(a));
      if (kind == AK::row_orientation) grid.rows().set_orientation(read_float(a));
    });
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::xsi_type) item->set_kind(node_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::machining_links) links(c, EK::machining_link, item->machining_links());
      if (kind == EK::parameters)
        each_item(c, EK::parameter, item->parameters(), [&](auto* n, auto& l) { parameter(n, l); });
    });
    list.add(std::move(item));
  }

  // The name comes from an attribute, the value from a child element. A parameter without a value
  // element is still added; set_value is then not called.
  void parameter(const XmlNode* e, CBXF_parameters& list) {
    auto item = std::make_unique<CBXF_parameter>(&_bxf);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::name) item->set_name(dom_text(a));
    });
    each_child(e, [&](EK kind, const XmlNode* c) {
      // A later value replaces the earlier one, which is freed here.
      if (kind == EK::value) item->set_value(parameter_value(c));
    });
    list.add(std::move(item));
  }

  // The attribute names the type, while the value is the text of the element itself. A missing or
  // unknown type gives nil, which parameter passes on to set_value.
  std::unique_ptr<CBXF_value_base> parameter_value(const XmlNode* e) {
    std::unique_ptr<CBXF_value_base> result;
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind != AK::xsi_type) return;
      switch (value_kind(dom_text(a))) {
        case TBXF_value_kind::xs_string: {
          auto v = std::make_unique<CBXF_value_string>(&_bxf);
          v->set_value(dom_text(e));
          result = std::move(v);
          return;
        }
        case TBXF_value_kind::xs_int: {
          auto v = std::make_unique<CBXF_value_int>(&_bxf);
          // The rules of str_to_int apply: "0x1F" gives 31, while "12.5" raises EConvertError.
          v->set_value(read_int(e));
          result = std::move(v);
          return;
        }
        case TBXF_value_kind::unknown:
          result = nullptr;
          return;
      }
    });
    return result;
  }

  // The object of the kind that "xsi:type" names, read from the element; nil for none.
  std::unique_ptr<CBXF_machining> machining(const XmlNode* e) {
    std::unique_ptr<CBXF_machining> result;
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind != AK::xsi_type) return;
      result = new_machining(machining_kind(dom_text(a)));
      // With an unknown type there is no object to fill, and one made for an earlier type
      // attribute is already gone through the assignment above.
      if (!result) return;
      referenced_object(e, *result);
      // The nested walk starts again at the first attribute, so radius and depth may stand before
      // or after "xsi:type". The casts, not the kind, choose what is read; an object that matches
      // neither gets only its id and uid from the element.
      if (auto* drilling = dynamic_cast<CBXF_drilling_machining*>(result.get()))
        each_attribute(e, [&](AK k, const XmlNode* d) {
          if (k == AK::radius) drilling->set_radius(read_float(d));
          if (k == AK::depth) drilling->set_depth(read_float(d));
          if (k == AK::depth_orientation) drilling->set_depth_orientation(read_float3(d));
        });
      if (auto* cut = dynamic_cast<CBXF_cut_machining*>(result.get()))
        each_attribute(e, [&](AK k, const XmlNode* d) {
          if (k == AK::orientation) cut->set_orientation(read_float3(d));
          if (k == AK::original_size) cut->set_original_size(read_float(d));
          if (k == AK::final_size) cut->set_final_size(read_float(d));
        });
    });
    return result;
  }

  // The list's new_item can't be used for machinings, because the class follows from the type
  // text. An unknown kind leaves the switch and yields nil, which library takes as the sign to
  // skip the element.
  std::unique_ptr<CBXF_machining> new_machining(TBXF_machining_kind kind) {
    switch (kind) {
      case TBXF_machining_kind::groove:
        return std::make_unique<CBXF_groove_machining>(&_bxf);
      case TBXF_machining_kind::rabbet:
        return std::make_unique<CBXF_rabbet_machining>(&_bxf);
      case TBXF_machining_kind::drilling:
        return std::make_unique<CBXF_drilling_machining>(&_bxf);
      case TBXF_machining_kind::rounding:
        return std::make_unique<CBXF_rounding_machining>(&_bxf);
      case TBXF_machining_kind::cut:
        return std::make_unique<CBXF_cut_machining>(&_bxf);
      case TBXF_machining_kind::rounded_groove:
        return std::make_unique<CBXF_rounded_groove_machining>(&_bxf);
      case TBXF_machining_kind::unknown:
        break;
    }
    return nullptr;
  }

  // The numbers of each value share one attribute, split at blanks: three for center and
  // translation, four for rotation. An absent attribute leaves what the new item holds.
  void transformation(const XmlNode* e, CBXF_transformations& list) {
    std::unique_ptr<CBXF_transformation> item = list.new_item();
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::center) item->set_center(read_float3(a));
      if (kind == AK::rotation) item->set_rotation(read_float4(a));
      if (kind == AK::translation) item->set_translation(read_float3(a));
    });
    list.add(std::move(item));
  }

  // Shared readers.

  void referenced_object(const XmlNode* e, CBXF_referenced_object& o) {
    // Links come here as well, through link_attributes, so a link can have an id of its own
    // besides its reference_id.
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::id) o.set_id(node_text(a));
      if (kind == AK::uid) o.set_uid(node_text(a));
    });
  }

  void link_attributes(const XmlNode* e, CBXF_link_base& l) {
    referenced_object(e, l);
    each_attribute(e, [&](AK kind, const XmlNode* a) {
      if (kind == AK::reference_id) l.set_reference_id(node_text(a));
    });
  }

  // Several transformations elements add to the same list, in the order in which they are visited.
  void link_children(const XmlNode* e, CBXF_transformed_link& l) {
    each_child(e, [&](EK kind, const XmlNode* c) {
      if (kind == EK::transformations)
        each_item(c, EK::transformation, l.transformations(),
                  [&](auto* n, auto& list) { transformation(n, list); });
    });
  }

  void link(const XmlNode* e, CBXF_transformed_link& l) {
    link_attributes(e, l);
    link_children(e, l);
  }

  // A list of plain links of one kind.
  template <class Links>
  void links(const XmlNode* e, EK item_kind, Links& list) {
    each_item(e, item_kind, list, [&](const XmlNode* n, Links& l) {
      // The list decides the class of the link, which must derive from CBXF_transformed_link for
      // link to accept it.
      auto item = l.new_item();
      link(n, *item);
      l.add(std::move(item));
    });
  }

  // Not owned. Its address goes to the geometries, parameters, values and machinings created in
  // this class; the other items come from the new_item of their list.
  CBXF& _bxf;
};

// The file is loaded here, and parse only reads the result. A null document is not noticed until
// parse tests for it.
CParser::CParser(const std::string& file_name) : _dom(platform::XmlDocument::load(file_name)) {}

CParser::~CParser() = default;

// Returns nil when there is no document or no root element. A document with another root gives an
// empty model and a trace entry, so a result that is not nil does not prove that anything was
// read.
std::unique_ptr<CBXF> CParser::parse() {
  if (!_dom) return nullptr;
  const XmlNode* root = _dom->document_element();
  if (!root) return nullptr;
  auto bxf = std::make_unique<CBXF>();
  if (element_kind(root) != EK::bxf) {
    // Nothing will be built from it, and nothing else says why.
    platform::trace(platform::TraceKind::problem, "bxf", _dom->url(), {},
                    "the root element is <" + std::string(root->node_name()) + ">, not <bxf>");
    return bxf;
  }
  // Whatever the walk raises frees the model with everything read so far.
  struct Reset {
    // Refers to the parser's field and clears it on return and on an exception alike. Being
    // declared after bxf, reset is destroyed first, so the field is nil before a failed walk frees
    // the model.
    CBXF*& field;
    ~Reset() { field = nullptr; }
  } reset{_bxf};
  // Set once reset exists, so no way out of parse leaves the field pointing at a model that the
  // caller owns or that has been freed.
  _bxf = bxf.get();
  Walk(*bxf).bxf(root);
  return bxf;
}

// The parser is a temporary that ends with this call. Only the model goes on to the caller, and
// exceptions from loading or parsing pass through.
std::unique_ptr<CBXF> parse_bxf_file(const std::string& file_name) {
  return CParser(file_name).parse();
}

}  // namespace bxf
