#include "simhost/dump.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <vector>

#include "simhost/project.h"
#include "simhost/selection.h"

namespace simhost {

namespace {

using platform::WordBool;

// The entity is only pointed to, so a list of nodes is valid while the project's tree stays as it
// was during the walk.
struct TDumpNode {
  const CEntity* entity;
  int depth;
};

// Every entity of the tree, parents before their children, with its depth.
std::vector<TDumpNode> walk(const CProject& project) {
  std::vector<TDumpNode> nodes;
  nodes.reserve(project.entity_count());
  std::vector<TDumpNode> stack;
  const TSiblings& top = project.top_level_chain();
  std::vector<const CEntity*> reversed;
  // The stack gives back the last item pushed, so siblings go on in reverse. For A with child A1,
  // followed by B, the pushes are B, A; A is popped, A1 pushed and popped, then B, which gives A,
  // A1, B.
  auto push_reversed = [&](const TSiblings& chain, int depth) {
    reversed.clear();
    for (const CEntity* e = chain.first(); e; e = chain.next(e)) reversed.push_back(e);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) stack.push_back({*it, depth});
  };
  push_reversed(top, 0);
  while (!stack.empty()) {
    // Copied, because the pop and the pushes below would invalidate a reference into the stack.
    const TDumpNode n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    push_reversed(n.entity->children_chain(), n.depth + 1);
  }
  return nodes;
}

// The bounds of every entity of the walk, by serial number, in one pass from the leaves up.
std::vector<TBounds> all_bounds(const CProject& project, const std::vector<TDumpNode>& nodes) {
  // Indexed by serial number, so every serial in the walk must be below the size of all_entities.
  std::vector<TBounds> bounds(project.all_entities().size());
  // Backwards, each child comes before its parent, so an entity's bounds are complete by the time
  // they are added to the parent's.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const CEntity* e = it->entity;
    TBounds& b = bounds[e->serial()];
    // A solid takes its own bounds in place of anything gathered; other entities keep the union of
    // their children.
    if (e->is_solid()) b = e->own_bounds();
    if (const CEntity* p = e->parent()) bounds[p->serial()].add(b);
  }
  return bounds;
}

// A texture matrix as angle, offset, scale and mirroring, worked out here on its own rather
// than with the plug-in's routine, so the dump does not share that routine's faults.
struct TTexture {
  double angle = 0;
  double offset[2] = {0, 0};
  double scale[2] = {1, 1};
  bool mirrored = false;
};

// Takes the matrix apart in order: row lengths, angle, mirroring, scale, and last the offset,
// which needs all the others.
TTexture texture_of(const lib::float4x4& m) {
  TTexture t;
  // The scale is the reciprocal of a row's length: a row of length 0.5 means a scale of 2.
  const double lx = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
  const double ly = std::sqrt(m(1, 0) * m(1, 0) + m(1, 1) * m(1, 1) + m(1, 2) * m(1, 2));
  // A row of length zero has no reciprocal, so the defaults are returned: no rotation, no offset,
  // scale 1.
  if (lx == 0 || ly == 0) return t;
  // The second row is (sin, cos) / scale.y whatever the mirroring does to the first.
  t.angle = std::atan2(m(1, 0), m(1, 1));
  // atan2 gives -pi to pi; negative angles move up a turn, so -pi/2 is shown as 3pi/2.
  if (t.angle < 0) t.angle += 2 * M_PI;
  // Mirroring turns the sign of the upper left 2 by 2 determinant negative; rotation and positive
  // scales cannot.
  t.mirrored = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0) < 0;
  t.scale[0] = 1 / lx;
  t.scale[1] = 1 / ly;
  // The translation is stored after scaling, mirroring and rotation, so these are undone in turn.
  // With angle pi/2, scale 1 and a translation of (0, 5), u is 0 and v is 5, and turning back
  // gives the offset (5, 0).
  const double u = m(0, 3) * t.scale[0] * (t.mirrored ? -1 : 1);
  const double v = m(1, 3) * t.scale[1];
  const double c = std::cos(t.angle);
  const double s = std::sin(t.angle);
  t.offset[0] = c * u + s * v;
  t.offset[1] = -s * u + c * v;
  return t;
}

