// The system's ANSI code page (Windows-1252 on this platform) and its conversions to and from
// the UTF-8 strings used inside the module.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of one ANSI byte. The five bytes the code page leaves undefined map to
// the C1 control characters of the same value, so every byte survives a round trip.
char32_t ansi_to_unicode(unsigned char ansi);

// The ANSI byte of a code point, or '?' when the code page lacks it.
char unicode_to_ansi(char32_t code_point);

// ANSI text to UTF-8.
std::string ansi_to_utf8(std::string_view ansi);

// UTF-8 text to ANSI: a character the code page lacks, and every byte of a malformed UTF-8
// sequence, becomes '?'.
std::string utf8_to_ansi(std::string_view utf8);

// The text with every byte of a malformed UTF-8 sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view utf8);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
