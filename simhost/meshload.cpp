// Collada to ".meb": an expat reader that keeps what the bounding boxes need, then a walk of
// the visual scene that places one box per geometry instance.
#include "simhost/meshload.h"

#include <expat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/widestring.h"

namespace simhost {

namespace {

using Matrix = TMebMatrix;

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = s;
    }
  return r;
}

// Cosine and sine of an angle in degrees, exact at multiples of 90 so that quarter turns give
// clean matrices.
std::pair<double, double> cos_sin_degrees(double degrees) {
  double turns = std::fmod(degrees, 360.0);
  if (turns < 0) turns += 360.0;
  if (turns == 0) return {1, 0};
  if (turns == 90) return {0, 1};
  if (turns == 180) return {-1, 0};
  if (turns == 270) return {0, -1};
  double r = degrees * (std::numbers::pi / 180.0);
  return {std::cos(r), std::sin(r)};
}

// Any whitespace of XML.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// An xs:double token; nullopt unless it is a finite number.
std::optional<double> parse_double(std::string_view t) {
  if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> parse_count(std::string_view t) {
  std::uint64_t v = 0;
  t = trim(t);
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The text after "#" of a local reference; raises for a reference into another document.
std::string local_target(std::string_view url, std::string_view what) {
  if (url.empty() || url[0] != '#')
    throw EMeshload(std::string(what) + " \"" + std::string(url) +
                    "\" is not a reference into this document");
  return std::string(url.substr(1));
}

// The elements the converter reads; everything else is `other`, and so is everything inside
// an `other`, so that nothing nested in <extra> or a library it ignores is taken for its own.
enum class El : std::uint8_t {
  other,
  collada,
  asset,
  unit,
  up_axis,
  library_geometries,
  geometry,
  mesh,
  source,
  float_array,
  source_technique,
  accessor,
  vertices,
  vertices_input,
  library_nodes,
  library_visual_scenes,
  visual_scene,
  node,
  matrix,
  translate,
  rotate,
  scale,
  unsupported_transform,
  instance_geometry,
  instance_node,
  scene,
  instance_visual_scene,
};

El child_element(El parent, std::string_view name) {
  struct Rule {
    El parent;
    std::string_view name;
    El child;
  };
  static constexpr Rule rules[] = {
      {El::collada, "asset", El::asset},
      {El::collada, "library_geometries", El::library_geometries},
      {El::collada, "library_nodes", El::library_nodes},
      {El::collada, "library_visual_scenes", El::library_visual_scenes},
      {El::collada, "scene", El::scene},
      {El::asset, "unit", El::unit},
      {El::asset, "up_axis", El::up_axis},
      {El::library_geometries, "geometry", El::geometry},
      {El::geometry, "mesh", El::mesh},
      {El::mesh, "source", El::source},
      {El::mesh, "vertices", El::vertices},
      {El::source, "float_array", El::float_array},
      {El::source, "technique_common", El::source_technique},
      {El::source_technique, "accessor", El::accessor},
      {El::vertices, "input", El::vertices_input},
      {El::library_nodes, "node", El::node},
      {El::library_visual_scenes, "visual_scene", El::visual_scene},
      {El::visual_scene, "node", El::node},
      {El::node, "node", El::node},
      {El::node, "matrix", El::matrix},
      {El::node, "translate", El::translate},
      {El::node, "rotate", El::rotate},
      {El::node, "scale", El::scale},
      {El::node, "lookat", El::unsupported_transform},
      {El::node, "skew", El::unsupported_transform},
      {El::node, "instance_geometry", El::instance_geometry},
      {El::node, "instance_node", El::instance_node},
      {El::scene, "instance_visual_scene", El::instance_visual_scene},
  };
  for (const Rule& r : rules)
    if (r.parent == parent && r.name == name) return r.child;
  return El::other;
}

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// An id table where the first of equal ids wins and a repeated one is remembered, so that
// only a reference to an ambiguous id fails.
class CIdTable {
 public:
  void add(const char* id, std::size_t index) {
    if (!id || !*id) return;
    if (!_map.emplace(id, index).second) _repeated.insert(id);
  }
  std::size_t find(const std::string& id, std::string_view what) const {
    if (_repeated.count(id))
      throw EMeshload(std::string(what) + " id \"" + id + "\" is not unique");
    auto it = _map.find(id);
    return it == _map.end() ? none : it->second;
  }

 private:
  std::unordered_map<std::string, std::size_t> _map;
  std::unordered_set<std::string> _repeated;
};

// A float_array as read. Its faults are kept, not raised, until the array is used for
// positions: a tool's "1.#QNAN" among the normals does not spoil a model.
struct TFloatArray {
  std::string id;
  std::optional<std::string> declared_count;  // the count attribute as written
  std::vector<double> values;                 // a token that is no number gives NaN
  std::optional<std::string> bad_token;       // the first such token
};

struct TSource {
  std::string id;
  std::size_t own_array = none;  // its float_array child
  bool has_accessor = false;
  std::string accessor_array;  // the accessor's source reference
  std::uint64_t count = 0, stride = 1, offset = 0;
};

struct TGeometry {
  std::string id, name;
  std::string position_source;  // reference from <vertices>, empty when none
};

struct TBox {
  std::array<double, 3> min, max;
};

struct TItem {
  enum Kind { child_node, node_instance, geometry_instance } kind;
  std::size_t child = none;  // child_node
  std::string url;           // the two instances
};

struct TNode {
  std::string id, name;
  Matrix local = meb_identity;
  std::vector<TItem> items;  // document order
};

struct TVisualScene {
  std::string id, name;
  std::vector<std::size_t> roots;
};

// What the reader keeps of a document.
struct TColladaTables {
  double meter = 1;
  char up = 'Y';
  std::vector<TFloatArray> arrays;
  std::vector<TSource> sources;
  std::vector<TGeometry> geometries;
  std::vector<TNode> nodes;
  std::vector<TVisualScene> scenes;
  CIdTable array_ids, source_ids, geometry_ids, node_ids, scene_ids;
  std::optional<std::string> scene_url;  // <scene><instance_visual_scene url>
};

// The reader: expat callbacks that fill the tables. Nothing throws through expat: a handler
// that fails stores the message and stops the parser.
class CColladaReader {
 public:
  CColladaReader() : _parser(XML_ParserCreate(nullptr)) {
    if (!_parser) throw std::bad_alloc();
    XML_SetUserData(_parser, this);
    XML_SetElementHandler(_parser, &on_start, &on_end);
    XML_SetCharacterDataHandler(_parser, &on_text);
    // An internal DTD subset could declare entities that expand without bound: refuse it.
    XML_SetEntityDeclHandler(_parser, &on_entity_decl);
  }
  ~CColladaReader() { XML_ParserFree(_parser); }
  CColladaReader(const CColladaReader&) = delete;
  CColladaReader& operator=(const CColladaReader&) = delete;

  // One piece of the document; `last` with the final one.
  void feed(const char* data, std::size_t size, bool last) {
    while (size > 0 || last) {
      int n = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
      bool final_piece = last && static_cast<std::size_t>(n) == size;
      if (XML_Parse(_parser, data, n, final_piece) == XML_STATUS_ERROR) raise_parse_error();
      data += n;
      size -= static_cast<std::size_t>(n);
      if (final_piece) break;
    }
  }

  const TColladaTables& tables() const { return _t; }

 private:
  struct Entry {
    El el;
    std::size_t index;  // the node, geometry, source, float array or scene it belongs to
  };

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** atts) {
    auto* r = static_cast<CColladaReader*>(self);
    r->guard([&] { r->start(name, atts); });
  }
  static void XMLCALL on_end(void* self, const XML_Char*) {
    auto* r = static_cast<CColladaReader*>(self);
    r->guard([&] { r->end(); });
  }
  static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<CColladaReader*>(self);
    r->guard([&] { r->text(std::string_view(s, static_cast<std::size_t>(len))); });
  }
  static void XMLCALL on_entity_decl(void* self, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
    static_cast<CColladaReader*>(self)->stop("entity declarations are not accepted");
  }

  template <class F>
  void guard(F&& f) {
    if (!_error.empty()) return;
    try {
      f();
    } catch (const std::bad_alloc&) {
      stop("out of memory");
    } catch (const std::exception& e) {
      stop(e.what());
    }
  }

  void stop(const std::string& message) {
    if (_error.empty())
      _error = "line " + std::to_string(XML_GetCurrentLineNumber(_parser)) + ": " + message;
    XML_StopParser(_parser, XML_FALSE);
  }

  [[noreturn]] void raise_parse_error() {
    if (!_error.empty()) throw EMeshload(_error);
    throw EMeshload("line " + std::to_string(XML_GetCurrentLineNumber(_parser)) + ": " +
                    XML_ErrorString(XML_GetErrorCode(_parser)));
  }

  static const char* attribute(const XML_Char** atts, std::string_view name) {
    for (; *atts; atts += 2)
      if (name == atts[0]) return atts[1];
    return nullptr;
  }

  void start(const XML_Char* qname, const XML_Char** atts);
  void end();
  void text(std::string_view s);
  void end_transform(El el, std::size_t node);
  void end_token();

  XML_Parser _parser;
  std::string _error;
  std::vector<Entry> _stack;
  std::string _text;          // character data of the small text elements
  std::string _token;         // a number of a float_array, perhaps cut by a piece boundary
  bool _skipping = false;     // the rest of a token too long to be a number
  std::size_t _array = none;  // the float_array being read

  TColladaTables _t;
};

