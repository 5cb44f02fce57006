// The reader's view of the XML DOM: enumerators over a node's attributes or children, node
// texts, and the kind of an element or attribute by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bxf/import.bxf2.parser.consts.h"
#include "platform/com.h"
#include "platform/sysutils.h"
#include "platform/xmldom.h"

namespace bxf {

// The reader met something that a BXF2 document may not hold there; no message.
class EParse : public platform::Exception {
 public:
  EParse() = default;
};

// Walks the attributes or child nodes of one node, positioned before the first.
struct IDOMEnumerator : platform::IInterface {
  using parent = platform::IInterface;
  static constexpr platform::GUID iid{"{59FC204E-34CF-4361-AA3E-9212BBF2D61C}"};
  virtual platform::com_ptr<IDOMEnumerator> getEnumerator() = 0;
  // Only after moveNext answered true.
  virtual const platform::XmlNode* get_current() = 0;
  virtual bool moveNext() = 0;
};

// The node must outlive the enumerator: the reader's document lives as long as the walk.
class CDOMEnumerator : public platform::TInterfacedObject<IDOMEnumerator> {
 public:
  explicit CDOMEnumerator(const platform::XmlNode* node) : _node(node) {}
  // The walk makes and drops an enumerator for every pass over an element: their memory is
  // reused rather than asked of the allocator each time.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  platform::com_ptr<IDOMEnumerator> getEnumerator() override {
    return platform::com_ptr<IDOMEnumerator>(this);
  }

 protected:
  // Moves on when a node follows in a collection of `length` nodes.
  bool move_within(std::size_t length) {
    if (static_cast<std::int64_t>(_current) >= static_cast<std::int64_t>(length) - 1) return false;
    ++_current;
    return true;
  }

  const platform::XmlNode* _node;
  std::int32_t _current = -1;
};

class CAttributeEnumerator : public CDOMEnumerator {
 public:
  using CDOMEnumerator::CDOMEnumerator;
  const platform::XmlNode* get_current() override { return &_node->attributes()[_current]; }
  bool moveNext() override { return move_within(_node->attributes().size()); }
};

class CChildEnumerator : public CDOMEnumerator {
 public:
  using CDOMEnumerator::CDOMEnumerator;
  const platform::XmlNode* get_current() override { return _node->children()[_current]; }
  bool moveNext() override { return move_within(_node->children().size()); }
};

platform::com_ptr<IDOMEnumerator> attributes(const platform::XmlNode* node);
platform::com_ptr<IDOMEnumerator> children(const platform::XmlNode* node);

// The node's text; its value when the text is empty.
std::string node_text(const platform::XmlNode* node);
std::string node_value(const platform::XmlNode* node);

// EParse for a node that is not an element.
TBXF_element_kind element_kind(const platform::XmlNode* node);
// `unknown` for a node that is not an attribute.
TBXF_attribute_kind attribute_kind(const platform::XmlNode* node);

}  // namespace bxf
