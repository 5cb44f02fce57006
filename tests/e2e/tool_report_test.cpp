// What bxf2-import tells of an import besides the entity tree, and its status.
#include "tests/e2e/tool_fixture.h"

namespace tool_e2e {
namespace {

// The document of document() with one transformation on its container link.
std::string transformed(const std::string& transformation) {
  std::string text = document();
  const std::string link = "<containerLink referenceId=\"c\"/>";
  text.replace(text.find(link), link.size(),
               "<containerLink referenceId=\"c\"><transformations><transformation " +
                   transformation + "/></transformations></containerLink>");
  return text;
}

// The arguments that choose these files, confirming the warning.
std::string choosing(const std::vector<std::string>& files) {
  std::string arguments = "--yes";
  for (const std::string& f : files) {
    arguments += ' ';
    arguments += quoted(f);
  }
  return arguments;
}

// Standard error of these report lines, in this order.
std::string told(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "bxf2-import: " + line + "\n";
  return text;
}

// One container node whose function unit holds `links`, with `library` beside the container.
std::string function_unit(const std::string& links, const std::string& library) {
  return std::string("<bxf ") + xsi +
         "><scene><nodes><node id=\"n\"><containerLinks><containerLink referenceId=\"c\"/>"
         "</containerLinks></node></nodes></scene><library><containers><container id=\"c\">"
         "<functionUnitLinks><functionUnitLink referenceId=\"fu\"/></functionUnitLinks>"
         "</container></containers><functionUnits><functionUnit id=\"fu\">" +
         links + "</functionUnit></functionUnits>" + library + "</library></bxf>";
}

// A function unit of one part with this model key.
std::string part_unit(const std::string& model_key) {
  return function_unit("<partLinks><partLink referenceId=\"p\"/></partLinks>",
                       "<parts><part id=\"p\" modelKey=\"" + model_key +
                           "\"><geometry xsi:type=\"Box\"><extent>10 10 10</extent></geometry>"
                           "</part></parts>");
}

// A scene node whose container links name these containers, none of which is in the library.
std::string unresolved(const std::vector<std::string>& containers) {
  std::string links;
  for (const std::string& id : containers) links += "<containerLink referenceId=\"" + id + "\"/>";
  return std::string("<bxf ") + xsi + "><scene><nodes><node id=\"n\"><containerLinks>" + links +
         "</containerLinks></node></nodes></scene></bxf>";
}

// No line names a class of the code, such as "(EZipException)", nor a bare result code.
void expect_no_code_names(const std::string& err, const std::string& context) {
  constexpr const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (std::size_t at = err.find("(E"); at != std::string::npos; at = err.find("(E", at + 1)) {
    const std::size_t end = err.find_first_not_of(letters, at + 2);
    const bool class_name =
        err[at + 2] >= 'A' && err[at + 2] <= 'Z' && end != std::string::npos && err[end] == ')';
    EXPECT_FALSE(class_name) << context << ": " << err.substr(at, end - at + 1) << " in\n" << err;
  }
  EXPECT_EQ(err.find("HRESULT"), std::string::npos) << context << "\n" << err;
}

// Inputs that import nothing, or not all of it: each says which file and why, the entities that
// were built are still printed, and the status is 1.
TEST_F(Tool, EveryInputThatIsNotReadIsToldWithItsCause) {
  const std::string good = file("good.bxf2", document());
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE bxf [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><bxf>&e;&e;&e;</bxf>";
  struct Case {
    std::string name;
    std::vector<std::string> files;     // chosen, in order
    std::vector<std::string> told;      // parts of standard error, each its own line
    std::string built = "entities=4 ";  // a part of the dump's first line: one document built
    std::string host_model = {};        // H-SK.meb beside the module, when not empty
  };
  const std::string encrypted =
      archive("secret.zip", {{.name = "a.bxf2", .data = document()},
                             {.name = "plans/b.bxf2", .data = document(), .flags = 1}});
  const std::string bzip = archive("bzip.zip", {{.name = "b.bxf2", .data = "x", .method = 12}});
  std::string damaged_bytes =
      zip_writer::build({.entries = {{.name = "a.bxf2", .data = document()}}});
  damaged_bytes.resize(damaged_bytes.size() / 2);
  const std::string damaged = file("damaged.zip", damaged_bytes);
  const std::vector<Case> cases = {
      {"empty", {file("empty.bxf2", ""), good}, {"/in/empty.bxf2: no element found at line 1"}},
      {"truncated",
       {file("truncated.bxf2", document().substr(0, 100))},
       {"/in/truncated.bxf2: ", " at line "},
       "entities=0 "},
      {"not XML",
       {file("text.bxf2", "just text"), good},
       {"/in/text.bxf2: syntax error at line 1"}},
      {"other root",
       {file("other.bxf2", "<html/>"), good},
       {"/in/other.bxf2: the root element is <html>"}},
      {"entity expansion", {file("laughs.bxf2", laughs), good}, {"/in/laughs.bxf2: "}},
      {"external entity",
       {file("external.bxf2",
             "<!DOCTYPE bxf [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><bxf>&x;</bxf>"),
        good},
       {"/in/external.bxf2: "}},
      {"other extension ends the import",
       {file("notes.txt", "notes"), good},
       {"/in/notes.txt: not imported: only .zip and .bxf2 files",
        "/in/good.bxf2: not read: the import ended at notes.txt"},
       "entities=0 "},
      {"extension in capitals",
       {file("KITCHEN.ZIP",
             zip_writer::build({.entries = {{.name = "a.bxf2", .data = document()}}}))},
       {"/in/KITCHEN.ZIP: not imported"},
       "entities=0 "},
      {"archive without documents",
       {archive("none.zip", {{.name = "readme.txt", .data = "hello"}}), good},
       {"/in/none.zip: holds no BXF2 document"}},
      {"encrypted entry",
       {encrypted, good},
       {"/in/secret.zip: plans/b.bxf2: ",
        "/in/good.bxf2: not read: the import failed at plans/b.bxf2 in secret.zip\n",
        "bxf2-import: the import failed at plans/b.bxf2 in secret.zip\n"},
       "entities=0 "},
      {"compression method",
       {bzip},
       {"/in/bzip.zip: b.bxf2: ", "bxf2-import: the import failed at b.bxf2 in bzip.zip\n"},
       "entities=0 "},
      {"damaged archive",
       {damaged},
       {"/in/damaged.zip: ", "bxf2-import: the import failed at damaged.zip\n"},
       "entities=0 "},
      {"damaged host model beside the module",
       {file("drawer.bxf2", part_unit("H-SK3")), good},
       {"bxf2-import: " + (_root / "in/drawer.bxf2: ") + (_root / "bin/H-SK.meb") +
            ": line 2: \"one\" is not a number\n",
        "/in/good.bxf2: not read: the import failed at drawer.bxf2\n",
        "bxf2-import: the import failed at drawer.bxf2\n"},
       "entities=2 ",
       "meb 2\nsolid \"drawer\" size 1 one 1 matrix 1 0 0 0 0 1 0 0 0 0 1 0\n"},
      {"refused model",
       {archive("model.zip", {{.name = "a.bxf2", .data = document()},
                              {.name = "cadData/broken.dae", .data = "<COLLADA><oops"}})},
       {"/in/model.zip: cadData/broken.dae: model not converted: "}},
      {"quantity above the cap",
       {file("many.bxf2", document(1, 12000))},
       {"/in/many.bxf2: ", "quantity 12000 cut to 10000"},
       "entities="},
  };
  for (const Case& c : cases) {
    const std::string host_model = _root / "bin/H-SK.meb";
    if (!c.host_model.empty()) scratch::write_file(host_model, c.host_model);
    const Outcome outcome = run(choosing(c.files));
    fs::remove(host_model);
    EXPECT_EQ(outcome.status, 1) << c.name << "\n" << outcome.err;
    expect_no_code_names(outcome.err, c.name);
    for (const std::string& part : c.told) expect_has(outcome.err, part, c.name);
    EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name << ": " << outcome.out;
    expect_has(outcome.out.substr(0, outcome.out.find('\n')), c.built, c.name);
    EXPECT_EQ(outcome.err.find("0x8000FFFF"), std::string::npos) << c.name;
    EXPECT_EQ(outcome.err.find("bxf2-import: the import failed\n"), std::string::npos)
        << c.name << ": a cause is missing";
  }
}

TEST_F(Tool, WhatImportsWithoutFaultEndsWithStatusZero) {
  struct Case {
    std::string name, content, told;
  };
  const std::vector<Case> cases = {
      {"plain document", document(), ""},
      {"nothing to build", "<bxf/>", "/in/empty.bxf2: holds nothing to import\n"},
  };
  for (const Case& c : cases) {
    const std::string path =
        file(c.name == "nothing to build" ? "empty.bxf2" : "doc.bxf2", c.content);
    const Outcome outcome = run("--yes " + quoted(path));
    EXPECT_EQ(outcome.status, 0) << c.name << "\n" << outcome.err;
    if (c.told.empty())
      EXPECT_EQ(outcome.err, "") << c.name;
    else
      expect_has(outcome.err, c.told, c.name);
  }
}

// What a document names that is not there: the host is shown it after the document, and the
// tool tells each line of it with that document, as a problem.
TEST_F(Tool, ReferencesNotFoundAreToldWithTheirDocument) {
  const std::string in = _root / "in/";
  const std::string good = file("good.bxf2", document());
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> told;  // the whole of standard error
  };
  const std::vector<Case> cases = {
      {"several in one document",
       {file("refs.bxf2", unresolved({"gone", "lost", "gone"})), good},
       {in + "refs.bxf2: Not found: container \"gone\" (2 times)",
        in + "refs.bxf2: Not found: container \"lost\""}},
      {"a part in a chosen document, a container in an archive's",
       {archive("pack.zip", {{.name = "b.bxf2", .data = unresolved({"y"})}}),
        file("part.bxf2",
             function_unit("<partLinks><partLink referenceId=\"none\"/></partLinks>", ""))},
       {in + "pack.zip: b.bxf2: Not found: container \"y\"",
        in + "part.bxf2: Not found: part \"none\""}},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(choosing(c.files));
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.err, told(c.told)) << c.name;
    EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name;
  }
}

// The help says what counts: every file read beside the module, and what each status covers.
TEST_F(Tool, TheHelpNamesTheFilesBesideTheModuleAndWhatEachStatusCovers) {
  const Outcome help = run("--help");
  ASSERT_EQ(help.status, 0);
  const auto between = [&](const std::string& from, const std::string& to) {
    const std::size_t begin = help.out.find(from);
    EXPECT_NE(begin, std::string::npos) << from << " in\n" << help.out;
    return begin == std::string::npos ? std::string()
                                      : help.out.substr(begin, help.out.find(to, begin) - begin);
  };
  const std::string one = between("\n  1 ", "\n  2 "), two = between("\n  2 ", "\n  3 ");
  const std::string beside = between("Files read beside the module", "\n\n");
  expect_has(one, "a reference was not found", "status 1");
  expect_has(two, "an option given a value", "status 2");
  for (const char* file :
       {"\n  libimport_bxf2.ini ", "\n  libimport_bxf2.materials.csv ", "\n  H-SK.meb "})
    expect_has(beside, file, "files beside the module");
  expect_has(beside, "passed over without a word", "files beside the module");
}

// A 64 KiB file system as the temporary folder: the staged copy that does not fit is told with
// the file it was copied from, never with the staging folder, which is gone by then.
TEST_F(Tool, AFullTemporaryFolderIsTold) {
  if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
  struct Case {
    std::string chosen, told, closing;
  };
  const std::vector<Case> cases = {
      // It holds the archive's smaller entries but not all of them.
      {file("kitchen.zip", scratch::read_file(BXF2_SOURCE_DIR "/examples/kitchen.zip")),
       "kitchen.zip: cadData/", "\nbxf2-import: the import failed at cadData/"},
      {file("large.bxf2", document(2000)),
       "bxf2-import: " + (_root / "in/large.bxf2") + ": Cannot write: No space left on device\n",
       "\nbxf2-import: the import failed at large.bxf2\n"},
  };
  const std::string small = _root / "small";
  fs::create_directories(small);
  for (const Case& c : cases) {
    const std::string command =
        "unshare -rm sh -c " +
        quoted("mount -t tmpfs -o size=64k tmpfs " + small + " && TMPDIR=" + small + " " +
               _root / "bin/bxf2-import" + " --yes " + c.chosen + " >" + _root / "out" + " 2>" +
               _root / "err" + "; status=$?; ls -A " + small + " >" + _root / "left" +
               "; exit $status");
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.chosen;
    const std::string err = scratch::read_file(_root / "err");
    expect_has(err, c.told, c.chosen);
    expect_has(err, ": Cannot write: No space left on device\n", c.chosen);
    EXPECT_EQ(err.find("bxf2-import."), std::string::npos) << c.chosen << ": " << err;
    // The cause is told once, with the file (and the entry); the closing line says where.
    expect_has(err, c.closing, c.chosen);
    expect_no_code_names(err, c.chosen);
    EXPECT_EQ(scratch::read_file(_root / "left"), "")
        << c.chosen << ": left in the temporary folder";
  }
}

// A run that ends or fails early: the file where it failed carries the cause, and every file
// not read says where the run ended or failed, all in the order the files were chosen.
TEST_F(Tool, EveryFileNotReadNamesWhereTheImportEndedOrFailed) {
  const std::string in = _root / "in/";
  const std::string a = file("a.bxf2", document());
  const std::string b = file("b.bxf2", document());
  const std::string huge = file("huge.bxf2", transformed("translation=\"1e999 0 0\""));
  const std::string pack = archive(
      "pack.zip", {{.name = "a.bxf2", .data = document()},
                   {.name = "in/huge.bxf2", .data = transformed("translation=\"1e999 0 0\"")},
                   {.name = "d.bxf2", .data = document()}});
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> told;  // the whole of standard error
    std::string built;              // a part of the dump's first line
  };
  const std::string ended = ": not read: the import ended at wrong.xml";
  const std::vector<Case> cases = {
      {"a chosen file of another kind",
       {a, b, file("wrong.xml", "<x/>"), file("c.bxf2", document())},
       {in + "a.bxf2" + ended, in + "b.bxf2" + ended,
        in + "wrong.xml: not imported: only .zip and .bxf2 files are imported, letter case "
             "included; the import ends here",
        in + "c.bxf2" + ended},
       "entities=0 "},
      {"an archive that is none",
       {a, file("notzip.zip", "not a zip"), b},
       {in + "a.bxf2: not read: the import failed at notzip.zip", in + "notzip.zip: no zip archive",
        in + "b.bxf2: not read: the import failed at notzip.zip",
        "the import failed at notzip.zip"},
       "entities=0 "},
      {"a translation that is no number",
       {a, huge, b},
       {in + "huge.bxf2: '1e999' is not a valid floating point value",
        in + "b.bxf2: not read: the import failed at huge.bxf2", "the import failed at huge.bxf2"},
       "entities=4 "},
      {"a rotation about a zero axis",
       {file("axis.bxf2", transformed("rotation=\"0 0 0 90\"")), b},
       {in + "axis.bxf2: a division by zero",
        in + "b.bxf2: not read: the import failed at axis.bxf2", "the import failed at axis.bxf2"},
       "entities=2 "},
      {"a comment where elements belong",
       {file("comment.bxf2", "<bxf><!-- here --><scene/></bxf>"), b},
       {in + "comment.bxf2: a comment, text or processing instruction where only elements belong",
        in + "b.bxf2: not read: the import failed at comment.bxf2",
        "the import failed at comment.bxf2"},
       "entities=0 "},
      {"a file chosen twice, read the first time",
       {a, huge, a},
       {in + "huge.bxf2: '1e999' is not a valid floating point value",
        in + "a.bxf2: not read: the import failed at huge.bxf2", "the import failed at huge.bxf2"},
       "entities=4 "},
      {"an archive's entry",
       {pack, b},
       {in + "pack.zip: in/huge.bxf2: '1e999' is not a valid floating point value",
        in + "pack.zip: d.bxf2: not read: the import failed at in/huge.bxf2 in pack.zip",
        in + "b.bxf2: not read: the import failed at in/huge.bxf2 in pack.zip",
        "the import failed at in/huge.bxf2 in pack.zip"},
       "entities=4 "},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(choosing(c.files));
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_EQ(outcome.err, told(c.told)) << c.name;
    expect_has(outcome.out.substr(0, outcome.out.find('\n')), c.built, c.name);
    expect_no_code_names(outcome.err, c.name);
  }
}