void CColladaReader::start(const XML_Char* qname, const XML_Char** atts) {
  std::string_view name(qname);
  // Non-namespace parsing gives names as written; a prefix does not change the element.
  if (auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (_stack.empty()) {
    if (name != "COLLADA")
      throw EMeshload("not a Collada document (root element <" + std::string(name) + ">)");
    _stack.push_back({El::collada, none});
    return;
  }
  const Entry& parent = _stack.back();
  El el = parent.el == El::other ? El::other : child_element(parent.el, name);
  std::size_t index = parent.index;
  auto id = attribute(atts, "id");
  auto str = [](const char* s) { return std::string(s ? s : ""); };
  switch (el) {
    case El::unit: {
      const char* meter = attribute(atts, "meter");
      if (!meter) break;
      auto v = parse_double(trim(meter));
      if (!v || *v <= 0)
        throw EMeshload("<unit> meter \"" + std::string(meter) + "\" is not a positive number");
      _t.meter = *v;
      break;
    }
    case El::geometry:
      index = _t.geometries.size();
      _t.geometries.push_back({str(id), str(attribute(atts, "name")), {}});
      _t.geometry_ids.add(id, index);
      break;
    case El::source:
      index = _t.sources.size();
      _t.sources.push_back({});
      _t.sources.back().id = str(id);
      _t.source_ids.add(id, index);
      break;
    case El::float_array: {
      TFloatArray a;
      a.id = str(id);
      if (const char* count = attribute(atts, "count")) a.declared_count = count;
      _array = _t.arrays.size();
      _t.arrays.push_back(std::move(a));
      _t.array_ids.add(id, _array);
      if (_t.sources[index].own_array == none) _t.sources[index].own_array = _array;
      _token.clear();
      _skipping = false;
      break;
    }
    case El::accessor: {
      TSource& s = _t.sources[index];
      s.has_accessor = true;
      s.accessor_array = str(attribute(atts, "source"));
      auto number = [&](std::string_view key, std::uint64_t fallback) {
        const char* t = attribute(atts, key);
        if (!t) return fallback;
        auto v = parse_count(t);
        if (!v) throw EMeshload("accessor " + std::string(key) + " \"" + t + "\" is not a count");
        return *v;
      };
      s.count = number("count", 0);
      s.stride = number("stride", 1);
      s.offset = number("offset", 0);
      break;
    }
    case El::vertices_input: {
      const char* semantic = attribute(atts, "semantic");
      TGeometry& g = _t.geometries[index];
      if (semantic && std::string_view(semantic) == "POSITION" && g.position_source.empty())
        g.position_source = str(attribute(atts, "source"));
      break;
    }
    case El::visual_scene:
      index = _t.scenes.size();
      _t.scenes.push_back({str(id), str(attribute(atts, "name")), {}});
      _t.scene_ids.add(id, index);
      break;
    case El::node: {
      std::size_t n = _t.nodes.size();
      _t.nodes.push_back({str(id), str(attribute(atts, "name")), meb_identity, {}});
      _t.node_ids.add(id, n);
      if (parent.el == El::node) _t.nodes[parent.index].items.push_back({TItem::child_node, n, {}});
      if (parent.el == El::visual_scene) _t.scenes[parent.index].roots.push_back(n);
      index = n;
      break;
    }
    case El::unsupported_transform:
      throw EMeshload("<" + std::string(name) + "> transforms are not supported");
    case El::instance_geometry:
    case El::instance_node: {
      const char* url = attribute(atts, "url");
      if (!url) throw EMeshload("<" + std::string(name) + "> without url");
      auto kind = el == El::instance_geometry ? TItem::geometry_instance : TItem::node_instance;
      _t.nodes[index].items.push_back({kind, none, url});
      break;
    }
    case El::instance_visual_scene:
      if (const char* url = attribute(atts, "url")) _t.scene_url = url;
      break;
    default:
      break;
  }
  _text.clear();
  _stack.push_back({el, index});
}

void CColladaReader::text(std::string_view s) {
  if (_stack.empty()) return;
  switch (_stack.back().el) {
    case El::float_array:
      for (char c : s) {
        if (is_space(c)) {
          end_token();
        } else if (_skipping) {
        } else if (_token.size() == 64) {
          // No number is this long: the rest of the token is not buffered.
          _token += "...";
          _skipping = true;
        } else {
          _token += c;
        }
      }
      break;
    case El::up_axis:
    case El::matrix:
    case El::translate:
    case El::rotate:
    case El::scale:
      if (_text.size() + s.size() > 4096) throw EMeshload("transform or axis text too long");
      _text.append(s);
      break;
    default:
      break;
  }
}

void CColladaReader::end_token() {
  if (_token.empty()) return;
  TFloatArray& a = _t.arrays[_array];
  std::optional<double> v = _skipping ? std::nullopt : parse_double(_token);
  if (!v && !a.bad_token) a.bad_token = _token;
  a.values.push_back(v.value_or(std::numeric_limits<double>::quiet_NaN()));
  _token.clear();
  _skipping = false;
}

void CColladaReader::end() {
  Entry entry = _stack.back();
  _stack.pop_back();
  switch (entry.el) {
    case El::up_axis: {
      std::string_view axis = trim(_text);
      if (axis == "X_UP" || axis == "Y_UP" || axis == "Z_UP")
        _t.up = axis[0];
      else
        throw EMeshload("<up_axis> \"" + std::string(axis) + "\" is not X_UP, Y_UP or Z_UP");
      break;
    }
    case El::float_array:
      end_token();
      _array = none;
      break;
    case El::matrix:
    case El::translate:
    case El::rotate:
    case El::scale:
      end_transform(entry.el, entry.index);
      break;
    default:
      break;
  }
  _text.clear();
}

void CColladaReader::end_transform(El el, std::size_t node) {
  const std::size_t wanted = el == El::matrix ? 16 : el == El::rotate ? 4 : 3;
  const char* what = el == El::matrix      ? "matrix"
                     : el == El::rotate    ? "rotate"
                     : el == El::translate ? "translate"
                                           : "scale";
  std::vector<double> v;
  std::string_view s = _text;
  while (true) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    if (s.empty()) break;
    std::size_t n = 0;
    while (n < s.size() && !is_space(s[n])) ++n;
    auto x = parse_double(s.substr(0, n));
    if (!x || v.size() == wanted)
      throw EMeshload(std::string("<") + what + "> needs " + std::to_string(wanted) +
                      " finite numbers");
    v.push_back(*x);
    s.remove_prefix(n);
  }
  if (v.size() != wanted)
    throw EMeshload(std::string("<") + what + "> needs " + std::to_string(wanted) +
                    " finite numbers");
  Matrix m = meb_identity;
  if (el == El::matrix) {
    std::copy(v.begin(), v.end(), m.begin());
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1)
      throw EMeshload("<matrix> is no affine transform (fourth row other than 0 0 0 1)");
  } else if (el == El::translate) {
    m[3] = v[0];
    m[7] = v[1];
    m[11] = v[2];
  } else if (el == El::scale) {
    m[0] = v[0];
    m[5] = v[1];
    m[10] = v[2];
  } else {
    double len = std::hypot(v[0], v[1], v[2]);
    if (!(len > 0) || !std::isfinite(len)) throw EMeshload("<rotate> about a zero axis");
    double x = v[0] / len, y = v[1] / len, z = v[2] / len;
    auto [c, s1] = cos_sin_degrees(v[3]);
    double t = 1 - c;
    m = {t * x * x + c,
         t * x * y - s1 * z,
         t * x * z + s1 * y,
         0,
         t * x * y + s1 * z,
         t * y * y + c,
         t * y * z - s1 * x,
         0,
         t * x * z - s1 * y,
         t * y * z + s1 * x,
         t * z * z + c,
         0,
         0,
         0,
         0,
         1};
  }
  Matrix& local = _t.nodes[node].local;
  local = multiply(local, m);  // transforms of a node apply last-listed first
}

