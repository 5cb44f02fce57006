/*
 * Checks that an ini file can be read, changed and saved without disturbing the lines around the
 * change. The tests put exact bytes into settings.ini in a scratch folder, open it with
 * TMemIniFile, and compare either the values read or the bytes on disk after a write. A change
 * stays in memory until update_file() is called, so the write tests call it before reading the
 * file back. Failures are expected as EInOutError and, in the last test, as lines on the debug
 * channel.
 */
#include "platform/inifiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sysutils.h"
#include "tests/support/scratch.h"
#include "tests/support/trace_recorder.h"

namespace {

namespace fs = std::filesystem;
using platform::TMemIniFile;

class IniFile : public testing::Test {
 protected:
  void write(const std::string& bytes) { scratch::write_file(_path, bytes); }
  std::string read() const { return scratch::read_file(_path); }

  scratch::Folder _folder;
  // Built from _folder, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string _path = _folder / "settings.ini";
};

TEST_F(IniFile, BooleanIsReadAsAnInteger) {
  struct Case {
    const char* content;
    bool with_default_true;
    bool with_default_false;
  };
  // Equal flags mean the value was parsed; true with false means the caller's default came back,
  // as for "no", "0 0" or 99999999999, which does not fit in 32 bits. When a key is repeated the
  // first one wins, so warning=0 followed by warning=1 reads as false.
  const Case cases[] = {
      {"[general]\nwarning=0\n", false, false},
      {"[general]\nwarning=1\n", true, true},
      {"[general]\nwarning=-7\n", true, true},
      {"[GENERAL]\r\n  Warning = 0  \r\n", false, false},
      {"[general]\nwarning=$0\n", false, false},
      {"[general]\nwarning=0x10\n", true, true},
      {"[general]\nwarning=no\n", true, false},
      {"[general]\nwarning=0 0\n", true, false},
      {"[general]\nwarning=\n", true, false},
      {"[general]\nwarning=99999999999\n", true, false},
      {"[general]\n;warning=0\n", true, false},
      {"[other]\nwarning=0\n", true, false},
      {"warning=0\n[general]\n", true, false},
      {"[general]\nwarning=0\nwarning=1\n", false, false},
      {"[general]\nwarning=1\n[general]\nwarning=0\n", true, true},
      {"\xEF\xBB\xBF[general]\nwarning=0\n", false, false},
  };
  for (const Case& c : cases) {
    write(c.content);
    const TMemIniFile ini(_path);
    EXPECT_EQ(ini.read_bool("general", "warning", true), c.with_default_true) << c.content;
    EXPECT_EQ(ini.read_bool("general", "warning", false), c.with_default_false) << c.content;
  }
}

TEST_F(IniFile, Utf16FileIsRead) {
  // The length is passed because the text holds zero bytes: 2 for the byte order mark and 7
  // characters of 2 bytes make 16. The escape \000 takes three octal digits, so the 0 after it is
  // the value itself.
  const std::string utf16le("\xFF\xFE[\0g\0]\0\n\0k\0=\0000\0", 16);
  write(utf16le);
  EXPECT_FALSE(TMemIniFile(_path).read_bool("g", "k", true));
}

TEST_F(IniFile, MissingFileIsEmptyAndIsCreatedOnWrite) {
  TMemIniFile ini(_path);
  EXPECT_TRUE(ini.read_bool("general", "warning", true));
  // Neither opening nor reading creates the file.
  EXPECT_FALSE(fs::exists(_path));
  ini.write_bool("general", "warning", false);
  ini.update_file();
  EXPECT_EQ(read(), "[general]\nwarning=0\n");
}

TEST_F(IniFile, WritingKeepsEveryOtherLine) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      // The line is rewritten where it stands, the key as the writer spells it; comments,
      // blanks and spacing elsewhere stay.
      {"; settings\n[view]\nzoom = 2\n\n[General]\n  Warning = 1  \nsize=3\n\n[last]\nx=y\n",
       "; settings\n[view]\nzoom = 2\n\n[General]\nwarning=0\nsize=3\n\n[last]\nx=y\n"},
      // A missing key goes after the section's last line, before the blank lines.
      {"[general]\nsize=3\n\n[last]\nx=y\n", "[general]\nsize=3\nwarning=0\n\n[last]\nx=y\n"},
      // A missing section goes at the end.
      {"[view]\nzoom=2", "[view]\nzoom=2\n\n[general]\nwarning=0\n"},
      // Line breaks and bytes of the ANSI code page come back as they were.
      {"[view]\r\nname=caf\xE9 \x80\r\n",
       "[view]\r\nname=caf\xE9 \x80\r\n\r\n[general]\r\nwarning=0\r\n"},
      {"\xEF\xBB\xBF[general]\nwarning=1\n", "\xEF\xBB\xBF[general]\nwarning=0\n"},
  };
  for (const Case& c : cases) {
    write(c.before);
    TMemIniFile ini(_path);
    ini.write_bool("general", "warning", false);
    ini.update_file();
    EXPECT_EQ(read(), c.after) << c.before;
  }
}

TEST_F(IniFile, Utf16FileIsWrittenBackInUtf16) {
  // The byte order mark and 8 characters of 2 bytes make 18; afterwards only the digit differs.
  const std::string before("\xFF\xFE[\0g\0]\0\n\0k\0=\0001\0\n\0", 18);
  write(before);
  TMemIniFile ini(_path);
  ini.write_integer("g", "k", 0);
  ini.update_file();
  EXPECT_EQ(read(), std::string("\xFF\xFE[\0g\0]\0\n\0k\0=\0000\0\n\0", 18));
}

TEST_F(IniFile, UnreadableAndUnwritableFilesRaise) {
  // A directory under the file's name exists but cannot be read as a file, so the constructor
  // raises.
  fs::create_directory(_path);
  EXPECT_THROW(TMemIniFile{_path}, platform::EInOutError);

  // The parent folder does not exist. Opening and write_bool() still succeed; the error comes from
  // update_file().
  TMemIniFile ini(_folder / "missing/settings.ini");
  ini.write_bool("general", "warning", false);
  EXPECT_THROW(ini.update_file(), platform::EInOutError);
}

TEST_F(IniFile, FailuresAreWrittenToTheDebugChannel) {
  fs::create_directory(_path);
  const std::string missing = _folder / "missing/settings.ini";
  // Must exist before the failing calls to catch their lines. The comparison below is exact: one
  // line for each failure, in order.
  test_support::TraceRecorder recorder;
  EXPECT_THROW(TMemIniFile{_path}, platform::EInOutError);
  TMemIniFile ini(missing);
  ini.write_bool("general", "warning", false);
  EXPECT_THROW(ini.update_file(), platform::EInOutError);
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{
                "error files | " + _path + " |  | Cannot read file: Is a directory",
                "error files | " + missing + " |  | Cannot create file: No such file or directory",
            }));
}

}  // namespace
