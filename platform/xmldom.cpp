// The tree is built from expat's events with explicit stacks and lives in one arena, so
// building, reading and freeing it never recurse, however the document nests.
#include "platform/xmldom.h"

// The system's expat is built with DTD support; its header declares the entity guards only
// when told so.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/os_trace.h"

namespace platform {

// Bump allocation in blocks that are freed all at once with the document.
struct XmlDocument::Arena {
  static constexpr std::size_t first_block = 16 * 1024;
  static constexpr std::size_t max_block = 1024 * 1024;

  std::vector<std::unique_ptr<std::byte[]>> blocks;
  // `next` and `left` describe the block being filled, which need not be the last one in `blocks`:
  // a large piece with a block of its own is pushed behind it.
  std::byte* next = nullptr;
  std::size_t left = 0;
  std::size_t block_size = first_block;
  std::size_t total = 0;

  void* allocate(std::size_t size, std::size_t align) {
    // Bytes to skip up to the next multiple of `align`: an address that is 5 past a multiple of 8
    // needs 3, an aligned one needs 0. Before the first block `next` is null and `left` is 0, so a
    // request for any bytes goes on to make a block.
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next) % align) % align;
    if (size + pad <= left) {
      std::byte* p = next + pad;
      next = p + size;
      left -= size + pad;
      return p;
    }
    // A large piece gets a block of its own, so the current block keeps its free space.
    if (size > max_block / 4) {
      blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
      total += size;
      return blocks.back().get();
    }
    block_size = std::min(block_size * 2, max_block);
    blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(block_size));
    total += block_size;
    next = blocks.back().get() + size;
    left = block_size - size;
    return blocks.back().get();
  }

  // The copy has no terminating zero, so it must be read through the view's length. An empty
  // string takes no space and comes back as a view with null data.
  std::string_view copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Elements are constructed in place but their destructors are not run when the blocks are freed,
  // so T must not own anything. XmlNode qualifies: it holds only numbers, views and pointers into
  // the arena.
  template <class T>
  T* make_array(std::size_t n) {
    // A null array with a count of 0 is what XmlNode's spans expect for a node without children or
    // attributes.
    if (n == 0) return nullptr;
    T* p = static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
    for (std::size_t i = 0; i < n; ++i) new (p + i) T();
    return p;
  }
};

XmlDocument::XmlDocument() : _arena(std::make_unique<Arena>()) {}
// Defined here because Arena is complete only in this file, and destroying `_arena` needs the
// complete type.
XmlDocument::~XmlDocument() = default;

// Counts whole blocks, so space that no node has taken yet is included.
std::size_t XmlDocument::allocated_bytes() const { return _arena->total; }

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_xml_space(s[b])) ++b;
  while (e > b && is_xml_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// True for an empty string as well.
bool all_space(std::string_view s) { return std::all_of(s.begin(), s.end(), is_xml_space); }

// The owner's handler replaces this one when it wants to say more.
int XMLCALL refuse_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
  return XML_STATUS_ERROR;
}

}  // namespace

XmlParser::XmlParser() : _parser(XML_ParserCreate(nullptr)) {
  if (!_parser) throw std::bad_alloc();
  // External entities are refused rather than skipped, so nothing is silently lost; the
  // external DTD subset is never asked for (parameter entity parsing stays off).
  XML_SetExternalEntityRefHandler(_parser, &refuse_external_entity);
  XML_SetParamEntityParsing(_parser, XML_PARAM_ENTITY_PARSING_NEVER);
  // Real documents use no entities at all: any sizeable expansion is an attack.
  XML_SetBillionLaughsAttackProtectionActivationThreshold(_parser, 1024 * 1024);
  // The limit applies only once 1 MiB has been processed, counting expansions, and then fails the
  // parse when that amount exceeds 100 times the bytes given. A 20 KiB document growing to 3 MiB
  // is about 150 times its size and fails; one growing to 500 KiB stays under the threshold.
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(_parser, 100.0f);
}

XmlParser::~XmlParser() { XML_ParserFree(_parser); }

