/*
 * Checks TZipFile by putting archives together in memory with the zip_writer helpers, writing them
 * to a scratch folder, opening and extracting them, and comparing the folder tree that results.
 * The large tables go through two drivers: run() turns an archive's bytes into the first error and
 * the files left behind, and records_of() turns them into the lines written to the debug-output
 * channel. Both keep the order the class needs, open first and then extract by index up to
 * file_count(), and both stop at the first raise. Three endings are kept apart: a raise on
 * opening, a raise on extracting, and an entry that is skipped without a raise. The other tests
 * call the class directly for names, for what already lies in the target folder, for its state,
 * and for fixture archives on disk.
 */
#include "platform/zipfile.h"

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>
#include <zlib.h>

#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace platform;
using namespace zip_writer;
using scratch::read_file;
using scratch::tree;
using scratch::write_file;
using Tree = std::map<std::string, std::string>;

// The contents that tests/fixtures/zip/make_fixtures.py writes.
std::string lines(const std::string& tag, int count) {
  // One numbered element a line, so lines("a", 2) is <a n="0"/> and <a n="1"/>, each ended by a
  // newline. The tags and counts used with fixture archives have to agree with the script, or the
  // content comparison fails.
  std::string text;
  for (int i = 0; i < count; ++i) text += "<" + tag + " n=\"" + std::to_string(i) + "\"/>\n";
  return text;
}

std::string fixture(const std::string& name) {
  // BXF2_FIXTURES_DIR has to be defined as a string literal when this is compiled.
  return std::string(BXF2_FIXTURES_DIR) + "/zip/" + name;
}

// ---- Running an archive ----

struct Outcome {
  std::string error;  // "", "open: zip", "extract N: zip" or "extract N: io"
  Tree files;         // what the target folder holds afterwards
  // Lets EXPECT_EQ compare error and files in one step, so a row also fails when the right error
  // leaves the wrong files.
  bool operator==(const Outcome&) const = default;
};

// GoogleTest uses this to print a failed comparison. Contents are shown as sizes because some
// entries hold more than a megabyte; two outcomes that print alike can therefore still differ in
// content.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "error \"" << o.error << "\", files {";
  for (const auto& [path, content] : o.files)
    os << " \"" << path << "\" (" << content.size() << " bytes)";
  return os << " }";
}

// Opens the bytes as an archive in box/ and extracts every entry, in order, into box/deep/out
// until one raises, as an import does; anything written beside the target fails the test.
Outcome run(const std::string& bytes) {
  // The target lies three levels below this root, so a name that climbs by up to three folders
  // still lands inside the root, where the walk further down finds it.
  scratch::Folder root;
  const std::string archive = root / "box/archive.zip";
  const std::string out = root / "box/deep/out";
  write_file(archive, bytes);
  // The target has to exist before extraction: extract() raises EInOutError for a missing one
  // instead of making it.
  std::filesystem::create_directories(out);
  Outcome outcome;
  TZipFile zip;
  // The inner handlers know the entry's index and leave the loop; the outer one sees only what
  // open() or file_count() raises. An EInOutError from open() is not caught here, so it ends the
  // test as an unexpected exception.
  try {
    zip.open(archive);
    for (std::size_t i = 0; i < zip.file_count(); ++i) {
      try {
        zip.extract(i, out);
      } catch (const EZipException&) {
        outcome.error = "extract " + std::to_string(i) + ": zip";
        break;
      } catch (const EInOutError&) {
        outcome.error = "extract " + std::to_string(i) + ": io";
        break;
      }
    }
  } catch (const EZipException&) {
    outcome.error = "open: zip";
  }
  // Whatever is not listed here counts as an escape. The rfind at position 0 is a prefix test,
  // which lets through the target folder and what lies in it but not a sibling such as
  // box/deep/up.txt, where "../up.txt" would end up.
  for (const auto& [path, content] : tree(root.path())) {
    if (path == "box/" || path == "box/archive.zip" || path == "box/deep/" ||
        path.rfind("box/deep/out/", 0) == 0)
      continue;
    ADD_FAILURE() << "written outside the target folder: " << path;
  }
  // Read after a raise as well, so a partly written file left by a failed entry shows up as a
  // difference. Paths are relative to the target, and folders end in "/" with empty content.
  outcome.files = tree(out);
  return outcome;
}

