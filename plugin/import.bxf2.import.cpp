/*
 * Builds the host entities of one BXF2 model. import_model makes a top group, lets the walk fill
 * it from the scene's nodes through cabinets, containers and function units, centres it, then
 * ungroups it and returns the former children, locked. The groups made on the way get no placement
 * of their own: matrices are multiplied down the levels and handed to the part and component
 * imports. The levels share one CMebBuilder, which holds the project, the selection, the material
 * table and the collected errors, so it may be released only after the walk has finished. The
 * helpers for entity trees, names and paths stand at the end.
 */
#include "plugin/import.bxf2.import.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "bxf/import.bxf2.transform.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/never_destroyed.h"
#include "platform/os_trace.h"
#include "platform/sysutils.h"
#include "platform/widestring.h"
#include "plugin/import.bxf2.import.internal.h"

namespace plugin {

namespace {

using detail::for_each_entity;
using detail::get_component;
using detail::out;
using detail::set_component;
using host::IEntity;
using host::INEntity;
using lib::float3;
using lib::float4x4;
using platform::check;
using platform::com_ptr;
using platform::require_interface;

constexpr const char* articles_group_name = "articles";
constexpr const char* error_caption = "bxf2";
constexpr const char* line_break = "\r\n";

// Locks this one entity and nothing below it; lock_all is the variant for a whole tree. A failing
// call raises at once, so the axes after it stay as they were.
void lock_xyz(IEntity& entity) {
  const auto locks = out<host::IDimensionLocks>(entity, &IEntity::get_locks);
  check(locks->set_lock_x(platform::word_true));
  check(locks->set_lock_y(platform::word_true));
  check(locks->set_lock_z(platform::word_true));
}

// Calls on_solid for every solid at or below the entity, in tree order; a solid's children are
// not visited. An explicit stack, so a deep tree of the host's cannot exhaust ours.
template <class F>
void for_each_solid(IEntity& entity, F&& on_solid) {
  // One iterator per open level. The top one belongs to the deepest level and remembers how far
  // that level has been read, which is what keeps the visit in tree order.
  std::vector<com_ptr<lib::IIterator<INEntity>>> stack;
  const auto visit = [&](INEntity& e) {
    if (const auto solid = platform::query_interface<host::INSolid>(&e)) {
      on_solid(*solid);
      return;
    }
    com_ptr<lib::IIterator<INEntity>> children;
    e.get_children(children.put());
    if (children) stack.push_back(std::move(children));
  };
  // The root goes through the same visit as the rest, so an entity that is itself a solid is
  // reported once and the loop below has nothing to do.
  visit(*require_interface<INEntity>(&entity));
  while (!stack.empty()) {
    // A counted copy rather than a reference into the vector: visit may push another level, and
    // the reallocation would leave a reference dangling.
    const com_ptr<lib::IIterator<INEntity>> children = stack.back();
    if (!children->moveNext()) {
      stack.pop_back();
      continue;
    }
    if (const com_ptr<INEntity> child = children->get_current()) visit(*child);
  }
}

// Turns a failure to read the path into an empty string, which the callers take as "no file beside
// the module". Other exception types pass through.
std::string module_path() {
  try {
    return platform::module_file_name();
  } catch (const platform::EInOutError&) {
    return {};
  }
}

// The material file beside the module; empty (the built-in rows only) when the module's path
// cannot be read, as its extension replaced on an empty path would name some other file.
std::string materials_csv_path() {
  const std::string module = module_path();
  return module.empty() ? std::string() : platform::change_extension(module, ".materials.csv");
}

// An id as one line of the error text: control characters (line breaks among them) become
// blanks, and a long one is cut at a character boundary.
std::string printable_id(std::string_view id) {
  // The limit counts UTF-8 characters, not bytes: continuation bytes (10xxxxxx) do not start a
  // character, so a three-byte character counts once and is never split. An id of 80 characters
  // stays whole; at the start of an 81st the count has reached 80, and "..." replaces the rest.
  std::string text;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto byte = static_cast<unsigned char>(id[i]);
    const bool starts_character = (byte & 0xC0) != 0x80;
    if (starts_character && characters++ == CMebBuilder::max_id_length) {
      text += "...";
      break;
    }
    // Replaces byte by byte, so a CR LF pair becomes two blanks. Bytes from 0x80 up pass
    // unchanged, which keeps multi-byte characters intact.
    text += byte < 0x20 || byte == 0x7F ? ' ' : id[i];
  }
  return text;
}

std::string name_text(std::string_view kind, std::string_view id) {
  std::string text(kind);
  text += " \"";
  text += printable_id(id);
  text += '"';
  return text;
}

}  // namespace