// ---- the walk ----------------------------------------------------------------------------

// The change of basis from the document's up axis to y up: a signed permutation, so boxes stay
// exact. Z_UP: (x, y, z) -> (x, z, -y); X_UP: (x, y, z) -> (-y, x, z).
Matrix up_axis_basis(char up) {
  if (up == 'Z') return {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
  if (up == 'X') return {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  return meb_identity;
}

Matrix transposed(const Matrix& m) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i * 4 + j] = m[j * 4 + i];
  return r;
}

// The bounding box of a geometry's positions; nullopt when it has none.
std::optional<TBox> geometry_box(const TColladaTables& t, const TGeometry& g) {
  if (g.position_source.empty()) return std::nullopt;
  const std::string what = "geometry \"" + g.id + "\"";
  std::size_t si =
      t.source_ids.find(local_target(g.position_source, what + " position source"), "source");
  if (si == none)
    throw EMeshload(what + ": position source \"" + g.position_source + "\" not found");
  const TSource& s = t.sources[si];
  std::size_t ai = s.own_array;
  std::uint64_t count = 0, stride = 3, offset = 0;
  if (s.has_accessor) {
    ai = t.array_ids.find(local_target(s.accessor_array, what + " accessor source"), "float_array");
    if (ai == none)
      throw EMeshload(what + ": accessor source \"" + s.accessor_array + "\" not found");
    count = s.count;
    stride = s.stride;
    offset = s.offset;
    if (stride < 3) throw EMeshload(what + ": position accessor stride below 3");
  } else {
    if (ai == none) throw EMeshload(what + ": position source has no float_array");
    if (t.arrays[ai].values.size() % 3 != 0)
      throw EMeshload(what + ": position float_array does not hold whole points");
    count = t.arrays[ai].values.size() / 3;
  }
  const TFloatArray& a = t.arrays[ai];
  if (a.bad_token)
    throw EMeshload("float_array \"" + a.id + "\" holds \"" + *a.bad_token +
                    "\", not a finite number");
  if (a.declared_count && parse_count(*a.declared_count) != a.values.size())
    throw EMeshload("float_array \"" + a.id + "\" holds " + std::to_string(a.values.size()) +
                    " numbers, its count says \"" + *a.declared_count + "\"");
  const std::vector<double>& v = a.values;
  if (count == 0) return std::nullopt;
  // offset + (count - 1) * stride + 3 <= size, without overflow.
  if (offset > v.size() || v.size() - offset < 3 || count - 1 > (v.size() - offset - 3) / stride)
    throw EMeshload(what + ": position accessor reaches past its float_array");
  TBox b{{v[offset], v[offset + 1], v[offset + 2]}, {v[offset], v[offset + 1], v[offset + 2]}};
  for (std::uint64_t i = 0; i < count; ++i) {
    const double* p = v.data() + offset + i * stride;
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], p[k]);
      b.max[k] = std::max(b.max[k], p[k]);
    }
  }
  return b;
}

