// The host's model files (".meb"): a tree of named groups and solids, its text form, a writer
// and a reader that refuses bad files with a clear message.
//
// The text form, UTF-8, one record a line:
//
//   meb 3
//   # a comment
//   group "Teapot scene"
//     solid "Teapot01" corner -1.755 0 -1.171 edges 3.554 0 0 0 1.741 0 0 0 2.211
//     solid "turned" corner -4.823 0 1.236 edges 0 0 -3.554 0 1.741 0 2.211 0 0
//     solid "older" size 3.554 1.741 2.211 matrix 1 0 0 -4.823 0 1 0 0 0 0 1 -1.236
//   end
//
// - The first line is exactly "meb 3" or "meb 2" (the format version). Then any number of
//   records; blank lines and lines whose first non-blank character is "#" are skipped, and
//   leading blanks (spaces, tabs) are indentation without meaning. Lines end with LF or CR LF.
// - `group NAME` opens a group, `end` closes the innermost open one; every group is closed by
//   the end of the file. Records outside any group are the model's top-level entities.
// - A solid is a geometry where the model puts it, in the model's coordinates: a
//   parallelepiped, so that turned, scaled, mirrored and sheared boxes are kept as they are.
//   Two record forms give it:
//   - placed (version 3 only): `solid NAME corner X Y Z edges AX AY AZ BX BY BZ CX CY CZ`, the
//     points corner + a A + b B + c C for a, b and c from 0 to 1. An edge may be zero (a flat
//     geometry).
//   - sized (both versions): `solid NAME size X Y Z matrix M00 M01 M02 M03 M10 ... M23`, the
//     box from (0, 0, 0) to (X, Y, Z) carried through the matrix: the upper three rows of a 4x4
//     matrix, row by row, applied to column vectors (translation in the last column); the
//     fourth row is always 0 0 0 1. Sizes are never negative. Version 2 has only this form.
//   Lengths are metres.
// - NAME is double-quoted; inside it "\\" stands for a backslash, "\"" for a quote and "\xHH"
//   for the byte HH (two hexadecimal digits); every other byte stands for itself, except the
//   control characters (below 0x20, and 0x7F), which must be escaped. Unescaped, a name is valid
//   UTF-8 of at most `max_meb_name_bytes` bytes.
// - Numbers: an optional "-", digits with an optional "." fraction, an optional exponent
//   ("1e-05"); finite. The writer gives the shortest text that reads back to the same value.
// - Tokens are separated by blanks; nothing may follow the last one.
// - The writer writes version 2 when every solid is sized, so such a model reads wherever
//   version 2 does, and version 3 otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

namespace simhost {

// A model file that does not read, or a model that cannot be written.
class EMebFormat : public platform::Exception {
 public:
  using Exception::Exception;
};

// Bounds of a model file; the reader refuses anything beyond them, the writer never writes it.
inline constexpr std::size_t max_meb_file_bytes = 64u << 20;
inline constexpr std::size_t max_meb_line_bytes = 64u << 10;
inline constexpr std::size_t max_meb_name_bytes = 4096;
inline constexpr std::size_t max_meb_entities = 100000;  // groups and solids together
inline constexpr std::size_t max_meb_depth = 64;         // groups inside groups

// 4x4 matrix stored row by row, applied to column vectors, translation in the last column.
using TMebMatrix = std::array<double, 16>;
inline constexpr TMebMatrix meb_identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using TMebVector = std::array<double, 3>;

enum class TMebKind { group, solid };

// The record form of a solid.
enum class TMebSolidForm { sized, placed };

// One entity of a model file. A group has children only; a solid has the fields of its form
// and no children.
struct TMebNode {
  TMebKind kind = TMebKind::solid;
  std::string name;  // UTF-8
  TMebSolidForm form = TMebSolidForm::sized;
  TMebVector size{};                         // sized: metres
  TMebMatrix transformation = meb_identity;  // sized: metres
  TMebVector corner{};                       // placed: metres
  std::array<TMebVector, 3> edges{};         // placed: metres
  std::vector<TMebNode> children;            // group: in file order

  friend bool operator==(const TMebNode&, const TMebNode&) = default;
};

// A whole model file: its top-level entities in file order.
struct TMebModel {
  std::vector<TMebNode> entities;

  friend bool operator==(const TMebModel&, const TMebModel&) = default;
};

// The model as text; raises EMebFormat when it holds what the format cannot (a name that is
// not UTF-8 or too long, a non-finite number or a negative size, a fourth matrix row other
// than 0 0 0 1, a solid with children, too many entities or groups nested too deep).
std::string write_meb(const TMebModel& model);

// Reads the text form; raises EMebFormat naming the line and what is wrong.
TMebModel read_meb(std::string_view text);

// Writes the model to a file: to a new file beside it first, renamed over the path only when
// complete, so a failure leaves no file and no half-written one. Raises EMebFormat for a model
// that cannot be written and platform::EInOutError when the file cannot be.
void save_meb_file(const std::string& path, const TMebModel& model);

// Reads a model file; raises platform::EInOutError when it cannot be read and EMebFormat
// (message starting with the path) when it is larger than `max_meb_file_bytes` or does not read.
TMebModel load_meb_file(const std::string& path);

}  // namespace simhost
