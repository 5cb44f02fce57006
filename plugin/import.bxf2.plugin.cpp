/*
 * Carries out the import command from the host's call to the selection of the new entities.
 * CPlugin keeps what lasts between runs, the application and the two dialogs, and passes the
 * chosen files to a CImportRun, which holds the state of a single run. That run gathers the files
 * in a temporary folder, converts the 3D files there, builds entities from the staged documents,
 * selects them and deletes the folder. Conversion has to come before building, because a component
 * whose model file is missing gets no model. plugin_init must come before execute, and done ends
 * the use of both dialogs.
 */
#include "plugin/import.bxf2.plugin.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bxf/import.bxf2.parser.h"
#include "host/hapi.structure.h"
#include "host/hapi.tools.hook_application.h"
#include "lib/uList.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/os_trace.h"
#include "platform/widestring.h"
#include "platform/zipfile.h"
#include "plugin/import.bxf2.import.h"

namespace plugin {

namespace {

using platform::check;
using platform::com_ptr;
using platform::HRESULT;
using platform::WideString;

// The upper-cased format name goes in at %0:s, so the command reads "BXF2...".
constexpr const char* command_caption_format = "%0:s...";
constexpr const char* import_caption_format = "Import %0:s";
constexpr const char* bxf2_files = "BXF2 files";
constexpr const char* any_file = "Any file";

std::string upper_format_name() {
  std::string name = format_name;
  for (char& c : name) c = platform::ascii_upper(c);
  return name;
}

constexpr const char* meshload_missing_text = "This plugin requires Meshload plugin.";
constexpr std::int32_t mb_iconerror = 16;
constexpr const char* extracting_file_text = "Extracting file (%s)";
constexpr const char* reading_3d_file_text = "Reading 3D file (%s)";
constexpr const char* importing_bxf2_file_text = "Importing BXF2 file (%s)";

// The counter is padded with zeros to eight digits, so counter 3 and "a.bxf2" give
// "00000003_a.bxf2". Eight digits and the underscore make the nine characters of
// unique_prefix_length; the two constants must change together.
constexpr const char* unique_name_format = "%8.8d_%s";
// "%8.8d_": what original_name takes off a staged name.
constexpr std::size_t unique_prefix_length = 9;
// Names both the folder looked for beside the first chosen file and the one filled inside the
// temporary folder.
constexpr const char* cad_data_name = "cadData";
constexpr const char* dae_pattern = "*.dae";
constexpr const char* bxf2_pattern = "*.bxf2";
constexpr const char* zip_extension = ".zip";
constexpr const char* bxf2_extension = ".bxf2";
constexpr const char* meb_extension = ".meb";
// What the debug-output channel is told of the staging.
constexpr const char* trace_source = "staging";
constexpr const char* stopped_text = "passed over: the import was asked to stop";
constexpr const char* other_kind_text =
    "not imported: only .zip and .bxf2 files are imported, letter case included; the import "
    "ends here";
constexpr const char* not_read_text = "not read: the import ended at ";
constexpr const char* no_bxf2_text = "holds no BXF2 document";
// What the converter is told: our lengths are millimetres, and the model-file version we read.
constexpr double meshload_units_per_metre = 1000.0;
constexpr std::uint8_t meshload_format_version = 2;

// Runs body, then cleanup, whether body returned or raised; an exception of cleanup replaces
// the one of body, as a finally block's does.
template <class Body, class Cleanup>
bool try_finally(Body&& body, Cleanup&& cleanup) {
  bool result = false;
  try {
    result = body();
  } catch (...) {
    // If cleanup raises here, its exception leaves the handler and the rethrow below is not
    // reached.
    cleanup();
    throw;
  }
  // Stands outside the try block, so a cleanup that raises on this path is not run a second time.
  cleanup();
  return result;
}

// The text after the last "\", "/" or ":".
std::string_view last_component(std::string_view name) {
  // Both slashes count because the text may be a path or an entry name from an archive.
  // "in/a.bxf2" gives "a.bxf2"; a name that ends in a separator gives an empty text.
  const auto cut = name.find_last_of("\\/:");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// Without leading and trailing blanks and control characters.
std::string_view trim(std::string_view text) {
  // Without the cast, bytes above 127 would be negative where char is signed, and accented letters
  // at either end would be trimmed as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // The result still points into the caller's text and is valid no longer than that text.
  return text;
}

// Takes the first plug-in object that offers the interface and ends the walk there; null when none
// does.
platform::com_ptr<host::IMeshImport> find_mesh_importer(host::IApplication& application) {
  platform::com_ptr<host::IMeshImport> found;
  for_each_plugin_object(application, [&](platform::IInterface* object) {
    found = platform::query_interface<host::IMeshImport>(object);
    return !found;
  });
  return found;
}

// One run of the import command, from the confirmed open dialog to the end of the clean-up:
// the temporary folder, the staging counter, the progress display and the new entities.
class CImportRun {
 public:
  // The list of files must not be empty, since copy_3d_files takes the folder of its first entry.
  CImportRun(host::IApplication& application, platform::com_ptr<host::IMeshImport> mesh_importer,
             std::vector<std::string> files)
      : _application(application),
        _mesh_importer(std::move(mesh_importer)),
        _files(std::move(files)) {}

  // True when every step ran to its end: no stop, no chosen file of another kind.
  bool execute();

 private:
  bool stage_and_import();
  bool copy_3d_files();
  bool stage_chosen_files();
  bool convert_3d_files();
  bool import_bxf_files();
  void select_new_entities();

  std::string create_temp_folder() const;
  std::string unique_name(std::string_view name);
  void extract_zip(const std::string& path);
  void copy_bxf_file(const std::string& path);
  void ended_at(std::size_t index);
  com_ptr<lib::IList<host::INEntity>> import_bxf_file(const std::string& path) const;

  // The progress display, when the host gives one; without it the run always goes on.
  void set_progress_max(std::size_t count);
  void advance_progress(const char* text_format, std::string_view name);
  bool can_continue();

  // Held by reference, so the application must outlive the run.
  host::IApplication& _application;
  com_ptr<host::IMeshImport> _mesh_importer;
  std::vector<std::string> _files;
  com_ptr<host::IProgress> _progress;
  std::string _temp_folder;
  // Runs on across all chosen files and archives, so documents of the same name get different
  // staged names.
  std::int32_t _counter = 0;
  // Set only while stage_and_import is at work; select_new_entities needs it to be there.
  com_ptr<lib::IList<host::INEntity>> _new_entities;
};

bool CImportRun::execute() {
  com_ptr<host::IMainWindow> main_window;
  check(_application.get_main_window(main_window.put()));
  // Null when the main window does not offer a progress display; the progress methods then do
  // nothing and can_continue answers true.
  _progress = platform::query_interface<host::IProgress>(main_window.get());
  return try_finally([&] { return stage_and_import(); }, [&] { _progress = nullptr; });
}

// Runs step; what it raises is kept in `failure` in place of what was kept before, as an
// exception of a finally block replaces the one of the block it closes.
template <class Step>
void keep_failure(std::exception_ptr& failure, Step&& step) {
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
}

bool CImportRun::stage_and_import() {
  // Created before the guarded steps: if this raises, there is no folder to delete and the
  // exception goes straight to the caller.
  _temp_folder = create_temp_folder();
  std::exception_ptr failure;
  // Becomes true once the entity list exists. Without it, a failure before that point would lead
  // select_new_entities to a null list.
  bool selecting = false;
  bool completed = false;
  keep_failure(failure, [&] {
    // Must be set before the steps below, because copying and converting both find their folder
    // through cad_data_folder().
    set_cad_data_folder(
        platform::with_trailing_separator(platform::join_path(_temp_folder, cad_data_name)));
    _new_entities = lib::make<lib::CInterfaceList<host::INEntity>>();
    selecting = true;
    // The first step that returns false keeps the later ones from running. Conversion follows
    // staging so that it also covers 3D files that staging put into the folder.
    completed = copy_3d_files() && stage_chosen_files() && convert_3d_files() && import_bxf_files();
  });
  // The clean-up brackets, innermost first: each runs however the steps it encloses ended.
  if (selecting) keep_failure(failure, [&] { select_new_entities(); });
  _new_entities = nullptr;
  keep_failure(failure, [&] { platform::delete_folder(_temp_folder); });
  // Raised only after the clean-up. If building a document fails and deleting the folder then
  // fails too, the caller sees the failure of the deletion.
  if (failure) std::rethrow_exception(failure);
  return completed;
}

// Copies the 3D files that lie beside the first chosen file; the folders of the other chosen files
// are not looked at.
bool CImportRun::copy_3d_files() {
  const std::string source =
      platform::join_path(platform::folder_of(_files.front()), cad_data_name);
  // Having no such folder is normal and lets the run go on; the staged folder is then not created
  // here either.
  if (!platform::folder_exists(source)) return true;
  platform::create_folders(cad_data_folder());
  for (const std::string& file : platform::list_files(source, dae_pattern)) {
    if (!can_continue()) return false;
    const std::string staged = platform::join_path(cad_data_folder(), platform::file_name(file));
    platform::trace(platform::TraceKind::staged, trace_source, file, {}, staged);
    platform::copy_file(file, staged);
  }
  return true;
}

bool CImportRun::stage_chosen_files() {
  // Counts chosen files, so an archive is one step however many entries it holds.
  set_progress_max(_files.size());
  for (std::size_t i = 0; i < _files.size(); ++i) {
    const std::string& file = _files[i];
    advance_progress(extracting_file_text, platform::file_name(file));
    if (!can_continue()) {
      platform::trace(platform::TraceKind::problem, trace_source, file, {}, stopped_text);
      // A stop does not leave the loop, so the files still to come are asked about and traced one
      // by one. The later steps ask can_continue again before each of their own files.
      continue;
    }
    // Letter case counts here, unlike for the entries of an archive.
    const std::string extension = platform::extension(file);
    if (extension == zip_extension) {
      extract_zip(file);
    } else if (extension == bxf2_extension) {
      copy_bxf_file(file);
    } else {
      // With a.zip, b.txt and c.bxf2 chosen in that order, a.zip is unpacked, b.txt ends the run
      // and c.bxf2 is not read. Nothing is built from a.zip either, because false skips the steps
      // that follow.
      ended_at(i);
      return false;
    }
  }
  return true;
}

// The run ends at a chosen file of another kind, silently towards the host: the debug-output
// channel is told which file ended it and which were never read.
void CImportRun::ended_at(std::size_t index) {
  // Saves building the texts below when nobody is listening.
  if (!platform::trace_listening()) return;
  const std::string& ending = _files[index];
  platform::trace(platform::TraceKind::ended, trace_source, ending, {}, other_kind_text);
  const std::string not_read = not_read_text + platform::file_name(ending);
  for (std::size_t i = index + 1; i < _files.size(); ++i)
    platform::trace(platform::TraceKind::problem, trace_source, _files[i], {}, not_read);
}

bool CImportRun::convert_3d_files() {
  // The folder is missing when neither copying nor unpacking made one; there is nothing to convert
  // then, which is no failure.
  if (!platform::folder_exists(cad_data_folder())) return true;
  const auto files = platform::list_files(cad_data_folder(), dae_pattern);
  set_progress_max(files.size());
  for (const std::string& file : files) {
    advance_progress(reading_3d_file_text, platform::file_name(file));
    if (!can_continue()) return false;
    // Nothing checks the result: a model file left missing makes a component without a model.
    _mesh_importer->convert(platform::to_wide(file), platform::to_wide(mesh_file_name(file)),
                            meshload_units_per_metre, meshload_format_version);
  }
  return true;
}

bool CImportRun::import_bxf_files() {
  const auto files = platform::list_files(_temp_folder, bxf2_pattern);
  set_progress_max(files.size());
  for (const std::string& file : files) {
    // The user sees "kitchen.bxf2" where the staged file is "00000003_kitchen.bxf2".
    advance_progress(importing_bxf2_file_text, original_name(platform::file_name(file)));
    if (!can_continue()) return false;
    // What raises from here on raised in this document.
    platform::trace(platform::TraceKind::reading, trace_source, file, {}, {});
    const auto entities = import_bxf_file(file);
    // No model: the reader's own record says why.
    if (!entities) continue;
    if (platform::trace_listening())
      platform::trace(platform::TraceKind::built, trace_source, file, {},
                      std::to_string(entities->get_count()));
    // Added document by document, so when a later one raises or the user stops, the entities built
    // so far are in the list and still get selected.
    const auto entity = entities->getEnumerator();
    while (entity->moveNext()) _new_entities->add(entity->get_current());
  }
  return true;
}

// Makes the new entities the project's selection. It also runs after a stop or a failure, with
// whatever was built by then.
void CImportRun::select_new_entities() {
  com_ptr<platform::IInterface> current;
  check(_application.get_current_project(current.put()));
  const auto project = platform::require_interface<host::INProject>(current.get());
  // The host may hand out a new selection object at any time: asked before every use.
  const auto selection = [&] {
    com_ptr<host::INSelection> result;
    project->get_selection(result.put());
    return result;
  };
  const auto required_selection = [&] {
    auto result = selection();
    if (!result) throw platform::Exception("The host gave no selection");
    return result;
  };
  host::begin_update(selection().get());
  // The bracket pairs begin_update with end_update even when selecting raises.
  try_finally(
      [&] {
        // Done even when the list is empty, so a run that built nothing leaves nothing selected.
        required_selection()->deselect_all();
        const auto entity = _new_entities->getEnumerator();
        while (entity->moveNext()) required_selection()->select(entity->get_current().get());
        return true;
      },
      [&] { host::end_update(selection().get()); });
}

std::string CImportRun::create_temp_folder() const {
  // The new name is appended as it is, which relies on temp_folder() ending in a separator. A
  // fresh GUID keeps runs apart.
  const std::string folder = platform::temp_folder() + platform::new_guid_hex();
  // The staged files are the user's documents: nobody else sharing the temporary folder reads
  // them.
  platform::create_private_folder(folder);
  return folder;
}

// Accepts a full path or an archive entry name and drops its folders. With the counter at 2,
// "C:\in\a.bxf2" gives "00000002_a.bxf2" and leaves the counter at 3.
std::string CImportRun::unique_name(std::string_view name) {
  std::string result = platform::format(unique_name_format, {_counter, last_component(name)});
  ++_counter;
  return result;
}

void CImportRun::extract_zip(const std::string& path) {
  platform::TZipFile zip;
  // Opened ahead of the bracket, so close runs only for an archive that did open.
  zip.open(path);
  try_finally(
      [&] {
        const std::vector<std::string>& names = zip.file_names();
        bool holds_bxf2 = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
          // Entries of all kinds are unpacked, not just the documents, since 3D files may come
          // along with them.
          const std::string extracted = zip.extract(i, _temp_folder);
          if (extracted.empty()) continue;
          platform::trace(platform::TraceKind::staged, trace_source, path, names[i], extracted);
          const std::string_view name = last_component(names[i]);
          if (lib::compare_text(platform::extension(name), bxf2_extension) != 0) continue;
          const std::string moved = platform::join_path(_temp_folder, unique_name(name));
          // Puts the document directly into the temporary folder, where import_bxf_files looks for
          // it. Moving it at once also keeps a later entry or archive with the same name from
          // overwriting it.
          platform::move_file(extracted, moved);
          platform::trace(platform::TraceKind::staged, trace_source, path, names[i], moved);
          holds_bxf2 = true;
        }
        if (!holds_bxf2)
          platform::trace(platform::TraceKind::problem, trace_source, path, {}, no_bxf2_text);
        return true;
      },
      [&] { zip.close(); });
}

void CImportRun::copy_bxf_file(const std::string& path) {
  const std::string staged = platform::join_path(_temp_folder, unique_name(path));
  // Traced before the copy, so the trace names the file even when copying it raises.
  platform::trace(platform::TraceKind::staged, trace_source, path, {}, staged);
  platform::copy_file(path, staged);
}

com_ptr<lib::IList<host::INEntity>> CImportRun::import_bxf_file(const std::string& path) const {
  const std::unique_ptr<bxf::CBXF> model = bxf::parse_bxf_file(path);
  // A file that does not load as XML has nothing to build.
  if (!model) return nullptr;
  // The parsed model is freed when this returns; the entities are what goes on to the caller.
  return import_model(*model, _application, path);
}

void CImportRun::set_progress_max(std::size_t count) {
  if (!_progress) return;
  _progress->set_max(static_cast<std::int32_t>(count));
  // Staging, converting and importing each start the display again from zero with their own
  // maximum.
  _progress->set_position(0);
}

// Called before the work on a file, so the position counts the file in hand: the first of three
// shows 1, not 0.
void CImportRun::advance_progress(const char* text_format, std::string_view name) {
  if (!_progress) return;
  // Wraps as the host's 32-bit position would, rather than overflow.
  const auto position = static_cast<std::uint32_t>(_progress->get_position());
  _progress->set_position(static_cast<std::int32_t>(position + 1u));
  _progress->set_text(platform::to_wide(platform::format(text_format, {name})));
}

bool CImportRun::can_continue() { return !_progress || _progress->can_continue(); }

}  // namespace

std::string mesh_file_name(std::string_view path) {
  return platform::with_trailing_separator(platform::folder_of(path)) +
         std::string(trim(platform::base_name(path))) + meb_extension;
}

std::string original_name(std::string_view staged_name) {
  // Nothing follows the prefix in a name this short, and substr would raise for one shorter than
  // the prefix. The prefix itself is not checked, so pass staged names only.
  if (staged_name.size() <= unique_prefix_length) return {};
  return std::string(staged_name.substr(unique_prefix_length));
}

std::string import_caption() {
  return platform::format(import_caption_format, {upper_format_name()});
}

void for_each_plugin_object(host::IApplication& application,
                            const std::function<bool(platform::IInterface* object)>& visit) {
  com_ptr<host::IPluginList> list;
  check(application.get_plugin_list(list.put()));
  // A host that gives no list counts as one without plug-ins, not as a failure.
  if (!list) return;
  std::int32_t count = 0;
  check(list->get_count(&count));
  for (std::int32_t i = 0; i < count; ++i) {
    com_ptr<host::IPluginEntry> entry;
    check(list->get_item(i, entry.put()));
    // Declared inside the loop, so a missing entry yields null and not the object of the round
    // before. The reference lasts for one visit; a visitor that keeps the object needs its own.
    com_ptr<platform::IInterface> object;
    // A missing entry is passed over like a missing object.
    if (entry) check(entry->get_object(object.put()));
    if (!visit(object.get())) return;
  }
}

HRESULT CPlugin::get_id(WideString* result) {
  if (!result) return platform::E_POINTER;
  // Emptied first, so a failure below leaves the caller an empty text and not an old one.
  result->clear();
  return platform::safecall_guard([&] { *result = platform::to_wide(plugin_id); });
}

HRESULT CPlugin::get_command_caption(WideString* result) {
  if (!result) return platform::E_POINTER;
  result->clear();
  return platform::safecall_guard([&] {
    *result = platform::to_wide(platform::format(command_caption_format, {upper_format_name()}));
  });
}

HRESULT CPlugin::execute() {
  return platform::safecall_guard([&] {
    host::IApplication& app = application();
    // Looked up before any dialog opens, so the user does not choose files for an import that
    // cannot convert models.
    const auto mesh_importer = find_mesh_importer(app);
    if (!mesh_importer) {
      std::int32_t unread = 0;
      check(app.message_box(platform::to_wide(meshload_missing_text), mb_iconerror, &unread));
      return;
    }
    if (!_warning_dialog) throw platform::Exception("The plug-in has not been started");
    // False means not forced: a user who switched the warning off goes straight to the open
    // dialog.
    if (!_warning_dialog->execute(false)) return;
    platform::TOpenDialog& dialog = get_open_dialog();
    if (!dialog.execute()) return;
    CImportRun run(app, mesh_importer, dialog.files());
    // Listeners hear of complete runs only. After a stop, entities already built stay in the
    // project, but no plug-in is told.
    if (run.execute()) notify_plugins();
  });
}

void CPlugin::plugin_init(host::IApplication* application) {
  _application = com_ptr<host::IApplication>(application);
  _warning_dialog = std::make_unique<CImportBxfDialog>(import_caption());
  // Comes last because creating the dialog reads the settings file and can raise; the hook is then
  // not installed.
  host::hook_application(_application.get());
}

void CPlugin::done() {
  _open_dialog.reset();
  // Needs the application, so it must come before the pointer is cleared.
  host::unhook_application(_application.get());
  // The move leaves the member null, so warning_dialog() does not hand out a freed dialog after
  // this.
  CImportBxfDialog::destroy(std::move(_warning_dialog));
  _application = nullptr;
}

platform::TOpenDialog& CPlugin::get_open_dialog() {
  if (_open_dialog) return *_open_dialog;
  using platform::TOpenOption;
  auto dialog = std::make_unique<platform::TOpenDialog>();
  dialog->set_title(import_caption());
  // Captions and patterns alternate between the bars. "Any file" also lets the user pick kinds at
  // which stage_chosen_files ends the run.
  dialog->set_filter(std::string(bxf2_files) + "|*.bxf2;*.zip" + "|" + any_file + "|*.*");
  // Given without a dot: a name typed as "kitchen" is taken as "kitchen.zip".
  dialog->set_default_ext("zip");
  dialog->set_options({TOpenOption::ofHideReadOnly, TOpenOption::ofAllowMultiSelect,
                       TOpenOption::ofFileMustExist, TOpenOption::ofEnableSizing});
  // Stored only once it is fully set up; if a setting raises, the next call starts again with a
  // new dialog.
  _open_dialog = std::move(dialog);
  return *_open_dialog;
}

void CPlugin::notify_plugins() {
  for_each_plugin_object(application(), [](platform::IInterface* object) {
    if (auto listener = platform::query_interface<host::IImportListener>(object))
      listener->import_completed();
    // True keeps the walk going, so that every listener is reached and not just the first.
    return true;
  });
}

host::IApplication& CPlugin::application() const {
  // The pointer is null before plugin_init and again after done; raising here spares the callers a
  // check of their own.
  if (!_application) throw platform::Exception("The plug-in has not been started");
  return *_application;
}

}  // namespace plugin
