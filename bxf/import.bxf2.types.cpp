/*
 * Resolves the model's references by text: ids through a hash table with open addressing,
 * component numbers through a map to articles. A link asks the library list of its target's kind
 * on every read, so it follows changes of the document and gives nil when nothing matches. Both
 * indexes are stamped with the list's version and the document's generation and are made anew once
 * either has moved on. Where a key occurs twice, the earliest object in list order wins.
 */
#include "bxf/import.bxf2.types.h"

#include <bit>
#include <unordered_map>

namespace bxf {

// The hash rules out nearly all other ids before any text is compared; the text must still decide,
// since different ids can share a hash.
bool CBXF_id_index::holds(const Slot& slot, std::uint32_t hash, std::string_view id) {
  if (slot.hash != hash) return false;
  if (slot.length == long_id) return same_text(slot.item->id(), id);
  return same_text(std::string_view(slot.id, slot.length), id);
}

void CBXF_id_index::rebuild(const std::vector<CBXF_referenced_object*>& items,
                            std::uint64_t version, std::uint64_t generation) {
  // Cleared first and set last, so a rebuild that raises half-way leaves an index that counts as
  // invalid.
  _built = false;
  // At least 2n + 1 slots for n items, rounded up to a power of two: 9 items give 19, so 32 slots
  // and mask 31. More than half stay free, which is what ends the probing loops.
  _slots.assign(std::bit_ceil(items.size() * 2 + 1), Slot{});
  const std::size_t mask = _slots.size() - 1;
  for (CBXF_referenced_object* item : items) {
    if (!item) continue;
    const std::string& id = item->id();
    const auto hash = static_cast<std::uint32_t>(text_hash(id));
    std::size_t i = hash & mask;
    // The earliest item with an id keeps the slot: later ones of the same id are never found.
    while (_slots[i].item && !holds(_slots[i], hash, id)) i = (i + 1) & mask;
    if (_slots[i].item) continue;
    Slot& slot = _slots[i];
    slot.item = item;
    slot.hash = hash;
    slot.length = id.size() <= sizeof slot.id ? static_cast<std::uint8_t>(id.size()) : long_id;
    if (slot.length != long_id) id.copy(slot.id, id.size());
  }
  _version = version;
  _generation = generation;
  _built = true;
}

// Needs a completed rebuild, since without slots the mask has no meaning. Probes in the same order
// as the rebuild and stops at the first free slot.
CBXF_referenced_object* CBXF_id_index::find(std::string_view id) const {
  const auto hash = static_cast<std::uint32_t>(text_hash(id));
  const std::size_t mask = _slots.size() - 1;
  for (std::size_t i = hash & mask; _slots[i].item; i = (i + 1) & mask)
    if (holds(_slots[i], hash, id)) return _slots[i].item;
  return nullptr;
}

// The members receive the document before it is complete; their constructors may store the pointer
// but not call through it.
CBXF::CBXF()
    : CBXF_object(this),
      _generation(std::make_shared<std::uint64_t>(0)),
      _head(this),
      _scene(this),
      _lib(this) {}

CBXF_article::CBXF_article(CBXF* bxf)
    : CBXF_referenced_object(bxf),
      _component_numbers(lib::make<CBXF_versioned<std::string, lib::CStringList>>(
          bxf->generation_counter(), true)) {}

// Component number to the first article listing it, for one version of the article list and
// one generation of the document.
struct CBXF_articles::NumberIndex {
  std::unordered_map<std::string, CBXF_article*> first;
  std::uint64_t version = 0;
  std::uint64_t generation = 0;
};

CBXF_articles::CBXF_articles(CBXF* bxf) : CBXF_referenced_object_list(bxf) {}
CBXF_articles::~CBXF_articles() = default;

CBXF_article* CBXF_articles::find_by_component_number(const std::string& number) const {
  const std::uint64_t generation = bxf()->generation();
  if (!_numbers || _numbers->version != version() || _numbers->generation != generation) {
    // Filled aside and stored when complete, so a failure leaves the old index with its old stamps
    // and the next call tries again.
    auto index = std::make_unique<NumberIndex>();
    const lib::IList<CBXF_article*>& all = items();
    for (std::int32_t i = 0, n = all.get_count(); i < n; ++i) {
      CBXF_article* article = all.get_item(i);
      if (!article) continue;
      const lib::IStringList& numbers = article->component_numbers();
      for (std::int32_t k = 0, m = numbers.get_count(); k < m; ++k)
        index->first.try_emplace(numbers.get_item(k), article);
    }
    index->version = version();
    index->generation = generation;
    _numbers = std::move(index);
  }
  auto found = _numbers->first.find(number);
  return found == _numbers->first.end() ? nullptr : found->second;
}

CBXF_cabinet* CBXF_cabinet_link::reference() const {
  return bxf()->lib().cabinets().find_by_id(reference_id());
}

CBXF_container* CBXF_container_link::reference() const {
  return bxf()->lib().containers().find_by_id(reference_id());
}

CBXF_function_unit* CBXF_function_unit_link::reference() const {
  return bxf()->lib().function_units().find_by_id(reference_id());
}

CBXF_article* CBXF_article_link::reference() const {
  return bxf()->lib().articles().find_by_id(reference_id());
}

CBXF_part* CBXF_part_link::reference() const {
  return bxf()->lib().parts().find_by_id(reference_id());
}

CBXF_component* CBXF_component_link::reference() const {
  return bxf()->lib().components().find_by_id(reference_id());
}

CBXF_machining* CBXF_machining_link::reference() const {
  return bxf()->lib().machinings().find_by_id(reference_id());
}

CBXF_machining_group* CBXF_machining_group_link::reference() const {
  return bxf()->lib().machining_groups().find_by_id(reference_id());
}

CBXF_component_link& CBXF_machining_group_link_references::component_link() const {
  return _parent->component_link();
}

CBXF_component_link& CBXF_machining_group_link_reference::component_link() const {
  return _parent->component_link();
}

// Matched against the component's related links by their own ids.
CBXF_machining_group_link* CBXF_machining_group_link_reference::reference() const {
  // Two lookups: the component by its id in the library, then the link by its own id within that
  // component.
  CBXF_component* component = component_link().reference();
  if (!component) return nullptr;
  return component->related_machining_group_links().find_by_id(reference_id());
}

CBXF_article* CBXF_component::article() const {
  return bxf()->lib().articles().find_by_component_number(component_number());
}

}  // namespace bxf