namespace detail {

void CModelWalk::import_scene(IEntity& top) {
  // A default-constructed matrix is the identity, so a top-level link is placed by its own
  // transformations alone.
  const float4x4 m;
  for_each_link(_model.scene().nodes(), [&](const bxf::CBXF_node& node) {
    import_cabinet_links(node.cabinet_links(), top, m);
    import_container_links(node.container_links(), top, m);
  });
}

void CModelWalk::import_cabinet_links(const bxf::CBXF_cabinet_links& links, IEntity& parent,
                                      const float4x4& m) {
  for_each_link(links, [&](const bxf::CBXF_cabinet_link& link) {
    const bxf::CBXF_cabinet* cabinet = link.reference();
    // The return leaves the lambda for this link only: the broken link is reported and its
    // siblings are still imported.
    if (!cabinet) return _builder.report_error("cabinet", link.reference_id());
    // Created without a name because the final one is put together from description and model key
    // two lines further down.
    const auto group = new_group(project(), parent, {});
    check(group->set_group_flag(platform::word_true));
    set_entity_name(*group, cabinet->description(), cabinet->model_key());
    // The group is not moved; the matrix is passed on and takes effect further down. A cabinet
    // link shifted by 1000 mm along x with a part link shifted by 50 mm inside it puts the part at
    // 1050 mm.
    const float4x4 placed = link_matrix(link, m);
    import_part_links(cabinet->part_links(), *group, placed);
    import_container_links(cabinet->container_links(), *group, placed);
  });
}

void CModelWalk::import_container_links(const bxf::CBXF_container_links& links, IEntity& parent,
                                        const float4x4& m) {
  for_each_link(links, [&](const bxf::CBXF_container_link& link) {
    const bxf::CBXF_container* container = link.reference();
    if (!container) return _builder.report_error("container", link.reference_id());
    std::string name = container->model_key();
    if (name.empty()) {
      // The parent's name is read from the host, so the parent must be named before its containers
      // are imported; import_cabinet_links does so. A cabinet with neither description nor model
      // key has an empty name too, and its unnamed containers then take the file's name.
      platform::WideString parent_name;
      check(parent.get_name(&parent_name));
      // Only a container placed where nothing names it yet takes the file's name.
      if (parent_name.empty()) name = platform::base_name(_builder.file_name());
    }
    const auto group = new_group(project(), parent, name);
    check(group->set_group_flag(platform::word_true));
    import_function_unit_links(container->function_unit_links(), *group, link_matrix(link, m));
  });
}

// A function unit gets no group of its own: its parts and components go straight into the
// container's group, and only its articles are gathered in a group below that.
void CModelWalk::import_function_unit_links(const bxf::CBXF_function_unit_links& links,
                                            IEntity& parent, const float4x4& m) {
  for_each_link(links, [&](const bxf::CBXF_function_unit_link& link) {
    const bxf::CBXF_function_unit* unit = link.reference();
    if (!unit) return _builder.report_error("function unit", link.reference_id());
    const float4x4 placed = link_matrix(link, m);
    import_part_links(unit->part_links(), parent, placed);
    import_component_links(unit->component_links(), parent, placed);
    import_article_links(unit->article_links(), parent);
  });
}

void CModelWalk::import_article_links(const bxf::CBXF_article_links& links, IEntity& parent) {
  // Made before the list is read: every function unit has its "articles" group.
  const auto group = new_group(project(), parent, articles_group_name);
  check(group->set_group_flag(platform::word_true));
  for_each_link(links, [&](const bxf::CBXF_article_link& link) {
    const bxf::CBXF_article* article = link.reference();
    if (!article) return _builder.report_error("article", link.reference_id());
    // A quantity of zero or less makes no entity, as the loop below does not run. One of 25000 is
    // reported and cut to 10000, so that a wrong number in the document cannot flood the project.
    std::int32_t quantity = link.quantity();
    if (quantity > max_article_quantity) {
      const std::string& number = article->article_number();
      // The report needs something to identify the article by, hence the link's reference id when
      // the article number is empty.
      _builder.report_quantity_cap(number.empty() ? link.reference_id() : number, quantity);
      quantity = max_article_quantity;
    }
    for (std::int32_t i = 0; i < quantity; ++i) {
      const auto entity = out<IEntity>(project(), &host::IProject::new_article);
      check(entity->set_parent(group.get()));
      set_entity_name(*entity, article->article_number(), {});
      set_article_flag(*entity);
    }
  });
}

// Needs the finished tree, since the top group's size depends on what was put into it. A position
// is the low corner, so half the size is taken off the centre: with origin 0.5, centre 2 and size
// 1 on an axis, the position is (-0.5 + 2) - 0.5 = 1.
void CModelWalk::center_group(IEntity& top) {
  const auto project = require_interface<host::INProject>(
      out<host::IProject>(_application, &host::IApplication::get_project).get());
  float3 center;
  out<host::INCenterSource>(*project, &host::INProject::get_center_source)
      ->get_center_point(&center);
  const float3 origin = host_origin();
  for (int axis = 0; axis < 3; ++axis) {
    const double size = get_component(*out<host::IVector3D>(top, &IEntity::get_size), axis);
    const double position = (-origin.items[axis] + center.items[axis]) - size / 2;
    set_component(*out<host::IVector3D>(top, &IEntity::get_position), axis, position);
  }
}

// Reads the origin from the application's current project, whereas center_group takes its centre
// point from get_project. Raises when the host gives no current project. set_box_size uses the
// same origin, negated, to position a part.
float3 CModelWalk::host_origin() {
  const auto current =
      out<platform::IInterface>(_application, &host::IApplication::get_current_project);
  float3 origin;
  require_interface<host::INProject>(current.get())->get_origin(&origin);
  return origin;
}

}  // namespace detail

