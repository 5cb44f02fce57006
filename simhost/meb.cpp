// The ".meb" text form: writer and reader.
#include "simhost/meb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/file_handle.h"

namespace simhost {

namespace {

// The first line of each version: version 3 adds the placed solid.
constexpr std::string_view sized_header = "meb 2";
constexpr std::string_view placed_header = "meb 3";
constexpr std::string_view expected_header = "(expected \"meb 3\" or \"meb 2\")";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
  // Each pass takes one lead byte, its n continuation bytes and the code point they spell. E2 82
  // AC gives n = 2 and cp = 2, then 0x82, then 0x20AC. ASCII bytes take the short way out, and an
  // empty name is valid.
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    char32_t cp;
    // The lower bound 0xC2 leaves out 0xC0 and 0xC1, which could only start overlong two-byte
    // forms, so the range test after the loop needs no case for n == 1.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      // Stray continuation bytes (0x80 to 0xBF) end here too.
      return false;
    }
    // i is below the size, so the subtraction cannot wrap. The test keeps the loop below from
    // reading past the end of a cut-off sequence.
    if (s.size() - i - 1 < n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // These pass the byte tests but not the value tests: E0 80 80 gives 0 (overlong), ED A0 80
    // gives 0xD800 (a surrogate), F4 90 80 80 gives 0x110000 (too large).
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Takes an unsigned char because a plain char may be signed: the byte 0xC3 would then be negative,
// pass as below 0x20 and be escaped inside a UTF-8 sequence.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// ---- writer ------------------------------------------------------------------------------

void append_number(std::string& out, double v) {
  if (v == 0) v = 0;  // no "-0": the same model always gives the same bytes
  char buf[32];
  // Without a precision, to_chars gives the shortest text that reads back to the same double. That
  // is at most 24 characters, as in -1.7976931348623157e+308, so the buffer suffices and ec needs
  // no test.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

// The inverse of CLineReader::name. A line feed becomes \x0A, so a name cannot break its record
// over two lines; bytes from 0x80 up go out unchanged.
void append_name(std::string& out, const std::string& name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (is_control(c)) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

template <std::size_t N>
bool all_finite(const std::array<double, N>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Runs on each node before any of its text is written. Only what the node's kind and form put in
// the file is checked: a group's numbers and a placed solid's size and matrix are ignored, and are
// lost on writing.
void check_writable(const TMebNode& node) {
  // Counts the raw bytes, before escaping, as the reader does after resolving escapes, so both
  // apply the same limit.
  if (node.name.size() > max_meb_name_bytes)
    throw EMebFormat("name longer than " + std::to_string(max_meb_name_bytes) + " bytes");
  if (!is_valid_utf8(node.name)) throw EMebFormat("name is not valid UTF-8");
  if (node.kind == TMebKind::group) return;
  // write_meb does not descend into a solid, so its children would vanish from the file without
  // this refusal.
  if (!node.children.empty()) throw EMebFormat("solid \"" + node.name + "\" has children");
  if (node.form == TMebSolidForm::placed) {
    bool finite = all_finite(node.corner);
    for (const TMebVector& e : node.edges) finite = finite && all_finite(e);
    if (!finite) throw EMebFormat("solid \"" + node.name + "\" has a non-finite corner or edge");
    return;
  }
  for (double v : node.size)
    if (!std::isfinite(v) || v < 0)
      throw EMebFormat("solid \"" + node.name + "\" has a negative or non-finite size");
  if (!all_finite(node.transformation))
    throw EMebFormat("solid \"" + node.name + "\" has a non-finite transformation");
  // write_solid writes only the first 12 elements, and the reader fills in 0 0 0 1 for the rest.
  // Another fourth row would come back changed.
  const auto& m = node.transformation;
  if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 1)
    throw EMebFormat("solid \"" + node.name + "\" has a fourth matrix row other than 0 0 0 1");
}

// Puts the blank before each number, so the keywords in write_solid carry no trailing blank and
// the line ends right after its last number.
void append_numbers(std::string& out, const double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out += ' ';
    append_number(out, v[i]);
  }
}

void write_solid(std::string& out, const TMebNode& node) {
  out += "solid ";
  append_name(out, node.name);
  if (node.form == TMebSolidForm::placed) {
    out += " corner";
    append_numbers(out, node.corner.data(), 3);
    out += " edges";
    for (const TMebVector& e : node.edges) append_numbers(out, e.data(), 3);
  } else {
    out += " size";
    append_numbers(out, node.size.data(), 3);
    out += " matrix";
    append_numbers(out, node.transformation.data(), 12);
  }
  out += '\n';
}

// ---- reader ------------------------------------------------------------------------------

// The tokens of one line, read left to right.
class CLineReader {
 public:
  // Keeps a view, not a copy: the text behind the line must outlive the reader and the words it
  // returns. The number serves only the messages.
  CLineReader(std::string_view line, std::size_t number) : _line(line), _number(number) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw EMebFormat("line " + std::to_string(_number) + ": " + what);
  }

  bool at_end() {
    skip_blanks();
    return _pos == _line.size();
  }

  // Returns an empty view at the end of the line instead of failing; expect and number turn that
  // into their own messages.
  std::string_view word() {
    skip_blanks();
    std::size_t start = _pos;
    while (_pos < _line.size() && _line[_pos] != ' ' && _line[_pos] != '\t') ++_pos;
    return _line.substr(start, _pos - start);
  }

  void expect(std::string_view keyword) {
    if (word() != keyword) fail("expected \"" + std::string(keyword) + "\"");
  }

  // Does not use word, since a quoted name may hold blanks. It leaves _pos just after the closing
  // quote.
  std::string name() {
    skip_blanks();
    if (_pos == _line.size() || _line[_pos] != '"') fail("expected a quoted name");
    ++_pos;
    std::string out;
    for (;;) {
      if (_pos == _line.size()) fail("name without closing quote");
      auto c = static_cast<unsigned char>(_line[_pos++]);
      if (c == '"') break;
      if (is_control(c)) fail("unescaped control character in a name");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (_pos == _line.size()) fail("name without closing quote");
      char e = _line[_pos++];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x') {
        // Each digit is looked up only if it lies within the line; a missing one counts as -1,
        // like a character that is not hexadecimal.
        int hi = _pos < _line.size() ? hex_digit(_line[_pos]) : -1;
        int lo = _pos + 1 < _line.size() ? hex_digit(_line[_pos + 1]) : -1;
        if (hi < 0 || lo < 0) fail("\\x in a name needs two hexadecimal digits");
        // For \xC3 this is 12 * 16 + 3 = 195, the byte 0xC3.
        out += static_cast<char>(hi * 16 + lo);
        _pos += 2;
      } else {
        fail("unknown escape in a name");
      }
    }
    if (out.size() > max_meb_name_bytes)
      fail("name longer than " + std::to_string(max_meb_name_bytes) + " bytes");
    // Tested once the escapes are resolved, because one character may be spelled by several of
    // them: \xC3\xA9 is valid together, while \xC3 alone is refused.
    if (!is_valid_utf8(out)) fail("name is not valid UTF-8");
    return out;
  }

  double number() {
    std::string_view t = word();
    if (t.empty()) fail("expected a number");
    double v = 0;
    // from_chars also takes "inf" and "nan"; the finiteness test below refuses them.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so the end must be compared: "1.5x"
    // would otherwise read as 1.5. A value too large for a double, such as 1e999, also fails here
    // through ec.
    if (ec != std::errc() || end != t.data() + t.size()) fail_number(t, "a number");
    if (!std::isfinite(v)) fail_number(t, "a finite number");
    return v;
  }

 private:
  // Appended piece by piece: g++ 12 warns wrongly of overlapping copies in a chain of "+".
  [[noreturn]] void fail_number(std::string_view token, const char* what) const {
    std::string message = "\"";
    message += token;
    message += "\" is not ";
    message += what;
    fail(message);
  }
  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }
  void skip_blanks() {
    while (_pos < _line.size() && (_line[_pos] == ' ' || _line[_pos] == '\t')) ++_pos;
  }