// ---- The table ----

TEST(ZipFile, SoundDamagedAndHostileArchives) {
  scratch::Folder outside;  // where absolute names point
  // Grows to 1.2 million characters, starting "0 7919 15838". The sequence repeats only after
  // 100003 numbers, far beyond deflate's 32 KB window, so the compressed form stays large too. The
  // loop ends near i = 204000, where i * 7919 is about 1.6 billion and still fits an int; a much
  // larger size limit would overflow it.
  const std::string big = [] {
    std::string s;
    for (int i = 0; s.size() < 1'200'000; ++i) s += std::to_string(i * 7919 % 100003) + ' ';
    return s;
  }();
  const Entry ok{"ok.txt", "ok"};
  const Tree only_ok{{"ok.txt", "ok"}};
  // The bad name comes first and a good entry second: the expected tree holds only ok.txt, which
  // shows both that nothing was written for the bad name and that extraction went on after it.
  const auto skipped = [&](std::string name) {
    return std::pair{build({{Entry{name, "bad"}, ok}}), Outcome{"", only_ok}};
  };
  // An empty tree is expected: refusal at open means that not even a sound first entry gets
  // extracted.
  const auto refused_at_open = [](std::string bytes) {
    return std::pair{std::move(bytes), Outcome{"open: zip", {}}};
  };
  // The bad entry has index 1, hence "extract 1". The entry before it is already on disk and stays
  // there; only the failing one must leave nothing.
  const auto refused = [](Entry bad) {
    return std::pair{build({{Entry{"ok.txt", "ok"}, std::move(bad)}}),
                     Outcome{"extract 1: zip", {{"ok.txt", "ok"}}}};
  };
  // The one-entry base for the patched and truncated rows. With one entry, an entry count of 2 is
  // already one too many.
  const Archive one{{Entry{"a.txt", lines("a", 20)}}};

  struct Row {
    const char* label;
    std::pair<std::string, Outcome> archive_and_outcome;
  };
  // The patch rows change one field, given by its offset from a record's signature, its new value
  // and its width in bytes. For example, (end_sig, 10, 2, 2) writes 2 into the two-byte total
  // entry count of an archive with one entry, and (central_sig, 42, 1 << 20, 4) moves an entry's
  // local header to 1048576, past the end of the archive. The rest of the archive stays sound, so
  // the refusal is due to that field. Rows that set .crc, .size or .compressed_size state a value
  // that disagrees with the data.
  const Row rows[] = {
      // Sound archives.
      {"stored, deflated, folders, both separators, dot segments",
       {build({{Entry{"a.txt", "A", stored}, Entry{"sub\\deep/b.bxf2", lines("b", 30)},
                Entry{"folder/", "", stored}, Entry{"x/./y/../z.txt", "Z"}}}),
        {"",
         {{"a.txt", "A"},
          {"folder/", ""},
          {"sub/", ""},
          {"sub/deep/", ""},
          {"sub/deep/b.bxf2", lines("b", 30)},
          {"x/", ""},
          {"x/z.txt", "Z"}}}}},
      {"duplicate names: the later entry replaces the earlier",
       {build({{Entry{"d.txt", "first"}, Entry{"d.txt", "second"}}}), {"", {{"d.txt", "second"}}}}},
      {"data descriptors",
       {build({{Entry{.name = "a.txt", .data = "A", .descriptor = true},
                Entry{.name = "b.txt", .data = "B", .method = stored, .descriptor = true}}}),
        {"", {{"a.txt", "A"}, {"b.txt", "B"}}}}},
      {"zip64 records and extra fields",
       {build(
            {{Entry{"a.txt", "A"}, Entry{.name = "b.txt", .data = "B", .descriptor = true}}, true}),
        {"", {{"a.txt", "A"}, {"b.txt", "B"}}}}},
      {"entries of several buffers",
       {build({{Entry{"s.txt", big, stored}, Entry{"d.txt", big}}}),
        {"", {{"s.txt", big}, {"d.txt", big}}}}},
      {"an empty file deflated to no data at all",
       {build({{Entry{.name = "e.txt", .data = "", .payload = ""}}}), {"", {{"e.txt", ""}}}}},

      // Paths that would leave the target folder: skipped, the rest extracted.
      {"climbing out", skipped("../up.txt")},
      {"climbing out from a folder", skipped("a/../../up.txt")},
      {"climbing out with backslashes", skipped("a\\..\\..\\up.txt")},
      {"absolute", skipped(outside / "abs.txt")},
      {"absolute with a backslash", skipped("\\abs.txt")},
      {"a network path", skipped("//server/share/x.txt")},
      {"a drive", skipped("C:x.txt")},
      {"a drive and a root", skipped("C:/x.txt")},
      {"a drive and a climb", skipped("W:../x.txt")},
      {"a drive and a backslash", skipped("c:\\x.txt")},
      {"a stream", skipped("sub/x:y.txt")},
      {"a NUL byte", skipped(std::string("a\0/../../x.txt", 14))},
      {"the parent itself", skipped("..")},
      {"a file in the place of the target folder", skipped("a/..")},
      {"the target folder itself as a folder entry", skipped("./")},

      // Damage found when the archive is opened.
      {"not an archive", refused_at_open("no archive at all, just some text that is long enough")},
      {"an empty file", refused_at_open("")},
      {"cut in the end record", refused_at_open(build(one).substr(0, build(one).size() - 5))},
      {"cut in the central directory",
       refused_at_open(build(one).substr(0, build(one).find("PK\x01\x02") + 10))},
      {"more entries than the directory holds",
       refused_at_open(patch(build(one), end_sig, 10, 2, 2))},
      {"the directory past the end", refused_at_open(patch(build(one), end_sig, 16, 1 << 20, 4))},
      {"spanning disks", refused_at_open(patch(build(one), end_sig, 4, 1, 2))},
      {"an entry past the directory",
       refused_at_open(patch(build(one), central_sig, 42, 1 << 20, 4))},
      {"two entries sharing one entry's data", refused_at_open(shared_data(one))},
      {"a compressed size running into the next entry",
       refused_at_open(build({{Entry{.name = "a.txt", .data = "A", .compressed_size = 200}, ok}}))},
      {"zip64 sizes without their extra field",
       refused_at_open(build({{Entry{.name = "a.txt", .data = "A", .size = 0xFFFFFFFF}}}))},
      {"a zip64 locator pointing past the end",
       refused_at_open(patch(build({one.entries, true}), locator_sig, 8, 1 << 20, 8))},
      {"a zip64 record's directory past the end",
       refused_at_open(patch(build({one.entries, true}), zip64_end_sig, 48, 1 << 20, 8))},
      {"a zip64 record with more entries than its directory holds",
       refused_at_open(patch(patch(build({one.entries, true}), zip64_end_sig, 24, 9, 8),
                             zip64_end_sig, 32, 9, 8))},

      // Damage found when the entry is extracted: raises, and nothing of it is left.
      {"a wrong CRC-32, stored",
       refused({.name = "crc.txt", .data = "data", .method = stored, .crc = 1})},
      {"a wrong CRC-32, deflated", refused({.name = "crc.txt", .data = lines("c", 9), .crc = 1})},
      {"a wrong CRC-32 with a data descriptor",
       refused({.name = "crc.txt", .data = lines("c", 9), .descriptor = true, .crc = 1})},
      {"a size larger than the data",
       refused({.name = "big.txt", .data = lines("c", 9), .size = 1000})},
      {"a size smaller than the data",
       refused({.name = "small.txt", .data = lines("c", 9), .size = 10})},
      {"a stored entry whose sizes differ",
       refused({.name = "stored.txt", .data = "data", .method = stored, .size = 3})},
      {"a compressed size too small",
       refused({.name = "cut.txt", .data = lines("c", 90), .compressed_size = 20})},
      {"bytes after the compressed data",
       refused({.name = "tail.txt", .data = "data", .payload = deflate_raw("data") + "xx"})},
      {"invalid compressed data",
       refused({.name = "garbage.txt", .data = "data", .payload = "\xff\xfe garbage"})},
      {"encrypted", refused({.name = "secret.txt", .data = "data", .method = stored, .flags = 1})},
      {"an unknown method",
       refused(
           {.name = "bzip2.txt", .data = "data", .method = 12, .payload = deflate_raw("data")})},
      {"the AES method",
       refused({.name = "aes.txt", .data = "data", .method = 99, .payload = deflate_raw("data")})},
      {"a local header without its signature",
       {patch(build(one), local_sig, 0, 0, 4), {"extract 0: zip", {}}}},
      {"a local header with another method",
       {patch(build(one), local_sig, 8, stored, 2), {"extract 0: zip", {}}}},
  };
  for (const Row& row : rows) {
    const auto& [bytes, expected] = row.archive_and_outcome;
    EXPECT_EQ(run(bytes), expected) << (row.label ? row.label : "");
    // The folder is shared by the rows and is not emptied between them, so checking after each row
    // makes the first failure name the archive that wrote there.
    EXPECT_TRUE(tree(outside.path()).empty()) << row.label;
  }
}