// Compares exactly: the slightest rounding difference makes the text dump show the texture, even
// if its angle then prints as 0.
bool is_identity(const lib::float4x4& m) {
  const lib::float4x4 identity;
  for (int i = 0; i < 16; ++i)
    if (m.items[i] != identity.items[i]) return false;
  return true;
}

// The tolerance lies well below the six decimals printed, so a value left out would have printed
// as its default. NaN is near nothing and is therefore shown.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-9; }

void append_non_finite(std::string& out, double v) {
  out += std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
}

// Six decimals, trailing zeros dropped, never "-0".
void append_fixed(std::string& out, double v) {
  if (!std::isfinite(v)) return append_non_finite(out, v);
  // The largest double has 309 integer digits; with sign, point and six decimals that is 317
  // characters, so the conversion cannot run out of room.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  // Six decimals guarantee a point, which stops the stripping of zeros: 100 goes from "100.000000"
  // to "100." to "100".
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
  // Reached by small negatives too: -0.0000001 is rounded to "-0.000000" and stripped to "-0".
  if (text == "-0") text = "0";
  out += text;
}

// The shortest text that reads back to the same double; JSON null when not finite.
void append_exact(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) v = 0;  // no "-0"
  // The shortest form of a double takes at most 24 characters.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// How a format writes strings: in double quotes with \\, \", \n, \r and \t escaped, and the
// other control characters as `control_format` writes their byte.
struct TQuoting {
  const char* control_format;
  bool delete_is_control;  // 0x7F too
};
constexpr TQuoting text_quoting{"\\x%02X", true};
constexpr TQuoting json_quoting{"\\u%04X", false};

void append_quoted(std::string& out, std::string_view s, const TQuoting& quoting) {
  out += '"';
  for (const char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // as unsigned they reach the output unchanged, which keeps UTF-8 intact.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || (c == 0x7F && quoting.delete_is_control)) {
          char buf[8];
          std::snprintf(buf, sizeof buf, quoting.control_format, c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void append_triple_fixed(std::string& out, const lib::float3& v) {
  for (int i = 0; i < 3; ++i) {
    if (i) out += ',';
    append_fixed(out, v.items[i]);
  }
}

// A Boolean the plug-in passed: -1 is the host's true; anything else but 0 shows its number.
void append_odd_bool(std::string& out, WordBool b) {
  // A flag set to 1 instead of -1 thus shows as "group(1)".
  if (b == 0 || b == platform::word_true) return;
  out += '(' + std::to_string(b) + ')';
}

// How long a property value may be, quoted, before the text dump shows only its start.
constexpr std::size_t whole_value_limit = 80;
constexpr std::size_t value_start_limit = 64;

// 1204 as "1,204": the same in every locale.
std::string with_thousands(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits;
}

// The length of one byte's escape as append_quoted writes it for the text dump.
std::size_t quoted_length(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  if (ch == '\\' || ch == '"' || ch == '\n' || ch == '\r' || ch == '\t') return 2;
  return c < 0x20 || c == 0x7F ? 4 : 1;
}

std::size_t quoted_length(std::string_view s) {
  std::size_t n = 2;
  for (const char ch : s) n += quoted_length(ch);
  return n;
}

// The children of a CNC works element counted by name, in order of first appearance:
// "5 drills", "no works"; empty when the value has no works element. A plain scan, not a
// parse: the value is shown, never judged. Names that are not plain, or many kinds, are
// counted together, so that the summary stays short whatever the value holds.
std::string works_summary(std::string_view xml) {
  constexpr std::string_view open_tag = "<works>";
  constexpr std::size_t max_name = 24;
  constexpr std::size_t max_kinds = 4;
  const std::size_t start = xml.find(open_tag);
  if (start == std::string_view::npos) return {};
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  std::size_t total = 0;
  bool plain = true;
  int depth = 0;
  for (std::size_t at = xml.find('<', start + open_tag.size()); at != std::string_view::npos;
       at = xml.find('<', at + 1)) {
    const std::size_t end = xml.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = xml.substr(at + 1, end - at - 1);
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      if (--depth < 0) break;  // the works element closes
      continue;
    }
    const bool empty_element = tag.back() == '/';
    if (!empty_element) ++depth;
    if (depth > (empty_element ? 0 : 1)) continue;
    ++total;
    const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
    plain = plain && !name.empty() && name.size() <= max_name &&
            std::all_of(name.begin(), name.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == '.' || c == ':';
            });
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it != counts.end()) {
      ++it->second;
    } else if (counts.size() < max_kinds) {
      counts.emplace_back(name, 1);
    } else {
      plain = false;
    }
  }
  if (total == 0) return "no works";
  if (!plain) return with_thousands(total) + " works";
  std::string out;
  for (const auto& [name, count] : counts) {
    if (!out.empty()) out += ", ";
    out += with_thousands(count) + ' ';
    out += name;
    if (count != 1) out += 's';
  }
  return out;
}

