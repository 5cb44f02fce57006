// The import command through the simulated host: the module loaded with dlopen from a folder
// of its own, the user's temporary folder pointed at a fresh folder, so that the test sees
// everything the command stages there and that nothing is left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/T7_TLB.h"
#include "host/hapi.plugins.h"
#include "host/hapi.structure.h"
#include "platform/com.h"
#include "platform/widestring.h"
#include "simhost/dump.h"
#include "simhost/host.h"
#include "simhost/selection.h"
#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using platform::E_UNEXPECTED;
using platform::HRESULT;
using platform::S_OK;
using Tree = std::map<std::string, std::string>;

constexpr const char* xsi = "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// A scene node placing one container without a model key, so that its group is named by the
// staged file's base name; the container holds one article entity with the article number.
std::string document(const std::string& article_number) {
  // The parts are joined by id: node "n" links container "c", which links function unit "fu",
  // which links article "art". The article number is the one part that varies, so the tree
  // comparisons can tell which source file ended up under which staged name. One test looks for
  // the containerLink element by its exact text and doubles it, so a change to its spelling here
  // must be made there too.
  return std::string("<?xml version=\"1.0\"?>\n<bxf ") + xsi +
         "><scene><nodes><node id=\"n\"><containerLinks><containerLink referenceId=\"c\"/>"
         "</containerLinks></node></nodes></scene><library><containers><container id=\"c\">"
         "<functionUnitLinks><functionUnitLink referenceId=\"fu\"/></functionUnitLinks>"
         "</container></containers><functionUnits><functionUnit id=\"fu\"><articleLinks>"
         "<articleLink referenceId=\"art\" quantity=\"1\"/></articleLinks></functionUnit>"
         "</functionUnits><articles><article id=\"art\" articleNumber=\"" +
         article_number + "\"/></articles></library></bxf>\n";
}

// Well-formed, but the reader refuses text where elements belong.
const std::string unreadable_document = "<bxf><scene>text</scene></bxf>";

// The fixture's bytes serve for each 3D model in these tests. Staged copies are compared with them
// byte for byte, and the conversion must accept them.
std::string collada() {
  return scratch::read_file(BXF2_FIXTURES_DIR "/collada/cube_triangulate.dae");
}

// Each test runs in one scratch root with three parts: "module" for the library, "in" for the
// user's files and "tmp" for staging. The host is made on first use and can be dropped with
// _host.reset() to start over inside a test, while the folders, the snapshot and the trace live on
// until they are cleared by hand.
class ImportCommand : public testing::Test {
 protected:
  // The folders and TMPDIR are set up here but no host is made, so a test can still choose the
  // host's options by making the first call of host() itself.
  void SetUp() override {
    _module = _root / "module/libimport_bxf2.so";
    fs::create_directories(fs::path(_module).parent_path());
    fs::copy_file(BXF2_MODULE_PATH, _module);
    _tmp = _root / "tmp";
    _in = _root / "in";
    fs::create_directories(_tmp);
    fs::create_directories(_in);
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer be valid once the variable is changed.
    if (const char* old = std::getenv("TMPDIR")) _old_tmpdir = old;
    ::setenv("TMPDIR", _tmp.c_str(), 1);
  }
  // The host goes first, while TMPDIR still points at the test's folder. A variable that was not
  // set before is removed again, since setting it to an empty text would be a different state.
  void TearDown() override {
    _host.reset();
    if (_old_tmpdir)
      ::setenv("TMPDIR", _old_tmpdir->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // The options count only when this call makes the host; with a host already there they are
  // ignored. The calls recorded during the start are cleared, so the recorded list begins with
  // what the command itself does.
  simhost::Host& host(simhost::HostOptions options = {}) {
    if (!_host) {
      _host = std::make_unique<simhost::Host>(options);
      _host->calls().set_recording(true);
      _host->load(_module);
      _host->start();
      _host->calls().clear();
    }
    // The reference holds until _host.reset(); loops that reset the host must fetch it again, as
    // must anything hooked to its progress display.
    return *_host;
  }

  // The name may carry folders, as in "cadData/side.dae". The returned full path is what the open
  // dialog hands to the command, and the same name written again replaces the content.
  std::string input(const std::string& name, const std::string& bytes) {
    const std::string path = _in + "/" + name;
    scratch::write_file(path, bytes);
    return path;
  }

  // The warning is confirmed and the open dialog answered with the files.
  HRESULT import(const std::vector<std::string>& files) {
    // The answers have to be queued before execute, because both dialogs are shown and answered
    // inside that one call. One answer of each kind is queued per run, so a second run calls this
    // again.
    auto& h = host();
    h.dialogs().answer_message({});
    h.dialogs().answer_open(files);
    return h.execute();
  }

  // The temporary folder's tree as it stands when the first BXF2 file is announced.
  void snapshot_at_first_bxf2_file() {
    // By the time execute returns the staging folder has been removed, so its content can only be
    // seen from inside the run. The hook belongs to the current host's progress display: it must
    // be set after a reset of the host and before the import.
    host().progress().on_change = [this](const simhost::CProgress& p) {
      // The text is set before the question is asked, so waiting for the question with this text
      // in place picks the moment when all staging and conversion is done and no document has been
      // read. Later files match as well, and the test of _staged keeps the first snapshot.
      if (!_staged && p.calls().back().operation == host::IProgress::can_continue_slot &&
          p.text().starts_with("Importing BXF2 file"))
        _staged = scratch::tree(_tmp);
    };
  }

  // The texts come in the order shown, repeated runs in one host included. The host must exist
  // already, since this reads _host directly instead of making one.
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& c : _host->progress().calls())
      if (c.operation == host::IProgress::set_text_slot) result.push_back(c.text);
    return result;
  }

  // The names are in the order of the selection, which the tests compare with the order of the
  // staged files.
  std::vector<std::string> selected_names() const {
    std::vector<std::string> names;
    for (const simhost::CEntity* e : _host->project().selection().entities())
      names.push_back(e->name());
    return names;
  }

  // Selects an entity of the host's own, which every later path of the command deselects.
  void preselect() {
    // The group counts as an entity of the project, so after this call an entity count of 1 means
    // that the import built nothing.
    auto& project = host().project();
    project.selection().insert(project.create(simhost::TEntityKind::group));
  }

  // The listener is told once for a run that completes, even one that built nothing, and not at
  // all for a run that was declined, stopped while converting or building, or ended early by a
  // file of another kind or by a failure.
  int notified() const { return _host->probe()->notified(); }