// ---- The debug-output channel ----

// What opening the archive and extracting every entry until one raises writes to the
// debug-output channel, the archive's path shown as "<zip>".
std::vector<std::string> records_of(const std::string& bytes) {
  scratch::Folder root;
  const std::string archive = root / "archive.zip";
  write_file(archive, bytes);
  std::filesystem::create_directories(root / "out");
  // Created after the setup and before open(), so it is listening when the archive is first
  // touched.
  test_support::TraceRecorder recorder;
  try {
    TZipFile zip;
    zip.open(archive);
    // A skipped entry does not raise, so several can be recorded in one pass; the first raise
    // leaves the loop for the handler below, which drops the exception because only the written
    // lines matter here.
    for (std::size_t i = 0; i < zip.file_count(); ++i) zip.extract(i, root / "out");
  } catch (const Exception&) {
  }
  // The scratch path differs from run to run, so its first occurrence in a line is replaced by
  // "<zip>" to allow comparison with fixed text. The local name hides the lines() function above.
  std::vector<std::string> lines = recorder.lines();
  for (std::string& line : lines)
    if (const auto at = line.find(archive); at != std::string::npos)
      line.replace(at, archive.size(), "<zip>");
  return lines;
}

TEST(ZipFile, WhatRaisesAndWhatIsSkippedIsWrittenToTheDebugChannel) {
  const Entry ok{"ok.txt", "ok"};
  const Archive one{{Entry{"a.txt", lines("a", 20)}}};
  // A raise is expected to write exactly one line. With an empty item the third field stays but is
  // blank, as in "error zip | <zip> |  | no zip archive", which is the form for failures that
  // concern the archive as a whole.
  const auto error = [](const std::string& item, const std::string& text) {
    return std::vector<std::string>{"error zip | <zip> | " + item + " | " + text};
  };
  struct Row {
    const char* label;
    std::string archive;
    std::vector<std::string> records;
  };
  // A skipped entry gives a "problem" line and a raise an "error" line; sound entries give none.
  // The row with too many entries patches both counts of the end record, at offsets 8 and 10, so
  // that they agree with each other and only the directory's length contradicts them.
  const Row rows[] = {
      {"sound, with a folder entry", build({{ok, Entry{"folder/", "", stored}}}), {}},
      {"climbing out",
       build({{Entry{"../up.txt", "x"}, Entry{"a/../../up/", ""}, ok}}),
       {"problem zip | <zip> | ../up.txt | not extracted: its path leaves the folder",
        "problem zip | <zip> | a/../../up/ | not extracted: its path leaves the folder"}},
      {"a file in the place of the folder",
       build({{Entry{"a/..", "x"}, ok}}),
       {"problem zip | <zip> | a/.. | not extracted: its path names the folder itself"}},
      {"not an archive", "no archive at all, just some text that is long enough",
       error("", "no zip archive")},
      {"an empty file", "", error("", "no zip archive")},
      {"cut short", build(one).substr(0, build(one).size() - 5), error("", "no zip archive")},
      {"the directory past the end", patch(build(one), end_sig, 16, 1 << 20, 4),
       error("", "damaged: its central directory lies outside it")},
      {"more entries than the directory holds",
       patch(patch(build(one), end_sig, 8, 2, 2), end_sig, 10, 2, 2),
       error("", "damaged: its central directory is shorter than its entries")},
      {"a name running past the directory", patch(build(one), central_sig, 28, 0xFFFF, 2),
       error("", "damaged: its central directory is cut short")},
      {"spanning disks", patch(build(one), end_sig, 4, 1, 2),
       error("", "spans several disks, which is not supported")},
      {"an entry past the directory", patch(build(one), central_sig, 42, 1 << 20, 4),
       error("a.txt", "damaged: an entry lies outside it")},
      {"zip64 sizes without their extra field",
       build({{Entry{.name = "a.txt", .data = "A", .size = 0xFFFFFFFF}}}),
       error("a.txt", "damaged: a zip64 entry lacks its extended sizes")},
      {"encrypted", build({{ok, Entry{.name = "secret.txt", .data = "s", .flags = 1}}}),
       error("secret.txt", "encrypted entries are not supported")},
      {"an unknown method",
       build({{ok, Entry{.name = "bzip2.txt", .data = "d", .method = 12, .payload = "x"}}}),
       error("bzip2.txt", "compression method 12 is not supported")},
      {"a wrong CRC-32", build({{ok, Entry{.name = "crc.txt", .data = "data", .crc = 1}}}),
       error("crc.txt", "damaged: an entry's CRC-32 does not match")},
      {"invalid compressed data",
       build({{ok, Entry{.name = "garbage.txt", .data = "data", .payload = "\xff\xfe x"}}}),
       error("garbage.txt", "damaged: an entry's compressed data is invalid")},
      {"a local header without its signature", patch(build(one), local_sig, 0, 0, 4),
       error("a.txt", "damaged: an entry's data is missing")},
  };
  for (const Row& row : rows) EXPECT_EQ(records_of(row.archive), row.records) << row.label;
}

