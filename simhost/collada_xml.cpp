// The Collada elements the converter reads are told apart by their parent, and everything
// else is passed over whole.
#include "simhost/collada_xml.h"

#include <expat.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/xmldom.h"
#include "simhost/collada_geometry.h"
#include "simhost/meshload.h"

namespace simhost::collada {

namespace {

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

// The same name can mean different things under different parents, so both must match a rule: a
// <source> counts inside <mesh> but is `other` directly inside <geometry>.
El child_element(El parent, std::string_view name) {
  struct Rule {
    El parent;
    std::string_view name;
    El child;
  };
  // <lookat> and <skew> are listed only to be refused; as `other` they would be skipped and their
  // node placed wrongly without notice.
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

// The reader: expat callbacks that fill the tables. Nothing throws through expat: a handler
// that fails stores the message and stops the parser.
class CColladaReader {
 public:
  // expat keeps this object's address as its user data, so the reader must not move while it
  // parses.
  CColladaReader() {
    XML_Parser p = _parser.handle();
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &on_start, &on_end);
    XML_SetCharacterDataHandler(p, &on_text);
    // An internal DTD subset could declare entities that expand without bound: refuse it.
    XML_SetEntityDeclHandler(p, &on_entity_decl);
  }

  // One piece of the document; `last` with the final one.
  void feed(const char* data, std::size_t size, bool last) {
    // False means either malformed XML or a stop by one of the handlers; raise_parse_error tells
    // the two apart.
    if (!_parser.parse(data, size, last)) raise_parse_error();
  }

  void feed_file(std::FILE* file) {
    // Pieces small enough that a real file's numbers cross their boundaries.
    switch (_parser.parse_file(file, 1 << 16)) {
      case platform::XmlParser::FileParse::parsed:
        return;
      case platform::XmlParser::FileParse::failed:
        // Does not return, so control cannot fall into the next case.
        raise_parse_error();
      case platform::XmlParser::FileParse::unreadable:
        throw EMeshload("cannot read");
    }
  }

  // Moves the tables out, so call it once, after the whole document has been fed.
  TColladaTables take_tables() { return std::move(_t); }

 private:
  struct Entry {
    El el;
    // An element without a record of its own inherits its parent's index: an <input> reaches its
    // <geometry> through <vertices> and <mesh>.
    std::size_t index;  // the node, geometry, source, float array or scene it belongs to
  };

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** atts) {
    auto* r = static_cast<CColladaReader*>(self);
    r->guard([&] { r->start(name, atts); });
  }
  // The name is not needed: expat checks that tags match, so the top of _stack is the element that
  // ends.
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
    // expat may still deliver a callback after a stop, such as the end of an empty element. Its
    // start may have failed before pushing an entry, and end would then pop the parent's.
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
    // The first message wins, and its line is taken now, while the parser still stands at the
    // fault.
    if (_error.empty()) _error = "line " + std::to_string(_parser.line()) + ": " + message;
    _parser.stop();
  }

  [[noreturn]] void raise_parse_error() {
    // A handler's own message goes first, since expat would report only that parsing was aborted.
    if (!_error.empty()) throw EMeshload(_error);
    throw EMeshload("line " + std::to_string(_parser.line()) + ": " + _parser.error_text());
  }

  static const char* attribute(const XML_Char** atts, std::string_view name) {
    // expat passes names and values in alternation, ended by a null name.
    for (; *atts; atts += 2)
      if (name == atts[0]) return atts[1];
    return nullptr;
  }

  void start(const XML_Char* qname, const XML_Char** atts);
  void end();
  void text(std::string_view s);
  void end_transform(El el, std::size_t node);
  void end_token();

