#include "bxf/import.bxf2.parser.tools.h"

#include <cstddef>
#include <new>

namespace bxf {

namespace {

// Freed enumerators, kept for the next ones; a walk holds only a few at once.
class EnumeratorPool {
 public:
  static constexpr std::size_t block = 64;

  constexpr EnumeratorPool() = default;
  EnumeratorPool(const EnumeratorPool&) = delete;
  EnumeratorPool& operator=(const EnumeratorPool&) = delete;
  ~EnumeratorPool() {
    while (_count > 0) ::operator delete(_free[--_count]);
  }

  void* take() { return _count > 0 ? _free[--_count] : ::operator new(block); }
  void give(void* p) noexcept {
    if (_count < kept)
      _free[_count++] = p;
    else
      ::operator delete(p);
  }

 private:
  static constexpr std::size_t kept = 32;
  void* _free[kept] = {};
  std::size_t _count = 0;
};

// The reader runs on its host's one thread, so one pool serves. Not thread_local: the leak
// checker of the sanitizer runtime can crash at exit on thread-local objects of a module that
// was loaded and unloaded. Constant-initialised, it is there before any reader runs.
constinit EnumeratorPool pool;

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
