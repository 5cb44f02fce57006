// Letter case of ASCII only: names, ids and settings keys are compared this way, whatever the
// locale, and every other character must be the same. And the control characters of UTF-8
// text, which a name must not hold.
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

// The length of the control character at `i` of UTF-8 text: 1 for C0 or DEL, 2 for C1 (U+0080
// to U+009F), 0 for any other character.
constexpr std::size_t control_character_at(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte == 0xC2 && i + 1 < text.size() &&
      (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
    return 2;
  return 0;
}

}  // namespace platform