// A component whose model file is missing is passed over, as the host is told nothing of it; the
// tool tells it once with its document and fails. A model whose conversion failed is told as
// that alone, and a part whose host model is missing is a block, which is no fault.
TEST_F(Tool, ComponentsPassedOverForWantOfTheirModelAreTold) {
  const std::string in = _root / "in/";
  const std::string kitchen = scratch::read_file(BXF2_SOURCE_DIR "/examples/kitchen.bxf2");
  const std::string sphere =
      scratch::read_file(BXF2_SOURCE_DIR "/tests/fixtures/collada/sphere.dae");
  const auto kitchen_archive = [&](const std::string& name, const std::string& knob_30) {
    std::vector<zip_writer::Entry> entries = {{.name = "kitchen.bxf2", .data = kitchen},
                                              {.name = "cadData/KNB-24_0003.dae", .data = sphere}};
    if (!knob_30.empty()) entries.push_back({.name = "cadData/KNB-30_0002.dae", .data = knob_30});
    return archive(name, entries);
  };
  // A function unit with one component of article `number`, and one H-SK part.
  const auto unit = [](const std::string& number) {
    return function_unit(
        "<partLinks><partLink referenceId=\"p\"/></partLinks><componentLinks><componentLink "
        "referenceId=\"k\"/></componentLinks>",
        "<parts><part id=\"p\" modelKey=\"H-SK3\"><geometry xsi:type=\"Box\"><extent>10 10 10"
        "</extent></geometry></part></parts><articles><article id=\"a\" articleNumber=\"" +
            number +
            "\"><componentNumbers><componentNumber>1</componentNumber></componentNumbers>"
            "</article></articles><components><component id=\"k\" componentNumber=\"1\"/>"
            "</components>");
  };
  file("beside/cadData/KNB-30_0002.dae", sphere);
  file("beside/cadData/KNB-24_0003.dae", sphere);
  file("beside/cadData/BOX_1.dae", sphere);
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> told;  // the whole of standard error
    int status;
  };
  const std::vector<Case> cases = {
      {"a document chosen alone",
       {file("kitchen.bxf2", kitchen)},
       {in + "kitchen.bxf2: KNB-30_0002: no model file: passed over",
        in + "kitchen.bxf2: KNB-24_0003: no model file: passed over (2 times)"},
       1},
      {"an archive without one model",
       {kitchen_archive("knobless.zip", "")},
       {in + "knobless.zip: kitchen.bxf2: KNB-30_0002: no model file: passed over"},
       1},
      {"a name that leads out of the model folder",
       {file("out.bxf2", unit("../BOX")), file("drive.bxf2", unit("C:BOX"))},
       {in + "out.bxf2: ../BOX_1: the name leads out of the model folder: passed over",
        in + "drive.bxf2: C:BOX_1: the name leads out of the model folder: passed over"},
       1},
      {"a name with a control character, shown escaped",
       {file("control.bxf2", unit("BOX&#x85;&#9;"))},
       {in + "control.bxf2: BOX\\x85\\x09_1: the name holds a control character: passed over"},
       1},
      {"the complete archive", {kitchen_archive("kitchen.zip", sphere)}, {}, 0},
      {"the models beside the document",
       {file("beside/kitchen.bxf2", kitchen), file("beside/box.bxf2", unit("BOX"))},
       {},
       0},
  };
  for (const Case& c : cases) {
    const Outcome outcome = run(choosing(c.files));
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.err, told(c.told)) << c.name;
    EXPECT_TRUE(outcome.out.starts_with("project ")) << c.name;
  }

  // The knob's model is in the archive but cannot be converted: that is its one cause.
  const Outcome broken = run(choosing({kitchen_archive("broken.zip", "<COLLADA><oops")}));
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.starts_with("bxf2-import: " + in +
                                     "broken.zip: cadData/KNB-30_0002.dae: model not converted: "))
      << broken.err;
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1) << broken.err;
}

