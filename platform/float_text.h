// Floating-point numbers as text with a given decimal mark: the platform's general format and
// its conversion of text back to a number.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The general format: the value rounded to `precision` significant digits (1 to 17, half away
// from zero), trailing zeros and a bare decimal mark dropped; fixed-point notation when the
// value has at most `precision` integer digits and is at least 1E-4 in magnitude, else
// scientific ("1.5E-7", "1E20"). Zero is "0"; "NAN", "INF" and "-INF" for the others.
std::string format_general(double value, int precision, char decimal_mark);

// Decimal text with `decimal_mark` as the only decimal mark: blanks around it, an optional sign,
// digits with at most one mark, an optional exponent ("E" or "e", optional sign, digits). No
// grouping marks, no "INF" or "NAN". False when the text is not such a number or its magnitude
// is too large for the type; a magnitude too small for it gives zero.
bool try_text_to_double(std::string_view text, char decimal_mark, double& value);
bool try_text_to_single(std::string_view text, char decimal_mark, float& value);

}  // namespace platform
