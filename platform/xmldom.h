// The XML DOM: a read-only document tree over expat. Names come as written (no namespace is
// resolved), children and attributes are arrays, white-space-only text is not a node, and
// comments, CDATA sections and processing instructions are. Loading never reads anything but
// the given bytes: no external entity, DTD or document, no entity amplification, no nesting
// deeper than `xml_max_depth`. Its expat parser is shared with readers that take the events
// themselves instead of a tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// expat's parser (expat.h declares it the same way).
struct XML_ParserStruct;

namespace platform {

// The DOM's node type numbers.
enum class XmlNodeType : std::uint8_t {
  element = 1,
  attribute = 2,
  text = 3,
  cdata_section = 4,
  processing_instruction = 7,
  comment = 8,
};

// Elements nested deeper than this fail the load.
inline constexpr int xml_max_depth = 256;

// Why a load gave no document.
enum class XmlLoadError {
  none,
  unreadable,      // the file is missing or cannot be read
  malformed,       // not well-formed, truncated, no document element, unsupported encoding
  too_deep,        // elements nested deeper than xml_max_depth
  entity_refused,  // an external or undeclared entity, or an entity expanding too much
};

class XmlNode {
 public:
  XmlNodeType node_type() const { return _type; }
  // Element and attribute names as written ("xsi:type"), a processing instruction's target,
  // "#text", "#cdata-section" or "#comment".
  std::string_view node_name() const { return _name; }
  // An attribute's value, the character data of a text, CDATA or comment node, a processing
  // instruction's data; empty for an element.
  std::string_view node_value() const { return _value; }
  // An element's character content: the text and CDATA of all its descendants in document
  // order, white space trimmed at both ends. An attribute's value as written; the data of any
  // other node, trimmed as an element's.
  std::string text() const;

  std::span<const XmlNode* const> children() const { return {_children, _child_count}; }
  std::span<const XmlNode> attributes() const { return {_attributes, _attribute_count}; }

 private:
  friend class XmlBuilder;
  XmlNodeType _type = XmlNodeType::element;
  std::uint32_t _child_count = 0;
  std::uint32_t _attribute_count = 0;
  std::string_view _name;
  std::string_view _value;
  const XmlNode* const* _children = nullptr;
  const XmlNode* _attributes = nullptr;
};

class XmlDocument {
 public:
  // The document in the file, or none when it does not load (`error`, when given, says why;
  // the debug-output channel gets the cause with its line and column). Raises nothing but
  // out-of-memory.
  static std::unique_ptr<XmlDocument> load(const std::string& path, XmlLoadError* error = nullptr);
  // The same for a document in memory; nothing is written to the debug-output channel.
  static std::unique_ptr<XmlDocument> load_xml(std::string_view bytes,
                                               XmlLoadError* error = nullptr);

  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  ~XmlDocument();

  // Never null: a document without an element does not load. Nodes live as long as the document.
  const XmlNode* document_element() const { return _root; }
  // Bytes held by the tree (nodes and their texts).
  std::size_t allocated_bytes() const;
  // The path the document was loaded from; empty for one loaded from memory.
  const std::string& url() const { return _url; }

 private:
  friend class XmlBuilder;
  struct Arena;
  XmlDocument();
  std::unique_ptr<Arena> _arena;
  const XmlNode* _root = nullptr;
  std::string _url;
};

// An expat parser set up as the DOM's is, for a reader that handles expat's events itself
// (the model-file converter streams large arrays of numbers that a tree would hold as text).
// Non-namespace mode; nothing but the given bytes is ever read: no external entity (one that
// is referenced fails the parse) and no external DTD subset; entity expansion is bounded.
// Its owner sets the handlers and their user data through `handle()` and refuses more if it
// wants to; encodings beyond expat's own are the owner's choice too.
class XmlParser {
 public:
  // Raises std::bad_alloc when expat cannot make a parser.
  XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;
  ~XmlParser();

  XML_ParserStruct* handle() const { return _parser; }

  // Parses the next bytes, `last` with the final ones; false once the document has failed or
  // a handler has stopped the parser.
  bool parse(const char* data, std::size_t size, bool last);

  enum class FileParse { parsed, failed, unreadable };
  // Parses the rest of an open file, read `piece` bytes at a time into expat's own buffer.
  // For `unreadable`, `read_error` (when given) gets the system's error number, 0 if none.
  FileParse parse_file(std::FILE* file, std::size_t piece, int* read_error = nullptr);

  // From a handler: no event follows, and parse() answers false.
  void stop();

  // Where expat stands: the event being handled, or the error it stopped at; both from 1.
  std::uint64_t line() const;
  std::uint64_t column() const;
  // expat's message for the error it stopped at.
  std::string error_text() const;
  // That error was a refused entity: an external one, or an expansion beyond the bounds.
  bool entity_refused() const;

 private:
  XML_ParserStruct* _parser;
};

}  // namespace platform