  // What the run wrote to the debug-output channel, the input folder shown as "<in>" and the
  // run's staging folder as "<tmp>".
  std::vector<std::string> records() const {
    // A record names its event and category, then a file, an archive entry and a result, separated
    // by " | ". A field without a value stays empty, which is why the expected lines hold two
    // blanks between bars.
    std::vector<std::string> lines = _trace.lines();
    for (std::string& line : lines) {
      // The search includes the slash but the replacement leaves it, so "<root>/in/a.bxf2" becomes
      // "<in>/a.bxf2", and a path that merely starts with the same letters is not touched. The
      // shortened text no longer matches, so the loop ends.
      for (auto at = line.find(_in + "/"); at != std::string::npos; at = line.find(_in + "/"))
        line.replace(at, _in.size(), "<in>");
      // Here the cut also takes the slash and the 32 characters of the run's own folder name,
      // which differ from run to run. A path such as "<root>/tmp/(32 digits)/sub/y.bxf2" becomes
      // "<tmp>/sub/y.bxf2".
      for (auto at = line.find(_tmp + "/"); at != std::string::npos; at = line.find(_tmp + "/"))
        line.replace(at, _tmp.size() + 1 + 32, "<tmp>");
    }
    return lines;
  }

  // What every path from the temporary folder on leaves: no folder, one balanced update
  // bracket around the selection, nothing written beside the input or the temporary folder.
  void expect_cleaned_up(const Tree& input_before) {
    // The tree of the input must be taken after the last input file is written, and the host must
    // have made exactly one run since it was created: a second run would raise the number of
    // brackets to 2.
    EXPECT_EQ(scratch::tree(_tmp), Tree{});
    EXPECT_EQ(scratch::tree(_in), input_before);
    // Everything under the root is walked except what lies inside the two folders checked above.
    // The folders themselves do not start with their own path plus a slash, so they appear in the
    // expected set next to the module and its folder.
    std::set<std::string> beside;
    for (const auto& entry : fs::recursive_directory_iterator(_root.path())) {
      const std::string path = entry.path().string();
      if (!path.starts_with(_in + "/") && !path.starts_with(_tmp + "/")) beside.insert(path);
    }
    EXPECT_EQ(beside, (std::set<std::string>{_in, _tmp, _root / "module", _module}))
        << "something was written beside the input and the temporary folder";
    const auto& selection = _host->project().selection();
    // The three counts belong together: depth 0 says that no bracket is left open, one bracket
    // says that the selection was changed in a single update, and no unmatched end says that
    // nothing was closed twice.
    EXPECT_EQ(selection.update_depth(), 0);
    EXPECT_EQ(selection.update_brackets(), 1);
    EXPECT_EQ(selection.unmatched_end_updates(), 0);
  }

  // Being declared first, the root is destroyed last, after the host that loaded the module from
  // it and the trace.
  scratch::Folder _root;
  std::string _module, _tmp, _in;
  // Empty means that TMPDIR was not set before the test, which is different from being set to an
  // empty text.
  std::optional<std::string> _old_tmpdir;
  std::unique_ptr<simhost::Host> _host;
  // It stays empty until the snapshot hook fires, so a test that expects a snapshot asserts it
  // before use. Loops must clear it, or they would compare the tree of an earlier run.
  std::optional<Tree> _staged;
  // It collects over the whole test, across hosts and runs, so a test that checks several runs one
  // by one clears it between them.
  test_support::TraceRecorder _trace;
};

TEST_F(ImportCommand, WithoutTheConverterItShowsOneMessageAndNothingElse) {
  // This has to be the first call of host() in the test, since the options of later calls have no
  // effect.
  auto& h = host({.mesh_import = false});
  // The answer is queued although no dialog may appear. If the command went on regardless, the
  // checks of the dialogs, the progress and the entities below would show it.
  h.dialogs().answer_open({input("a.bxf2", document("A"))});
  EXPECT_EQ(h.execute(), S_OK);
  ASSERT_EQ(h.message_boxes().size(), 1u);
  EXPECT_EQ(h.message_boxes()[0],
            (simhost::MessageBoxRecord{"This plugin requires Meshload plugin.", 16}));
  // The host's dialog service and its plain message boxes are recorded apart. The missing
  // converter is reported through the message box, before the warning that otherwise comes first.
  EXPECT_TRUE(h.dialogs().messages_shown().empty());
  EXPECT_TRUE(h.dialogs().open_dialogs_shown().empty());
  EXPECT_TRUE(h.progress().calls().empty());
  EXPECT_EQ(h.project().entity_count(), 0u);
  EXPECT_EQ(h.project().selection().update_brackets(), 0);
  EXPECT_EQ(notified(), 0);
}

TEST_F(ImportCommand, ADeclinedWarningOrACancelledDialogStagesNothing) {
  // Both ways of saying no must have the same effect; they differ only in whether the open dialog
  // was reached.
  for (const bool decline_warning : {true, false}) {
    _host.reset();
    auto& h = host();
    preselect();
    if (decline_warning) {
      h.dialogs().answer_message({.modal_result = platform::mrCancel});
      // The files are offered even though the warning is declined, so a command that ignored the
      // refusal would have something to import and be noticed.
      h.dialogs().answer_open({input("a.bxf2", document("A"))});
    } else {
      h.dialogs().answer_message({});
      h.dialogs().cancel_open();
    }
    EXPECT_EQ(h.execute(), S_OK);
    EXPECT_EQ(h.dialogs().open_dialogs_shown().size(), decline_warning ? 0u : 1u);
    EXPECT_TRUE(h.progress().calls().empty());
    EXPECT_EQ(scratch::tree(_tmp), Tree{});
    EXPECT_EQ(h.project().selection().size(), 1u) << "the selection is left alone";
    // Zero brackets is stricter than an unchanged selection: clearing the selection and restoring
    // it would leave one entity selected too, but would count a bracket.
    EXPECT_EQ(h.project().selection().update_brackets(), 0);
    EXPECT_EQ(notified(), 0);
  }
}

