// What the model-file converter keeps of a Collada document: the pieces that the bounding
// boxes and the scene walk need, in document order, with their ids. The XML front end fills
// them (collada_xml.h), the walk reads them (collada_scene.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "simhost/meb.h"

namespace simhost::collada {

using Matrix = TMebMatrix;

// No index: a missing child, target or array.
inline constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Any white space of XML.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
std::string_view trim(std::string_view s);
// An xs:double token; nullopt unless it is a finite number.
std::optional<double> parse_double(std::string_view t);
// A count, white space around it allowed; nullopt unless it is one.
std::optional<std::uint64_t> parse_count(std::string_view t);

// The text after "#" of a local reference; raises EMeshload for a reference into another
// document.
std::string local_target(std::string_view url, std::string_view what);

// An id table where the first of equal ids wins and a repeated one is remembered, so that
// only a reference to an ambiguous id fails.
class CIdTable {
 public:
  void add(const char* id, std::size_t index) {
    if (!id || !*id) return;
    if (!_map.emplace(id, index).second) _repeated.insert(id);
  }
  // The index of the id, or none; raises EMeshload for a repeated id.
  std::size_t find(const std::string& id, std::string_view what) const;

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

}  // namespace simhost::collada