namespace {

void show_errors(const CMebBuilder& builder) {
  const std::string text = builder.errors();
  // Nothing can be shown where no one is in front of the dialogs.
  if (text.empty() || !platform::dialog_driver()) return;
  const auto box = platform::create_message_dialog(text, platform::TMsgDlgType::mtCustom,
                                                   {platform::TMsgDlgBtn::mbOK});
  box->set_caption(error_caption);
  box->show_modal();
}

// Never destroyed: at process exit the exit handlers run before the module's unload code,
// which empties it. Not constinit: clang cannot evaluate this string constructor at compile
// time; only the import and the unload code use it, both long after initialisation.
platform::NeverDestroyed<std::string> cad_data_folder_storage;

std::string& cad_data_folder_value() { return cad_data_folder_storage.value; }

}  // namespace

// The reference is to the one shared string, so a later set_cad_data_folder or finalize_import
// changes what the caller sees. Copy it to keep a value across those calls.
const std::string& cad_data_folder() { return cad_data_folder_value(); }

void set_cad_data_folder(std::string folder) { cad_data_folder_value() = std::move(folder); }

void finalize_import() {
  std::string& folder = cad_data_folder_value();
  // clear alone may keep the buffer, and no destructor will ever free it, so shrink_to_fit asks
  // for the memory back as well.
  folder.clear();
  folder.shrink_to_fit();
}

CMebBuilder::CMebBuilder(host::IApplication& application, std::string file_name)
    : _application(&application) {
  // The destructor does not run for an object whose constructor throws, so the selection has to be
  // cleared here. The result of that clear is left unchecked: raising on it would replace the
  // exception being passed on.
  try {
    _project = out<host::IProject>(application, &host::IApplication::get_project);
    _selection = out<host::ISelection>(*_project, &host::IProject::get_selection);
    _materials = load_materials(materials_csv_path());
    _file_name = std::move(file_name);
  } catch (...) {
    if (_selection) _selection->clear();
    throw;
  }
}

CMebBuilder::~CMebBuilder() {
  // release moves the selection out, so a null one means that the clear has already been tried and
  // must not be repeated.
  if (!_selection) return;
  try {
    release();
  } catch (...) {
    // Dropped: see the declaration.
  }
}

// A second call does nothing, as the selection is then null. CModelWalk::project() dereferences
// the builder's project, so the walk must not be used once this has run.
void CMebBuilder::release() {
  // Taken out first, so that they are released also when the clear raises.
  const auto selection = std::move(_selection);
  const auto project = std::move(_project);
  const auto materials = std::move(_materials);
  const auto application = std::move(_application);
  if (selection) check(selection->clear());
}

// Kind and id together form the key for counting repeats. The id is already shortened at that
// point, so two long ids that agree in their first 80 characters share one line.
void CMebBuilder::report_error(std::string_view kind, std::string_view id) {
  add_error_line("Not found: " + name_text(kind, id));
}

