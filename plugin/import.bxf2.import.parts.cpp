// Part blocks: one host entity per part link, a block or the "H-SK" model beside the module,
// with the part's default material, name, box size, placement and CNC properties.
#include "plugin/import.bxf2.import.h"

#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "host/hapi.math.texture_matrix.h"
#include "platform/files.h"
#include "platform/widestring.h"
#include "plugin/import.bxf2.cnc.h"
#include "plugin/import.bxf2.import.internal.h"

namespace plugin {

namespace {

using detail::out;
using host::IEntity;
using lib::float3;
using lib::float4x4;
using platform::check;
using platform::com_ptr;
using platform::require_interface;

// The kind of block that the project makes for a part.
constexpr std::int32_t part_block_kind = 2;
// Parts whose model key begins with it are the model file of that name beside the module.
constexpr std::string_view hsk_prefix = "H-SK";
// A quarter turn as the material table's 32-bit value holds it: 1.5707963705062866.
constexpr double texture_quarter_turn = static_cast<float>(std::numbers::pi / 2);

void set_property(IEntity& entity, std::string_view key, std::string_view value) {
  check(out<host::IPropertyList>(entity, &IEntity::get_properties)
            ->set_value(platform::to_wide(key), platform::to_wide(value)));
}

// The one entity that loading the model file leaves selected; nil when the file is missing or
// the load selects some other number of entities, which then stay where the host put them.
com_ptr<IEntity> load_single_entity(host::ISelection& selection, const std::string& path) {
  if (path.empty() || !platform::file_exists(path)) return nullptr;
  check(selection.load_file(platform::to_wide(path)));
  std::int32_t count = 0;
  check(out<host::IEntityList>(selection, &host::ISelection::get_entities)->get_count(&count));
  if (count != 1) return nullptr;
  return out<IEntity>(*out<host::IEntityList>(selection, &host::ISelection::get_entities),
                      &host::IEntityList::get_item, 0);
}

// A box with a negative extent along an axis reaches from the origin back by that extent.
void offset_negative_extent(IEntity& entity, const float3& extent) {
  float4x4 m;
  lib::translate(m, extent.x < 0 ? extent.x : 0, extent.y < 0 ? extent.y : 0,
                 extent.z < 0 ? extent.z : 0);
  apply_matrix(entity, m);
}

}  // namespace

void set_default_material(host::IMaterialEntity& entity, std::string_view id,
                          const lib::TSingleRGB& color, bool rotate, bool lock_x, bool lock_y,
                          bool lock_z) {
  set_property(entity, ".material.default.id", id);
  set_property(entity, ".material.default.diffuse.red", single_to_text(color.r));
  set_property(entity, ".material.default.diffuse.green", single_to_text(color.g));
  set_property(entity, ".material.default.diffuse.blue", single_to_text(color.b));
  if (rotate) {
    const auto solid = require_interface<host::INSolid>(
        require_interface<host::INEntity>(require_interface<IEntity>(&entity).get()).get());
    float4x4 texture;
    solid->get_texture_matrix(&texture);
    // Only the angle is replaced: offset, scale and mirroring stay as the texture had them.
    host::TTextureParams params = host::decompose_texture_matrix(texture);
    params.angle = texture_quarter_turn;
    solid->set_texture_matrix(host::compose_texture_matrix(params));
  }
  const bool locks[3] = {lock_x, lock_y, lock_z};
  for (int axis = 0; axis < 3; ++axis)
    detail::set_lock(*out<host::IDimensionLocks>(entity, &IEntity::get_locks), axis, locks[axis]);
}

void set_material_id(host::IMaterialEntity& entity, std::string_view id) {
  set_property(entity, ".material.default.id", id);
}

namespace detail {

void CModelWalk::import_part_links(const bxf::CBXF_part_links& links, IEntity& parent,
                                   const float4x4& m) {
  for_each_link(links, [&](const bxf::CBXF_part_link& link) {
    const bxf::CBXF_part* part = link.reference();
    if (!part) return _builder.report_error("part", link.reference_id());
    const std::string& key = part->model_key();
    com_ptr<IEntity> entity;
    if (key.starts_with(hsk_prefix))
      entity = load_single_entity(*_builder.selection(), plugin_meb_path(hsk_prefix));
    if (!entity) entity = out<IEntity>(project(), &host::IProject::new_block, part_block_kind);
    check(entity->set_parent(&parent));
    if (const auto material = platform::query_interface<host::IMaterialEntity>(entity.get()))
      apply_material(*material, key);
    set_entity_name(*entity, part->description(), key);
    // Other geometries keep the size and position the host gave the entity.
    if (const auto* box = dynamic_cast<const bxf::CBXF_box_geometry*>(part->geometry())) {
      set_box_size(*entity, box->extent());
      offset_negative_extent(*entity, box->extent());
    }
    apply_matrix(*entity, link_matrix(link, m));
    set_property(*entity, "CNC.cnc_import_xml", part_works_xml(*part));
    set_property(*entity, ".block.cnc", "1");
    set_property(*entity, "CNC.show_part_works", "1");
  });
}

void CModelWalk::apply_material(host::IMaterialEntity& entity, const std::string& key) {
  TMaterialData row;
  if (!_builder.materials()->try_get_value(key, row)) return set_material_id(entity, key);
  set_default_material(entity, row.id, row.color, row.rotate, row.lock_x, row.lock_y, row.lock_z);
}

void CModelWalk::set_box_size(IEntity& entity, const float3& extent) {
  for (int axis = 0; axis < 3; ++axis)
    set_component(*out<host::IVector3D>(entity, &IEntity::get_size), axis,
                  std::fabs(extent.items[axis]) * metres_per_millimetre);
  const float3 origin = host_origin();
  for (int axis = 0; axis < 3; ++axis)
    set_component(*out<host::IVector3D>(entity, &IEntity::get_position), axis, -origin.items[axis]);
}

}  // namespace detail

}  // namespace plugin
