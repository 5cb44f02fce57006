/*
 * Parses numbers, counts and references and looks up ids for the reader and the scene walk. The
 * parsers return nullopt so that the caller can word the error, while the reference functions
 * raise EMeshload themselves.
 */
#include "simhost/collada_tables.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "simhost/meshload.h"

namespace simhost::collada {

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> parse_double(std::string_view t) {
  // from_chars accepts no leading plus, so one is dropped; "+-5" keeps its plus and fails.
  if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole token must be used up, and isfinite turns away the "inf" and "nan" that from_chars
  // accepts.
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

std::string local_target(std::string_view url, std::string_view what) {
  if (url.empty() || url[0] != '#')
    throw EMeshload(std::string(what) + " \"" + std::string(url) +
                    "\" is not a reference into this document");
  return std::string(url.substr(1));
}

std::size_t CIdTable::find(const std::string& id, std::string_view what) const {
  if (_repeated.count(id)) throw EMeshload(std::string(what) + " id \"" + id + "\" is not unique");
  auto it = _map.find(id);
  return it == _map.end() ? none : it->second;
}

}  // namespace simhost::collada