  std::string_view _line;
  std::size_t _number;
  std::size_t _pos = 0;
};

// Reads what follows the keyword "solid", which the caller has already taken. Text left over after
// the last number is the caller's to refuse. Fields of the other form keep their defaults, so a
// solid compares equal after a round trip only if it had them at their defaults too.
TMebNode read_solid(CLineReader& r, bool placed_allowed) {
  TMebNode node;
  node.kind = TMebKind::solid;
  node.name = r.name();
  const std::string_view form = r.word();
  if (form == "corner") {
    if (!placed_allowed) r.fail("a placed solid (\"corner\") needs version 3 (\"meb 3\")");
    node.form = TMebSolidForm::placed;
    for (double& v : node.corner) v = r.number();
    r.expect("edges");
    for (TMebVector& e : node.edges)
      for (double& v : e) v = r.number();
    return node;
  }
  if (form != "size")
    r.fail(placed_allowed ? "expected \"corner\" or \"size\"" : "expected \"size\"");
  for (double& v : node.size) {
    v = r.number();
    if (v < 0) r.fail("negative size");
  }
  r.expect("matrix");
  // Fills the upper three rows, with the translation at indices 3, 7 and 11. Indices 12 to 15 keep
  // the 0 0 0 1 of the identity default.
  for (std::size_t i = 0; i < 12; ++i) node.transformation[i] = r.number();
  return node;
}

}  // namespace