// A box of the document's axes in the y-up axes, through the signed permutation c.
TBox basis_box(const Matrix& c, const TBox& b) {
  TBox r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      double e = c[i * 4 + k];
      r.min[i] += e * (e >= 0 ? b.min[k] : b.max[k]);
      r.max[i] += e * (e >= 0 ? b.max[k] : b.min[k]);
    }
  return r;
}

std::string clipped_name(std::string name) {
  if (name.size() <= max_meb_name_bytes) return name;
  std::size_t n = max_meb_name_bytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;  // whole characters
  name.resize(n);
  return name;
}

const std::string& first_not_empty(const std::string& a, const std::string& b) {
  return a.empty() ? b : a;
}

// One geometry instance as a solid: the box from the origin, placed where the geometry's
// minimum corner lies. The linear part of the world transform stays; the translation is that
// corner's world position; lengths in metres.
TMebNode place_box(const TColladaTables& t, const Matrix& basis, const Matrix& world,
                   const TBox& box, std::string name) {
  const Matrix basis_inverse = transposed(basis);
  const TBox b = basis_box(basis, box);
  const Matrix w = multiply(multiply(basis, world), basis_inverse);
  TMebNode solid;
  solid.kind = TMebKind::solid;
  solid.name = clipped_name(std::move(name));
  for (int k = 0; k < 3; ++k) solid.size[k] = t.meter * (b.max[k] - b.min[k]);
  Matrix& m = solid.transformation;
  m = w;
  for (int i = 0; i < 3; ++i) {
    double corner = w[i * 4 + 3];
    for (int k = 0; k < 3; ++k) corner += w[i * 4 + k] * b.min[k];
    m[i * 4 + 3] = t.meter * corner;
  }
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
  for (double x : solid.size)
    if (!std::isfinite(x)) throw EMeshload("solid \"" + solid.name + "\" is too large");
  for (double x : m)
    if (!std::isfinite(x))
      throw EMeshload("solid \"" + solid.name + "\" is placed beyond any range");
  return solid;
}