bool XmlParser::parse(const char* data, std::size_t size, bool last) {
  // expat takes an int length.
  constexpr std::size_t max_chunk = 1 << 30;
  // The body runs at least once, because a call with no bytes and `last` set is how expat is told
  // that the document ends.
  do {
    std::size_t n = std::min(size, max_chunk);
    // Only the piece that takes all remaining bytes may be final: 2.5 GiB go in as 1, 1 and 0.5
    // GiB, and only the third closes the document.
    bool final_piece = last && n == size;
    if (XML_Parse(_parser, data, static_cast<int>(n), final_piece) != XML_STATUS_OK) return false;
    data += n;
    size -= n;
  } while (size > 0);
  return true;
}

XmlParser::FileParse XmlParser::parse_file(std::FILE* file, std::size_t piece, int* read_error) {
  const int chunk = static_cast<int>(std::min<std::size_t>(piece, 1 << 30));
  for (;;) {
    void* buffer = XML_GetBuffer(_parser, chunk);
    if (!buffer) throw std::bad_alloc();
    // Cleared so that a failed read which sets no error number is reported as 0 instead of an
    // older call's number.
    errno = 0;
    std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(chunk), file);
    // Tested before the length, since a failed read is short too and would otherwise pass for the
    // end of the file.
    if (std::ferror(file)) {
      if (read_error) *read_error = errno;
      return FileParse::unreadable;
    }
    // A short read marks the end. A file that is an exact multiple of the piece takes one more
    // round: 512 KiB in pieces of 256 KiB are read as 256, 256 and 0 bytes, the empty read being
    // the final one.
    bool last = n < static_cast<std::size_t>(chunk);
    if (XML_ParseBuffer(_parser, static_cast<int>(n), last) != XML_STATUS_OK)
      return FileParse::failed;
    if (last) return FileParse::parsed;
  }
}

// XML_FALSE makes the stop permanent, so the running parse call returns with an error instead of a
// state that could be resumed.
void XmlParser::stop() { XML_StopParser(_parser, XML_FALSE); }

std::uint64_t XmlParser::line() const { return XML_GetCurrentLineNumber(_parser); }

// expat's columns count from 0, an editor's from 1.
std::uint64_t XmlParser::column() const { return XML_GetCurrentColumnNumber(_parser) + 1; }

std::string XmlParser::error_text() const {
  XML_Error code = XML_GetErrorCode(_parser);
  const XML_LChar* text = XML_ErrorString(code);
  // XML_ErrorString gives null for a code it does not know; the number is shown then.
  return text ? text : "error " + std::to_string(static_cast<int>(code));
}

bool XmlParser::entity_refused() const {
  XML_Error code = XML_GetErrorCode(_parser);
  // The first code follows from an external entity handler returning an error, the second from the
  // amplification limit. An entity that expat skips is not covered here; XmlBuilder records that
  // refusal itself.
  return code == XML_ERROR_EXTERNAL_ENTITY_HANDLING || code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH;
}

std::string XmlNode::text() const {
  if (_type == XmlNodeType::attribute) return std::string(_value);
  // Only an element has to gather text from other nodes; the rest hold theirs in `_value`.
  if (_type != XmlNodeType::element) return std::string(trim(_value));
  // The common case, an element holding one text, needs no walk.
  if (_child_count == 1 && _children[0]->_child_count == 0)
    return _children[0]->_type == XmlNodeType::text ||
                   _children[0]->_type == XmlNodeType::cdata_section
               ? std::string(trim(_children[0]->_value))
               : std::string();
  // A walk with its own stack. Children are pushed last to first so that they pop in document
  // order: for <a>x<b>y</b>z</a> the stack pops x, then b, whose y goes on top, then z, giving
  // "xyz". Comments and processing instructions are popped without adding anything.
  std::string out;
  std::vector<const XmlNode*> pending(std::make_reverse_iterator(children().end()),
                                      std::make_reverse_iterator(children().begin()));
  while (!pending.empty()) {
    const XmlNode* n = pending.back();
    pending.pop_back();
    if (n->_type == XmlNodeType::text || n->_type == XmlNodeType::cdata_section)
      out += n->_value;
    else if (n->_type == XmlNodeType::element)
      for (std::size_t i = n->_child_count; i-- > 0;) pending.push_back(n->_children[i]);
  }
  // Trimmed once after joining, so white space inside the pieces, such as that before a nested
  // element, is kept.
  return std::string(trim(out));
}

