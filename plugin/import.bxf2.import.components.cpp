// Components: each one's model file from the import's "cadData" folder, loaded, turned from
// y-up to z-up, placed, grouped under its name, fitted to its cuts and locked.
#include "plugin/import.bxf2.import.h"

#include <cmath>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/widestring.h"
#include "plugin/import.bxf2.import.internal.h"

namespace plugin {

namespace {

using detail::get_component;
using detail::metres_per_millimetre;
using detail::out;
using detail::set_component;
using host::IEntity;
using lib::float3;
using lib::float4x4;
using platform::check;

// Below this a product of direction and final size counts as zero.
constexpr double zero_tolerance = 1e-12;
// A size within this of a cut's original size (metres) is the size the cut starts from.
constexpr double size_tolerance = 0.0001;

// Why a component is passed over without its model file.
constexpr const char* no_model_file_text = "no model file: passed over";
constexpr const char* leads_out_text = "the name leads out of the model folder: passed over";
constexpr const char* control_character_text = "the name holds a control character: passed over";

// Why the name cannot be a file directly in the folder; none for a name without separator,
// drive colon or control character (C0, DEL or, in UTF-8, C1), a NUL among them, which would
// cut the path.
const char* file_name_fault(std::string_view name) {
  const char* fault = nullptr;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '\\' || byte == '/' || byte == ':') return leads_out_text;
    if (platform::control_character_at(name, i) != 0) fault = control_character_text;
  }
  return fault;
}

// Calls on_cut(direction, original, final) for every cut among the component's machining links,
// in document order, the direction turned by the placement; an unresolved link is reported and
// other machinings are passed over.
template <class F>
void for_each_cut(CMebBuilder& builder, const bxf::CBXF_component& component,
                  const float4x4& placement, F&& on_cut) {
  detail::for_each_link(component.machining_links(), [&](const bxf::CBXF_machining_link& link) {
    const bxf::CBXF_machining* machining = link.reference();
    if (!machining) return builder.report_error("machining", link.reference_id());
    const auto* cut = dynamic_cast<const bxf::CBXF_cut_machining*>(machining);
    if (!cut) return;
    on_cut(bxf::transform_direction(placement, cut->orientation()),
           lib::make_float3(cut->original_size()), lib::make_float3(cut->final_size()));
  });
}

// Whether a cut along direction o from original to final (metres) resizes the entity on the
// axis: the direction has a part along it and the entity still has the original size there.
bool cut_applies(IEntity& entity, int axis, const float3& o, double original, double final) {
  if (!(std::fabs(o.items[axis] * final) > zero_tolerance)) return false;
  const double size = get_component(*out<host::IVector3D>(entity, &IEntity::get_size), axis);
  return std::fabs(size - original) <= size_tolerance;
}

// Locks the axes that the cut leaves as they are; the others stay free for the resize.
void apply_cut_locks(IEntity& entity, const float3& o, const float3& original,
                     const float3& final) {
  for (int axis = 0; axis < 3; ++axis) {
    if (cut_applies(entity, axis, o, original.items[axis] * metres_per_millimetre,
                    final.items[axis] * metres_per_millimetre))
      continue;
    detail::set_lock(*out<host::IDimensionLocks>(entity, &IEntity::get_locks), axis, true);
  }
}

// A cut from the negative side keeps the positive face where it was.
void apply_cut_resize(IEntity& group, const float3& o, const float3& original,
                      const float3& final) {
  for (int axis = 0; axis < 3; ++axis) {
    const double from = original.items[axis] * metres_per_millimetre;
    const double to = final.items[axis] * metres_per_millimetre;
    if (!cut_applies(group, axis, o, from, to)) continue;
    set_component(*out<host::IVector3D>(group, &IEntity::get_size), axis, to);
    if (!(o.items[axis] < 0)) continue;
    const double position =
        get_component(*out<host::IVector3D>(group, &IEntity::get_position), axis);
    set_component(*out<host::IVector3D>(group, &IEntity::get_position), axis,
                  position + (from - to));
  }
}

}  // namespace

float4x4 rotation_x90() {
  float4x4 m;
  m(1, 1) = 0;
  m(1, 2) = -1;
  m(2, 1) = 1;
  m(2, 2) = 0;
  return m;
}

namespace detail {

void CModelWalk::import_component_links(const bxf::CBXF_component_links& links, IEntity& parent,
                                        const float4x4& m) {
  // Made before the list is read: every function unit has its group of components.
  const auto components = new_group(project(), parent, {});
  check(components->set_group_flag(platform::word_true));
  for_each_link(links, [&](const bxf::CBXF_component_link& link) {
    const bxf::CBXF_component* component = link.reference();
    if (!component) return _builder.report_error("component", link.reference_id());
    const bxf::CBXF_article* article = component->article();
    if (!article) return _builder.report_error("component.article", component->component_number());
    const std::string name = article->article_number() + "_" + component->component_number();
    // Like a component whose 3D file did not come with the import: passed over, and the host
    // is not told.
    if (const char* fault = file_name_fault(name))
      return _builder.report_missing_model(name, fault);
    const std::string path = meb_path(name);
    if (path.empty() || !platform::file_exists(path))
      return _builder.report_missing_model(name, no_model_file_text);

    host::ISelection& selection = *_builder.selection();
    check(selection.load_file(platform::to_wide(path)));
    ungroup_all(selection);
    const float4x4 placement = link_matrix(link, m);
    // Model files are y-up: the quarter turn acts first, then the placement.
    const float4x4 turned = lib::multiply(rotation_x90(), placement);
    for_each_entity(*out<host::IEntityList>(selection, &host::ISelection::get_entities),
                    [&](IEntity& entity) {
                      reset_matrix(entity);
                      apply_matrix(entity, turned);
                      for_each_cut(_builder, *component, placement,
                                   [&](const float3& o, const float3& from, const float3& to) {
                                     apply_cut_locks(entity, o, from, to);
                                   });
                      return true;
                    });

    const auto group = group_selection(selection, *components);
    set_entity_name(*group, name, {});
    for_each_cut(_builder, *component, placement,
                 [&](const float3& o, const float3& from, const float3& to) {
                   apply_cut_resize(*group, o, from, to);
                 });
    lock_all(*group);
  });
}

}  // namespace detail

}  // namespace plugin