// A stop while the files are staged: what was staged is not read, what came after is passed
// over, told in the order the files were chosen.
TEST_F(ToolSignals, AStopDuringTheStagingIsToldInTheOrderOfTheFiles) {
  const std::string big2 = file("big2.bxf2", big_content);
  const std::string small = file("small.bxf2", document());
  // Held as big2.bxf2's copy begins: its stop point is passed, small.bxf2's is the next.
  Running running = start({.files = {big, big2, small}, .hold = "/big2.bxf2"});
  ASSERT_TRUE(wait_until_held());
  signal_job(running, SIGINT);
  ASSERT_TRUE(told_while_running(running, "stopping at the next point"));
  ASSERT_TRUE(release_hold());
  const Outcome outcome = finish(running);
  EXPECT_EQ(outcome.status, 128 + SIGINT) << outcome.err;
  expect_has(outcome.err, "/in/small.bxf2: passed over: the import was asked to stop\n", "stop");
  std::size_t at = 0;
  for (const char* name : {"/in/big.bxf2: ", "/in/big2.bxf2: ", "/in/small.bxf2: "}) {
    const std::size_t found = outcome.err.find(name);
    EXPECT_NE(found, std::string::npos) << name << " in\n" << outcome.err;
    EXPECT_GE(found, at) << name << " out of order in\n" << outcome.err;
    if (found != std::string::npos) at = found;
  }
}

}  // namespace
}  // namespace tool_e2e