TEST_F(ImportCommand, StagesFilesAndArchiveEntriesUnderOneCounterAndSelectsWhatWasBuilt) {
  // The entries cover an extension in upper case, a document in a subfolder, a file that is no
  // document and a model whose folder is written with a backslash. Inside an archive "X.BXF2" is
  // taken as a document, whereas a chosen file of that spelling ends the import.
  const std::string archive = zip_writer::build_entries({
      {.name = "X.BXF2", .data = document("X")},
      {.name = "sub/y.bxf2", .data = document("Y")},
      {.name = "sub/readme.txt", .data = "read me"},
      {.name = "cadData\\ART_1.dae", .data = collada(), .method = 0},
  });
  const std::vector<std::string> files = {
      input("a.bxf2", document("A")), input("pack.zip", archive), input("b.bxf2", document("B"))};
  const Tree before = scratch::tree(_in);
  snapshot_at_first_bxf2_file();
  EXPECT_EQ(import(files), S_OK);

  ASSERT_TRUE(_staged);
  // The ten are the folder itself, four numbered documents, "sub/" with its text file, and
  // "cadData/" with the model and its converted form.
  ASSERT_EQ(_staged->size(), 10u);
  // The map is sorted by path, and the folder's path is the beginning of all the others, so it
  // comes first. Folder paths end with a slash, which lets file names be appended directly.
  const std::string folder = _staged->begin()->first;
  ASSERT_EQ(folder.size(), 33u);
  // Position 32 is the closing slash, so the 32 characters before it are all upper-case
  // hexadecimal digits.
  EXPECT_EQ(folder.find_first_not_of("0123456789ABCDEF"), 32u) << folder;
  // The counter runs on across chosen files and archive entries: a.bxf2 takes 0, the two documents
  // in pack.zip take 1 and 2, and b.bxf2 takes 3. Documents leave their archive folder, so "sub/"
  // keeps only the text file. The converted model is taken from the snapshot itself here, and its
  // content is checked separately below.
  const Tree expected = {
      {folder, ""},
      {folder + "00000000_a.bxf2", document("A")},
      {folder + "00000001_X.BXF2", document("X")},
      {folder + "00000002_y.bxf2", document("Y")},
      {folder + "00000003_b.bxf2", document("B")},
      {folder + "sub/", ""},
      {folder + "sub/readme.txt", "read me"},
      {folder + "cadData/", ""},
      {folder + "cadData/ART_1.dae", collada()},
      {folder + "cadData/ART_1.meb", _staged->at(folder + "cadData/ART_1.meb")},
  };
  EXPECT_EQ(*_staged, expected);
  EXPECT_TRUE(_staged->at(folder + "cadData/ART_1.meb").starts_with("meb 3\n"));

  // The user is shown the plain names, without the counter. An archive has one text for the whole
  // of its extraction, and its documents are named only when they are imported.
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Extracting file (a.bxf2)", "Extracting file (pack.zip)",
                         "Extracting file (b.bxf2)", "Reading 3D file (ART_1.dae)",
                         "Importing BXF2 file (a.bxf2)", "Importing BXF2 file (X.BXF2)",
                         "Importing BXF2 file (y.bxf2)", "Importing BXF2 file (b.bxf2)"}));
  // The builder sees the staged names: a container that nothing names takes the file's.
  EXPECT_EQ(selected_names(),
            (std::vector<std::string>{"00000000_a", "00000001_X", "00000002_y", "00000003_b"}));
  EXPECT_EQ(host().project().top_level().size(), 4u);
  EXPECT_EQ(notified(), 1);
  expect_cleaned_up(before);
}

TEST_F(ImportCommand, ProgressConversionAndSelectionCallsComeInTheirOrder) {
  // One 3D file beside the chosen archive, one in it; names of blanks and upper case.
  input("cadData/ side.DAE", collada());
  // A file of another kind in the model folder must not be copied. If it were, a second question
  // would come before the first set_max in the expected calls.
  input("cadData/notes.txt", "not a model");
  const std::string archive = zip_writer::build_entries({
      {.name = "cadData/ part 1 .dae", .data = collada()},
      {.name = "k.bxf2", .data = document("K")},
  });
  const std::vector<std::string> files = {input("k.zip", archive)};
  EXPECT_EQ(import(files), S_OK);
  auto& h = host();

  std::vector<std::string> calls;
  // The filter keeps the interfaces whose order matters to the user and the listeners. Reading the
  // selected entities is left out, as it changes nothing.
  for (const auto& c : h.calls().calls())
    if (c.interface == "IProgress" || c.interface == "IMeshImport" ||
        c.interface == "INUpdateLock" || c.interface == "IApplication" ||
        (c.interface == "INSelection" && c.operation != host::INSelection::get_entities_slot) ||
        c.interface == "IPluginList")
      calls.push_back(c.interface + "." + c.name);
  // Between the conversions and the selection lies the builder's own work, left out above
  // but for the application calls it makes.
  const std::vector<std::string> expected_start = {
      "IApplication.get_plugin_list",
      "IPluginList.get_count",
      "IPluginList.get_item",
      "IPluginList.get_item",  // the module, then the converter
      "IApplication.get_main_window",
      "IProgress.can_continue",  // copying " side.DAE"
      "IProgress.set_max",
      "IProgress.set_position",
      "IProgress.get_position",
      "IProgress.set_position",
      "IProgress.set_text",
      "IProgress.can_continue",  // k.zip
      "IProgress.set_max",
      "IProgress.set_position",
      "IProgress.get_position",
      "IProgress.set_position",
      "IProgress.set_text",
      "IProgress.can_continue",
      "IMeshImport.convert",  // " part 1 .dae"
      "IProgress.get_position",
      "IProgress.set_position",
      "IProgress.set_text",
      "IProgress.can_continue",
      "IMeshImport.convert",  // " side.DAE"
      "IProgress.set_max",
      "IProgress.set_position",
      "IProgress.get_position",
      "IProgress.set_position",
      "IProgress.set_text",
      "IProgress.can_continue",  // k.bxf2
  };
  // Without this the range built from begin() plus the expected size could run past the end of a
  // shorter list.
  ASSERT_GE(calls.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected_start.size()),
            expected_start);
  // Clearing and selecting lie inside one update lock, so the selection changes once for anyone
  // watching. Only after the lock is released is the plug-in list walked again, this time beyond
  // the converter to a third entry, where the first walk stopped at the second.
  const std::vector<std::string> expected_end = {
      "IApplication.get_current_project",
      "INUpdateLock.begin_update",
      "INSelection.deselect_all",
      "INSelection.select",
      "INUpdateLock.end_update",
      "IApplication.get_plugin_list",
      "IPluginList.get_count",
      "IPluginList.get_item",
      "IPluginList.get_item",
      "IPluginList.get_item",
  };
  EXPECT_EQ(std::vector<std::string>(calls.end() - expected_end.size(), calls.end()), expected_end);

  const auto& progress = h.progress().calls();
  // Of the progress calls alone, number 0 is the question for the copied model and number 1 the
  // maximum for the extraction. Numbers 2 to 6 handle k.zip, so number 7 is the maximum for the
  // conversion.
  EXPECT_EQ(progress[1].value, 1) << "the maximum is the number of chosen files";
  EXPECT_EQ(progress[7].value, 2) << "the maximum is the number of 3D files";
  // The last maximum is set for the import of documents, and k.bxf2 is the only one. The position
  // ends equal to it.
  EXPECT_EQ(h.progress().max(), 1);
  EXPECT_EQ(h.progress().position(), 1);

  ASSERT_EQ(h.meshload()->calls().size(), 2u);
  const std::string source = platform::from_wide(h.meshload()->calls()[0].source);
  // The cut keeps the closing slash, so the expected file names below can be appended as they are.
  const std::string cad_data = source.substr(0, source.rfind('/') + 1);
  // The 32 characters are taken from the path under test, so this checks its shape, the run's
  // folder directly in the temporary folder and "cadData/" directly in that, but not the folder's
  // name.
  EXPECT_EQ(cad_data, _tmp + "/" + cad_data.substr(_tmp.size() + 1, 32) + "/cadData/");
  const auto text = [](const platform::WideString& path) { return platform::from_wide(path); };
  EXPECT_EQ(text(h.meshload()->calls()[0].source), cad_data + " part 1 .dae");
  // The source keeps its name as staged, while the target loses the blanks around the stem: " part
  // 1 .dae" gives "part 1.meb", with the blank inside kept. The ending is recognised in upper case
  // too, so " side.DAE" gives "side.meb".
  EXPECT_EQ(text(h.meshload()->calls()[0].target), cad_data + "part 1.meb");
  EXPECT_EQ(text(h.meshload()->calls()[1].source), cad_data + " side.DAE");
  EXPECT_EQ(text(h.meshload()->calls()[1].target), cad_data + "side.meb");
  for (const auto& call : h.meshload()->calls()) {
    EXPECT_EQ(call.scale, 1000.0);
    EXPECT_EQ(call.mode, 2);
    EXPECT_TRUE(call.written) << call.error;
  }
  EXPECT_EQ(selected_names(), std::vector<std::string>{"00000000_k"});
  EXPECT_EQ(notified(), 1);
}