// A value that is short and one line, whole; any other by the start of its first line, its
// length and, for CNC works, what they hold, so that no value makes a line long.
void append_text_value(std::string& out, std::string_view value) {
  const bool one_line = value.find_first_of("\r\n") == std::string_view::npos;
  if (one_line && quoted_length(value) <= whole_value_limit) {
    append_quoted(out, value, text_quoting);
    return;
  }
  std::size_t cut = 0;
  std::size_t length = 2;
  for (; cut < value.size(); ++cut) {
    const char ch = value[cut];
    if (ch == '\n' || ch == '\r') break;
    // A UTF-8 sequence is never split: only a lead byte can be where the start ends.
    const bool continuation = (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
    if (!continuation && length + quoted_length(ch) > value_start_limit) break;
    length += quoted_length(ch);
  }
  append_quoted(out, value.substr(0, cut), text_quoting);
  out += "... (" + with_thousands(value.size()) + (value.size() == 1 ? " byte" : " bytes");
  const std::string works = works_summary(value);
  if (!works.empty()) out += ", " + works;
  out += ')';
}

void append_text_line(std::string& out, const CEntity& e, const TBounds& b, int depth,
                      const lib::float3& origin) {
  const auto indent = static_cast<std::size_t>(2 * depth);
  out.append(indent, ' ');
  out += kind_name(e.kind());
  out += ' ';
  append_quoted(out, e.name(), text_quoting);
  if (e.kind() == TEntityKind::block) out += " kind=" + std::to_string(e.block_kind());
  if (e.group_flag() || e.article_flag()) {
    out += " flags=";
    if (e.group_flag()) {
      out += "group";
      append_odd_bool(out, e.group_flag());
    }
    if (e.article_flag()) {
      if (e.group_flag()) out += ',';
      out += "article";
      append_odd_bool(out, e.article_flag());
    }
  }
  const auto& locks = e.lock_values();
  if (locks[0] || locks[1] || locks[2]) {
    out += " locks=";
    for (std::size_t i = 0; i < 3; ++i) {
      out += locks[i] ? "xyz"[i] : '-';
      append_odd_bool(out, locks[i]);
    }
  }
  out += " position=";
  append_triple_fixed(out, b.empty ? lib::make_float3(0) : b.min - origin);
  out += " size=";
  append_triple_fixed(out, b.extent());
  if (e.is_solid() && !is_identity(e.texture_matrix())) {
    const TTexture t = texture_of(e.texture_matrix());
    out += " texture-angle=";
    append_fixed(out, t.angle);
    if (!near(t.offset[0], 0) || !near(t.offset[1], 0)) {
      out += " texture-offset=";
      append_fixed(out, t.offset[0]);
      out += ',';
      append_fixed(out, t.offset[1]);
    }
    if (!near(t.scale[0], 1) || !near(t.scale[1], 1)) {
      out += " texture-scale=";
      append_fixed(out, t.scale[0]);
      out += ',';
      append_fixed(out, t.scale[1]);
    }
    if (t.mirrored) out += " texture-mirrored";
  }
  if (e.changes_pending()) out += " pending";
  if (e.selected()) out += " selected";
  out += '\n';
  // Below the entity and deeper than its children, so they read as its own.
  for (const auto& [key, value] : e.properties().items()) {
    out.append(indent + 4, ' ');
    append_quoted(out, key, text_quoting);
    out += " = ";
    append_text_value(out, value);
    out += '\n';
  }
}

constexpr std::size_t kind_count = static_cast<std::size_t>(TEntityKind::article) + 1;

// "1 entity" or "3 entities", "1 group" or "2 groups".
std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return with_thousands(n) + ' ' + std::string(n == 1 ? one : many);
}

