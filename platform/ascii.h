// Letter case of ASCII only: names, ids and settings keys are compared this way, whatever the
// locale, and every other character must be the same.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// a to z as A to Z; every other code unit unchanged.
template <class C>
constexpr C ascii_upper(C c) {
  return c >= C('a') && c <= C('z') ? static_cast<C>(c - (C('a') - C('A'))) : c;
}

// Equal once ascii_upper is applied to both; on UTF-8 this is the rule of UTF-16 text too.
template <class C>
constexpr bool same_ascii_text(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

constexpr bool same_ascii_text(std::string_view a, std::string_view b) {
  return same_ascii_text<char>(a, b);
}
constexpr bool same_ascii_text(std::u16string_view a, std::u16string_view b) {
  return same_ascii_text<char16_t>(a, b);
}

}  // namespace platform
