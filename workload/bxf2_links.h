// Visits every link of a model and reads its target: the work a consumer of a whole document
// does. Shared by the reader benchmark and the reader's fuzz target.
#pragma once

#include <cstddef>

#include "bxf/import.bxf2.transform.h"
#include "bxf/import.bxf2.types.h"
#include "lib/math.fpu.h"

namespace bxf2_links {

struct Tally {
  std::size_t links = 0;     // links read, plus one per component asked for its article
  std::size_t resolved = 0;  // of those, the ones that found a target
};

namespace detail {

template <class T, class F>
void each(const bxf::CBXF_list<T>& list, F&& f) {
  const lib::IList<T*>& items = list.items();
  for (std::int32_t i = 0, n = items.get_count(); i < n; ++i) f(*items.get_item(i));
}

class Resolver {
 public:
  explicit Resolver(bool compose) : _compose(compose) {}

  template <class Link>
  void link(const Link& l) {
    ++tally.links;
    if (l.reference()) ++tally.resolved;
    if (!_compose) return;
    try {
      lib::float4x4 m = bxf::compose_transformations(l.transformations());
      (void)bxf::transform_point(m, lib::make_float3(1, 2, 3));
    } catch (const lib::EZeroDivide&) {
    }
  }

  template <class Links>
  void links(const Links& list) {
    each(list, [this](const auto& l) { this->link(l); });
  }

  void machining_group_links(const bxf::CBXF_machining_group_links& list) {
    each(list, [this](const bxf::CBXF_machining_group_link& l) { this->link(l); });
  }

  void part(const bxf::CBXF_part& p) {
    machining_group_links(p.machining_group_links());
    links(p.machining_links());
    each(p.inherited_machinings(), [this](const bxf::CBXF_inherited_machining& m) {
      link(m.component_link());
      links(m.machining_group_link_references());
    });
  }

  Tally tally;

 private:
  bool _compose;
};

}  // namespace detail

// Reads `reference` of every link (and `article` of every component); with `compose`, also
// composes each link's transformations and places a point with them, division errors
// being a property of the document rather than a failure.
inline Tally resolve_every_link(const bxf::CBXF& bxf, bool compose = false) {
  using detail::each;
  detail::Resolver r(compose);
  const bxf::CBXF_library& lib = bxf.lib();
  each(bxf.scene().nodes(), [&](const bxf::CBXF_node& n) {
    r.links(n.cabinet_links());
    r.links(n.container_links());
  });
  each(lib.cabinet_groups(), [&](const bxf::CBXF_cabinet_group& g) { r.links(g); });
  each(lib.cabinets(), [&](const bxf::CBXF_cabinet& c) {
    r.links(c.part_links());
    r.links(c.container_links());
  });
  each(lib.containers(), [&](const bxf::CBXF_container& c) { r.links(c.function_unit_links()); });
  each(lib.parts(), [&](const bxf::CBXF_part& p) { r.part(p); });
  each(lib.function_units(), [&](const bxf::CBXF_function_unit& f) {
    r.links(f.part_links());
    r.links(f.article_links());
    r.links(f.component_links());
  });
  each(lib.components(), [&](const bxf::CBXF_component& c) {
    r.machining_group_links(c.related_machining_group_links());
    r.links(c.related_machining_links());
    r.links(c.machining_links());
    ++r.tally.links;
    if (c.article()) ++r.tally.resolved;
  });
  each(lib.machining_groups(),
       [&](const bxf::CBXF_machining_group& g) { r.links(g.machining_links()); });
  return r.tally;
}

}  // namespace bxf2_links