// The closing line: "42 entities: 17 groups, 19 blocks, 3 solids, 3 articles; 2 selected".
void append_text_summary(std::string& out, std::size_t entities,
                         const std::array<std::size_t, kind_count>& kinds, std::size_t selected) {
  out += counted(entities, "entity", "entities");
  const char* separator = ": ";
  for (std::size_t k = 0; k < kind_count; ++k) {
    if (!kinds[k]) continue;
    const std::string name = kind_name(static_cast<TEntityKind>(k));
    out += separator + counted(kinds[k], name, name + 's');
    separator = ", ";
  }
  out += "; " + with_thousands(selected) + " selected\n";
}

// Odd values become JSON numbers, so a reader must accept a number where it expects true or false.
void append_json_bool(std::string& out, WordBool b) {
  if (b == 0)
    out += "false";
  else if (b == platform::word_true)
    out += "true";
  else
    out += std::to_string(b);
}

void append_json_numbers(std::string& out, const double* v, int n) {
  out += '[';
  for (int i = 0; i < n; ++i) {
    if (i) out += ", ";
    append_exact(out, v[i]);
  }
  out += ']';
}

// A loaded solid's geometry in its own coordinates, before its transformation: the corner
// and the three edges of its parallelepiped.
void append_json_geometry(std::string& out, const CEntity& e) {
  const lib::float4x4& g = e.geometry();
  const double corner[3] = {g(0, 3), g(1, 3), g(2, 3)};
  out += ", \"corner\": ";
  append_json_numbers(out, corner, 3);
  out += ", \"edges\": [";
  for (int k = 0; k < 3; ++k) {
    const double length = e.box_size().items[k];
    const double edge[3] = {g(0, k) * length, g(1, k) * length, g(2, k) * length};
    if (k) out += ", ";
    append_json_numbers(out, edge, 3);
  }
  out += ']';
}

// One entity's members, without the closing brace (its children may follow).
void append_json_entity(std::string& out, const CEntity& e, const TBounds& b,
                        const lib::float3& origin) {
  out += "{\"id\": " + std::to_string(e.serial()) + ", \"kind\": \"" + kind_name(e.kind()) +
         "\", \"name\": ";
  append_quoted(out, e.name(), json_quoting);
  if (e.kind() == TEntityKind::block) out += ", \"block_kind\": " + std::to_string(e.block_kind());
  out += ", \"group_flag\": ";
  append_json_bool(out, e.group_flag());
  out += ", \"article_flag\": ";
  append_json_bool(out, e.article_flag());
  out += ", \"locks\": [";
  for (std::size_t i = 0; i < 3; ++i) {
    if (i) out += ", ";
    append_json_bool(out, e.lock_values()[i]);
  }
  out += "], \"position\": ";
  const lib::float3 position = b.empty ? lib::make_float3(0) : b.min - origin;
  append_json_numbers(out, position.items, 3);
  out += ", \"size\": ";
  append_json_numbers(out, b.extent().items, 3);
  out += ", \"selected\": ";
  out += e.selected() ? "true" : "false";
  out += ", \"properties\": {";
  bool first = true;
  for (const auto& [key, value] : e.properties().items()) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, key, json_quoting);
    out += ": ";
    append_quoted(out, value, json_quoting);
  }
  out += '}';
  if (!e.is_solid()) return;
  if (e.kind() == TEntityKind::block) {
    out += ", \"box\": ";
    append_json_numbers(out, e.box_size().items, 3);
  } else {
    append_json_geometry(out, e);
  }
  out += ", \"transformation\": ";
  append_json_numbers(out, e.transformation().items, 16);
  out += ", \"texture_matrix\": ";
  append_json_numbers(out, e.texture_matrix().items, 16);
  out += ", \"texture_angle\": ";
  append_exact(out, texture_of(e.texture_matrix()).angle);
  out += ", \"changes_pending\": ";
  out += e.changes_pending() ? "true" : "false";
}