// The model of the chosen visual scene: a depth-first walk in document order without
// recursion; a node on the current path that is instantiated again is a cycle.
TMebModel build_model(const TColladaTables& t) {
  if (t.scenes.empty()) throw EMeshload("no visual scene");
  std::size_t scene = 0;
  if (t.scene_url) {
    scene = t.scene_ids.find(local_target(*t.scene_url, "instance_visual_scene"), "visual_scene");
    if (scene == none) throw EMeshload("visual scene \"" + *t.scene_url + "\" not found");
  }
  const TVisualScene& vs = t.scenes[scene];
  const Matrix basis = up_axis_basis(t.up);

  std::vector<std::optional<std::optional<TBox>>> boxes(t.geometries.size());  // each once
  std::vector<bool> on_path(t.nodes.size(), false);
  std::vector<TMebNode> solids;
  std::size_t visits = 0;

  struct Frame {
    enum Kind { enter, leave, geometry } kind;
    std::size_t index;   // the node (enter, leave) or the geometry
    std::size_t holder;  // geometry: the node that instantiates it
    Matrix world;        // enter: the parent's world transform; geometry: the holder's
  };
  std::vector<Frame> stack;
  for (auto it = vs.roots.rbegin(); it != vs.roots.rend(); ++it)
    stack.push_back({Frame::enter, *it, none, meb_identity});
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (f.kind == Frame::leave) {
      on_path[f.index] = false;
      continue;
    }
    if (f.kind == Frame::geometry) {
      const std::optional<TBox>& box = *boxes[f.index];
      if (!box) continue;  // nothing to bound
      if (solids.size() + 1 >= max_meb_entities)
        throw EMeshload("more than " + std::to_string(max_meb_entities - 1) +
                        " geometry instances");
      const TNode& holder = t.nodes[f.holder];
      const TGeometry& g = t.geometries[f.index];
      std::string name =
          first_not_empty(first_not_empty(holder.name, holder.id), first_not_empty(g.name, g.id));
      solids.push_back(place_box(t, basis, f.world, *box, std::move(name)));
      continue;
    }
    const TNode& node = t.nodes[f.index];
    if (on_path[f.index]) throw EMeshload("node \"" + node.id + "\" is instantiated inside itself");
    if (++visits > max_collada_node_visits)
      throw EMeshload("the scene instantiates more than " +
                      std::to_string(max_collada_node_visits) + " nodes");
    const Matrix world = multiply(f.world, node.local);
    on_path[f.index] = true;
    stack.push_back({Frame::leave, f.index, none, {}});
    for (auto it = node.items.rbegin(); it != node.items.rend(); ++it) {
      if (it->kind == TItem::child_node) {
        stack.push_back({Frame::enter, it->child, none, world});
      } else if (it->kind == TItem::node_instance) {
        std::size_t target = t.node_ids.find(local_target(it->url, "instance_node"), "node");
        if (target == none) throw EMeshload("instance_node \"" + it->url + "\" not found");
        stack.push_back({Frame::enter, target, none, world});
      } else {
        std::size_t target =
            t.geometry_ids.find(local_target(it->url, "instance_geometry"), "geometry");
        if (target == none) throw EMeshload("instance_geometry \"" + it->url + "\" not found");
        if (!boxes[target]) boxes[target] = geometry_box(t, t.geometries[target]);
        stack.push_back({Frame::geometry, target, f.index, world});
      }
    }
  }
  if (solids.empty()) throw EMeshload("the visual scene places no geometry with positions");
  TMebModel model;
  if (solids.size() == 1) {
    model.entities.push_back(std::move(solids.front()));
    return model;
  }
  TMebNode group;
  group.kind = TMebKind::group;
  group.name = clipped_name(first_not_empty(vs.name, vs.id));
  group.children = std::move(solids);
  model.entities.push_back(std::move(group));
  return model;
}

}  // namespace

