// The converter's XML front end: expat's events, through the platform's parser, straight into
// the tables, so that a large array of numbers is never held as text.
#pragma once

#include <cstdio>
#include <string_view>

#include "simhost/collada_tables.h"

namespace simhost::collada {

// The tables of a document given as bytes. Raises EMeshload with what is wrong, after the
// line it was found on ("line 12: ...").
TColladaTables read_tables(std::string_view document);

// The same for the rest of an open file, read in pieces of 64 KiB; raises EMeshload
// ("cannot read") when the file cannot be read.
TColladaTables read_tables(std::FILE* file);

}  // namespace simhost::collada