void CMebBuilder::report_quantity_cap(std::string_view article, std::int64_t quantity) {
  // Not in the error text: the host shows that as the links that could not be resolved.
  if (!platform::trace_listening()) return;
  platform::trace(
      platform::TraceKind::problem, "builder", _file_name, article,
      "quantity " + std::to_string(quantity) + " cut to " + std::to_string(max_article_quantity));
}

void CMebBuilder::report_missing_model(std::string_view name, std::string_view cause) {
  platform::trace(platform::TraceKind::no_model, "builder", _file_name, name, cause);
}

void CMebBuilder::add_error_line(std::string line) {
  if (const auto found = _error_index.find(line); found != _error_index.end()) {
    ++_error_lines[found->second].count;
    return;
  }
  // Past the cap only a count is kept, so a document full of broken links costs no memory here.
  if (_error_lines.size() == max_error_lines) {
    // These lines are not indexed, so repeats among them count again: with 40 lines kept, one
    // further id reported three times ends as "... and 3 more reports". Repeats of a kept line
    // still go to that line's own count.
    ++_errors_left_out;
    return;
  }
  // The index entry must come first: it copies the text, which the next line moves away, and the
  // size before the push is the position the new line will get.
  _error_index.emplace(line, _error_lines.size());
  _error_lines.push_back({std::move(line), 1});
}

// A link to part P1 that fails three times reads: Not found: part "P1" (3 times). The count is
// left off for a single report.
std::string CMebBuilder::errors() const {
  std::string text;
  for (const TErrorLine& line : _error_lines) {
    if (!text.empty()) text += line_break;
    text += line.text;
    if (line.count > 1) text += " (" + std::to_string(line.count) + " times)";
  }
  if (_errors_left_out > 0)
    text += line_break + std::string("... and ") + std::to_string(_errors_left_out) +
            (_errors_left_out == 1 ? " more" : " more reports");
  return text;
}

platform::com_ptr<lib::IList<INEntity>> import_model(const bxf::CBXF& model,
                                                     host::IApplication& application,
                                                     const std::string& file_name) {
  com_ptr<lib::IList<INEntity>> result = lib::make<lib::CInterfaceList<INEntity>>();
  CMebBuilder builder(application, file_name);
  detail::CModelWalk walk(builder, model, application);
  // Borrowed from the builder, so it is valid only until release below.
  host::IProject& project = *builder.project();
  const auto top = out<IEntity>(project, &host::IProject::new_group);
  walk.import_scene(*top);
  walk.center_group(*top);

  const auto selection = [&] {
    return out<host::ISelection>(project, &host::IProject::get_selection);
  };
  // Whatever the import left selected has to go first, or the ungroup would act on it as well. The
  // top group exists only so that the model can be centred as one piece; ungrouping dissolves it.
  check(selection()->clear());
  check(selection()->add(top.get()));
  check(selection()->ungroup());

  // The top group's former children, as the host now selects them.
  const auto selected = out<host::INSelection>(*require_interface<host::INProject>(&project),
                                               &host::INProject::get_selection);
  const auto entities = out<lib::IIterator<INEntity>>(*selected, &host::INSelection::get_entities);
  while (entities->moveNext()) {
    const com_ptr<INEntity> entity = entities->get_current();
    lock_xyz(*require_interface<IEntity>(entity.get()));
    result->add(entity);
  }

  show_errors(builder);
  // Called here rather than left to the destructor, which would swallow a failing clear; this way
  // the caller learns of it. When an earlier step raises, the destructor does the clearing.
  builder.release();
  return result;
}

com_ptr<IEntity> new_group(host::IProject& project, IEntity& parent, std::string_view name) {
  auto group = out<IEntity>(project, &host::IProject::new_group);
  check(group->set_parent(&parent));
  check(group->set_name(platform::to_wide(name)));
  return group;
}

// "Base" with suffix "B1" gives "Base (B1)"; with an empty name the result is "B1" without
// brackets. When both are empty, the entity's name is set to empty.
void set_entity_name(IEntity& entity, std::string_view name, std::string_view suffix) {
  std::string text(name.empty() ? suffix : name);
  if (!name.empty() && !suffix.empty()) {
    text += " (";
    text += suffix;
    text += ')';
  }
  check(entity.set_name(platform::to_wide(text)));
}

void set_article_flag(IEntity& entity) { check(entity.set_article_flag(platform::word_true)); }

