// The project's entity tree as text and as JSON, in the order the host holds it (top level,
// then each group's children), so that the same import always gives the same bytes.
//
// Text: a first line for the project, then one line per entity, indented two spaces per
// level, each followed by its properties, one a line and four spaces deeper than the
// entity, and a closing line that counts the entities:
//
//   project origin=1,0,0 centre=0,0,0 entities=3 selected=1 (lengths in metres, angles in radians)
//   group "Base (K1)" flags=group locks=xyz position=0.2,0,0 size=0.6,0.018,0.72 selected
//     block "Side (S1)" kind=2 locks=-y- position=... size=... texture-angle=1.570796
//         ".block.cnc" = "1"
//         "CNC.cnc_import_xml" = "<?xml version=\"1.0\"?>"... (1,204 bytes, 6 drills)
//     article "A-100" flags=article position=0,0,0 size=0,0,0
//   3 entities: 1 group, 1 block, 1 article; 1 selected
//
// Fields after the name, each left out when it has its default: kind=N (blocks), flags=,
// locks= (locked axes, "-" for the others), position= and size= (always),
// texture-angle=, texture-offset=, texture-scale=, texture-mirrored (solids whose texture
// matrix is not the identity), pending (a transformation set without apply_changes),
// selected. Lengths are printed to the micrometre, the angle to six decimals; names, keys
// and values are quoted with \\, \", \n, \r, \t and \xHH escapes. A value that holds a
// line break or takes more than 80 bytes quoted shows the start of its first line (at most
// 64 bytes quoted, never a UTF-8 sequence cut), "...", its length in bytes and, when it
// holds a CNC works element, the count of that element's children by name. A 16-bit
// Boolean the plug-in passed as something other than -1 or 0 shows its number:
// flags=group(1).
//
// JSON: the same tree with every number in its shortest exact form (null when not finite),
// one entity an object on one line, groups' children nested in "children"; blocks add their
// box, solids loaded from model files their geometry in their own coordinates ("corner" and
// three "edges"), and both their transformation and texture matrix (16 numbers, row by row).
#pragma once

#include <iosfwd>
#include <string>

namespace simhost {

class CProject;

// Written to the stream as they are produced, a piece at a time, never held whole.
void write_text(const CProject& project, std::ostream& out);
void write_json(const CProject& project, std::ostream& out);

std::string dump_text(const CProject& project);
std::string dump_json(const CProject& project);

}  // namespace simhost