TEST(ZipFile, InOutErrorsAreWrittenOnceWithTheArchiveAndTheEntry) {
  scratch::Folder dir;
  write_file(dir / "a.zip", build({{Entry{"sub/a.txt", "A"}}}));
  // "sub" exists here as a plain file, so the folder that the entry sub/a.txt needs cannot be
  // made.
  write_file(dir / "out/sub", "a file where the folder goes");
  test_support::TraceRecorder recorder;
  TZipFile zip;
  // A failed open() leaves the object usable: the same instance opens a sound archive next.
  EXPECT_THROW(zip.open(dir / "missing.zip"), EInOutError);
  zip.open(dir / "a.zip");
  EXPECT_THROW(zip.extract(0, dir / "nowhere"), EInOutError);
  EXPECT_THROW(zip.extract(0, dir / "out"), EInOutError);
  // Three raises, three lines: an error must not be written a second time on its way out through
  // open() or extract(). The entry field is blank for the failed open, since no entry is concerned
  // yet.
  EXPECT_EQ(
      recorder.lines(),
      (std::vector<std::string>{
          "error zip | " + dir / "missing.zip" + " |  | Cannot open: No such file or directory",
          "error zip | " + dir / "a.zip" +
              " | sub/a.txt | Cannot open folder: No such file or directory",
          "error zip | " + dir / "a.zip" + " | sub/a.txt | Cannot create folder: Not a directory",
      }));
}