bool contains_group(host::IEntityList& list) {
  bool found = false;
  for_each_entity(list, [&](IEntity& entity) {
    found = static_cast<bool>(platform::query_interface<host::IGroup>(&entity));
    // Stops at the first group, which also keeps a later entity from overwriting found. Groups
    // nested inside listed entities are not looked for.
    return !found;
  });
  return found;
}

// One pass dissolves the selected groups and may bring nested ones into the selection, so a group
// within a group can take two passes. The list is fetched anew for each test because ungrouping
// changes it.
void ungroup_all(host::ISelection& selection) {
  // The selected entities, held so that a freed one cannot lend its address to a new one.
  const auto selected = [&] {
    std::vector<com_ptr<IEntity>> entities;
    for_each_entity(*out<host::IEntityList>(selection, &host::ISelection::get_entities),
                    [&](IEntity& entity) {
                      entities.emplace_back(&entity);
                      return true;
                    });
    return entities;
  };
  std::vector<com_ptr<IEntity>> before;
  for (;;) {
    if (!contains_group(*out<host::IEntityList>(selection, &host::ISelection::get_entities)))
      return;
    // Read from the host on the first pass; later passes carry over the previous result, so the
    // comparison below is between the selection before and after a single ungroup.
    if (before.empty()) before = selected();
    check(selection.ungroup());
    std::vector<com_ptr<IEntity>> after = selected();
    if (after == before) return;
    before = std::move(after);
  }
}

// Relies on the host leaving the new group selected as the first item after group().
com_ptr<IEntity> group_selection(host::ISelection& selection, IEntity& parent) {
  check(selection.group());
  const auto selected = out<host::IEntityList>(selection, &host::ISelection::get_entities);
  auto group = out<IEntity>(*selected, &host::IEntityList::get_item, 0);
  check(group->set_parent(&parent));
  return group;
}

void reset_matrix(IEntity& entity) {
  const float4x4 identity;
  for_each_solid(entity, [&](host::INSolid& solid) {
    solid.set_transformation(identity);
    solid.apply_changes();
  });
}

// The matrix's translation is in column 3 and is the only part with a unit, so it alone is scaled:
// 1500 mm becomes 1.5 m, while the rotation stays as it is.
void apply_matrix(IEntity& entity, const float4x4& m) {
  float4x4 metres = m;
  for (int row = 0; row < 3; ++row) metres(row, 3) /= 1000;
  for_each_solid(entity, [&](host::INSolid& solid) {
    float4x4 own;
    solid.get_transformation(&own);
    // The solid's own transformation is the first factor and acts first, so successive calls add
    // up in call order. import_part_links depends on this: it shifts a box with negative extents
    // first and places it by its link afterwards.
    solid.set_transformation(lib::multiply(own, metres));
    solid.apply_changes();
  });
}

void lock_all(IEntity& entity) {
  std::vector<com_ptr<host::IEntityEnumerator>> stack;
  const auto visit = [&](IEntity& e) {
    // Locked before its children are pushed, which gives parents before children. Groups are
    // locked as well as their contents.
    lock_xyz(e);
    if (const auto group = platform::query_interface<host::IGroup>(&e))
      stack.push_back(
          out<host::IEntityEnumerator>(*out<host::IEntityList>(*group, &host::IGroup::get_children),
                                       &host::IEntityList::get_enumerator));
  };
  visit(entity);
  while (!stack.empty()) {
    const com_ptr<host::IEntityEnumerator> children = stack.back();
    // The host reports the end of the list through this flag, not through a failing result; a
    // failure raises in the check instead.
    platform::WordBool more = platform::word_false;
    check(children->move_next(&more));
    if (!more) {
      stack.pop_back();
      continue;
    }
    com_ptr<IEntity> child;
    check(children->get_current(child.put()));
    if (child) visit(*child);
  }
}

std::string meb_path(std::string_view name) {
  const std::string& folder = cad_data_folder();
  // Callers can test for the empty result; load_single_entity, for one, takes an empty path as a
  // missing file.
  if (folder.empty()) return {};
  return platform::with_trailing_separator(folder) + std::string(name) + ".meb";
}

// Used by import_part_links for the "H-SK" model: an empty result loads nothing there, and the
// part becomes an ordinary block.
std::string plugin_meb_path(std::string_view name) {
  const std::string module = module_path();
  if (module.empty()) return {};
  return platform::with_trailing_separator(platform::folder_of(module)) + std::string(name) +
         ".meb";
}

}  // namespace plugin