std::string write_meb(const TMebModel& model) {
  std::string out;
  bool placed = false;
  // Depth-first without recursion: one frame per open group.
  struct Frame {
    // Points into the caller's model, which must stay unchanged during the walk; next is the index
    // of the sibling to write next.
    const std::vector<TMebNode>* nodes;
    std::size_t next;
  };
  std::vector<Frame> stack{{&model.entities, 0}};
  std::size_t count = 0;
  while (!stack.empty()) {
    Frame& f = stack.back();
    // A finished list closes its group. The bottom frame is the model's top level, not a group, so
    // popping it writes no "end".
    if (f.next == f.nodes->size()) {
      stack.pop_back();
      if (!stack.empty()) {
        // After the pop the stack is as deep as when the group's own line was written, so "end"
        // lines up with "group". At the top level that is size 1 and no indentation; one group
        // down it is size 2 and two blanks.
        out.append(2 * (stack.size() - 1), ' ');
        out += "end\n";
      }
      continue;
    }
    // next moves on before the push below, which may reallocate the stack and leave f dangling.
    // node refers to the model, not the stack, and stays valid.
    const TMebNode& node = (*f.nodes)[f.next++];
    check_writable(node);
    if (++count > max_meb_entities)
      throw EMebFormat("more than " + std::to_string(max_meb_entities) + " entities");
    out.append(2 * (stack.size() - 1), ' ');
    if (node.kind == TMebKind::solid) {
      write_solid(out, node);
      placed = placed || node.form == TMebSolidForm::placed;
      continue;
    }
    // The stack holds one frame more than there are open groups. With 64 open its size is 65, so a
    // 65th nested group is refused, the same limit as the reader's.
    if (stack.size() > max_meb_depth)
      throw EMebFormat("groups nested deeper than " + std::to_string(max_meb_depth));
    out += "group ";
    append_name(out, node.name);
    out += '\n';
    stack.push_back({&node.children, 0});
  }
  // The version is known once every solid has been seen.
  std::string text(placed ? placed_header : sized_header);
  text += '\n';
  text += out;
  return text;
}

