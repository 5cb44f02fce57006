/*
 * Exercises the file helpers against the real file system, mostly in a scratch folder that the
 * Files fixture holds for each test. Path functions and patterns are checked as pure text, from
 * tables. The file operations are checked by the state they leave behind as well as by their
 * exceptions: nothing is overwritten, links are not followed when deleting, and a failed copy
 * leaves no output. A TraceRecorder captures what failures write to the debug channel.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/exceptions.h"
#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace platform;
using scratch::read_file;
using scratch::tree;
using scratch::write_file;
using Tree = std::map<std::string, std::string>;

TEST(PathParts, Table) {
  struct Row {
    const char* path;
    const char* name;
    const char* folder;
    const char* ext;
    const char* base;
  };
  // The last dot of the name decides: "b.tar.gz" splits into "b.tar" and ".gz", and ".hidden" is
  // all extension with an empty base. The root keeps its slash as a folder, while a bare name has
  // an empty folder.
  const Row rows[] = {
      {"/tmp/a/b.dae", "b.dae", "/tmp/a", ".dae", "b"},
      {"b.tar.gz", "b.tar.gz", "", ".gz", "b.tar"},
      {"/x", "x", "/", "", "x"},
      {"dir.v1/file", "file", "dir.v1", "", "file"},  // a dot in a folder is no extension
      {"a/.hidden", ".hidden", "a", ".hidden", ""},
      {"a/b/", "", "a/b", "", ""},
      {"c/ part 1 .dae", " part 1 .dae", "c", ".dae", " part 1 "},
      {"", "", "", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(file_name(r.path), r.name);
    EXPECT_EQ(folder_of(r.path), r.folder);
    EXPECT_EQ(extension(r.path), r.ext);
    EXPECT_EQ(base_name(r.path), r.base);
  }
  EXPECT_EQ(change_extension("a/b.dae", ".meb"), "a/b.meb");
  EXPECT_EQ(change_extension("a.b/c", ".meb"), "a.b/c.meb");
  // An empty extension removes the last one only, so "x.tar.gz" keeps its ".tar".
  EXPECT_EQ(change_extension("x.tar.gz", ""), "x.tar");
  EXPECT_EQ(join_path("a", "b"), "a/b");
  EXPECT_EQ(join_path("a/", "b"), "a/b");
  // An empty folder adds no separator; "/b" would name something in the root.
  EXPECT_EQ(join_path("", "b"), "b");
  EXPECT_EQ(with_trailing_separator("/tmp/x"), "/tmp/x/");
  EXPECT_EQ(with_trailing_separator("/tmp/x/"), "/tmp/x/");
}

TEST(TempFolder, TmpdirWhenAbsoluteElseTmp) {
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because setenv and unsetenv may invalidate the text getenv returned. The
  // pointer itself later serves only to tell a variable that was set from one that was not.
  const std::string saved_value = saved ? saved : "";
  const std::pair<const char*, const char*> rows[] = {
      {"/var/tmp/me", "/var/tmp/me/"},
      {"/var/tmp/me/", "/var/tmp/me/"},
      {"relative/tmp", "/tmp/"},
      {"", "/tmp/"},
      {nullptr, "/tmp/"},
  };
  for (const auto& [value, expected] : rows) {
    if (value)
      ::setenv("TMPDIR", value, 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(temp_folder(), expected) << (value ? value : "(unset)");
  }
  if (saved)
    ::setenv("TMPDIR", saved_value.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(Guid, ThirtyTwoUpperCaseDigitsOfARandomVersion4Guid) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string g = new_guid_hex();
    ASSERT_EQ(g.size(), 32u) << g;
    ASSERT_EQ(g.find_first_not_of("0123456789ABCDEF"), std::string::npos) << g;
    // Without hyphens the version digit stands at index 12. The variant digit at index 16 has the
    // top bits 10, which leaves 8, 9, A or B.
    EXPECT_EQ(g[12], '4') << g;
    EXPECT_NE(std::string("89AB").find(g[16]), std::string::npos) << g;
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Pattern, Table) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A pattern must cover the whole name, so "*.dae" rejects "part.dae.bak". "*" may stand for
  // nothing, as in ".dae", whereas "?" needs exactly one character, which is why "part?.dae"
  // rejects both "part.dae" and "part12.dae".
  const Row rows[] = {
      {"*.dae", "part.dae", true},
      {"*.dae", "PART.DAE", true},
      {"*.dae", ".dae", true},
      {"*.dae", "part.dae.bak", false},
      {"*.dae", "part.daex", false},
      {"*.dae", "partdae", false},
      {"*.DAE", "part.Dae", true},
      {"part?.dae", "part1.dae", true},
      {"part?.dae", "part12.dae", false},
      {"part?.dae", "part.dae", false},
      {"?.dae", "\xC3\xA9.dae", true},  // "?" is one character, not one byte
      {"*", "", true},
      {"*", "anything", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"*.*", "noext", false},
      {"", "", true},
      {"", "a", false},
      {"\xC3\x84*", "\xC3\xA4x", false},  // only ASCII letters fold
  };
  for (const Row& r : rows)
    EXPECT_EQ(matches_pattern(r.name, r.pattern), r.matches) << r.pattern << " ~ " << r.name;
}

TEST(Pattern, BacktrackingStaysFast) {
  // The name holds no "b", so the match has to fail, and a matcher that retried every division of
  // 20000 letters among the stars would practically never finish. The limit of two seconds leaves
  // ample room for one that does not.
  const std::string name(20000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(matches_pattern(name, "*a*a*a*a*a*a*b"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

class Files : public testing::Test {
 protected:
  scratch::Folder _dir;
};

TEST_F(Files, CreateFoldersMakesEveryParent) {
  // The doubled slash must count as one separator and not as a folder without a name.
  const std::string deep = _dir / "a/b//c";
  create_folders(deep);
  EXPECT_TRUE(folder_exists(_dir / "a/b/c"));
  EXPECT_NO_THROW(create_folders(deep));  // existing is fine
  EXPECT_FALSE(file_exists(_dir / "a"));

  write_file(_dir / "file", "x");
  try {
    create_folders(_dir / "file/sub");
    FAIL() << "no exception";
  } catch (const EInOutError& e) {
    EXPECT_NE(e.message().find(_dir / "file"), std::string::npos) << e.message();
  }
  EXPECT_THROW(create_folders(""), EInOutError);
}

TEST_F(Files, ListFilesTopLevelByPatternSorted) {
  // "sub/d.dae" fits the pattern but lies one level down, and "c.Dae.txt" has the extension in the
  // wrong place; neither may be listed.
  for (const char* name : {"b.dae", "A.DAE", "c.Dae.txt", "sub/d.dae", "target.txt"})
    write_file(_dir / name, name);
  create_folders(_dir / "folder.dae");
  // A link counts as what it points to: the one to a regular file is listed, the dangling one is
  // not. The folder and the FIFO are left out despite their matching names.
  ASSERT_EQ(::symlink((_dir / "target.txt").c_str(), (_dir / "link.dae").c_str()), 0);
  ASSERT_EQ(::symlink((_dir / "missing").c_str(), (_dir / "dangling.dae").c_str()), 0);
  ASSERT_EQ(::mkfifo((_dir / "fifo.dae").c_str(), 0600), 0);

  // "A.DAE" comes first because upper-case letters sort before lower-case ones by byte value.
  const std::vector<std::string> expected = {_dir / "A.DAE", _dir / "b.dae", _dir / "link.dae"};
  EXPECT_EQ(list_files(_dir.path(), "*.dae"), expected);
  EXPECT_EQ(list_files(_dir.path() + "/", "*.DAE"), expected);
  EXPECT_TRUE(list_files(_dir.path(), "*.meb").empty());
  EXPECT_THROW(list_files(_dir / "missing", "*"), EInOutError);
}

TEST_F(Files, CopyFileNeverOverwrites) {
  std::string big(1536 * 1024, '\0');  // more than one copy buffer
  // The content repeats every 251 bytes, which does not divide a power of two, so a block of such
  // a size that was skipped, repeated or swapped would change the result.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  write_file(_dir / "src.bin", big);
  copy_file(_dir / "src.bin", _dir / "copy.bin");
  EXPECT_EQ(read_file(_dir / "copy.bin"), big);

  write_file(_dir / "taken.bin", "keep");
  EXPECT_THROW(copy_file(_dir / "src.bin", _dir / "taken.bin"), EInOutError);
  EXPECT_EQ(read_file(_dir / "taken.bin"), "keep");

  // Neither a missing file, a folder nor a FIFO is copied, and a FIFO does not block the call.
  ASSERT_EQ(::mkfifo((_dir / "fifo").c_str(), 0600), 0);
  create_folders(_dir / "folder");
  for (const char* source : {"missing", "folder", "fifo"}) {
    EXPECT_THROW(copy_file(_dir / source, _dir / "out"), EInOutError) << source;
    // A refused source must not leave an empty target behind.
    EXPECT_FALSE(file_exists(_dir / "out")) << source;
  }
}

TEST_F(Files, MoveFileNeverOverwrites) {
  write_file(_dir / "a", "A");
  create_folders(_dir / "sub");
  move_file(_dir / "a", _dir / "sub/b");
  // tree shows a folder as a name with a trailing slash and empty content, so one comparison
  // covers both what arrived and what is gone.
  EXPECT_EQ(tree(_dir.path()), (Tree{{"sub/", ""}, {"sub/b", "A"}}));

  write_file(_dir / "c", "C");
  EXPECT_THROW(move_file(_dir / "c", _dir / "sub/b"), EInOutError);
  // The refused move leaves both files as they were, the source included.
  EXPECT_EQ(tree(_dir.path()), (Tree{{"c", "C"}, {"sub/", ""}, {"sub/b", "A"}}));
  EXPECT_THROW(move_file(_dir / "missing", _dir / "d"), EInOutError);
}

TEST_F(Files, DeleteFolderRemovesLinksWithoutFollowingThem) {
  // Lies beside the folder to be deleted and is the target of two links inside it. If deletion
  // followed either link, this file would be lost.
  write_file(_dir / "outside/keep.txt", "keep");
  const std::string victim = _dir / "victim";
  write_file(victim + "/a.txt", "a");
  write_file(victim + "/sub/deeper/b.txt", "b");
  create_folders(victim + "/sub/empty");
  ASSERT_EQ(::symlink((_dir / "outside").c_str(), (victim + "/sub/folder_link").c_str()), 0);
  ASSERT_EQ(::symlink((_dir / "outside/keep.txt").c_str(), (victim + "/file_link").c_str()), 0);
  // A link whose target does not exist must be removed as well, which fails if the deletion
  // examines the target instead of the link.
  ASSERT_EQ(::symlink("/nowhere", (victim + "/sub/deeper/dangling").c_str()), 0);

  delete_folder(victim);
  EXPECT_EQ(tree(_dir.path()), (Tree{{"outside/", ""}, {"outside/keep.txt", "keep"}}));
}

TEST_F(Files, DeleteFolderRefusesALinkAndAMissingFolder) {
  write_file(_dir / "real/keep.txt", "keep");
  ASSERT_EQ(::symlink((_dir / "real").c_str(), (_dir / "link").c_str()), 0);
  EXPECT_THROW(delete_folder(_dir / "link"), EInOutError);
  EXPECT_THROW(delete_folder(_dir / "real/keep.txt"), EInOutError);
  EXPECT_THROW(delete_folder(_dir / "missing"), EInOutError);
  EXPECT_EQ(read_file(_dir / "real/keep.txt"), "keep");
}

TEST_F(Files, DeleteFolderOfAnyDepth) {
  // Deeper than a path can name (PATH_MAX) and than the descriptors a process may hold open.
  const int depth = 3000;
  int fd = ::open(_dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(::mkdirat(fd, "top", 0777), 0);
  for (int i = 0; i <= depth; ++i) {
    const char* name = i == 0 ? "top" : "d";
    if (i > 0) {
      ASSERT_EQ(::mkdirat(fd, name, 0777), 0);
    }
    const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(child, 0);
    // Puts a file into every hundredth level, so the deletion meets files as well as folders on
    // its way.
    if (i % 100 == 0) ::close(::openat(child, "f", O_WRONLY | O_CREAT, 0666));
    ::close(fd);
    fd = child;
  }
  ::close(fd);
  delete_folder(_dir / "top");
  EXPECT_FALSE(folder_exists(_dir / "top"));
}

TEST_F(Files, FailuresAreWrittenToTheDebugChannelWithThePathAndTheSystemsReason) {
  write_file(_dir / "a", "A");
  // Created after the file has been prepared, so its lines come from the failing calls alone.
  test_support::TraceRecorder recorder;
  // The record names the side that failed: the target here, the source in the next call.
  EXPECT_THROW(copy_file(_dir / "a", _dir / "missing/b"), EInOutError);
  EXPECT_THROW(copy_file(_dir / "missing/a", _dir / "b"), EInOutError);
  // The record names "a", the regular file that stands in the way, and not the whole path that was
  // asked for.
  EXPECT_THROW(create_folders(_dir / "a/sub"), EInOutError);
  EXPECT_THROW(create_folders(""), EInOutError);
  EXPECT_THROW(list_files(_dir / "missing", "*"), EInOutError);
  EXPECT_THROW(delete_folder(_dir / "a"), EInOutError);
  // The message names both paths; the record names the file moved, and the target in its text.
  const std::string message =
      test_support::message_of<EInOutError>([&] { move_file(_dir / "a", _dir / "missing/b"); });
  EXPECT_EQ(message, "Cannot move \"" + _dir / "a" + "\" to \"" + _dir / "missing/b" +
                         "\": No such file or directory");
  EXPECT_EQ(
      recorder.lines(),
      (std::vector<std::string>{
          "error files | " + _dir / "missing/b" + " |  | Cannot create: No such file or directory",
          "error files | " + _dir / "missing/a" + " |  | Cannot open: No such file or directory",
          "error files | " + _dir / "a" + " |  | Cannot create folder: Not a directory",
          "error files |  |  | Cannot create folder: it has no name",
          "error files | " + _dir / "missing" +
              " |  | Cannot list folder: No such file or directory",
          "error files | " + _dir / "a" + " |  | Cannot delete folder: Not a directory",
          "error files | " + _dir / "a" + " |  | Cannot move to \"" + _dir / "missing/b" +
              "\": No such file or directory",
      }));
}

TEST_F(Files, APrivateFolderIsTheOwnersAloneWhateverTheUmask) {
  // The umask would hide a mode that is too wide; with 0 the folder gets exactly the bits that
  // were requested. It belongs to the whole process, so it is put back before the first ASSERT,
  // which can leave the test early.
  const mode_t old_umask = ::umask(0);
  create_private_folder(_dir / "parent/private");
  create_private_folder(_dir / "second");
  ::umask(old_umask);
  struct stat st;
  ASSERT_EQ(::stat((_dir / "parent/private").c_str(), &st), 0);
  // The mask removes the file type from st_mode and keeps the permission and special bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((_dir / "second").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // A missing parent is an ordinary folder.
  ASSERT_EQ(::stat((_dir / "parent").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);
  // One that exists already may be somebody else's: it is not taken.
  EXPECT_THROW(create_private_folder(_dir / "second"), EInOutError);
}

}  // namespace
