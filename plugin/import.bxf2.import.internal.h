// What the builder's sources share: the walk of one import_model call, whose levels are spread
// over import.bxf2.import.cpp (scene to function units), .parts.cpp and .components.cpp, and
// the helpers for the host calls they make. Not for use outside the builder.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "bxf/import.bxf2.transform.h"
#include "bxf/import.bxf2.types.h"
#include "host/T7_TLB.h"
#include "host/hapi.structure.h"
#include "lib/math.vector.h"
#include "platform/com.h"
#include "platform/sysutils.h"
#include "plugin/import.bxf2.import.h"
#include "plugin/import.bxf2.materials.h"

namespace plugin::detail {

// The model's lengths are millimetres, the host's metres.
inline constexpr double metres_per_millimetre = 0.001;

// The object that a host call gives through its last out parameter. A safecall's failure
// raises; so does a nil object, which every caller here would go on to use.
template <class R, class O, class Op, class... A>
platform::com_ptr<R> out(O& object, Op op, A&&... args) {
  platform::com_ptr<R> result;
  if constexpr (std::is_void_v<decltype((object.*op)(std::forward<A>(args)..., result.put()))>)
    (object.*op)(std::forward<A>(args)..., result.put());
  else
    platform::check((object.*op)(std::forward<A>(args)..., result.put()));
  if (!result) throw platform::Exception("The host gave no object");
  return result;
}

inline double get_component(host::IVector3D& v, int axis) {
  double value = 0;
  switch (axis) {
    case 0:
      platform::check(v.get_x(&value));
      break;
    case 1:
      platform::check(v.get_y(&value));
      break;
    default:
      platform::check(v.get_z(&value));
      break;
  }
  return value;
}

inline void set_component(host::IVector3D& v, int axis, double value) {
  switch (axis) {
    case 0:
      platform::check(v.set_x(value));
      break;
    case 1:
      platform::check(v.set_y(value));
      break;
    default:
      platform::check(v.set_z(value));
      break;
  }
}

inline void set_lock(host::IDimensionLocks& locks, int axis, bool locked) {
  const platform::WordBool value = platform::to_word_bool(locked);
  switch (axis) {
    case 0:
      platform::check(locks.set_lock_x(value));
      break;
    case 1:
      platform::check(locks.set_lock_y(value));
      break;
    default:
      platform::check(locks.set_lock_z(value));
      break;
  }
}

// Calls visit(entity) for every entity of the list's enumerator, nil ones left out, until visit
// returns false.
template <class F>
void for_each_entity(host::IEntityList& list, F&& visit) {
  const auto entities = out<host::IEntityEnumerator>(list, &host::IEntityList::get_enumerator);
  for (;;) {
    platform::WordBool more = platform::word_false;
    platform::check(entities->move_next(&more));
    if (!more) return;
    platform::com_ptr<host::IEntity> entity;
    platform::check(entities->get_current(entity.put()));
    if (entity && !visit(*entity)) return;
  }
}

// m' = m · T(link): the link's own transformations act first, then those of the levels above.
inline lib::float4x4 link_matrix(const bxf::CBXF_transformed_link& link, const lib::float4x4& m) {
  return lib::multiply(bxf::compose_transformations(link.transformations()), m);
}

template <class Links, class F>
void for_each_link(const Links& links, F&& visit) {
  const auto& items = links.items();
  for (std::int32_t i = 0, n = items.get_count(); i < n; ++i)
    if (const auto* item = items.get_item(i)) visit(*item);
}

// The walk of one import_model call through the model: scene nodes, cabinets, containers and
// function units, down to parts, components and articles. Matrices are in millimetres; each
// link level composes its own transformations before those of the levels above.
class CModelWalk {
 public:
  CModelWalk(CMebBuilder& builder, const bxf::CBXF& model, host::IApplication& application)
      : _builder(builder), _model(model), _application(application) {}

  void import_scene(host::IEntity& top);
  void center_group(host::IEntity& top);

 private:
  void import_cabinet_links(const bxf::CBXF_cabinet_links& links, host::IEntity& parent,
                            const lib::float4x4& m);
  void import_container_links(const bxf::CBXF_container_links& links, host::IEntity& parent,
                              const lib::float4x4& m);
  void import_function_unit_links(const bxf::CBXF_function_unit_links& links, host::IEntity& parent,
                                  const lib::float4x4& m);
  void import_article_links(const bxf::CBXF_article_links& links, host::IEntity& parent);
  lib::float3 host_origin();

  // Part blocks (import.bxf2.import.parts.cpp).
  void import_part_links(const bxf::CBXF_part_links& links, host::IEntity& parent,
                         const lib::float4x4& m);
  void apply_material(host::IMaterialEntity& entity, const std::string& key);
  void set_box_size(host::IEntity& entity, const lib::float3& extent);

  // Components and their cuts (import.bxf2.import.components.cpp).
  void import_component_links(const bxf::CBXF_component_links& links, host::IEntity& parent,
                              const lib::float4x4& m);

  host::IProject& project() const { return *_builder.project(); }

  CMebBuilder& _builder;
  const bxf::CBXF& _model;
  host::IApplication& _application;
};

}  // namespace plugin::detail