TMebModel read_meb(std::string_view text) {
  if (text.size() > max_meb_file_bytes)
    throw EMebFormat("larger than " + std::to_string(max_meb_file_bytes) + " bytes");
  TMebModel model;
  // The open groups, innermost last; a group's address is stable while it is open because only
  // the innermost one grows.
  std::vector<std::pair<TMebNode*, std::size_t>> open;
  std::size_t count = 0;
  std::size_t number = 0;
  std::size_t pos = 0;
  bool placed_allowed = false;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    // The last line may lack its line feed; pos then lands past the end and stops the loop.
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    CLineReader r(line, number);
    if (line.size() > max_meb_line_bytes)
      r.fail("longer than " + std::to_string(max_meb_line_bytes) + " bytes");
    if (number == 1) {
      // Compared as a whole line, so indentation, a trailing blank or a comment before the header
      // is refused.
      if (line != placed_header && line != sized_header)
        r.fail("not a model file " + std::string(expected_header));
      placed_allowed = line == placed_header;
      continue;
    }
    if (r.at_end()) continue;
    std::string_view keyword = r.word();
    // at_end has just ruled out an empty line, so the word has a first character. Testing only
    // that one also skips "#note" without a blank.
    if (keyword.front() == '#') continue;
    // Refers to the list that takes this line's record: the innermost open group's children or the
    // top level. It is chosen anew for each line, as "group" and "end" change the answer.
    auto& siblings = open.empty() ? model.entities : open.back().first->children;
    if (keyword == "end") {
      if (open.empty()) r.fail("\"end\" without an open group");
      open.pop_back();
    } else if (keyword == "group" || keyword == "solid") {
      if (++count > max_meb_entities)
        r.fail("more than " + std::to_string(max_meb_entities) + " entities");
      if (keyword == "solid") {
        siblings.push_back(read_solid(r, placed_allowed));
      } else {
        if (open.size() == max_meb_depth)
          r.fail("groups nested deeper than " + std::to_string(max_meb_depth));
        TMebNode group;
        group.kind = TMebKind::group;
        group.name = r.name();
        siblings.push_back(std::move(group));
        // The line number is kept for the message about a group left open at the end of the text.
        open.emplace_back(&siblings.back(), number);
      }
    } else {
      r.fail("unknown record \"" + std::string(keyword) + "\"");
    }
    // Applies to "end" and "group" as well, so a comment cannot follow a record on its line.
    if (!r.at_end()) r.fail("unexpected text after the record");
  }
  if (number == 0) throw EMebFormat("empty file " + std::string(expected_header));
  if (!open.empty())
    throw EMebFormat("group \"" + open.back().first->name + "\" opened on line " +
                     std::to_string(open.back().second) + " is not closed");
  return model;
}

void save_meb_file(const std::string& path, const TMebModel& model) {
  // The C calls below stop at the first NUL and would act on a shortened path.
  if (path.find('\0') != std::string::npos)
    throw platform::EInOutError("path holds a NUL character");
  // Made before the temporary file exists, so a model that cannot be written raises with nothing
  // to clean up.
  const std::string text = write_meb(model);
  // A new file beside the target, renamed over it once complete.
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the X characters in temp with the name it chose, which rename and unlink then
  // use. Being in the target's directory keeps the rename within one file system.
  int fd = ::mkstemp(temp.data());
  if (fd < 0)
    throw platform::EInOutError("cannot create a file beside " + path + ": " +
                                std::strerror(errno));
  int error = platform::write_all(fd, text.data(), text.size());
  // mkstemp makes the file readable by its owner only; a model file is an ordinary file.
  if (!error && ::fchmod(fd, 0644) != 0) error = errno;
  // The descriptor is closed even after an error, and the first error is kept. A failing close
  // counts, since it can report a write that did not reach the file.
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // The message uses the saved error because unlink may change errno. The target has not been
  // replaced at this point.
  if (error) {
    ::unlink(temp.c_str());
    throw platform::EInOutError("cannot write " + path + ": " + std::strerror(error));
  }
}

TMebModel load_meb_file(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw platform::EInOutError("path holds a NUL character");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw platform::EInOutError("cannot open " + path);
  // Read at most one byte past the bound, whatever the file claims to be.
  std::string text;
  char buf[65536];
  // Ends on a short read, or once the text exceeds the bound, which is enough for read_meb to
  // refuse it by size.
  while (in && text.size() <= max_meb_file_bytes) {
    in.read(buf, sizeof buf);
    // The last block is usually short and sets the fail state, yet its bytes count; gcount tells
    // how many arrived.
    text.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  // Tests bad, not fail, because reaching the end of the file sets fail as well.
  if (in.bad()) throw platform::EInOutError("cannot read " + path);
  try {
    return read_meb(text);
  } catch (const EMebFormat& e) {
    throw EMebFormat(path + ": " + e.message());
  }
}

}  // namespace simhost