TEST_F(ImportCommand, OnlyTheCadDataFolderBesideTheFirstChosenFileIsCopied) {
  input("first/cadData/one.dae", collada());
  input("second/cadData/two.dae", collada());
  const std::string first = input("first/a.bxf2", document("A"));
  const std::string second = input("second/b.bxf2", document("B"));
  const std::string bare = input("bare/c.bxf2", document("C"));
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> models;  // staged in cadData/ and converted, in order
  };
  // The order of choice decides, not the names. In the last row the first file has no model folder
  // beside it, and the folders of the later files are still not looked at.
  const Case cases[] = {
      {{first, second}, {"one.dae"}},
      {{second, first}, {"two.dae"}},
      {{bare, first, second}, {}},
  };
  for (const Case& c : cases) {
    _host.reset();
    // The hook takes a snapshot only while this is empty, so without the reset the second row
    // would be compared with the tree of the first.
    _staged.reset();
    // This leaves the path below the input folder, such as "/first/a.bxf2", to tell the rows apart
    // in a failure.
    const std::string row = c.files.front().substr(_in.size());
    const Tree before = scratch::tree(_in);
    snapshot_at_first_bxf2_file();
    EXPECT_EQ(import(c.files), S_OK) << row;
    ASSERT_TRUE(_staged) << row;
    const std::string folder = _staged->begin()->first;
    std::vector<std::string> staged, converted;
    for (const auto& [path, content] : *_staged)
      if (path.starts_with(folder + "cadData/") && path.ends_with(".dae"))
        staged.push_back(path.substr(folder.size() + 8));
    for (const auto& call : host().meshload()->calls())
      converted.push_back(fs::path(platform::from_wide(call.source)).filename().string());
    EXPECT_EQ(staged, c.models) << row;
    EXPECT_EQ(converted, c.models) << row;
    // Without a model the folder is not even created, so its absence is checked as well as its
    // content.
    EXPECT_EQ(_staged->count(folder + "cadData/"), c.models.empty() ? 0u : 1u) << row;
    // The documents of all chosen files are built, whether or not their own models were staged.
    EXPECT_EQ(selected_names().size(), c.files.size()) << row;
    expect_cleaned_up(before);
  }
}

// A staged name is the text after the last "\", "/" or ":" of a chosen file's name or an
// archive entry's, behind the counter.
TEST_F(ImportCommand, AStagedNameIsCutAtTheLastBackslashSlashOrColon) {
  // The second name mixes both separators. Each of them makes a folder on extraction, so
  // "mixed/dir\y.bxf2" leaves "mixed/" and "mixed/dir/" behind.
  const std::string archive = zip_writer::build_entries({
      {.name = "dir\\sub\\x.bxf2", .data = document("X")},
      {.name = "mixed/dir\\y.bxf2", .data = document("Y")},
  });
  // On this platform a backslash or a colon is an ordinary character of a file name, so these are
  // single files directly in the input folder. The staged name is cut there all the same:
  // "drive:name.bxf2" becomes "name.bxf2".
  const std::vector<std::string> files = {input("back\\slash.bxf2", document("S")),
                                          input("drive:name.bxf2", document("N")),
                                          input("pack.zip", archive)};
  snapshot_at_first_bxf2_file();
  EXPECT_EQ(import(files), S_OK);
  ASSERT_TRUE(_staged);
  const std::string folder = _staged->begin()->first;
  // The folders made for the entries remain, empty, because their documents were moved to the top
  // under the counter.
  EXPECT_EQ(*_staged, (Tree{{folder, ""},
                            {folder + "00000000_slash.bxf2", document("S")},
                            {folder + "00000001_name.bxf2", document("N")},
                            {folder + "00000002_x.bxf2", document("X")},
                            {folder + "00000003_y.bxf2", document("Y")},
                            {folder + "dir/", ""},
                            {folder + "dir/sub/", ""},
                            {folder + "mixed/", ""},
                            {folder + "mixed/dir/", ""}}));
  EXPECT_EQ(selected_names(), (std::vector<std::string>{"00000000_slash", "00000001_name",
                                                        "00000002_x", "00000003_y"}));
}

TEST_F(ImportCommand, AChosenFileOfAnotherKindEndsTheImportThere) {
  // The extension of a chosen file counts with its letter case.
  for (const std::string other : {"notes.txt", "A.ZIP", "B.BXF2", "noextension"}) {
    _host.reset();
    const std::vector<std::string> files = {input("a.bxf2", document("A")),
                                            input(other, document("O")),
                                            input("c.bxf2", document("C"))};
    // Files of earlier rows stay in the input folder, so the tree is taken again in each row.
    const Tree before = scratch::tree(_in);
    preselect();
    EXPECT_EQ(import(files), S_OK) << other;
    // The odd file is still announced before it is refused. There is no "Importing" text for
    // a.bxf2, although it had been staged by then.
    EXPECT_EQ(texts(), (std::vector<std::string>{"Extracting file (a.bxf2)",
                                                 "Extracting file (" + other + ")"}))
        << other;
    EXPECT_TRUE(host().meshload()->calls().empty());
    EXPECT_EQ(host().project().selection().size(), 0u) << "the selection is still cleared";
    EXPECT_EQ(host().project().entity_count(), 1u) << "nothing is built";
    EXPECT_EQ(notified(), 0);
    expect_cleaned_up(before);
  }
}