  platform::XmlParser _parser;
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
  // Only the root element finds the stack empty, so the document type is checked once, before any
  // table is filled.
  if (_stack.empty()) {
    if (name != "COLLADA")
      throw EMeshload("not a Collada document (root element <" + std::string(name) + ">)");
    _stack.push_back({El::collada, none});
    return;
  }
  // A reference into _stack, valid only until the push_back at the end of this method, which must
  // therefore stay last.
  const Entry& parent = _stack.back();
  El el = parent.el == El::other ? El::other : child_element(parent.el, name);
  std::size_t index = parent.index;
  auto id = attribute(atts, "id");
  auto str = [](const char* s) { return std::string(s ? s : ""); };
  switch (el) {
    case El::unit: {
      const char* meter = attribute(atts, "meter");
      // Without the attribute the unit keeps its earlier value, 1 by default.
      if (!meter) break;
      auto v = parse_double(trim(meter));
      if (!v || *v <= 0)
        throw EMeshload("<unit> meter \"" + std::string(meter) + "\" is not a positive number");
      _t.meter = *v;
      break;
    }
    case El::geometry:
      // Taken before the push_back, so it is the index the new record will have. Tables refer to
      // each other by index because their vectors move as they grow.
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
      // The first array becomes the source's own; later ones can still be reached by id through an
      // accessor. The index pushed for this element remains the source's, and _array holds the
      // array's.
      if (_t.sources[index].own_array == none) _t.sources[index].own_array = _array;
      _token.clear();
      _skipping = false;
      break;
    }
    case El::accessor: {
      TSource& s = _t.sources[index];
      s.has_accessor = true;
      s.accessor_array = str(attribute(atts, "source"));
      // A missing attribute takes the fallback, but one that is present and no count fails at
      // once, even in a source that no positions use. A missing stride is read as 1, which
      // geometry_box refuses for positions.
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
      // The first POSITION input with a source reference is kept and later ones are ignored.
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
      // Nodes of every depth share one list, and the parent records the index. A node directly in
      // <library_nodes> is added to no parent, so the walk reaches it only through an
      // <instance_node>.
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
      // The url is kept as written and resolved during the walk, since its target may come later
      // in the document.
      _t.nodes[index].items.push_back({kind, none, url});
      break;
    }
    case El::instance_visual_scene:
      // Without a url scene_url stays unset unless an earlier element set it, and build_model then
      // takes the first scene.
      if (const char* url = attribute(atts, "url")) _t.scene_url = url;
      break;
    default:
      break;
  }
  // Text elements are read at their end tag, so the buffer must not carry over white space or text
  // from before this tag.
  _text.clear();
  _stack.push_back({el, index});
}

// expat may deliver one run of text in several calls, cut anywhere. "12.5 3" can arrive as "12."
// and "5 3", so _token, _skipping and _text last from call to call, and the end of s does not end
// a number.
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
          // A token of 64 characters is still parsed; the 65th makes it a fault. Its first 64
          // characters and the dots are kept for the message, and the flag lasts until end_token
          // clears it.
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
      // _text already holds the earlier parts, so the limit covers the element's text as a whole,
      // however it was cut.
      if (_text.size() + s.size() > 4096) throw EMeshload("transform or axis text too long");
      _text.append(s);
      break;
    default:
      break;
  }
}

void CColladaReader::end_token() {
  // Runs of white space call this once per character, and only the first of those calls finds a
  // token.
  if (_token.empty()) return;
  TFloatArray& a = _t.arrays[_array];
  std::optional<double> v = _skipping ? std::nullopt : parse_double(_token);
  if (!v && !a.bad_token) a.bad_token = _token;
  // The NaN holds the bad token's place, so the size and the positions of later numbers stay
  // right: "1 x 3" gives 1, NaN, 3 with bad_token "x".
  a.values.push_back(v.value_or(std::numeric_limits<double>::quiet_NaN()));
  _token.clear();
  _skipping = false;
}

void CColladaReader::end() {
  // A copy, because pop_back ends the life of the entry.
  Entry entry = _stack.back();
  _stack.pop_back();
  switch (entry.el) {
    case El::up_axis: {
      std::string_view axis = trim(_text);
      // The comparison is exact once white space is trimmed, so the first letter alone can stand
      // for the axis in up_axis_basis.
      if (axis == "X_UP" || axis == "Y_UP" || axis == "Z_UP")
        _t.up = axis[0];
      else
        throw EMeshload("<up_axis> \"" + std::string(axis) + "\" is not X_UP, Y_UP or Z_UP");
      break;
    }
    case El::float_array:
      // The last number often has no white space after it: in "1 2 3" the 3 is stored only here.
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
  // transform_matrix indexes its numbers without checking how many there are, so exactly this many
  // must be passed on.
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
    // The size is tested before the push, so the first surplus number already fails; too few are
    // caught after the loop.
    if (!x || v.size() == wanted)
      throw EMeshload(std::string("<") + what + "> needs " + std::to_string(wanted) +
                      " finite numbers");
    v.push_back(*x);
    s.remove_prefix(n);
  }
  if (v.size() != wanted)
    throw EMeshload(std::string("<") + what + "> needs " + std::to_string(wanted) +
                    " finite numbers");
  const TTransform kind = el == El::matrix      ? TTransform::matrix
                          : el == El::rotate    ? TTransform::rotate
                          : el == El::translate ? TTransform::translate
                                                : TTransform::scale;
  // The new matrix goes on the right. <translate> 5 0 0 followed by <scale> 2 2 2 gives T * S, so
  // x = 1 is first scaled to 2 and then moved to 7.
  Matrix& local = _t.nodes[node].local;
  // Transforms of a node apply last-listed first.
  local = multiply(local, transform_matrix(kind, v));
}

}  // namespace

// The whole document is one piece and also the last, so expat reports a truncated document here
// too.
TColladaTables read_tables(std::string_view document) {
  CColladaReader reader;
  reader.feed(document.data(), document.size(), true);
  return reader.take_tables();
}

// Fills the same tables from a file read in pieces, so the document's text need not be in memory
// at once.
TColladaTables read_tables(std::FILE* file) {
  CColladaReader reader;
  reader.feed_file(file);
  return reader.take_tables();
}

}  // namespace simhost::collada