// Text gathered for the stream and handed on in pieces of about this size.
constexpr std::size_t spill_size = 64 * 1024;

void spill(std::string& text, std::ostream& stream, std::size_t at_least = spill_size) {
  if (text.size() < at_least) return;
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  text.clear();
}

std::string dumped(void (*write)(const CProject&, std::ostream&), const CProject& project) {
  std::ostringstream out;
  write(project, out);
  return std::move(out).str();
}

}  // namespace

void write_text(const CProject& project, std::ostream& stream) {
  const std::vector<TDumpNode> nodes = walk(project);
  const std::vector<TBounds> bounds = all_bounds(project, nodes);
  std::string out = "project origin=";
  append_triple_fixed(out, project.origin);
  out += " centre=";
  append_triple_fixed(out, project.center_point);
  out += " entities=" + std::to_string(nodes.size());
  out += " selected=" + std::to_string(project.selection().size());
  if (const int depth = project.selection().update_depth()) {
    out += " update-depth=" + std::to_string(depth);
  }
  out += " (lengths in metres, angles in radians)\n";
  std::array<std::size_t, kind_count> kinds{};
  for (const TDumpNode& n : nodes) {
    append_text_line(out, *n.entity, bounds[n.entity->serial()], n.depth, project.origin);
    ++kinds[static_cast<std::size_t>(n.entity->kind())];
    spill(out, stream);
  }
  append_text_summary(out, nodes.size(), kinds, project.selection().size());
  spill(out, stream, 0);
}

void write_json(const CProject& project, std::ostream& stream) {
  const std::vector<TDumpNode> nodes = walk(project);
  const std::vector<TBounds> bounds = all_bounds(project, nodes);
  std::string out = "{\n  \"origin\": ";
  append_json_numbers(out, project.origin.items, 3);
  out += ",\n  \"center_point\": ";
  append_json_numbers(out, project.center_point.items, 3);
  out += ",\n  \"update_depth\": " + std::to_string(project.selection().update_depth());
  out += ",\n  \"selection\": [";
  bool first = true;
  for (const CEntity* e : project.selection().entities()) {
    if (!first) out += ", ";
    first = false;
    out += std::to_string(e->serial());
  }
  out += "],\n  \"entities\": [";
  // Open "children" arrays are closed when the walk climbs back above them.
  int open = 0;
  bool first_in_array = true;
  auto indent = [&](int depth) { out.append(static_cast<std::size_t>(4 + 2 * depth), ' '); };
  for (const TDumpNode& n : nodes) {
    while (open > n.depth) {
      --open;
      out += '\n';
      indent(open);
      out += "]}";
      first_in_array = false;
    }
    spill(out, stream);
    out += first_in_array ? "\n" : ",\n";
    indent(n.depth);
    append_json_entity(out, *n.entity, bounds[n.entity->serial()], project.origin);
    if (n.entity->kind() != TEntityKind::group) {
      out += '}';
      first_in_array = false;
      continue;
    }
    if (n.entity->children_chain().empty()) {
      out += ", \"children\": []}";
      first_in_array = false;
      continue;
    }
    out += ", \"children\": [";
    ++open;
    first_in_array = true;
  }
  while (open > 0) {
    --open;
    out += '\n';
    indent(open);
    out += "]}";
  }
  out += nodes.empty() ? "]\n}\n" : "\n  ]\n}\n";
  spill(out, stream, 0);
}

std::string dump_text(const CProject& project) { return dumped(write_text, project); }
std::string dump_json(const CProject& project) { return dumped(write_json, project); }

}  // namespace simhost