TEST_F(ImportCommand, StopsAtEachQuestion) {
  // Each row gives the answer "stop" to one question and states how far the run got: the texts
  // shown up to its end, the conversions made, the names left selected and whether the listener
  // was told.
  struct Case {
    std::string stop_at;  // the text shown when the stop is answered; "" for the 3D copy
    std::vector<std::string> texts;
    std::size_t conversions;
    std::vector<std::string> selected;
    int notified;
  };
  // When a.bxf2 is passed over, b.bxf2 is staged as "00000000_b", so the counter counts staged
  // files and not chosen ones. The later stops end the run: at the model nothing is converted, and
  // at the second document the first one is already built and stays.
  const Case cases[] = {
      {"", {}, 0, {}, 0},
      // A stop before a chosen file skips that file; the run still completes.
      {"Extracting file (a.bxf2)",
       {"Extracting file (a.bxf2)", "Extracting file (b.bxf2)", "Reading 3D file (ART_1.dae)",
        "Importing BXF2 file (b.bxf2)"},
       1,
       {"00000000_b"},
       1},
      {"Reading 3D file (ART_1.dae)",
       {"Extracting file (a.bxf2)", "Extracting file (b.bxf2)", "Reading 3D file (ART_1.dae)"},
       0,
       {},
       0},
      {"Importing BXF2 file (a.bxf2)",
       {"Extracting file (a.bxf2)", "Extracting file (b.bxf2)", "Reading 3D file (ART_1.dae)",
        "Importing BXF2 file (a.bxf2)"},
       1,
       {},
       0},
      // The first file's entities are selected, and no listener is told.
      {"Importing BXF2 file (b.bxf2)",
       {"Extracting file (a.bxf2)", "Extracting file (b.bxf2)", "Reading 3D file (ART_1.dae)",
        "Importing BXF2 file (a.bxf2)", "Importing BXF2 file (b.bxf2)"},
       1,
       {"00000000_a"},
       0},
  };
  // The model lies beside the first chosen file, so copying it asks the first question of the run,
  // before any text is shown.
  input("cadData/ART_1.dae", collada());
  const std::vector<std::string> files = {input("a.bxf2", document("A")),
                                          input("b.bxf2", document("B"))};
  // One tree serves all rows, since no run may change the input.
  const Tree before = scratch::tree(_in);
  for (const Case& c : cases) {
    _host.reset();
    preselect();
    // No text has been set when the copy is asked about, so this stop is given by its number, the
    // first question, instead of by a text.
    if (c.stop_at.empty())
      host().progress().answer(1, false);
    else
      host().progress().stop_at_text(c.stop_at);
    EXPECT_EQ(import(files), S_OK) << c.stop_at;
    EXPECT_EQ(texts(), c.texts) << c.stop_at;
    EXPECT_EQ(host().meshload()->calls().size(), c.conversions) << c.stop_at;
    // The entity selected beforehand is in none of the expected lists, so this also shows that
    // each stopped run still cleared the old selection.
    EXPECT_EQ(selected_names(), c.selected) << c.stop_at;
    EXPECT_EQ(notified(), c.notified) << c.stop_at;
    expect_cleaned_up(before);
  }
}

TEST_F(ImportCommand, AFileThatIsNoXmlIsPassedOverAndAReaderErrorEndsTheImport) {
  {
    // The second file reads into an empty model: its document element is not "bxf".
    const std::vector<std::string> files = {input("a.bxf2", "not XML at all"),
                                            input("other.bxf2", "<other/>"),
                                            input("b.bxf2", document("B"))};
    const Tree before = scratch::tree(_in);
    EXPECT_EQ(import(files), S_OK);
    // All three files were staged and numbered before any was read, so the last one keeps number 2
    // although the first two gave no entities.
    EXPECT_EQ(selected_names(), std::vector<std::string>{"00000002_b"});
    EXPECT_EQ(host().project().top_level().size(), 1u);
    EXPECT_EQ(notified(), 1);
    expect_cleaned_up(before);
  }
  // The second half needs a host of its own, because the cleanup check expects one update bracket
  // and the listener count starts from zero.
  _host.reset();
  const std::vector<std::string> files = {input("c.bxf2", document("C")),
                                          input("d.bxf2", unreadable_document),
                                          input("e.bxf2", document("E"))};
  const Tree before = scratch::tree(_in);
  // What was built before the failure is kept and selected, here the entity of c.bxf2, while
  // e.bxf2 is never announced. Only the result code tells the host that the import failed.
  EXPECT_EQ(import(files), E_UNEXPECTED);
  EXPECT_EQ(texts().back(), "Importing BXF2 file (d.bxf2)");
  EXPECT_EQ(selected_names(), std::vector<std::string>{"00000000_c"});
  EXPECT_EQ(notified(), 0);
  EXPECT_TRUE(host().message_boxes().empty()) << "no exception text is shown";
  expect_cleaned_up(before);
}