// ---- Names ----

TEST(ZipFile, NamesInUtf8OrCodePage437) {
  // Builds a Unicode path extra field: two bytes of id, two of length, one of version, four of the
  // raw name's CRC-32, then the UTF-8 name. The length counts what follows it, so a 7-byte name
  // gives 5 + 7 = 12. The CRC ties the field to the raw name; adding 1 makes it miss, and the
  // reader then has to ignore the field.
  const auto unicode_path = [](const std::string& raw, const std::string& utf8, bool crc_ok) {
    std::string field;
    put(field, 0x7075, 2), put(field, 5 + utf8.size(), 2), put(field, 1, 1);
    put(field, crc_of(raw) + (crc_ok ? 0 : 1), 4);
    return field + utf8;
  };
  struct Row {
    Entry entry;
    const char* expected;
  };
  // In the rows with an extra field, the raw byte \x94 decodes to a small o umlaut while the field
  // says a capital one, so the result tells which source was used. Some literals are split after
  // an escape because \x takes in any hex digits that follow: "\x81ber" would swallow the b and
  // the e.
  const Row rows[] = {
      {{.name = "plain.txt", .made_by = 0}, "plain.txt"},
      {{.name = "\x81"
                "ber \xE1.txt",
        .made_by = 0},
       "\xC3\xBC"
       "ber \xC3\x9F.txt"},  // DOS
      {{.name = "K\xC3\xBC"
                "che.txt",
        .flags = 1 << 11,
        .made_by = 0},
       "K\xC3\xBC"
       "che.txt"},
      {{.name = "\xFF.txt", .flags = 1 << 11}, "\xEF\xBF\xBD.txt"},  // bad UTF-8 flagged
      {{.name = "K\xC3\xBC"
                "che.txt"},
       "K\xC3\xBC"
       "che.txt"},  // Unix, UTF-8, no flag
      {{.name = "\x81"
                "ber.txt"},
       "\xC3\xBC"
       "ber.txt"},  // Unix, not UTF-8
      {{.name = "\x94l.txt",
        .made_by = 0,
        .extra = unicode_path("\x94l.txt", "\xC3\x96l.txt", true)},
       "\xC3\x96l.txt"},
      {{.name = "\x94l.txt", .made_by = 0, .extra = unicode_path("x", "\xC3\x96l.txt", false)},
       "\xC3\xB6l.txt"},  // the Unicode path belongs to another name
  };
  scratch::Folder dir;
  for (const Row& row : rows) {
    write_file(dir / "names.zip", build({{row.entry}}));
    TZipFile zip;
    zip.open(dir / "names.zip");
    // Stops the test before the index below could reach into an empty list.
    ASSERT_EQ(zip.file_count(), 1u);
    EXPECT_EQ(zip.file_names()[0], row.expected);
  }
}

