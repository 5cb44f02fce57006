// The system's decimal mark for one scope: the mark in force before comes back at its end, also
// when the test fails on the way.
#pragma once

#include "platform/numbers.h"

namespace test_support {

class DecimalMark {
 public:
  // Keeps the mark in force; a test may change it.
  DecimalMark() : _saved(platform::decimal_separator()) {}
  explicit DecimalMark(char mark) : DecimalMark() { platform::set_decimal_separator(mark); }
  ~DecimalMark() { platform::set_decimal_separator(_saved); }
  DecimalMark(const DecimalMark&) = delete;
  DecimalMark& operator=(const DecimalMark&) = delete;

 private:
  char _saved;
};

}  // namespace test_support