TEST_F(ImportCommand, DamagedAndHostileArchivesEndThroughTheFailurePathOrAreSkipped) {
  const std::string good = document("G");
  // The good entry goes in front, so it has been reached before the odd one is. A failing archive
  // must then build nothing in spite of it, and a skipped entry must not take it along. The list
  // is passed by value because it is changed here.
  const auto with_good = [&](std::vector<zip_writer::Entry> entries) {
    entries.insert(entries.begin(), {.name = "good.bxf2", .data = good});
    return zip_writer::build_entries(entries);
  };
  // The second entry makes the archive long enough to be cut at different places: the rows below
  // take away the last 7 bytes or the second half.
  const std::string sound = with_good({{.name = "more.txt", .data = std::string(5000, 'x')}});
  struct Case {
    const char* what;
    std::string archive;
    HRESULT result;  // E_UNEXPECTED: the import fails; S_OK: the hostile entries are skipped
  };
  // The rows with wrong sizes claim 5 or 3 bytes for the 4 bytes of "data". The names that climb
  // go one level above the staging folder: "sub/../../out.bxf2" steps into "sub", then up twice.
  const Case cases[] = {
      {"not a zip archive", "PK not really", E_UNEXPECTED},
      {"empty file", "", E_UNEXPECTED},
      {"truncated end record", sound.substr(0, sound.size() - 7), E_UNEXPECTED},
      {"truncated in the data", sound.substr(0, sound.size() / 2), E_UNEXPECTED},
      {"wrong CRC-32", with_good({{.name = "bad.txt", .data = "data", .crc = 1234}}), E_UNEXPECTED},
      {"wrong size", with_good({{.name = "bad.txt", .data = "data", .size = 5}}), E_UNEXPECTED},
      {"wrong stored size",
       with_good({{.name = "bad.txt", .data = "data", .method = 0, .size = 3}}), E_UNEXPECTED},
      {"encrypted", with_good({{.name = "bad.txt", .data = "data", .flags = 1}}), E_UNEXPECTED},
      {"unknown method", with_good({{.name = "bad.txt", .data = "data", .method = 12}}),
       E_UNEXPECTED},
      {"zip64 locator past the end", zip_writer::with_zip64_locator_past_the_end(sound),
       E_UNEXPECTED},
      {"climbing out", with_good({{.name = "../out.bxf2", .data = good}}), S_OK},
      {"climbing out of a folder", with_good({{.name = "sub/../../out.bxf2", .data = good}}), S_OK},
      {"climbing out with backslashes",
       with_good({{.name = "sub\\..\\..\\out.bxf2", .data = good}}), S_OK},
      {"absolute", with_good({{.name = "/tmp/out.bxf2", .data = good}}), S_OK},
      {"backslash absolute", with_good({{.name = "\\out.bxf2", .data = good}}), S_OK},
      {"drive", with_good({{.name = "C:out.bxf2", .data = good}}), S_OK},
      {"drive climbing out", with_good({{.name = "W:../out.bxf2", .data = good}}), S_OK},
      {"NUL in the name", with_good({{.name = std::string("out\0.bxf2", 10), .data = good}}), S_OK},
  };
  for (const Case& c : cases) {
    _host.reset();
    // The folder is emptied so that the tree holds just this row's two files.
    fs::remove_all(_in);
    // The plain document comes first and is staged before the archive is opened. In the failing
    // rows it must still not be built, since building begins only after all staging has succeeded.
    const std::vector<std::string> files = {input("first.bxf2", document("F")),
                                            input("pack.zip", c.archive)};
    const Tree before = scratch::tree(_in);
    preselect();
    EXPECT_EQ(import(files), c.result) << c.what;
    if (c.result == S_OK) {
      // Only the good entry is numbered after the first file; the skipped entry leaves no document
      // of its own.
      EXPECT_EQ(selected_names(), (std::vector<std::string>{"00000000_first", "00000001_good"}))
          << c.what;
      EXPECT_EQ(notified(), 1) << c.what;
    } else {
      EXPECT_EQ(selected_names(), std::vector<std::string>{}) << c.what;
      EXPECT_EQ(host().project().entity_count(), 1u) << c.what << ": nothing is built";
      EXPECT_EQ(notified(), 0) << c.what;
    }
    // One level above the staging folder is the temporary folder, which the cleanup check expects
    // to be empty. These two lines look further out, at the scratch root and at the absolute path
    // that one of the entries names.
    EXPECT_FALSE(fs::exists(_root / "out.bxf2")) << c.what;
    EXPECT_FALSE(fs::exists("/tmp/out.bxf2")) << c.what;
    expect_cleaned_up(before);
  }
}

TEST_F(ImportCommand, AnArchiveWithoutBxf2FilesBuildsNothingAndCompletes) {
  const std::vector<std::string> files = {input(
      "empty.zip", zip_writer::build_entries({{.name = "readme.txt", .data = "nothing here"}}))};
  const Tree before = scratch::tree(_in);
  preselect();
  EXPECT_EQ(import(files), S_OK);
  // With no document to import the last phase still sets its maximum and its position, both to 0,
  // and then shows no text and asks no question. These are therefore the last two calls of the
  // run.
  const auto& calls = host().progress().calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2],
            (simhost::TProgressCall{host::IProgress::set_max_slot, "set_max", 0, "", false}));
  EXPECT_EQ(calls.back(), (simhost::TProgressCall{host::IProgress::set_position_slot,
                                                  "set_position", 0, "", false}));
  EXPECT_EQ(host().project().selection().size(), 0u);
  // The run counts as completed although it built nothing, so the listener is told and the old
  // selection is cleared.
  EXPECT_EQ(notified(), 1);
  expect_cleaned_up(before);
}

TEST_F(ImportCommand, ArchivesOfInfoZipAndPythonAreStagedAndConverted) {
  // Their documents are no XML and their models no Collada: staged, tried, passed over.
  struct Case {
    const char* archive;
    const char* document;
    // These are the names of the conversion targets, thus what was attempted. They are recorded
    // even though the converter cannot read the models.
    std::vector<std::string> models;
  };
  const Case cases[] = {
      {"infozip_streamed.zip", "model.bxf2", {"part 1.meb"}},
      {"infozip_tree.zip", "model.bxf2", {"part 1.meb"}},
      {"infozip_zip64.zip", "model.bxf2", {"part 1.meb"}},
      {"python_streamed.zip", "plan.bxf2", {}},
      {"python_zip64.zip", "a.bxf2", {"b.meb"}},
  };
  for (const Case& c : cases) {
    _host.reset();
    // The fixture is copied into the input folder first, so the model folder looked for beside it
    // is the test's own, and the cleanup check covers the archive itself.
    const std::vector<std::string> files = {
        input(c.archive, scratch::read_file(std::string(BXF2_FIXTURES_DIR "/zip/") + c.archive))};
    const Tree before = scratch::tree(_in);
    EXPECT_EQ(import(files), S_OK) << c.archive;
    EXPECT_EQ(texts().back(), std::string("Importing BXF2 file (") + c.document + ")");
    std::vector<std::string> models;
    for (const auto& call : host().meshload()->calls())
      models.push_back(fs::path(platform::from_wide(call.target)).filename().string());
    EXPECT_EQ(models, c.models) << c.archive;
    // Nothing was selected beforehand in this test, so the count is 0 where others expect 1.
    EXPECT_EQ(host().project().entity_count(), 0u) << c.archive;
    EXPECT_EQ(notified(), 1) << c.archive;
    expect_cleaned_up(before);
  }
}

TEST_F(ImportCommand, DuplicateEntriesAreStagedOnceEach) {
  // Each document is moved to its numbered name right after it is extracted, so the second
  // "d.bxf2" finds the plain name free again. The counter then keeps all three apart, and the
  // third does not replace the first.
  const std::vector<std::string> files = {
      input("twice.zip", zip_writer::build_entries({{.name = "d.bxf2", .data = document("D1")},
                                                    {.name = "sub/d.bxf2", .data = document("D2")},
                                                    {.name = "d.bxf2", .data = document("D3")}}))};
  snapshot_at_first_bxf2_file();
  EXPECT_EQ(import(files), S_OK);
  ASSERT_TRUE(_staged);
  const std::string folder = _staged->begin()->first;
  EXPECT_EQ(*_staged, (Tree{{folder, ""},
                            {folder + "00000000_d.bxf2", document("D1")},
                            {folder + "00000001_d.bxf2", document("D2")},
                            {folder + "00000002_d.bxf2", document("D3")},
                            {folder + "sub/", ""}}));
  EXPECT_EQ(selected_names(), (std::vector<std::string>{"00000000_d", "00000001_d", "00000002_d"}));
}

