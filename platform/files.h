// Path, file and folder services of the run-time library, over POSIX: paths use "/" as their
// separator. Every failure raises EInOutError naming the path and the system's reason, and
// writes the path and the reason to the debug-output channel first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace platform {

// The user's temporary folder with its trailing separator: $TMPDIR when it is an absolute
// path, else "/tmp/".
std::string temp_folder();

// A new random GUID (version 4) as 32 upper-case hexadecimal digits, no braces or dashes.
std::string new_guid_hex();

// The folder joined with a relative name by exactly one separator; an empty folder gives
// the name alone.
std::string join_path(std::string_view folder, std::string_view name);

// The path with one trailing separator (kept when it has one already).
std::string with_trailing_separator(std::string_view path);

// The text after the last separator.
std::string file_name(std::string_view path);

// The path before its last separator, without that separator ("/" for a file at the root,
// empty when there is no separator).
std::string folder_of(std::string_view path);

// The file name's extension from its last "." to the end, empty when it has none.
std::string extension(std::string_view path);

// The file name without its extension.
std::string base_name(std::string_view path);

// The path with its extension replaced by `ext` (which includes the "."; empty removes it).
std::string change_extension(std::string_view path, std::string_view ext);

// Whether the path names an existing regular file, or an existing folder (symbolic links are
// followed: these are the user's own paths).
bool file_exists(const std::string& path);
bool folder_exists(const std::string& path);

// Creates the folder and every missing parent; an existing folder is fine.
void create_folders(const std::string& path);

// Creates a new folder that only its owner may enter, read or write (mode 0700 from the start);
// missing parents are made as create_folders makes them. Raises when the folder exists.
void create_private_folder(const std::string& path);

// Full paths of the folder's regular files (top level only) whose names match the pattern,
// ASCII letter case ignored ("*" any run of characters, "?" one character), sorted by name.
std::vector<std::string> list_files(const std::string& folder, std::string_view pattern);

// Whether a file name matches such a pattern.
bool matches_pattern(std::string_view name, std::string_view pattern);

// Copies a regular file to a new file; raises when the target exists (nothing is overwritten).
void copy_file(const std::string& from, const std::string& to);

// Moves a file to a new path; raises when the target exists (nothing is overwritten).
void move_file(const std::string& from, const std::string& to);

// Deletes the folder and everything in it. Symbolic links inside are removed, never followed;
// a path that is itself a symbolic link raises.
void delete_folder(const std::string& path);

}  // namespace platform
