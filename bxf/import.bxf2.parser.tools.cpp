#include "bxf/import.bxf2.parser.tools.h"

namespace bxf {

using platform::XmlNode;
using platform::XmlNodeType;

platform::com_ptr<IDOMEnumerator> attributes(const XmlNode* node) {
  return platform::make_com<CAttributeEnumerator>(node);
}

platform::com_ptr<IDOMEnumerator> children(const XmlNode* node) {
  return platform::make_com<CChildEnumerator>(node);
}

std::string node_text(const XmlNode* node) {
  std::string text = node->text();
  if (text.empty()) return node_value(node);
  return text;
}

std::string node_value(const XmlNode* node) { return std::string(node->node_value()); }

TBXF_element_kind element_kind(const XmlNode* node) {
  if (node->node_type() != XmlNodeType::element) throw EParse();
  return find_element_kind(node->node_name());
}

TBXF_attribute_kind attribute_kind(const XmlNode* node) {
  if (node->node_type() != XmlNodeType::attribute) return TBXF_attribute_kind::unknown;
  return find_attribute_kind(node->node_name());
}

}  // namespace bxf