TEST_F(ImportCommand, FailingHostCallsStillCleanUp) {
  const std::vector<std::string> files = {input("a.bxf2", document("A")),
                                          input("b.bxf2", document("B"))};
  // The comparison adds 1 for each recorded call that matches both the interface and the
  // operation.
  const auto count = [&](const char* interface, int operation) {
    int n = 0;
    for (const auto& c : host().calls().calls())
      n += c.interface == interface && c.operation == operation;
    return n;
  };
  // This first run, without a failure, only serves to learn how often the calls come, so that the
  // rows can name an occurrence instead of a fixed number.
  EXPECT_EQ(import(files), S_OK);
  // The command's own call of the current project comes last; the builder's groups come in
  // equal numbers for the two files.
  constexpr int main_window = host::IApplication::get_main_window_slot;
  constexpr int current_project = host::IApplication::get_current_project_slot;
  constexpr int new_group = host::IProject::new_group_slot;
  const int current_projects = count("IApplication", current_project);
  const int groups = count("IProject", new_group);
  // Half of the groups belongs to each file, so number groups / 2 + 1 is the first one made for
  // the second file. With 4 groups in all that would be the third call.
  ASSERT_EQ(groups % 2, 0);

  struct Case {
    const char* interface;
    int operation;
    // The occurrence counts from 1, so the number of all calls of an operation names its last one.
    int occurrence;
    int brackets;
    std::vector<std::string> selected;
  };
  const Case cases[] = {
      // The main window, asked by the binding at start and then by the command: nothing staged yet.
      {"IApplication", main_window, 2, 0, {}},
      // The selection bracket's project.
      {"IApplication", current_project, current_projects, 0, {}},
      // Building the second file.
      {"IProject", new_group, groups / 2 + 1, 1, {"00000000_a"}},
  };
  for (const Case& c : cases) {
    // A new host brings no failures from the row before and starts its count of calls anew.
    _host.reset();
    const Tree before = scratch::tree(_in);
    host().calls().fail(c.interface, c.operation, c.occurrence);
    EXPECT_EQ(import(files), E_UNEXPECTED) << c.interface << c.operation;
    EXPECT_EQ(scratch::tree(_tmp), Tree{}) << c.interface << c.operation;
    EXPECT_EQ(scratch::tree(_in), before);
    EXPECT_EQ(notified(), 0);
    // The shared cleanup check cannot be used here, since it expects one bracket and two of the
    // rows end before the bracket is opened.
    const auto& selection = host().project().selection();
    EXPECT_EQ(selection.update_depth(), 0);
    EXPECT_EQ(selection.update_brackets(), c.brackets) << c.interface << c.operation;
    // When the second file fails, the entity of the first is selected nevertheless. The bracket is
    // thus still run on the way out of a failure.
    EXPECT_EQ(selected_names(), c.selected) << c.interface << c.operation;
  }
}

TEST_F(ImportCommand, WithoutAProgressDisplayTheImportRunsToItsEnd) {
  auto& h = host();
  // The command asks for the display when it runs, so it is enough to withdraw it after the start.
  // With no display there is nobody to ask either, and the import cannot be stopped.
  h.main_window().offers_progress = false;
  EXPECT_EQ(import({input("a.bxf2", document("A"))}), S_OK);
  EXPECT_TRUE(h.progress().calls().empty());
  EXPECT_EQ(selected_names(), std::vector<std::string>{"00000000_a"});
  EXPECT_EQ(notified(), 1);
}

TEST_F(ImportCommand, EachRunHasItsOwnFolderAndCounter) {
  const std::vector<std::string> files = {input("a.bxf2", document("A"))};
  EXPECT_EQ(import(files), S_OK);
  // The second run goes into the same host and project, and its counter begins at 0 again, hence
  // two entities of one name.
  EXPECT_EQ(import(files), S_OK);
  std::vector<std::string> names;
  for (const simhost::CEntity* e : host().project().top_level()) names.push_back(e->name());
  EXPECT_EQ(names, (std::vector<std::string>{"00000000_a", "00000000_a"}));
  // Only the newer entity is selected, because the second run cleared the selection of the first.
  EXPECT_EQ(selected_names(), std::vector<std::string>{"00000000_a"});
  EXPECT_EQ(notified(), 2);
  // Only the temporary folder is checked, since two runs leave two update brackets and the shared
  // check allows one.
  EXPECT_EQ(scratch::tree(_tmp), Tree{});
}

// ---- The debug-output channel ----

TEST_F(ImportCommand, EveryStagedFileIsWrittenToTheDebugChannelWithItsOrigin) {
  // The model beside the first chosen file is copied before any chosen file is staged, so its
  // record comes first.
  input("cadData/side.dae", collada());
  const std::string archive = zip_writer::build_entries({
      {.name = "X.BXF2", .data = document("X")},
      {.name = "sub/y.bxf2", .data = document("Y")},
      {.name = "sub/readme.txt", .data = "read me"},
      {.name = "cadData\\ART_1.dae", .data = collada(), .method = 0},
  });
  // The number at the end of a "built" record is how many top-level entities the document gave. A
  // "reading" record without a "built" one after it means that the document gave none because it
  // could not be read.
  EXPECT_EQ(import({input("a.bxf2", document("A")), input("pack.zip", archive)}), S_OK);
  // Entries are named as stored, and a BXF2 entry is staged twice: extracted, then renamed.
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "staged staging | <in>/cadData/side.dae |  | <tmp>/cadData/side.dae",
                           "staged staging | <in>/a.bxf2 |  | <tmp>/00000000_a.bxf2",
                           "staged staging | <in>/pack.zip | X.BXF2 | <tmp>/X.BXF2",
                           "staged staging | <in>/pack.zip | X.BXF2 | <tmp>/00000001_X.BXF2",
                           "staged staging | <in>/pack.zip | sub/y.bxf2 | <tmp>/sub/y.bxf2",
                           "staged staging | <in>/pack.zip | sub/y.bxf2 | <tmp>/00000002_y.bxf2",
                           "staged staging | <in>/pack.zip | sub/readme.txt | <tmp>/sub/readme.txt",
                           "staged staging | <in>/pack.zip | cadData\\ART_1.dae | "
                           "<tmp>/cadData/ART_1.dae",
                           "reading staging | <tmp>/00000000_a.bxf2 |  | ",
                           "built staging | <tmp>/00000000_a.bxf2 |  | 1",
                           "reading staging | <tmp>/00000001_X.BXF2 |  | ",
                           "built staging | <tmp>/00000001_X.BXF2 |  | 1",
                           "reading staging | <tmp>/00000002_y.bxf2 |  | ",
                           "built staging | <tmp>/00000002_y.bxf2 |  | 1",
                       }));
  EXPECT_EQ(selected_names(), (std::vector<std::string>{"00000000_a", "00000001_X", "00000002_y"}));
}

