// What bxf2-import tells of an import besides the entity tree, and its status.
#include "tests/e2e/tool_fixture.h"

namespace tool_e2e {
namespace {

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
       {"/in/secret.zip: plans/b.bxf2: ", "the import failed (EZipException)",
        "/in/good.bxf2: not read: the import failed before it"},
       "entities=0 "},
      {"compression method",
       {bzip},
       {"/in/bzip.zip: b.bxf2: ", "the import failed (EZipException)"},
       "entities=0 "},
      {"damaged archive", {damaged}, {"/in/damaged.zip: ", "the import failed"}, "entities=0 "},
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
    std::string arguments = "--yes";
    for (const std::string& f : c.files) {
      arguments += ' ';
      arguments += quoted(f);
    }
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << c.name << "\n" << outcome.err;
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
      // The unresolved link is the document's own fault, which the host is shown as it is.
      {"unresolved link",
       "<bxf " + std::string(xsi) +
           "><scene><nodes><node id=\"n\"><containerLinks><containerLink referenceId=\"gone\"/>"
           "</containerLinks></node></nodes></scene></bxf>",
       "bxf2-import: bxf2: "},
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

// A 64 KiB file system as the temporary folder: the staged copy that does not fit is told with
// the file it was copied from, never with the staging folder, which is gone by then.
TEST_F(Tool, AFullTemporaryFolderIsTold) {
  if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
  struct Case {
    std::string chosen, told;
  };
  const std::vector<Case> cases = {
      // It holds the archive's smaller entries but not all of them.
      {file("kitchen.zip", scratch::read_file(BXF2_SOURCE_DIR "/examples/kitchen.zip")),
       "kitchen.zip: cadData/"},
      {file("large.bxf2", document(2000)),
       "bxf2-import: " + (_root / "in/large.bxf2") + ": Cannot write: No space left on device\n"},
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
    // The cause is told once, with the file (and the entry).
    expect_has(err, "bxf2-import: the import failed (EInOutError)\n", c.chosen);
    EXPECT_EQ(scratch::read_file(_root / "left"), "")
        << c.chosen << ": left in the temporary folder";
  }
}

}  // namespace
}  // namespace tool_e2e
