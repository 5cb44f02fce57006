#include "bxf/import.bxf2.parser.tools.h"

#include <new>
#include <vector>

namespace bxf {

namespace {

// Freed enumerators of this thread, kept for the next ones; a walk holds only a few at once.
class EnumeratorPool {
 public:
  static constexpr std::size_t block = 64;
  static constexpr std::size_t kept = 32;

  EnumeratorPool() { _free.reserve(kept); }
  EnumeratorPool(const EnumeratorPool&) = delete;
  EnumeratorPool& operator=(const EnumeratorPool&) = delete;
  ~EnumeratorPool() {
    for (void* p : _free) ::operator delete(p);
  }

  void* take() {
    if (_free.empty()) return ::operator new(block);
    void* p = _free.back();
    _free.pop_back();
    return p;
  }
  void give(void* p) noexcept {
    if (_free.size() < kept)
      _free.push_back(p);  // within the reserved capacity: no allocation
    else
      ::operator delete(p);
  }

 private:
  std::vector<void*> _free;
};

thread_local EnumeratorPool pool;

}  // namespace

void* CDOMEnumerator::operator new(std::size_t size) {
  if (size > EnumeratorPool::block) return ::operator new(size);
  return pool.take();
}

void CDOMEnumerator::operator delete(void* p, std::size_t size) noexcept {
  if (size > EnumeratorPool::block) return ::operator delete(p);
  pool.give(p);
}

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