TEST_F(ImportCommand, FilesPassedOverOrNotReadAreWrittenToTheDebugChannel) {
  struct Case {
    const char* what;
    // A list of pairs keeps the order of choice, which decides which files come after the one that
    // ends the run.
    std::vector<std::pair<std::string, std::string>> files;  // name and content
    std::string stop_at;
    std::vector<std::string> records;
  };
  const std::string no_bxf2 =
      zip_writer::build_entries({{.name = "readme.txt", .data = "nothing here"}});
  // In the first row a.bxf2 is staged but has no "reading" record, because the run ends before
  // anything is built, and each later file gets a record of its own naming the file that ended it.
  // An archive without documents or a stop at a chosen file gives a "problem" record, and the run
  // goes on to the next file.
  const Case cases[] = {
      {"another kind ends the run",
       {{"a.bxf2", document("A")},
        {"notes.txt", "x"},
        {"c.bxf2", document("C")},
        {"d.zip", no_bxf2}},
       "",
       {"staged staging | <in>/a.bxf2 |  | <tmp>/00000000_a.bxf2",
        "ended staging | <in>/notes.txt |  | not imported: only .zip and .bxf2 files are "
        "imported, letter case included; the import ends here",
        "problem staging | <in>/c.bxf2 |  | not read: the import ended at notes.txt",
        "problem staging | <in>/d.zip |  | not read: the import ended at notes.txt"}},
      {"letter case counts",
       {{"A.BXF2", document("A")}},
       "",
       {"ended staging | <in>/A.BXF2 |  | not imported: only .zip and .bxf2 files are "
        "imported, letter case included; the import ends here"}},
      {"an archive without BXF2 documents",
       {{"d.zip", no_bxf2}, {"b.bxf2", document("B")}},
       "",
       {"staged staging | <in>/d.zip | readme.txt | <tmp>/readme.txt",
        "problem staging | <in>/d.zip |  | holds no BXF2 document",
        "staged staging | <in>/b.bxf2 |  | <tmp>/00000000_b.bxf2",
        "reading staging | <tmp>/00000000_b.bxf2 |  | ",
        "built staging | <tmp>/00000000_b.bxf2 |  | 1"}},
      {"a stop at a chosen file",
       {{"a.bxf2", document("A")}, {"b.bxf2", document("B")}},
       "Extracting file (a.bxf2)",
       {"problem staging | <in>/a.bxf2 |  | passed over: the import was asked to stop",
        "staged staging | <in>/b.bxf2 |  | <tmp>/00000000_b.bxf2",
        "reading staging | <tmp>/00000000_b.bxf2 |  | ",
        "built staging | <tmp>/00000000_b.bxf2 |  | 1"}},
  };
  for (const Case& c : cases) {
    _host.reset();
    fs::remove_all(_in);
    std::vector<std::string> files;
    for (const auto& [name, content] : c.files) files.push_back(input(name, content));
    // An empty text means that the row asks for no stop. The stop has to be set on the new host,
    // before the import.
    if (!c.stop_at.empty()) host().progress().stop_at_text(c.stop_at);
    // The records of the row before are dropped just before the run, so anything written while the
    // host was set up is dropped as well.
    _trace.clear();
    EXPECT_EQ(import(files), S_OK) << c.what;
    EXPECT_EQ(records(), c.records) << c.what;
  }
}

TEST_F(ImportCommand, WhatEachDocumentGaveIsWrittenToTheDebugChannel) {
  // Two containers on one node: two top-level entities.
  std::string two = document("T");
  const std::string link = "<containerLink referenceId=\"c\"/>";
  // The position is that of the existing link, so the copy lands directly before it, still inside
  // the same list of links. Both name container "c", and each gives an entity of its own.
  two.insert(two.find(link), link);
  // The three documents show three outcomes: text that is no XML has no "built" record, a foreign
  // root element is reported and counted as 0, and the doubled link is counted as 2.
  EXPECT_EQ(import({input("a.bxf2", "not XML at all"), input("other.bxf2", "<other/>"),
                    input("two.bxf2", two)}),
            S_OK);
  EXPECT_EQ(
      records(),
      (std::vector<std::string>{
          "staged staging | <in>/a.bxf2 |  | <tmp>/00000000_a.bxf2",
          "staged staging | <in>/other.bxf2 |  | <tmp>/00000001_other.bxf2",
          "staged staging | <in>/two.bxf2 |  | <tmp>/00000002_two.bxf2",
          "reading staging | <tmp>/00000000_a.bxf2 |  | ",
          "problem xml | <tmp>/00000000_a.bxf2 |  | syntax error at line 1, column 1",
          "reading staging | <tmp>/00000001_other.bxf2 |  | ",
          "problem bxf | <tmp>/00000001_other.bxf2 |  | the root element is <other>, not <bxf>",
          "built staging | <tmp>/00000001_other.bxf2 |  | 0",
          "reading staging | <tmp>/00000002_two.bxf2 |  | ",
          "built staging | <tmp>/00000002_two.bxf2 |  | 2",
      }));
  EXPECT_EQ(host().project().top_level().size(), 2u);

  // A reader error leaves through the guard: the host sees E_UNEXPECTED, the channel its class
  // (the reader raises it without a message).
  _trace.clear();
  // This run uses the same host as the one before. That is fine here because only the result and
  // the records are checked, not the number of brackets.
  EXPECT_EQ(import({input("d.bxf2", unreadable_document)}), E_UNEXPECTED);
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "staged staging | <in>/d.bxf2 |  | <tmp>/00000000_d.bxf2",
                           "reading staging | <tmp>/00000000_d.bxf2 |  | ",
                           "escaped guard |  | EParse | ",
                       }));
}

TEST_F(ImportCommand, TheStagingFolderIsTheUsersAloneWhateverTheUmask) {
  // It stays empty if no folder was ever seen, which the assertion below tells apart from a wrong
  // mode.
  std::optional<mode_t> mode;
  // The folder is gone when the import returns, so its mode is read during the run, at the first
  // progress call that finds an entry in the temporary folder.
  host().progress().on_change = [&](const simhost::CProgress&) {
    if (mode) return;
    for (const auto& entry : fs::directory_iterator(_tmp)) {
      struct stat st;
      // The mask drops the bits for the kind of file and keeps the permissions together with the
      // set-id and sticky bits, so any of those would fail the comparison too.
      if (::stat(entry.path().c_str(), &st) == 0) mode = st.st_mode & 07777;
    }
  };
  // A mask of 0 takes nothing away, so the mode that is seen is the one the command asked for.
  // Under a usual mask a folder made with wider rights could look narrower than it was requested.
  // The mask belongs to the whole process, which the loaded module shares.
  const mode_t old_umask = ::umask(0);
  // The result is kept and checked only after the old mask is back, since a failed assertion
  // leaves the test at once and later tests would run with mask 0.
  const HRESULT result = import({input("a.bxf2", document("A"))});
  ::umask(old_umask);
  EXPECT_EQ(result, S_OK);
  ASSERT_TRUE(mode);
  // 0700 gives the owner full access and nobody else any.
  EXPECT_EQ(*mode, 0700u);
}

}  // namespace