// ---- What is already in the target folder ----

TEST(ZipFile, ReplacesFilesAndLinksNeverFollowsThem) {
  scratch::Folder dir;
  const std::string out = dir / "out";
  write_file(dir / "outside/keep.txt", "keep");
  write_file(out + "/r.txt", "old");
  // Two links that lead out of the target: one in the place of a file to be written, one in the
  // place of a folder on an entry's path.
  ASSERT_EQ(::symlink((dir / "outside/keep.txt").c_str(), (out + "/l.txt").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (out + "/linked").c_str()), 0);
  // The archive is kept in a folder of its own so that the tree compared at the end holds only the
  // target and what the links point to.
  scratch::Folder archive;
  write_file(archive / "a.zip",
             build({{Entry{"r.txt", "new"}, Entry{"l.txt", "file"}, Entry{"linked/x.txt", "x"}}}));

  TZipFile zip;
  zip.open(archive / "a.zip");
  EXPECT_EQ(zip.extract(0, out), out + "/r.txt");
  // The link itself is replaced by a regular file. Writing through it would have changed
  // outside/keep.txt, which the tree below shows still holding "keep".
  EXPECT_EQ(zip.extract(1, out), out + "/l.txt");
  EXPECT_THROW(zip.extract(2, out), EInOutError);  // a folder that is a link is not entered
  // tree() shows a link as "->" and its destination. The folder link is still there and no x.txt
  // has appeared in outside/.
  EXPECT_EQ(tree(dir.path()), (Tree{{"out/", ""},
                                    {"out/r.txt", "new"},
                                    {"out/l.txt", "file"},
                                    {"out/linked", "->" + (dir / "outside")},
                                    {"outside/", ""},
                                    {"outside/keep.txt", "keep"}}));
}

TEST(ZipFile, AFileWhereAFolderIsNeededRaises) {
  scratch::Folder dir;
  // The first entry makes "a" a file, and the second needs "a" as a folder; the clash comes from
  // within one archive. The third meets a file that was in the target beforehand.
  write_file(dir / "a.zip", build({{Entry{"a", "file"}, Entry{"a/b.txt", "b"}, Entry{"c/", ""}}}));
  write_file(dir / "out/c", "file");
  TZipFile zip;
  zip.open(dir / "a.zip");
  EXPECT_EQ(zip.extract(0, dir / "out"), dir / "out/a");
  EXPECT_THROW(zip.extract(1, dir / "out"), EInOutError);
  EXPECT_THROW(zip.extract(2, dir / "out"), EInOutError);
  // A file may be replaced by a file of the same name, but not by a folder: both files keep their
  // content after the two raises.
  EXPECT_EQ(tree(dir / "out"), (Tree{{"a", "file"}, {"c", "file"}}));
}

