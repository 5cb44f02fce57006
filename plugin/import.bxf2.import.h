// The entity builder: turns one BXF2 model into host entities (groups for cabinets and
// containers, article entities, part blocks and components), centred on the host's centre
// point and returned as locked top-level entities; and the operations on host entity trees
// that every level of the build uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bxf/import.bxf2.types.h"
#include "host/T7_TLB.h"
#include "host/hapi.structure.h"
#include "lib/math.vector.h"
#include "lib/uList.h"
#include "platform/com.h"
#include "plugin/import.bxf2.materials.h"

namespace plugin {

// The temporary "cadData" folder of the current import, with its trailing separator; set by
// the import command at the start of every run, empty when the module loads.
const std::string& cad_data_folder();
void set_cad_data_folder(std::string folder);

// The unit's finalisation at module unload: empties cad_data_folder.
void finalize_import();

// An article link's quantity beyond this makes only this many entities.
inline constexpr std::int32_t max_article_quantity = 10000;

// The state of one import_model call: the host's project and selection (the build's working
// area), the material table and the file name, and the error text of unresolved links.
class CMebBuilder {
 public:
  // Asks the application for its project and that for its selection, and loads the material
  // table beside the module. When a step raises, the selection (once asked) is cleared and the
  // exception passes on.
  CMebBuilder(host::IApplication& application, std::string file_name);
  CMebBuilder(const CMebBuilder&) = delete;
  CMebBuilder& operator=(const CMebBuilder&) = delete;
  // Runs release() when it has not run; a failure of the host's clear is dropped here, so that
  // it never replaces an exception already on its way out.
  ~CMebBuilder();

  // Clears the host's selection, then lets go of the host and the table; what the clear raises
  // passes on, and the builder holds nothing afterwards either way.
  void release();

  const platform::com_ptr<host::IApplication>& application() const { return _application; }
  const platform::com_ptr<host::IProject>& project() const { return _project; }
  const platform::com_ptr<host::ISelection>& selection() const { return _selection; }
  const platform::com_ptr<IMaterialDict>& materials() const { return _materials; }
  const std::string& file_name() const { return _file_name; }

  // A link whose target the model does not hold: kind ("cabinet", "part", ...) and the id it
  // names. Repeated reports make one line with their count.
  void report_error(std::string_view kind, std::string_view id);
  // An article link whose quantity was cut to max_article_quantity: written to the
  // debug-output channel with the file and the article, not to the error text.
  void report_quantity_cap(std::string_view article, std::int64_t quantity);
  // A component passed over for want of its model file, which the host is not told of:
  // written to the debug-output channel with the file, the model's name and the cause.
  void report_missing_model(std::string_view name, std::string_view cause);

  // The error text: one line per distinct report in the order first reported, at most
  // max_error_lines of them, then a line counting the reports left out; empty when none.
  std::string errors() const;

  static constexpr std::size_t max_error_lines = 40;
  // Longer ids are cut in the text.
  static constexpr std::size_t max_id_length = 80;

 private:
  void add_error_line(std::string line);

  struct TErrorLine {
    std::string text;
    std::int64_t count;
  };

  platform::com_ptr<host::IApplication> _application;
  platform::com_ptr<host::IProject> _project;
  platform::com_ptr<host::ISelection> _selection;
  platform::com_ptr<IMaterialDict> _materials;
  std::string _file_name;
  std::vector<TErrorLine> _error_lines;
  std::unordered_map<std::string, std::size_t> _error_index;
  std::int64_t _errors_left_out = 0;
};

// Builds the model's entities in the application's project and returns the new top-level
// entities in the order the host's selection gives them, each locked on x, y and z. Unresolved
// links are shown afterwards in one message box captioned "bxf2". The host's selection is
// empty when it returns or raises; a failing host call or matrix raises, and the entities made
// so far stay in the project.
platform::com_ptr<lib::IList<host::INEntity>> import_model(const bxf::CBXF& model,
                                                           host::IApplication& application,
                                                           const std::string& file_name);

// Entity tree operations. Host calls that fail raise EOleSysError; an object that the host
// should have given but did not, or an interface that an entity must answer and does not,
// raises platform::Exception.

// A new group under parent, named name (also when empty).
platform::com_ptr<host::IEntity> new_group(host::IProject& project, host::IEntity& parent,
                                           std::string_view name);
// "name (suffix)", or the one of the two that is not empty.
void set_entity_name(host::IEntity& entity, std::string_view name, std::string_view suffix);
void set_article_flag(host::IEntity& entity);
// True when an entity of the list answers IGroup.
bool contains_group(host::IEntityList& list);
// Dissolves selected groups until none is selected, or until a pass leaves the selection as
// it was (a host that dissolves nothing cannot make this loop forever).
void ungroup_all(host::ISelection& selection);
// Groups the selected entities and puts the new group under parent.
platform::com_ptr<host::IEntity> group_selection(host::ISelection& selection,
                                                 host::IEntity& parent);
// Every solid at or below the entity gets the identity transformation.
void reset_matrix(host::IEntity& entity);
// Every solid at or below the entity gets m (millimetres) after its own transformation.
void apply_matrix(host::IEntity& entity, const lib::float4x4& m);
// The entity and every entity below it, parents before children, locked on x, y and z.
void lock_all(host::IEntity& entity);
// cad_data_folder, a separator, name, ".meb"; empty while cad_data_folder is empty (no import
// has set it), rather than a path at the file system's root.
std::string meb_path(std::string_view name);
// The module's own folder, a separator, name, ".meb"; empty when the module's path cannot be
// read (no file beside the module is used then).
std::string plugin_meb_path(std::string_view name);

// A material row's defaults on the entity: its id and diffuse colour as properties, a quarter
// turn of its texture when rotate is set (offset, scale and mirroring kept), and its locks, a
// false flag written as false.
void set_default_material(host::IMaterialEntity& entity, std::string_view id,
                          const lib::TSingleRGB& color, bool rotate, bool lock_x, bool lock_y,
                          bool lock_z);
// The property ".material.default.id" alone.
void set_material_id(host::IMaterialEntity& entity, std::string_view id);
// A quarter turn about x that turns y into z: (x, y, z) to (x, -z, y).
lib::float4x4 rotation_x90();

}  // namespace plugin
