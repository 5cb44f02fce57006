// bxf2-import's command line: the bundled example, the options and an output that fails.
#include "tests/e2e/tool_fixture.h"

namespace tool_e2e {
namespace {

// With no file named, the tool imports its bundled example. The runs go from refused to text dump
// to JSON, so a failure shows which stage broke.
TEST_F(Tool, ImportsTheBundledExampleOnceTheWarningIsConfirmed) {
  // No terminal and no --yes means nobody can confirm the warning. The tool must then exit with 3,
  // apart from the 2 of a command-line error, and print nothing on standard output.
  const Outcome declined = run("");
  EXPECT_EQ(declined.status, 3);
  EXPECT_EQ(declined.out, "");
  expect_has(declined.err, "no terminal to ask on: confirm it with --yes", "declined");

  const Outcome text = run("--yes");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(
      text.out.starts_with("project origin=0,0,0 centre=0,0,0 entities=42 selected=2 (lengths in "
                           "metres, angles in radians)\n"))
      << text.out.substr(0, 200);
  // The leading newline pins each part to the start of a line, so the spaces after it check the
  // nesting as well: two before "Drawer space", six before "KNB-24_0003".
  for (const char* line :
       {"\ngroup \"Base unit 60 with door (US60-T)\" flags=group locks=xyz ",
        "\ngroup \"Base unit 60 with two drawers (US60-S)\" flags=group locks=xyz ",
        "\n  block \"Side left (KSL)\" kind=2 ", "\n  group \"Drawer space\" flags=group ",
        "\n      group \"KNB-24_0003\" locks=xyz ", "\n      article \"HNG-110\" flags=article "})
    expect_has(text.out, line, "text dump");
  // The totals agree with the first line: 13 + 19 + 3 + 7 = 42 entities, 2 of them selected.
  EXPECT_TRUE(
      text.out.ends_with("\n42 entities: 13 groups, 19 blocks, 3 solids, 7 articles; "
                         "2 selected\n"))
      << text.out.substr(text.out.size() - 200);
  // Lengths are in bytes and leave out the newline, since end is the newline's own position.
  std::size_t longest = 0;
  for (std::size_t begin = 0, end; begin < text.out.size(); begin = end + 1) {
    end = text.out.find('\n', begin);
    longest = std::max(longest, end - begin);
  }
  EXPECT_LE(longest, 160u) << "a line of the text dump is too long for a terminal";
  EXPECT_EQ(text.err, "");

  const Outcome json = run("--json --yes");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{")) << json.out.substr(0, 200);
  expect_has(json.out, "\"name\": \"Drawer space\"", "json dump");
}

// What can leave the temporary folder is said alike in the help and the README.
TEST_F(Tool, TheHelpAndTheReadmeNameTheSameSignalsThatCanLeaveTheTemporaryFolder) {
  const Outcome help = run("--help");
  ASSERT_EQ(help.status, 0);
  // The text from "does not catch" to the closing parenthesis, on one line.
  const auto uncaught = [](std::string text) {
    // Help and README may wrap and indent the passage differently. Newlines turn into spaces, then
    // each round drops one space of a pair until single ones remain, so "not\n   catch" compares
    // equal to "not catch".
    std::replace(text.begin(), text.end(), '\n', ' ');
    for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
    const std::size_t from = text.find("does not catch (");
    return from == std::string::npos ? std::string()
                                     : text.substr(from, text.find(')', from) - from);
  };
  const std::string in_help = uncaught(help.out);
  // This also guards the comparison below: if the phrase were gone from both texts, two empty
  // strings would compare equal.
  expect_has(in_help, "any but SIGINT, SIGTERM, SIGHUP", "help");
  EXPECT_EQ(uncaught(scratch::read_file(BXF2_SOURCE_DIR "/README.md")), in_help);
  expect_has(help.out, "(130 for Ctrl-C, also at the prompt)", "help");
}

TEST_F(Tool, CommandLineErrorsNameTheArgumentAndPointAtTheHelp) {
  const Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: bxf2-import [-y|--yes] [-j|--json] [-h|--help] [FILE...]\n"))
      << help.out;
  for (const char* part : {"-y, --yes", "-j, --json", "-h, --help",
                           "Exit status:", "libimport_bxf2.ini", "libimport_bxf2.materials.csv"})
    expect_has(help.out, part, "help");

  fs::create_directories(_root / "in/folder");
  // Nothing ever writes to this FIFO, so a tool that opened it for reading in the ordinary way
  // would hang instead of reporting it.
  const std::string fifo = _root / "in/fifo.bxf2";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string argument, message;
  };
  // In "-yx" the y is valid, so the message must name x alone and not the whole cluster.
  const std::vector<Case> cases = {
      {"--frobnicate", "unknown option --frobnicate"},
      {"-yx", "unknown option -x"},
      {"--yes=1", "option --yes takes no value"},
      {_root / "missing.bxf2", ": no such file"},
      {_root / "in/folder", ": is a directory, not a file"},
      {"/", ": is a directory, not a file"},
      {fifo, ": is a FIFO, not a regular file"},
      {"/dev/null", ": is a device, not a regular file"},
  };
  for (const Case& c : cases) {
    // --yes is given so that the unconfirmed warning cannot be what ends the run.
    const Outcome outcome = run("--yes " + quoted(c.argument));
    EXPECT_EQ(outcome.status, 2) << c.argument;
    // A message that starts with a colon is about a path and gets the argument in front, as in
    // "/dev/null: is a device, not a regular file". The others already name their option.
    const std::string told = c.message.starts_with(":") ? c.argument + c.message : c.message;
    EXPECT_EQ(outcome.err, "bxf2-import: " + told + "\nTry 'bxf2-import --help'.\n") << c.argument;
    EXPECT_EQ(outcome.out, "") << c.argument;
  }
}

// The help like the dump: an output that takes nothing is no success.
TEST_F(Tool, AnOutputThatCannotBeWrittenIsAnError) {
  const std::string path = file("doc.bxf2", document());
  struct Case {
    std::string arguments, redirect, told;
  };
  // Every write to /dev/full fails with ENOSPC, whose text ends this message. ">&-" instead starts
  // the tool with no standard output at all, which is told differently.
  const std::string full = "bxf2-import: standard output: cannot write: No space left on device\n";
  const std::string closed = "bxf2-import: standard output is closed\n";
  for (const Case& c : std::vector<Case>{{"--yes " + quoted(path), ">/dev/full", full},
                                         {"--yes " + quoted(path), ">&-", closed},
                                         {"--help", ">/dev/full", full},
                                         {"--help", ">&-", closed}}) {
    const Outcome outcome = run(c.arguments, c.redirect);
    EXPECT_EQ(outcome.status, 1) << c.arguments << " " << c.redirect;
    EXPECT_EQ(outcome.err, c.told) << c.arguments << " " << c.redirect;
  }
}

// Options as getopt_long takes them: clustered, after the files, and ended by "--".
TEST_F(Tool, OptionsMayBeClusteredAndFollowTheFiles) {
  const std::string path = quoted(file("doc.bxf2", document()));
  const Outcome expected = run("--yes --json " + path);
  // Fatal, because the loop compares against this output and a failed run would be no reference.
  ASSERT_EQ(expected.status, 0) << expected.err;
  // A lost option would show: without -y the run is refused with status 3, and without -j the text
  // dump differs from the JSON. In the last case "--" ends the options and the path still counts
  // as a file.
  for (const std::string& arguments : {"-yj " + path, "-jy " + path, path + " -y -j",
                                       "--json " + path + " --yes", "-y -j -- " + path}) {
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 0) << arguments << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, expected.out) << arguments;
  }
}

}  // namespace
}  // namespace tool_e2e
