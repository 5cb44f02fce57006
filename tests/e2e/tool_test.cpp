// bxf2-import as a user runs it, from a folder of its own with the module beside it and the
// user's temporary folder pointed at a fresh folder; standard input is no terminal.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

// The status is the exit code already taken out of the wait status that std::system returns.
struct Outcome {
  int status;
  std::string out, err;
};

// Tool and module are copied into one bin folder, and each run's output and temporary files stay
// under the same scratch root.
class Tool : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_root / "bin");
    fs::create_directories(_root / "tmp");
    fs::copy_file(BXF2_TOOL_PATH, _root / "bin/bxf2-import");
    fs::copy_file(BXF2_MODULE_PATH, _root / "bin/libimport_bxf2.so");
  }

  // The arguments go to the shell as they are, so callers put paths in quotes. Each run overwrites
  // the out and err files, which is why their text is read into the Outcome before returning.
  Outcome run(const std::string& arguments) {
    const std::string command = "TMPDIR='" + (_root / "tmp") + "' '" + (_root / "bin/bxf2-import") +
                                "' " + arguments + " </dev/null >'" + (_root / "out") + "' 2>'" +
                                (_root / "err") + "'";
    const int status = std::system(command.c_str());
    // The exit code below has a meaning only if the command ended by itself and not by a signal.
    EXPECT_TRUE(WIFEXITED(status)) << arguments;
    // Checked here, so it holds for declined, failed and successful runs alike.
    EXPECT_TRUE(fs::is_empty(_root / "tmp")) << arguments << ": the temporary folder is left";
    return {WEXITSTATUS(status), scratch::read_file(_root / "out"),
            scratch::read_file(_root / "err")};
  }

  scratch::Folder _root;
};

TEST_F(Tool, ImportsTheBundledExampleOnceTheWarningIsConfirmed) {
  // No file is named, so the bundled example is meant. With /dev/null as input nobody can confirm
  // the warning, so the tool gives up with status 2, prints nothing to standard output and points
  // to --yes.
  const Outcome declined = run("");
  EXPECT_EQ(declined.status, 2);
  EXPECT_EQ(declined.out, "");
  EXPECT_NE(declined.err.find("--yes"), std::string::npos) << declined.err;

  const Outcome text = run("--yes");
  EXPECT_EQ(text.status, 0) << text.err;
  // The two selected entities match the two base units that stand at the outermost level of the
  // listing.
  EXPECT_TRUE(text.out.starts_with("project origin=0,0,0 centre=0,0,0 entities=42 selected=2\n"))
      << text.out.substr(0, 200);
  // The leading line break ties each text to the start of a line, so the spaces after it check the
  // depth: two per level, six for an entity three levels down.
  for (const char* line :
       {"\ngroup \"Base unit 60 with door (US60-T)\" flags=group locks=xyz ",
        "\ngroup \"Base unit 60 with two drawers (US60-S)\" flags=group locks=xyz ",
        "\n  block \"Side left (KSL)\" kind=2 ", "\n  group \"Drawer space\" flags=group ",
        "\n      group \"KNB-24_0003\" locks=xyz ", "\n      article \"HNG-110\" flags=article "})
    EXPECT_NE(text.out.find(line), std::string::npos) << line;
  EXPECT_EQ(text.err, "");

  const Outcome json = run("--json --yes");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{")) << json.out.substr(0, 200);
  EXPECT_NE(json.out.find("\"name\": \"Drawer space\""), std::string::npos);
}

// Status 2 is for a command line that cannot be carried out, 1 for an import that ran and failed,
// and 0 also covers --help.
TEST_F(Tool, ExitStatusTellsUsageErrorsFromFailedImports) {
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: bxf2-import ")) << help.out;

  const Outcome unknown = run("--frobnicate");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos) << unknown.err;

  // A file that does not exist counts as a usage error, not as a failed import.
  const Outcome missing = run("--yes '" + (_root / "missing.bxf2") + "'");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;

  // Well-formed XML, so the failure comes from the content. The project is still printed, and the
  // error goes to standard error with the COM code E_UNEXPECTED.
  scratch::write_file(_root / "bad.bxf2", "<bxf><scene>text where elements belong</scene></bxf>");
  const Outcome failed = run("--yes '" + (_root / "bad.bxf2") + "'");
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.out.starts_with("project ")) << failed.out;
  EXPECT_NE(failed.err.find("the import failed (0x8000FFFF)"), std::string::npos) << failed.err;
}

}  // namespace