TMebModel read_collada(std::string_view document) {
  CColladaReader reader;
  reader.feed(document.data(), document.size(), true);
  return build_model(reader.tables());
}

TMebModel read_collada_file(const std::string& path) {
  try {
    if (path.find('\0') != std::string::npos) throw EMeshload("path holds a NUL character");
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) throw EMeshload(std::string("cannot open: ") + std::strerror(errno));
    CColladaReader reader;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
      if (std::ferror(file.get())) throw EMeshload("cannot read");
      bool last = n < buffer.size();
      reader.feed(buffer.data(), n, last);
      if (last) break;
    }
    return build_model(reader.tables());
  } catch (const EMeshload& e) {
    throw EMeshload(path + ": " + e.message());
  }
}

void convert_collada(const std::string& dae_path, const std::string& meb_path,
                     double units_per_metre, std::uint8_t format_version) {
  if (!std::isfinite(units_per_metre) || units_per_metre <= 0)
    throw EMeshload("caller's units per metre is not a positive number");
  if (format_version != meshload_format_version)
    throw EMeshload("model file format version " + std::to_string(format_version) +
                    " is not supported (only " + std::to_string(meshload_format_version) + ")");
  std::error_code ec;
  if (std::filesystem::equivalent(dae_path, meb_path, ec))
    throw EMeshload("the model file would replace its own Collada document");
  TMebModel model = read_collada_file(dae_path);
  save_meb_file(meb_path, model);
}

namespace {

// A path of the host boundary as UTF-8; raises for UTF-16 that names no file exactly.
std::string path_of(const platform::WideString& wide) {
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char16_t u = wide[i];
    if (u == 0) throw EMeshload("path holds a NUL character");
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) throw EMeshload("path holds a lone surrogate");
  }
  return platform::from_wide(wide);
}

}  // namespace

bool CMeshload::convert(const platform::WideString& source, const platform::WideString& target,
                        double scale, std::uint8_t mode) {
  TMeshloadCall call{source, target, scale, mode, false, {}};
  try {
    // A plain call: recorded, never failed.
    if (_log) _log->enter("IMeshImport", convert_slot, "convert");
    convert_collada(path_of(source), path_of(target), scale, mode);
    call.written = true;
  } catch (const std::exception& e) {
    call.error = e.what();
    if (call.error.empty()) call.error = "conversion failed";
  } catch (...) {
    call.error = "conversion failed";
  }
  _calls.push_back(std::move(call));
  return _calls.back().written;
}

}  // namespace simhost
