// The conversion units loaded as the module loads them, and unloaded after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "conversion/uFormatSettings.h"
#include "platform/numbers.h"
#include "tests/support/decimal_mark.h"

class ConversionModule : public ::testing::Test {
 protected:
  void SetUp() override { conversion::initialize_units(); }
  void TearDown() override { conversion::finalize_units(); }

  // A test that changes the system's decimal mark leaves it as it found it.
  test_support::DecimalMark _mark;
};

// The same for tests that run once with each decimal mark.
class ConversionModuleWithMark : public ConversionModule,
                                 public ::testing::WithParamInterface<char> {
 protected:
  void SetUp() override {
    ConversionModule::SetUp();
    platform::set_decimal_separator(GetParam());
  }
  // The text with "." written as the mark in force.
  static std::string marked(std::string text) {
    for (char& c : text)
      if (c == '.') c = GetParam();
    return text;
  }
};

// The name of a mark's cases, a word: '.' and ',' would have to be quoted on a command line.
inline std::string mark_name(const ::testing::TestParamInfo<char>& info) {
  return info.param == '.' ? "Point" : "Comma";
}
