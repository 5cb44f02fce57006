// The BXF2 reader: loads one file into the XML DOM and fills a new model from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bxf/import.bxf2.types.h"
#include "lib/math.vector.h"
#include "platform/xmldom.h"

namespace bxf {

// The model of the file, or nil when the file does not load as an XML document (missing,
// unreadable, not well-formed, refused). A document element other than "bxf" gives an empty
// model. What the walk raises (EParse, EConvertError) passes on after everything read for the
// file has been freed.
std::unique_ptr<CBXF> parse_bxf_file(const std::string& file_name);

class CParser {
 public:
  // Loads the file; a load that fails leaves no document and reports nothing.
  explicit CParser(const std::string& file_name);
  CParser(const CParser&) = delete;
  CParser& operator=(const CParser&) = delete;
  ~CParser();

  // A new model filled from the document; nil when there is no document.
  std::unique_ptr<CBXF> parse();

 private:
  class Walk;
  std::unique_ptr<platform::XmlDocument> _dom;
  CBXF* _bxf = nullptr;  // set while the walk runs
};

// Number texts. "." and "," are both decimal marks whatever the locale; EConvertError with
// "'%s' is not a valid floating point value" shows the text with "." for either.
std::string normalize_decimal(std::string_view text);
double to_float(std::string_view text);
// Decimal digits, or hexadecimal after "$" or "0x", with an optional sign; a decimal value
// must fit 32 bits signed, a hexadecimal one 32 bits (taken as two's complement). EConvertError
// "'%s' is not a valid integer value" otherwise.
std::int32_t str_to_int(std::string_view text);

// Value readers over a node's DOM text (an element's trimmed content, an attribute's value).
bool read_bool(const platform::XmlNode* node);  // exactly "true"
std::int32_t read_int(const platform::XmlNode* node);
double read_float(const platform::XmlNode* node);
// Numbers separated by single blanks; pieces beyond those needed are ignored, a missing or
// empty one raises the floating-point error.
lib::float3 read_float3(const platform::XmlNode* node);
lib::float4 read_float4(const platform::XmlNode* node);
lib::float2 read_point(const platform::XmlNode* node);

}  // namespace bxf
