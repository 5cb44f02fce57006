#include "simhost/dump.h"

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
  auto push_reversed = [&](const TSiblings& chain, int depth) {
    reversed.clear();
    for (const CEntity* e = chain.first(); e; e = chain.next(e)) reversed.push_back(e);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) stack.push_back({*it, depth});
  };
  push_reversed(top, 0);
  while (!stack.empty()) {
    const TDumpNode n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    push_reversed(n.entity->children_chain(), n.depth + 1);
  }
  return nodes;
}

// The bounds of every entity of the walk, by serial number, in one pass from the leaves up.
std::vector<TBounds> all_bounds(const CProject& project, const std::vector<TDumpNode>& nodes) {
  std::vector<TBounds> bounds(project.all_entities().size());
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const CEntity* e = it->entity;
    TBounds& b = bounds[e->serial()];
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

TTexture texture_of(const lib::float4x4& m) {
  TTexture t;
  const double lx = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
  const double ly = std::sqrt(m(1, 0) * m(1, 0) + m(1, 1) * m(1, 1) + m(1, 2) * m(1, 2));
  if (lx == 0 || ly == 0) return t;
  // The second row is (sin, cos) / scale.y whatever the mirroring does to the first.
  t.angle = std::atan2(m(1, 0), m(1, 1));
  if (t.angle < 0) t.angle += 2 * M_PI;
  t.mirrored = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0) < 0;
  t.scale[0] = 1 / lx;
  t.scale[1] = 1 / ly;
  const double u = m(0, 3) * t.scale[0] * (t.mirrored ? -1 : 1);
  const double v = m(1, 3) * t.scale[1];
  const double c = std::cos(t.angle);
  const double s = std::sin(t.angle);
  t.offset[0] = c * u + s * v;
  t.offset[1] = -s * u + c * v;
  return t;
}

bool is_identity(const lib::float4x4& m) {
  const lib::float4x4 identity;
  for (int i = 0; i < 16; ++i)
    if (m.items[i] != identity.items[i]) return false;
  return true;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9; }

void append_non_finite(std::string& out, double v) {
  out += std::isnan(v) ? "nan" : v < 0 ? "-inf" : "inf";
}

// Six decimals, trailing zeros dropped, never "-0".
void append_fixed(std::string& out, double v) {
  if (!std::isfinite(v)) return append_non_finite(out, v);
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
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
  if (b == 0 || b == platform::word_true) return;
  out += '(' + std::to_string(b) + ')';
}

void append_text_line(std::string& out, const CEntity& e, const TBounds& b, int depth,
                      const lib::float3& origin) {
  out.append(static_cast<std::size_t>(2 * depth), ' ');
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
  for (const auto& [key, value] : e.properties().items()) {
    out += ' ';
    append_quoted(out, key, text_quoting);
    out += '=';
    append_quoted(out, value, text_quoting);
  }
  out += '\n';
}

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
  out += ", \"box\": ";
  append_json_numbers(out, e.box_size().items, 3);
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
  out += '\n';
  for (const TDumpNode& n : nodes) {
    append_text_line(out, *n.entity, bounds[n.entity->serial()], n.depth, project.origin);
    spill(out, stream);
  }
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