// Turns expat's events into the tree.
class XmlBuilder {
 public:
  // Plain new, because the document's constructor is private and open to this class as a friend,
  // not to std::make_unique.
  XmlBuilder() : _document(new XmlDocument) {
    XML_Parser p = _parser.handle();
    // expat keeps this address and hands it to the handlers, which is why a builder can be neither
    // copied nor moved.
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &XmlBuilder::on_start, &XmlBuilder::on_end);
    XML_SetCharacterDataHandler(p, &XmlBuilder::on_characters);
    XML_SetCdataSectionHandler(p, &XmlBuilder::on_cdata_start, &XmlBuilder::on_cdata_end);
    XML_SetCommentHandler(p, &XmlBuilder::on_comment);
    XML_SetProcessingInstructionHandler(p, &XmlBuilder::on_processing_instruction);
    // The parser's own refusal of external entities, with the entity named in the cause.
    XML_SetExternalEntityRefHandler(p, &XmlBuilder::on_external_entity);
    // Without this expat would pass the parser itself as the handler's first argument, and self()
    // would cast the wrong object.
    XML_SetExternalEntityRefHandlerArg(p, this);
    XML_SetSkippedEntityHandler(p, &XmlBuilder::on_skipped_entity);
    XML_SetUnknownEncodingHandler(p, &XmlBuilder::on_unknown_encoding, nullptr);
  }
  XmlBuilder(const XmlBuilder&) = delete;
  XmlBuilder& operator=(const XmlBuilder&) = delete;

  // Feeds bytes; false once the document has failed.
  bool feed(const char* data, std::size_t size, bool last) {
    // A parser that answers false leads to fail(), which records the reason and answers false as
    // well.
    return _parser.parse(data, size, last) || fail();
  }

  // Reads the file through expat's own buffer, so its bytes are copied once.
  bool feed_file(std::FILE* file) {
    int read_error = 0;
    switch (_parser.parse_file(file, 256 * 1024, &read_error)) {
      case XmlParser::FileParse::parsed:
        return true;
      case XmlParser::FileParse::failed:
        return fail();
      case XmlParser::FileParse::unreadable:
        break;
    }
    set_unreadable(read_error);
    return false;
  }

  // Gives the document away, so it can be called usefully only once. After an error the half-built
  // tree stays with the builder and is freed with it.
  std::unique_ptr<XmlDocument> finish(XmlLoadError* error) {
    // document_element() is promised to be non-null, so a parse that left no root counts as
    // malformed.
    if (_error == XmlLoadError::none && !_document->_root) {
      _error = XmlLoadError::malformed;
      _cause = "no document element";
    }
    if (error) *error = _error;
    if (_error != XmlLoadError::none) return nullptr;
    return std::move(_document);
  }

  void set_unreadable(int system_error) {
    _error = XmlLoadError::unreadable;
    _cause = system_error != 0 ? std::system_category().message(system_error)
                               : std::string("the file cannot be read");
  }

  void set_url(const std::string& path) { _document->_url = path; }

  // Why the load failed, for the debug-output channel; empty while it has not.
  const std::string& cause() const { return _cause; }

 private:
  // An element whose end tag has not come yet; `first_child` is the position in
  // `_pending_children` where its own children begin.
  struct Open {
    XmlNode* node;
    std::size_t first_child;
  };

  static XmlBuilder& self(void* data) { return *static_cast<XmlBuilder*>(data); }
  // Events that expat still delivers after a stop are ignored.
  bool stopped() const { return _error != XmlLoadError::none; }

  bool fail() {
    // The first error stands. When a handler has called stop(), the parse call fails too, and
    // without this test too_deep would be overwritten by malformed.
    if (_error == XmlLoadError::none) {
      const bool refused = _parser.entity_refused();
      _error = refused ? XmlLoadError::entity_refused : XmlLoadError::malformed;
      // An external entity's handler has told its cause already.
      if (_cause.empty())
        _cause = (refused ? "entity refused: " : "") + _parser.error_text() + at_position();
    }
    return false;
  }

  void stop(XmlLoadError e, std::string cause) {
    if (_error == XmlLoadError::none) {
      // Error and position are recorded before the parser is stopped, while expat still stands at
      // the event that caused it.
      _error = e;
      _cause = std::move(cause) + at_position();
    }
    _parser.stop();
  }

  // Where expat stands: the event being handled, or the error it found.
  std::string at_position() const {
    return " at line " + std::to_string(_parser.line()) + ", column " +
           std::to_string(_parser.column());
  }

  XmlDocument::Arena& arena() { return *_document->_arena; }

  // The value is copied but the name is not, so `name` must outlive the document: callers pass a
  // literal such as "#text", or an empty name that they replace with a copy in the arena.
  XmlNode* new_node(XmlNodeType type, std::string_view name, std::string_view value) {
    XmlNode* n = arena().make_array<XmlNode>(1);
    n->_type = type;
    n->_name = name;
    n->_value = arena().copy(value);
    return n;
  }

  void add_child(XmlNode* n) { _pending_children.push_back(n); }

  // Character data collects until the next markup, so a run split by expat is one node.
  void flush_text() {
    if (_text.empty()) return;
    // Text outside the root is dropped, and so is a run of white space alone, such as the
    // indentation between two elements. A run like " a " keeps its spaces in the node.
    if (!_open.empty() && !all_space(_text)) add_child(new_node(XmlNodeType::text, "#text", _text));
    _text.clear();
  }

  static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    b.flush_text();
    // `_open` holds the ancestors of the new element: the 256th level starts with 255 open and
    // passes, the 257th finds 256 and fails.
    if (b._open.size() >= static_cast<std::size_t>(xml_max_depth))
      return b.stop(XmlLoadError::too_deep, "elements are nested deeper than the limit of " +
                                                std::to_string(xml_max_depth));
    XmlNode* n = b.new_node(XmlNodeType::element, {}, {});
    n->_name = b.arena().copy(name);
    // expat gives names and values in turn, ended by a null: for a="1" b="2" the names are at 0
    // and 2 and the null at 4, so the count is 2.
    std::size_t count = 0;
    while (atts[2 * count]) ++count;
    XmlNode* attributes = b.arena().make_array<XmlNode>(count);
    for (std::size_t i = 0; i < count; ++i) {
      attributes[i]._type = XmlNodeType::attribute;
      attributes[i]._name = b.arena().copy(atts[2 * i]);
      attributes[i]._value = b.arena().copy(atts[2 * i + 1]);
    }
    n->_attributes = attributes;
    n->_attribute_count = static_cast<std::uint32_t>(count);
    if (b._open.empty())
      b._document->_root = n;
    else
      b.add_child(n);
    // Pushed after the element has joined its parent's children, so that its own range starts
    // behind its own entry.
    b._open.push_back({n, b._pending_children.size()});
  }

  static void XMLCALL on_end(void* data, const XML_Char*) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    b.flush_text();
    Open top = b._open.back();
    b._open.pop_back();
    // Everything from `first_child` on belongs to this element, since nested elements have already
    // removed theirs. In <a><b/><c/></a>, a starts at 0 and b at 1; b ends with 1 - 1 = 0
    // children, and a ends with 2 - 0 = 2.
    std::size_t count = b._pending_children.size() - top.first_child;
    if (count > 0) {
      // The child count is final only now, so the array is made once at its exact size. The shared
      // stack is then cut back, leaving this element's own entry for its parent.
      auto** children = b.arena().make_array<const XmlNode*>(count);
      std::copy(b._pending_children.begin() + static_cast<std::ptrdiff_t>(top.first_child),
                b._pending_children.end(), children);
      top.node->_children = children;
      top.node->_child_count = static_cast<std::uint32_t>(count);
      b._pending_children.resize(top.first_child);
    }
  }

  static void XMLCALL on_characters(void* data, const XML_Char* s, int len) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    (b._in_cdata ? b._cdata : b._text).append(s, static_cast<std::size_t>(len));
  }

  static void XMLCALL on_cdata_start(void* data) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    // Text in front of the section becomes a node first, which keeps the document order.
    b.flush_text();
    b._in_cdata = true;
    b._cdata.clear();
  }

  static void XMLCALL on_cdata_end(void* data) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    b._in_cdata = false;
    // Unlike plain text, a section is kept even when it is empty or only white space.
    if (!b._open.empty())
      b.add_child(b.new_node(XmlNodeType::cdata_section, "#cdata-section", b._cdata));
  }

  static void XMLCALL on_comment(void* data, const XML_Char* text) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    // A comment splits the text around it: a<!--x-->b gives three nodes.
    b.flush_text();
    if (!b._open.empty()) b.add_child(b.new_node(XmlNodeType::comment, "#comment", text));
  }

  static void XMLCALL on_processing_instruction(void* data, const XML_Char* target,
                                                const XML_Char* text) {
    XmlBuilder& b = self(data);
    if (b.stopped()) return;
    b.flush_text();
    if (b._open.empty()) return;
    XmlNode* n = b.new_node(XmlNodeType::processing_instruction, {}, text);
    // expat's strings last only for the duration of the handler, so the target is copied for the
    // name.
    n->_name = b.arena().copy(target);
    b.add_child(n);
  }

  // Its first argument is the builder (XML_SetExternalEntityRefHandlerArg).
  static int XMLCALL on_external_entity(XML_Parser data, const XML_Char*, const XML_Char*,
                                        const XML_Char* system_id, const XML_Char*) {
    XmlBuilder& b = self(data);
    if (b._cause.empty())
      b._cause = std::string("entity refused: external \"") + (system_id ? system_id : "") + "\"" +
                 b.at_position();
    // expat turns this into a failed parse; fail() then finds entity_refused through the parser's
    // error code and keeps the cause written above.
    return XML_STATUS_ERROR;
  }

  static void XMLCALL on_skipped_entity(void* data, const XML_Char* name, int) {
    // The error is set directly because expat would report the stop only as an aborted parse,
    // which fail() would call malformed.
    self(data).stop(XmlLoadError::entity_refused,
                    std::string("entity refused: \"") + name + "\" is not declared");
  }

  // The system's ANSI code page is offered beside expat's own encodings.
  static int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (!same_ascii_text(name, "windows-1252")) return XML_STATUS_ERROR;
    // `map` gives the code point for each byte value; as the entries stand for single bytes, no
    // `convert` function is needed.
    for (int i = 0; i < 256; ++i)
      info->map[i] = static_cast<int>(ansi_to_unicode(static_cast<unsigned char>(i)));
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
  }

  std::unique_ptr<XmlDocument> _document;
  XmlParser _parser;
  XmlLoadError _error = XmlLoadError::none;
  std::string _cause;
  std::vector<Open> _open;
  // The finished and open children of all open elements share this one stack, split up by
  // Open::first_child.
  std::vector<XmlNode*> _pending_children;
  std::string _text;
  std::string _cdata;
  bool _in_cdata = false;
};

std::unique_ptr<XmlDocument> XmlDocument::load(const std::string& path, XmlLoadError* error) {
  XmlBuilder builder;
  builder.set_url(path);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (file)
    builder.feed_file(file.get());
  else
    builder.set_unreadable(errno);
  // Kept in a local so that the failure can be traced even when the caller passes no `error`.
  XmlLoadError result = XmlLoadError::none;
  std::unique_ptr<XmlDocument> document = builder.finish(&result);
  if (error) *error = result;
  if (result != XmlLoadError::none) trace(TraceKind::problem, "xml", path, {}, builder.cause());
  return document;
}

std::unique_ptr<XmlDocument> XmlDocument::load_xml(std::string_view bytes, XmlLoadError* error) {
  XmlBuilder builder;
  // The result can be ignored: a failure is recorded in the builder, and finish() reports it.
  builder.feed(bytes.data(), bytes.size(), true);
  return builder.finish(error);
}

}  // namespace platform