TEST(ZipFile, ListsWhatItCannotExtractAndChecksItsState) {
  scratch::Folder dir;
  write_file(dir / "a.zip",
             build({{Entry{.name = "secret.txt", .data = "s", .method = stored, .flags = 1}}}));
  TZipFile zip;
  EXPECT_THROW(zip.extract(0, dir.path()), EZipException);  // not open
  // Neither a missing file nor a folder given as the archive spoils the object; the third open()
  // succeeds.
  EXPECT_THROW(zip.open(dir / "missing.zip"), EInOutError);
  EXPECT_THROW(zip.open(dir.path()), EInOutError);
  zip.open(dir / "a.zip");
  // An entry that cannot be extracted does not stop open(): its name is listed, and the refusal
  // comes from extract().
  EXPECT_EQ(zip.file_names(), std::vector<std::string>{"secret.txt"});
  // The archive has one entry, so 1 is the first index out of range.
  EXPECT_THROW(zip.extract(1, dir.path()), EZipException);
  try {
    zip.extract(0, dir.path());
    // Reached only when extract() returns. The try block stands in for EXPECT_THROW because the
    // message is checked as well.
    FAIL() << "no exception";
  } catch (const EZipException& e) {
    EXPECT_NE(e.message().find("encrypted"), std::string::npos) << e.message();
  }
  zip.close();
  EXPECT_TRUE(zip.file_names().empty());
}

// ---- Archives written by common tools ----

TEST(ZipFile, ArchivesOfInfoZipAndPython) {
  // Shared by the three Info-ZIP rows. The tags do not follow the file names: "part" fills
  // model.bxf2 and "node" fills part 1.dae.
  const std::string model = lines("part", 200);
  const std::string part = lines("node", 50);
  struct Row {
    const char* file;
    std::vector<std::string> names;
    Tree files;
  };
  // Names are listed in archive order, while files is what ends up on disk. The two differ where
  // an archive has no entry for a folder: infozip_streamed.zip lists only two files, yet cadData/
  // has to be created on the way to the second.
  const Row rows[] = {
      {"infozip_tree.zip",
       {"model.bxf2", "cadData/", "cadData/readme.txt", "cadData/part 1.dae",
        "M\xC3\xB6"
        "bel.txt",
        "empty/", "link"},
       {{"model.bxf2", model},
        {"cadData/", ""},
        {"cadData/readme.txt", "stored as is\n"},
        {"cadData/part 1.dae", part},
        {"M\xC3\xB6"
         "bel.txt",
         "umlaut\n"},
        {"empty/", ""},
        {"link", "/etc/passwd"}}},  // a symbolic link entry becomes a plain file
      {"infozip_streamed.zip",
       {"model.bxf2", "cadData/part 1.dae"},
       {{"model.bxf2", model}, {"cadData/", ""}, {"cadData/part 1.dae", part}}},
      {"infozip_zip64.zip",
       {"model.bxf2", "cadData/part 1.dae"},
       {{"model.bxf2", model}, {"cadData/", ""}, {"cadData/part 1.dae", part}}},
      {"python_streamed.zip",
       {"K\xC3\xBC"
        "che/",
        "K\xC3\xBC"
        "che/T\xC3\xBCr.dae",
        "plan.bxf2", "notes.txt"},
       {{"K\xC3\xBC"
         "che/",
         ""},
        {"K\xC3\xBC"
         "che/T\xC3\xBCr.dae",
         lines("door", 80)},
        {"plan.bxf2", lines("plan", 120)},
        {"notes.txt", "stored\n"}}},
      {"python_zip64.zip",
       {"a.bxf2", "cadData/b.dae"},
       {{"a.bxf2", lines("a", 60)}, {"cadData/", ""}, {"cadData/b.dae", lines("b", 40)}}},
  };
  for (const Row& row : rows) {
    // Adds the archive's name to failures in this pass, which would otherwise show only the line
    // in the loop.
    SCOPED_TRACE(row.file);
    scratch::Folder out;
    TZipFile zip;
    zip.open(fixture(row.file));
    EXPECT_EQ(zip.file_names(), row.names);
    for (std::size_t i = 0; i < zip.file_count(); ++i) {
      const std::string written = zip.extract(i, out.path());
      const bool is_folder = row.names[i].back() == '/';
      // extract() returns the full path of a file it wrote and an empty string for a folder entry,
      // which is recognised here by its trailing slash.
      EXPECT_EQ(written, is_folder ? "" : out / row.names[i]);
    }
    EXPECT_EQ(tree(out.path()), row.files);
  }
}

}  // namespace
